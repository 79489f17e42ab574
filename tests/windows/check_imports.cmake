# SPDX-License-Identifier: GPL-3.0-or-later
# The program must run from its one file: every DLL it imports is part of
# Windows itself, and it carries its icon as MAINICON.
# It carries its application manifest with what Windows reads from it.
# Arguments: PROGRAM, OBJDUMP, WINDRES, WRESTOOL.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE read)
if(NOT read EQUAL 0)
  message(FATAL_ERROR "cannot read ${PROGRAM}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
if(NOT imports)
  message(FATAL_ERROR "no imports found in ${PROGRAM}")
endif()
set(windows_dlls
  advapi32 authz comctl32 comdlg32 crypt32 d3d11 d3d9 dwmapi dwrite dxgi gdi32 imm32 kernel32
  msvcrt netapi32 ntdll ole32 oleaut32 rpcrt4 setupapi shcore shell32 shlwapi user32 userenv
  uxtheme version winmm wtsapi32 ws2_32 mpr)
foreach(import IN LISTS imports)
  string(REGEX REPLACE "DLL Name: (.+)\\.[dD][lL][lL]" "\\1" name "${import}")
  string(TOLOWER "${name}" name)
  if(NOT name IN_LIST windows_dlls AND NOT name MATCHES "^api-ms-win-")
    message(FATAL_ERROR "${PROGRAM} imports ${name}.dll, which Windows does not ship")
  endif()
  message(STATUS "imports ${name}.dll")
endforeach()

execute_process(COMMAND ${WINDRES} --input=${PROGRAM} --input-format=coff --output-format=rc
                OUTPUT_VARIABLE resources RESULT_VARIABLE listed)
if(NOT listed EQUAL 0 OR NOT resources MATCHES "MAINICON")
  message(FATAL_ERROR "${PROGRAM} carries no icon resource MAINICON")
endif()

execute_process(COMMAND ${WRESTOOL} --extract --raw --type=24 --name=1 ${PROGRAM}
                OUTPUT_VARIABLE manifest RESULT_VARIABLE extracted)
if(NOT extracted EQUAL 0 OR NOT manifest)
  message(FATAL_ERROR "${PROGRAM} carries no application manifest (resource 1 of type 24)")
endif()
foreach(expected
    [[<requestedExecutionLevel level="asInvoker"]]
    "35138b9a-5d96-4fbd-8e2d-a2440225f93a"  # Windows 7
    "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38"  # Windows 8
    "1f676c76-80e1-4239-95bb-83d0f6d0da78"  # Windows 8.1
    "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"  # Windows 10 and 11
    [[>true/pm</dpiAware>]]
    [[>PerMonitorV2</dpiAwareness>]])
  string(FIND "${manifest}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the application manifest lacks ${expected}")
  endif()
endforeach()
message(STATUS "manifest: asInvoker, Windows 7 to 11, per-monitor DPI awareness (v2)")
