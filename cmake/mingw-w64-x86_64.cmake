# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-compiling for 64-bit Windows with Debian's posix-threads mingw-w64
# compilers (std::thread and friends need the posix flavour).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(OZONE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${OZONE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OZONE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${OZONE_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${OZONE_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${OZONE_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Programs carry the C, C++ and threads runtimes in themselves: no DLL of
# mingw's has to travel with them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Callers add their own prefixes (the static Qt) with -DCMAKE_FIND_ROOT_PATH.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${OZONE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs are run through wine when CMake needs to run one.
find_program(OZONE_WINE wine)
if(OZONE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${OZONE_WINE})
endif()
