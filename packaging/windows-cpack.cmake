# SPDX-License-Identifier: GPL-3.0-or-later
# Read by CPack for each generator: the installer's name says what it is.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
endif()
# A signed release is asked for by name: cpack -D
# CPACK_OZONE_SIGNED_PROGRAM=<the signed program> (windows-release.sh
# --sign). Only then are the uninstaller and the installer signed
# (finalize.nsh), whatever the environment holds.
if(CPACK_OZONE_SIGNED_PROGRAM)
  set(CPACK_NSIS_DEFINES "!define OZONE_SIGN\n${CPACK_NSIS_DEFINES}")  # before finalize.nsh
endif()
# Every file in the packages carries the release's date, which CPack takes
# from SOURCE_DATE_EPOCH.
include(${CMAKE_CURRENT_LIST_DIR}/cpack-release-date.cmake)
