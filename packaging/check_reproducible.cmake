# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package twice from the same sources, in two folders of
# different depth and at different times, with the source files' own dates
# differing too, and checks that the two packages, and their bills of
# materials, are the same bytes. The
# release's date goes to the configuration only: that the builds and cpack
# use it is what is checked.
# Arguments: SOURCE_DIR, WORK_DIR, DATE, GENERATOR.
unset(ENV{SOURCE_DATE_EPOCH})
file(REMOVE_RECURSE ${WORK_DIR})
set(trees ${WORK_DIR}/a ${WORK_DIR}/b/a/longer/path)

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/run.cmake)

set(debs)
foreach(tree IN LISTS trees)
  file(COPY ${SOURCE_DIR}/ DESTINATION ${tree}/src
       PATTERN build EXCLUDE PATTERN .git EXCLUDE)
  if(tree STREQUAL "${WORK_DIR}/a")
    # The first copy's files dated now, not as in the checkout.
    file(GLOB_RECURSE files ${tree}/src/*)
    file(TOUCH_NOCREATE ${files})
  endif()
  run(${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${DATE}
      ${CMAKE_COMMAND} -S ${tree}/src -B ${tree}/build -G ${GENERATOR}
      -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DOZONE_BUILD_BENCH=OFF)
  run(${CMAKE_COMMAND} --build ${tree}/build)
  run(cpack -G DEB -B ${tree}/packages --config ${tree}/build/CPackConfig.cmake)
  file(GLOB deb ${tree}/packages/*.deb)
  list(APPEND debs ${deb})
endforeach()

list(GET debs 0 first)
list(GET debs 1 second)
file(SHA256 ${first} first_sum)
file(SHA256 ${second} second_sum)
if(first_sum STREQUAL second_sum)
  message(STATUS "the two packages are the same: sha256 ${first_sum}")
  same_bills(${first} ${second})
  return()
endif()

# Name the first file that differs; else the archives' own records do.
foreach(deb first second)
  run(dpkg-deb -R ${${deb}} ${WORK_DIR}/unpacked-${deb})
endforeach()
file(GLOB_RECURSE contents RELATIVE ${WORK_DIR}/unpacked-first ${WORK_DIR}/unpacked-first/*)
list(SORT contents)
# The installed files first: the control files only sum them up.
set(control ${contents})
list(FILTER control INCLUDE REGEX "^DEBIAN/")
list(FILTER contents EXCLUDE REGEX "^DEBIAN/")
foreach(file IN LISTS contents control)
  if(NOT EXISTS ${WORK_DIR}/unpacked-second/${file})
    message(FATAL_ERROR "the second package lacks ${file}")
  endif()
  file(SHA256 ${WORK_DIR}/unpacked-first/${file} a)
  file(SHA256 ${WORK_DIR}/unpacked-second/${file} b)
  if(NOT a STREQUAL b)
    message(FATAL_ERROR "the packages differ, first in ${file}")
  endif()
endforeach()
foreach(deb first second)
  execute_process(COMMAND dpkg-deb -c ${${deb}} OUTPUT_VARIABLE listing-${deb})
endforeach()
string(REPLACE "\n" ";" first_lines "${listing-first}")
string(REPLACE "\n" ";" second_lines "${listing-second}")
foreach(line IN ZIP_LISTS first_lines second_lines)
  if(NOT line_0 STREQUAL line_1)
    message(FATAL_ERROR "the packages differ in the archive's records:\n${line_0}\n${line_1}")
  endif()
endforeach()
message(FATAL_ERROR "the packages differ outside their files (control archive or ar header)")
