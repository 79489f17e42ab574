# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package and runs lintian on it: any error or warning that
# the package does not override fails. Arguments: BINARY_DIR, LINTIAN.
include(${CMAKE_CURRENT_LIST_DIR}/build_deb.cmake)
ozone_build_deb(lintian-check debs)
execute_process(COMMAND ${LINTIAN} --fail-on error,warning --display-info
                        --tag-display-limit 0 ${debs}
                RESULT_VARIABLE clean)
if(NOT clean EQUAL 0)
  message(FATAL_ERROR "lintian found errors or warnings in ${debs}")
endif()
