# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds the core with the digest program for AArch64 and runs it under
# qemu-user. Arguments: CXX, QEMU, SOURCE_DIR, BINARY_DIR, BOOST_INCLUDE.
file(MAKE_DIRECTORY ${BINARY_DIR}/include)
# Only Boost's headers, not the host's whole include directory, are shown to
# the cross compiler.
if(NOT EXISTS ${BINARY_DIR}/include/boost)
  file(CREATE_LINK ${BOOST_INCLUDE}/boost ${BINARY_DIR}/include/boost SYMBOLIC)
endif()
file(GLOB core_sources ${SOURCE_DIR}/calc/*.cpp)
execute_process(
  COMMAND ${CXX} -std=c++20 -O2 -static
          -I${SOURCE_DIR} -I${SOURCE_DIR}/tests -isystem ${BINARY_DIR}/include
          ${core_sources} ${SOURCE_DIR}/tests/cross/digest_main.cpp
          -o ${BINARY_DIR}/digest
  RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "cross build failed")
endif()
execute_process(COMMAND ${QEMU} ${BINARY_DIR}/digest RESULT_VARIABLE ran)
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "the AArch64 digest differs")
endif()
