# SPDX-License-Identifier: GPL-3.0-or-later
# Read by CPack for each generator: the installer's name says what it is.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
endif()
# Every file in the packages carries the release's date, which CPack takes
# from SOURCE_DATE_EPOCH.
include(${CMAKE_CURRENT_LIST_DIR}/cpack-release-date.cmake)
