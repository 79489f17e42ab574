# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package and runs lintian on it: any error or warning that
# the package does not override fails. Arguments: BINARY_DIR, LINTIAN.
set(packages ${BINARY_DIR}/lintian-check)
file(REMOVE_RECURSE ${packages})
execute_process(COMMAND cpack -G DEB -B ${packages} --config ${BINARY_DIR}/CPackConfig.cmake
                WORKING_DIRECTORY ${BINARY_DIR} RESULT_VARIABLE packed OUTPUT_QUIET)
file(GLOB debs ${packages}/*.deb)
if(NOT packed EQUAL 0 OR NOT debs)
  message(FATAL_ERROR "cpack did not build a .deb")
endif()
execute_process(COMMAND ${LINTIAN} --fail-on error,warning --display-info
                        --tag-display-limit 0 ${debs}
                RESULT_VARIABLE clean)
if(NOT clean EQUAL 0)
  message(FATAL_ERROR "lintian found errors or warnings in ${debs}")
endif()
