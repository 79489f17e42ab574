# SPDX-License-Identifier: GPL-3.0-or-later
# Read by CPack for each generator: the installer's name says what it is.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
endif()
# A signed release is asked for by one value, cpack -D CPACK_OZONE_SIGNING=sign
# or attach (packaging/release package), with what that signing needs and the
# signed program the packages hold. Only then are the uninstaller and the
# installer signed (finalize.nsh), whatever the environment holds.
if(CPACK_OZONE_SIGNING AND NOT CPACK_OZONE_SIGNING STREQUAL "none")
  if(NOT CPACK_OZONE_SIGNED_PROGRAM OR NOT CPACK_OZONE_RELEASE_TOOL)
    message(FATAL_ERROR "A signed package needs CPACK_OZONE_SIGNED_PROGRAM and CPACK_OZONE_RELEASE_TOOL")
  endif()
  set(signing "--signing ${CPACK_OZONE_SIGNING}")
  foreach(pair pkcs12=PKCS12 password-file=PASSWORD_FILE timestamp-url=TIMESTAMP_URL signatures=SIGNATURES)
    string(REPLACE "=" ";" pair ${pair})
    list(GET pair 0 option)
    list(GET pair 1 variable)
    if(CPACK_OZONE_SIGN_${variable})
      string(APPEND signing " --${option} \"${CPACK_OZONE_SIGN_${variable}}\"")
    endif()
  endforeach()
  set(CPACK_NSIS_DEFINES "!define OZONE_SIGNING '${signing}'\n${CPACK_NSIS_DEFINES}")  # before finalize.nsh
elseif(CPACK_OZONE_SIGNED_PROGRAM)
  message(FATAL_ERROR "CPACK_OZONE_SIGNED_PROGRAM without CPACK_OZONE_SIGNING")
endif()
# Every file in the packages carries the release's date, which CPack takes
# from SOURCE_DATE_EPOCH.
include(${CMAKE_CURRENT_LIST_DIR}/cpack-release-date.cmake)
