# SPDX-License-Identifier: GPL-3.0-or-later
# Lays out the web site: the page's files, the assets under their site names
# and the module; writes the service worker's release and file list; zips the
# site, writes the zip's bill of materials (packaging/release sbom, from the
# module's link map) and SHA256SUMS of both beside it.
# Arguments: SOURCES, ASSETS (source=name), WASM, SITE, ZIP, DATE, PYTHON,
# VERSION, MAP, BOOST (Boost's version.hpp), RELEASE_TOOL (packaging/release).
# The worker's @NAME@ marks are its own: they are not CMake's to expand.
cmake_policy(SET CMP0053 NEW)
file(REMOVE_RECURSE ${SITE})
file(MAKE_DIRECTORY ${SITE})
set(mode FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

foreach(source IN LISTS SOURCES WASM)
  file(COPY ${source} DESTINATION ${SITE} ${mode})
endforeach()
foreach(asset IN LISTS ASSETS)
  string(REPLACE "=" ";" asset ${asset})
  list(GET asset 0 from)
  list(GET asset 1 name)
  file(COPY_FILE ${from} ${SITE}/${name})
endforeach()
file(CHMOD_RECURSE ${SITE} ${mode})

# The release is named after the contents of every file, the worker's own
# code included, and after its version and date; the worker gets the
# release's version and date, and each file's SHA-256 and the type it is
# served with: it keeps only those bytes, under that type.
file(GLOB names RELATIVE ${SITE} ${SITE}/*)
list(REMOVE_ITEM names sw.js)
list(SORT names)
set(ENV{SOURCE_DATE_EPOCH} ${DATE})
string(TIMESTAMP day "%Y-%m-%d" UTC)
file(SHA256 ${SITE}/sw.js sum)
set(sums "${VERSION} ${day}\n${sum}  sw.js\n")
set(type_html "text/html; charset=utf-8")
set(type_css "text/css; charset=utf-8")
set(type_js "text/javascript; charset=utf-8")
set(type_wasm "application/wasm")
set(type_webmanifest "application/manifest+json")
set(type_svg "image/svg+xml")
set(type_png "image/png")
# A string, not a CMake list: the types hold semicolons.
set(list "{\n")
foreach(name IN LISTS names)
  file(SHA256 ${SITE}/${name} sum)
  string(REGEX REPLACE "^.*\\." "" extension ${name})
  if(NOT DEFINED type_${extension})
    message(FATAL_ERROR "no type for the site's ${name}: give .${extension} one in site.cmake")
  endif()
  string(APPEND sums "${sum}  ${name}\n")
  string(APPEND list "  '${name}': ['${sum}', '${type_${extension}}'],\n")
endforeach()
string(APPEND list "}")
string(SHA256 release "${sums}")
string(SUBSTRING ${release} 0 16 release)
file(READ ${SITE}/sw.js worker)
string(REPLACE "@RELEASE@" "${release}" worker "${worker}")
string(REPLACE "@VERSION@" "${VERSION}" worker "${worker}")
string(REPLACE "@DATE@" "${day}" worker "${worker}")
string(REPLACE "@FILES@" "${list}" worker "${worker}")
file(WRITE ${SITE}/sw.js "${worker}")

# The zip, with the release's date; written by a script of ours, since
# CMake's archives carry each file's access and change times.
execute_process(COMMAND ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/zip_site.py ${SITE} ${ZIP} ${DATE}
                RESULT_VARIABLE zipped)
if(NOT zipped EQUAL 0)
  message(FATAL_ERROR "could not zip the site: ${zipped}")
endif()

execute_process(COMMAND ${RELEASE_TOOL} sbom web ${ZIP} --version ${VERSION} --date ${DATE}
                        --boost ${BOOST} --map ${MAP}
                RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "no bill of materials for the zip: ${listed}")
endif()

get_filename_component(zip_dir ${ZIP} DIRECTORY)
get_filename_component(zip_name ${ZIP} NAME)
execute_process(COMMAND ${RELEASE_TOOL} sums ${zip_dir} ${zip_name} ${zip_name}.cdx.json
                RESULT_VARIABLE summed)
if(NOT summed EQUAL 0)
  message(FATAL_ERROR "no SHA256SUMS of the zip: ${summed}")
endif()
