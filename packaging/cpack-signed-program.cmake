# SPDX-License-Identifier: GPL-3.0-or-later
# Run by cpack once the files are staged, before they are packed. For a signed
# release, CPACK_OZONE_SIGNED_PROGRAM names the signed program: it takes the
# place of the staged one, once it is seen to be that program signed (without
# its signature, the same bytes), so that the zip and the installer hold it.
if(NOT CPACK_OZONE_SIGNED_PROGRAM)
  return()
endif()
set(signed ${CPACK_OZONE_SIGNED_PROGRAM})
file(GLOB_RECURSE staged ${CPACK_TEMPORARY_DIRECTORY}/ozone-dose.exe)
list(LENGTH staged count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack staged ${count} copies of ozone-dose.exe, not one")
endif()
set(stripped ${staged}.stripped)
file(REMOVE ${stripped})
execute_process(COMMAND osslsigncode remove-signature -in ${signed} -out ${stripped}
                RESULT_VARIABLE removed OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT removed EQUAL 0)
  message(FATAL_ERROR "osslsigncode could not remove the signature of ${signed}:\n${errors}")
endif()
file(SHA256 ${stripped} stripped_sum)
file(SHA256 ${staged} staged_sum)
file(REMOVE ${stripped})
if(NOT stripped_sum STREQUAL staged_sum)
  message(FATAL_ERROR "${signed} is not the staged program signed")
endif()
file(COPY_FILE ${signed} ${staged})
