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

# The check of the bills of materials: Debian's Python, and CycloneDX's own
# validator on Node, from the packages that tests/packaging/package-lock.json
# names (npm ci, which scripts/test.sh runs), whose schemas it checks against.
# Sets OZONE_SBOM_CHECK to the command, or leaves it empty.
function(ozone_find_sbom_check)
  find_program(OZONE_DEBIAN_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
  find_program(OZONE_SBOM_NODE node)
  set(check "")
  if(OZONE_DEBIAN_PYTHON3 AND OZONE_SBOM_NODE AND
     EXISTS ${PROJECT_SOURCE_DIR}/tests/packaging/node_modules/@cyclonedx/cyclonedx-library)
    set(check ${OZONE_DEBIAN_PYTHON3} ${PROJECT_SOURCE_DIR}/tests/packaging/check_sbom.py)
  endif()
  if(NOT check AND OZONE_REQUIRE_ALL_CHECKS)
    message(FATAL_ERROR "The check of the bills of materials needs Debian's python3 and Node with "
                        "CycloneDX's validator: install the Debian package nodejs (scripts/setup.sh "
                        "test does), then npm ci --prefix ${PROJECT_SOURCE_DIR}/tests/packaging "
                        "(scripts/test.sh does).")
  endif()
  set(OZONE_SBOM_CHECK ${check} PARENT_SCOPE)
endfunction()
