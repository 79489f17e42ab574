# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the web edition twice from the same sources, in two folders of
# different depth, a second or more apart and with the sources' own dates
# differing, and checks that the two zips are the same bytes; names the first
# file of the site that differs when they are not.
# Arguments: SOURCE_DIR, WORK_DIR, DATE, TOOLCHAIN.
unset(ENV{SOURCE_DATE_EPOCH})
file(REMOVE_RECURSE ${WORK_DIR})
set(trees ${WORK_DIR}/a ${WORK_DIR}/b/a/longer/path)

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/run.cmake)

set(zips)
foreach(tree IN LISTS trees)
  file(COPY ${SOURCE_DIR}/ DESTINATION ${tree}/src
       PATTERN build EXCLUDE PATTERN .git EXCLUDE PATTERN node_modules EXCLUDE)
  if(tree STREQUAL "${WORK_DIR}/a")
    file(GLOB_RECURSE files ${tree}/src/*)
    file(TOUCH_NOCREATE ${files})
  else()
    execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1)
  endif()
  run(${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${DATE}
      ${CMAKE_COMMAND} -S ${tree}/src -B ${tree}/build -G Ninja
      -DCMAKE_TOOLCHAIN_FILE=${tree}/src/${TOOLCHAIN} -DCMAKE_BUILD_TYPE=MinSizeRel -DOZONE_WEB=ON)
  run(${CMAKE_COMMAND} --build ${tree}/build)
  file(GLOB zip ${tree}/build/ozone-dose-*-web.zip)
  list(APPEND zips ${zip})
endforeach()

list(GET zips 0 first)
list(GET zips 1 second)
file(SHA256 ${first} first_sum)
file(SHA256 ${second} second_sum)
if(first_sum STREQUAL second_sum)
  message(STATUS "the two zips are the same: sha256 ${first_sum}")
  same_bills(${first} ${second})
  return()
endif()
list(GET trees 0 a)
list(GET trees 1 b)
file(GLOB names RELATIVE ${a}/build/site ${a}/build/site/*)
foreach(name IN LISTS names)
  file(SHA256 ${a}/build/site/${name} one)
  file(SHA256 ${b}/build/site/${name} other)
  if(NOT one STREQUAL other)
    message(FATAL_ERROR "the two builds differ in ${name}")
  endif()
endforeach()
message(FATAL_ERROR "the two zips differ, though every file in them is the same")
