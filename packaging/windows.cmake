# SPDX-License-Identifier: GPL-3.0-or-later
# Windows: a portable zip and an NSIS installer, cpack -G "ZIP;NSIS" in the
# build folder. Both hold the one static program, the license, the notices of
# what it carries of Qt and mingw-w64, and a short read-me.
set(OZONE_QT_NOTICES "" CACHE PATH "License notices of the static Qt and its bundled libraries")

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
configure_file(README-windows.txt.in ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt DESTINATION .)
if(OZONE_QT_NOTICES)
  install(DIRECTORY ${OZONE_QT_NOTICES}/ DESTINATION notices)
endif()

set(CPACK_GENERATOR "ZIP;NSIS")
set(CPACK_PACKAGE_NAME ozone-dose)
set(CPACK_PACKAGE_VENDOR "Ozone Dose Calculator developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Ozone Dose Calculator")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Ozone Dose Calculator")
include(${CMAKE_CURRENT_SOURCE_DIR}/windows-ids.cmake)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY ${OZONE_NSIS_REGISTRY_KEY})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# The zip and the installer get their own names: -win64.zip, -win64-setup.exe.
set(CPACK_PACKAGE_FILE_NAME ozone-dose-${PROJECT_VERSION}-win64)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/windows-cpack.cmake)

# Start-menu shortcut "Ozone Dose Calculator" to ozone-dose.exe, with its icon.
set(CPACK_PACKAGE_EXECUTABLES "ozone-dose;Ozone Dose Calculator")
# The program is at the top of the install folder, not in CPack's bin\.
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
# A 64-bit installer: it installs into the 64-bit Program Files and, being a
# 64-bit program, registers its uninstaller in the 64-bit registry view, where
# Apps & features looks. (The target goes into the script: CPack would split
# "-XTarget amd64-unicode" in two.)
# The Start-menu folder has no version in its name, so that a later version
# installed over this one uses the same folder and leaves one shortcut (a
# silent install shows no page to choose it on). Single quotes: CPack copies
# the value into its configuration without escaping double ones.
# It does not install beside the MSI (one-installer.nsh). Its uninstaller is
# finalized, and in a signed release the uninstaller and the installer are
# signed, as makensis writes them (finalize.nsh).
set(CPACK_NSIS_DEFINES "Target amd64-unicode\n!define MUI_STARTMENUPAGE_DEFAULTFOLDER 'Ozone Dose Calculator'\n!define OZONE_MSI_UPGRADE_CODE ${OZONE_MSI_UPGRADE_CODE}\n!include '${CMAKE_CURRENT_SOURCE_DIR}/one-installer.nsh'\n!include '${CMAKE_CURRENT_SOURCE_DIR}/finalize.nsh'")
set(CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS "!insertmacro OZONE_REFUSE_BESIDE_MSI")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME "Ozone Dose Calculator ${PROJECT_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME "Ozone Dose Calculator")
set(CPACK_NSIS_INSTALLED_ICON_NAME "ozone-dose.exe")
set(CPACK_NSIS_MUI_ICON ${OZONE_ICO})
set(CPACK_NSIS_MUI_UNIICON ${OZONE_ICO})
set(CPACK_NSIS_MODIFY_PATH OFF)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL OFF)
set(CPACK_NSIS_EXECUTABLE ${CMAKE_CURRENT_SOURCE_DIR}/makensis)  # the release tool's makensis
set(CPACK_OZONE_RELEASE_TOOL ${CMAKE_CURRENT_SOURCE_DIR}/release)
set(CPACK_OZONE_SOURCE_DATE_EPOCH ${OZONE_SOURCE_DATE_EPOCH})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cpack-signed-program.cmake
                             ${CMAKE_CURRENT_SOURCE_DIR}/cpack-file-dates.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cpack-sha256sums.cmake)
include(CPack)

if(BUILD_TESTING)
  # The Windows Installer package's codes and dates, on small packages of
  # made-up files: no wine needed.
  find_program(OZONE_MSIINFO msiinfo REQUIRED)
  add_test(NAME windows.msi_package_code
           COMMAND ${CMAKE_COMMAND} -DSCRIPT=${CMAKE_CURRENT_SOURCE_DIR}/build_msi.cmake
                   -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/msi-codes -DICON=${OZONE_ICO}
                   -DMSIINFO=${OZONE_MSIINFO} -DDATE=${OZONE_SOURCE_DATE_EPOCH}
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/check_msi_codes.cmake)
  set_tests_properties(windows.msi_package_code PROPERTIES TIMEOUT 300)
endif()

# The release checks: the packages, and the installers under wine (in a copy
# of WINEPREFIX, on DISPLAY: scripts/windows.sh sets both). The packages, a
# later version of the same sources, and the same version built again in
# another folder against a copy of the Qt in yet another are CTest fixtures;
# each check names those it needs. The rebuilds themselves build no tests.
if(BUILD_TESTING)
  set(check ${CMAKE_CURRENT_SOURCE_DIR}/check_windows.sh)
  string(REPLACE "." ";" parts ${PROJECT_VERSION})
  list(GET parts 2 patch)
  math(EXPR patch "${patch} + 1")
  list(GET parts 0 major)
  list(GET parts 1 minor)
  set(later_version ${major}.${minor}.${patch})
  set(later ${PROJECT_BINARY_DIR}/release-checks/later)
  # Deeper, so that a path of the build folder reaching the bytes shows.
  set(again ${PROJECT_BINARY_DIR}/release-checks/again/in/another/folder)

  add_test(NAME windows.packages COMMAND ${check} packages ${PROJECT_BINARY_DIR})
  add_test(NAME windows.packages.later
           COMMAND ${check} rebuild ${PROJECT_BINARY_DIR} ${later} -DOZONE_VERSION=${later_version})
  add_test(NAME windows.packages.again COMMAND ${check} rebuild_elsewhere ${PROJECT_BINARY_DIR} ${again})
  set_tests_properties(windows.packages PROPERTIES FIXTURES_SETUP windows_packages TIMEOUT 900)
  set_tests_properties(windows.packages.later PROPERTIES FIXTURES_SETUP windows_later TIMEOUT 3600)
  set_tests_properties(windows.packages.again PROPERTIES FIXTURES_SETUP windows_again TIMEOUT 3600)

  add_test(NAME windows.installer COMMAND ${check} installer ${PROJECT_BINARY_DIR})
  add_test(NAME windows.upgrade.nsis COMMAND ${check} upgrade nsis ${PROJECT_BINARY_DIR} ${later})
  add_test(NAME windows.upgrade.msi COMMAND ${check} upgrade msi ${PROJECT_BINARY_DIR} ${later})
  add_test(NAME windows.one_installer COMMAND ${check} one_installer ${PROJECT_BINARY_DIR})
  add_test(NAME windows.reproducible COMMAND ${check} reproducible ${PROJECT_BINARY_DIR} ${again})
  add_test(NAME windows.no_build_paths COMMAND ${check} no_build_paths ${PROJECT_BINARY_DIR})
  add_test(NAME windows.sizes COMMAND ${check} sizes ${PROJECT_BINARY_DIR})
  add_test(NAME windows.sbom COMMAND ${check} sbom ${PROJECT_BINARY_DIR})
  add_test(NAME windows.signing COMMAND ${check} signing ${PROJECT_BINARY_DIR})
  add_test(NAME windows.verify_release COMMAND ${check} verify_release ${PROJECT_BINARY_DIR})
  set_tests_properties(windows.installer windows.one_installer windows.no_build_paths windows.sizes
                       windows.sbom windows.signing windows.verify_release
                       PROPERTIES FIXTURES_REQUIRED windows_packages)
  set_tests_properties(windows.verify_release PROPERTIES TIMEOUT 1200)
  set_tests_properties(windows.upgrade.nsis windows.upgrade.msi PROPERTIES
                       FIXTURES_REQUIRED "windows_packages;windows_later")
  set_tests_properties(windows.reproducible PROPERTIES
                       FIXTURES_REQUIRED "windows_packages;windows_again")
  set_tests_properties(windows.installer windows.upgrade.nsis windows.upgrade.msi
                       windows.one_installer windows.signing PROPERTIES RUN_SERIAL TRUE TIMEOUT 900)
endif()
