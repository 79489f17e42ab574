# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds the core and its GoogleTest suites for 64-bit Windows with
# mingw-w64 and runs them under wine through CTest. No Qt is needed. mingw's
# long double is the 80-bit type, so the differential test compares there too.
# Arguments: SOURCE_DIR, BINARY_DIR.
set(wine_environment
  WINEPREFIX=${BINARY_DIR}/wine WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR}/build -G Ninja
          -DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
          -DCMAKE_BUILD_TYPE=Release -DOZONE_WERROR=ON
          # GCC 12 warns falsely about std::string's memcpy at -O3 (-Wrestrict)
          "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG"
          -DOZONE_BUILD_APP=OFF -DOZONE_BUILD_BENCH=OFF
  OUTPUT_QUIET RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring the Windows build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR}/build RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the Windows build failed")
endif()
# The first start of wine creates its prefix; do that outside the tests' time.
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${wine_environment} wineboot --init
                OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${wine_environment}
                        ctest --test-dir ${BINARY_DIR}/build --output-on-failure
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE ran)
message("${output}")
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "the core's tests failed under wine")
endif()
# CTest counts a skipped test as passed: pass the skip on, so that the
# outer run shows this test as skipped.
if(output MATCHES "The following tests did not run:")
  message("tests under wine did not run: see the list above")
endif()
