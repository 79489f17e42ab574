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
