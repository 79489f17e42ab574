# SPDX-License-Identifier: GPL-3.0-or-later
# Run by cpack after each generator: SHA256SUMS beside the packages, written
# by the release tool (packaging/release sums), so that "sha256sum -c
# SHA256SUMS" checks them. Several generators in one run (ZIP, then NSIS)
# add to the same file. The packages are still in cpack's work folder; they go
# to its output folder. A package's bill of materials (cpack-sbom.cmake) is
# listed after it.
set(listed)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${package} NAME)
  list(APPEND listed ${package})
  if(EXISTS ${CPACK_PACKAGE_DIRECTORY}/${name}.cdx.json)
    list(APPEND listed ${name}.cdx.json)
  endif()
endforeach()
execute_process(COMMAND ${CPACK_OZONE_RELEASE_TOOL} sums --add ${CPACK_PACKAGE_DIRECTORY} ${listed}
                RESULT_VARIABLE summed)
if(NOT summed EQUAL 0)
  message(FATAL_ERROR "no SHA256SUMS of ${listed}")
endif()
