# SPDX-License-Identifier: GPL-3.0-or-later
# WebAssembly for the web edition, with the release's own clang, its wasm
# linker and archiver, wasi-libc and libc++ for wasm32 (packages clang, lld,
# llvm, wasi-libc, libc++-dev-wasm32, libclang-rt-dev-wasm32).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_CXX_COMPILER clang++)
# Archives by the same LLVM's tools (package llvm): GNU ar and ranlib write
# no index of wasm objects, and wasm-ld reads archives only with one.
foreach(tool ar ranlib)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-prog-name=llvm-${tool}
                  OUTPUT_VARIABLE llvm_${tool} OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(TOUPPER ${tool} variable)
  find_program(CMAKE_${variable} NAMES ${llvm_${tool}} llvm-${tool} REQUIRED)
endforeach()
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# wasi-libc and libc++ put their headers and libraries under the triple in /usr.
set(CMAKE_SYSROOT /usr)
# No threads and no exceptions in the module: nothing guards a static's
# first use, and nothing unwinds.
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions -fno-threadsafe-statics")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
