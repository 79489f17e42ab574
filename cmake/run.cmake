# SPDX-License-Identifier: GPL-3.0-or-later
# For the check scripts (cmake -P): run(<command>...) runs a command and stops
# the script with the command and its output when it fails. What it printed
# is left in the caller's `output`.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN}\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

# same_bills(<first package> <second package>): the bills of materials beside
# two packages that are the same bytes are the same bytes too; else stops.
function(same_bills first second)
  file(SHA256 ${first}.cdx.json first_bill)
  file(SHA256 ${second}.cdx.json second_bill)
  if(NOT first_bill STREQUAL second_bill)
    message(FATAL_ERROR "the two bills of materials differ: ${first}.cdx.json, ${second}.cdx.json")
  endif()
  message(STATUS "and so are their bills of materials: sha256 ${first_bill}")
endfunction()
