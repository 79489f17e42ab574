# SPDX-License-Identifier: GPL-3.0-or-later
# Tools that only some checks need. A developer's build leaves a check out
# when its tool is missing; with OZONE_REQUIRE_ALL_CHECKS (the test command
# turns it on) a missing tool fails the configuration instead, so that no
# check can vanish from a run unnoticed.
option(OZONE_REQUIRE_ALL_CHECKS
       "Fail the configuration when a tool that a check needs is missing" OFF)

# ozone_find_check_tool(<variable> <Debian package> <find_program arguments>...)
function(ozone_find_check_tool variable package)
  find_program(${variable} ${ARGN})
  if(NOT ${variable} AND OZONE_REQUIRE_ALL_CHECKS)
    message(FATAL_ERROR "A check needs ${ARGV2}, which is not installed: install the Debian "
                        "package ${package} (scripts/setup.sh test does).")
  endif()
endfunction()
