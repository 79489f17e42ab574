# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a fresh prefix, checks the desktop application's
# layout, then builds the Debian package and checks its declared dependencies.
# Arguments: BINARY_DIR, APP_ID, READELF, PROGRAM (the build tree's).
set(prefix ${BINARY_DIR}/install-check)
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix}
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
set(expected
  bin/ozone-dose
  share/applications/${APP_ID}.desktop
  share/metainfo/${APP_ID}.metainfo.xml
  share/icons/hicolor/scalable/apps/${APP_ID}.svg
  share/man/man1/ozone-dose.1.gz
  share/doc/ozone-dose/copyright
  share/doc/ozone-dose/changelog.gz)
foreach(size 16 24 32 48 64 128 256)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png)
endforeach()
foreach(file IN LISTS expected)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# Only the system's libraries: no library search path of its own, installed
# or in the build tree (where an empty entry would search the current folder).
foreach(binary ${prefix}/bin/ozone-dose ${PROGRAM})
  execute_process(COMMAND ${READELF} -d ${binary} OUTPUT_VARIABLE dynamic)
  if(dynamic MATCHES "\\((RPATH|RUNPATH)\\)[^\n]*")
    message(FATAL_ERROR "${binary} carries a library search path: ${CMAKE_MATCH_0}")
  endif()
endforeach()

file(READ ${prefix}/share/applications/${APP_ID}.desktop entry)
if(NOT entry MATCHES "Exec=ozone-dose\n" OR NOT entry MATCHES "Icon=${APP_ID}\n")
  message(FATAL_ERROR "the desktop entry does not start the installed program with its icon")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/build_deb.cmake)
ozone_build_deb(deb-check debs)
execute_process(COMMAND dpkg-deb --field ${debs} Depends OUTPUT_VARIABLE depends)
message(STATUS "${debs}: Depends: ${depends}")
foreach(needed libqt6widgets6 libc6 qt6-qpa-plugins fonts-liberation)
  if(NOT depends MATCHES "${needed}")
    message(FATAL_ERROR "the package does not depend on ${needed}")
  endif()
endforeach()
execute_process(COMMAND dpkg-deb --contents ${debs} OUTPUT_VARIABLE contents)
foreach(file usr/bin/ozone-dose usr/share/applications/${APP_ID}.desktop
             usr/share/man/man1/ozone-dose.1.gz usr/share/doc/ozone-dose/copyright
             usr/share/doc/ozone-dose/changelog.gz)
  if(NOT contents MATCHES "\\./${file}\n")
    message(FATAL_ERROR "the package lacks ${file}")
  endif()
endforeach()

# Beside it, the checksums of it and of its bill of materials, as sha256sum writes
# and checks them (packaging.deb_sbom checks the bill itself).
get_filename_component(folder ${debs} DIRECTORY)
get_filename_component(name ${debs} NAME)
file(SHA256 ${debs} sum)
file(SHA256 ${debs}.cdx.json bill_sum)
file(STRINGS ${folder}/SHA256SUMS sums)
set(expected "${sum}  ${name}" "${bill_sum}  ${name}.cdx.json")
if(NOT sums STREQUAL expected)
  message(FATAL_ERROR "SHA256SUMS beside the package says \"${sums}\", not \"${expected}\"")
endif()
