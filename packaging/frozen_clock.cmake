# SPDX-License-Identifier: GPL-3.0-or-later
# frozen_clock(VARIABLE EPOCH): sets VARIABLE to a command prefix that runs a
# program with its clock stopped at EPOCH (seconds since 1970, UTC), so that
# every time it reads is that one, however long it works.
# faketime's absolute form without '@' freezes the clock; "@date" would only
# start it there.
function(frozen_clock variable epoch)
  find_program(FAKETIME faketime REQUIRED)
  execute_process(COMMAND date -u -d @${epoch} "+%Y-%m-%d %H:%M:%S"
                  OUTPUT_VARIABLE when OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE read)
  if(NOT read EQUAL 0 OR NOT when)
    message(FATAL_ERROR "not a date: ${epoch}")
  endif()
  set(${variable} ${CMAKE_COMMAND} -E env TZ=UTC ${FAKETIME} -f "${when}" PARENT_SCOPE)
endfunction()
