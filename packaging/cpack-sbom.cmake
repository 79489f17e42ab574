# SPDX-License-Identifier: GPL-3.0-or-later
# Run by cpack after the Debian package is made: writes its bill of materials
# beside it, named after it with .cdx.json (packaging/release sbom).
# The package is still in cpack's work folder; it goes to its output folder.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${package} NAME)
  execute_process(COMMAND ${CPACK_OZONE_RELEASE_TOOL} sbom deb ${package}
                          --version ${CPACK_PACKAGE_VERSION} --date ${CPACK_OZONE_SOURCE_DATE_EPOCH}
                          --boost ${CPACK_OZONE_BOOST_VERSION_HEADER}
                          --output ${CPACK_PACKAGE_DIRECTORY}/${name}.cdx.json
                  RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "no bill of materials for ${name}")
  endif()
endforeach()
