# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the codes and dates that build_msi.cmake writes into a Windows
# Installer package:
# - the clock wixl and msibuild run on stands still at the release's date,
#   and the package's summary carries that date;
# - the package code changes with any file the package holds, and with the
#   version, and stays the same for the same files and version, which then
#   give the same bytes.
# Arguments: SCRIPT (build_msi.cmake), WORK_DIR, ICON, MSIINFO, DATE.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/frozen_clock.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/run.cmake)

# The clock: two readings a second and a half apart, in one process.
file(WRITE ${WORK_DIR}/clock.cmake [[
string(TIMESTAMP before "%s" UTC)
execute_process(COMMAND sleep 1.5)
string(TIMESTAMP after "%s" UTC)
message("${before} ${after}")
]])
frozen_clock(at ${DATE})
# CMake's own clock would read SOURCE_DATE_EPOCH instead of the time.
run(${CMAKE_COMMAND} -E env --unset=SOURCE_DATE_EPOCH ${at} ${CMAKE_COMMAND} -P ${WORK_DIR}/clock.cmake)
string(STRIP "${output}" readings)
if(NOT readings STREQUAL "${DATE} ${DATE}")
  message(FATAL_ERROR "the clock did not stand at ${DATE}: read ${readings}")
endif()

# The packages: each case is the first one's files with one change.
#   name|version|file to write|its text
set(cases
  "first|1.0.0||"
  "again|1.0.0||"
  "program|1.0.0|ozone-dose.exe|MZ another program"
  "notice|1.0.0|notices/Qt/LICENSE.txt|another notice"
  "added|1.0.0|notices/extra/NOTICE.txt|one more file"
  "version|1.0.1||")
execute_process(COMMAND date -u -d @${DATE} "+%a %b %e %H:%M:%S %Y"
                OUTPUT_VARIABLE release_date OUTPUT_STRIP_TRAILING_WHITESPACE)
set(codes)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 version)
  list(GET case 2 changed)
  list(GET case 3 text)
  set(stage ${WORK_DIR}/${name}/stage)
  file(WRITE ${stage}/ozone-dose.exe "MZ the program")
  file(WRITE ${stage}/LICENSE.txt "the license")
  file(WRITE ${stage}/README.txt "the read-me")
  file(WRITE ${stage}/notices/Qt/LICENSE.txt "a notice")
  if(changed)
    file(WRITE ${stage}/${changed} "${text}")
  endif()
  # Dated as the packages' files are: the cabinet keeps each file's date.
  file(GLOB_RECURSE staged ${stage}/*)
  run(touch -d @${DATE} ${staged})
  set(msi ${WORK_DIR}/${name}/ozone-dose.msi)
  run(${CMAKE_COMMAND} -DSTAGE=${stage} -DVERSION=${version} -DICON=${ICON} -DDATE=${DATE}
      -DOUTPUT=${msi} -P ${SCRIPT})
  run(${CMAKE_COMMAND} -E env TZ=UTC ${MSIINFO} suminfo ${msi})
  if(NOT output MATCHES "Revision number \\(UUID\\): ({[0-9A-F-]+})")
    message(FATAL_ERROR "${name}: no package code in the summary:\n${output}")
  endif()
  set(code ${CMAKE_MATCH_1})
  foreach(field Created "Last saved")
    if(NOT output MATCHES "${field}: ${release_date}\n")
      message(FATAL_ERROR "${name}: the summary's \"${field}\" is not ${release_date}:\n${output}")
    endif()
  endforeach()
  message(STATUS "${name}: package code ${code}")
  if(name STREQUAL "first")
    set(first_code ${code})
  elseif(name STREQUAL "again")
    if(NOT code STREQUAL first_code)
      message(FATAL_ERROR "the same files gave two package codes: ${first_code}, ${code}")
    endif()
    file(SHA256 ${WORK_DIR}/first/ozone-dose.msi first_sum)
    file(SHA256 ${msi} again_sum)
    if(NOT first_sum STREQUAL again_sum)
      message(FATAL_ERROR "the same files gave two different packages")
    endif()
    continue()
  endif()
  if(code IN_LIST codes)
    message(FATAL_ERROR "${name}: package code ${code} is another package's too")
  endif()
  list(APPEND codes ${code})
endforeach()
