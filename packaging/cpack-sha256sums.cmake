# SPDX-License-Identifier: GPL-3.0-or-later
# Run by cpack after each generator: writes SHA256SUMS beside the packages,
# in the format of sha256sum, so that "sha256sum -c SHA256SUMS" checks them.
# Several generators in one run (ZIP, then NSIS) add to the same file.
# The packages are still in cpack's work folder; they go to its output folder.
# A package's bill of materials (cpack-sbom.cmake) is listed after it.
set(sums ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS)
set(lines)
if(EXISTS ${sums})
  file(STRINGS ${sums} lines)
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${package} NAME)
  file(SHA256 ${package} sum)
  list(FILTER lines EXCLUDE REGEX "  ${name}$")
  list(APPEND lines "${sum}  ${name}")
  set(bill ${CPACK_PACKAGE_DIRECTORY}/${name}.cdx.json)
  if(EXISTS ${bill})
    file(SHA256 ${bill} sum)
    list(FILTER lines EXCLUDE REGEX "  ${name}.cdx.json$")
    list(APPEND lines "${sum}  ${name}.cdx.json")
  endif()
endforeach()
list(JOIN lines "\n" text)
file(WRITE ${sums} "${text}\n")
