# SPDX-License-Identifier: GPL-3.0-or-later
# For the packaging checks: builds the Debian package of BINARY_DIR into a
# fresh folder and sets the named variable to the .deb's path.
function(ozone_build_deb folder result)
  set(packages ${BINARY_DIR}/${folder})
  file(REMOVE_RECURSE ${packages})
  execute_process(COMMAND cpack -G DEB -B ${packages} --config ${BINARY_DIR}/CPackConfig.cmake
                  WORKING_DIRECTORY ${BINARY_DIR} RESULT_VARIABLE packed OUTPUT_QUIET)
  file(GLOB debs ${packages}/*.deb)
  if(NOT packed EQUAL 0 OR NOT debs)
    message(FATAL_ERROR "cpack did not build a .deb")
  endif()
  set(${result} ${debs} PARENT_SCOPE)
endfunction()
