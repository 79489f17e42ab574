# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Windows Installer package from the files of the portable zip,
# with wixl (msitools), the same bytes every time for the same files:
#   cmake -DSTAGE=folder -DVERSION=1.0.0 -DICON=ozone-dose.ico -DDATE=<epoch>
#         -DOUTPUT=ozone-dose-1.0.0-win64.msi -P build_msi.cmake
# STAGE holds ozone-dose.exe, LICENSE.txt, README.txt and notices/.
cmake_minimum_required(VERSION 3.25)
foreach(argument STAGE VERSION ICON DATE OUTPUT)
  if(NOT ${argument})
    message(FATAL_ERROR "build_msi.cmake needs -D${argument}=")
  endif()
endforeach()
find_program(WIXL wixl REQUIRED)
find_program(MSIBUILD msibuild REQUIRED)

# The upgrade code stays the same for every version: Windows Installer
# knows the versions of one product by it.
include(${CMAKE_CURRENT_LIST_DIR}/windows-ids.cmake)
set(UPGRADE_CODE ${OZONE_MSI_UPGRADE_CODE})
set(NSIS_REGISTRY_KEY ${OZONE_NSIS_REGISTRY_KEY})
set(PUBLISHER "Ozone Dose Calculator developers")

# Every other GUID is derived from it and a name, so that the same version
# gets the same codes: the product code per version, the components' for
# good.
function(guid variable name)
  string(UUID id NAMESPACE ${UPGRADE_CODE} NAME "${name}" TYPE SHA1 UPPER)
  set(${variable} ${id} PARENT_SCOPE)
endfunction()
guid(PRODUCT_CODE "product ${VERSION}")

# The package code names one package: Windows Installer's cache takes two
# packages with the same code for the same one. Every developer build is
# version 1.0.0, so it comes from what the package holds as well: each file's
# path and hash, and the icon.
file(GLOB_RECURSE staged RELATIVE ${STAGE} ${STAGE}/*)
list(SORT staged)
set(contents "")
foreach(file IN LISTS staged)
  file(SHA256 ${STAGE}/${file} hash)
  string(APPEND contents "${hash}  ${file}\n")
endforeach()
file(SHA256 ${ICON} hash)
string(APPEND contents "${hash}  icon\n")
string(SHA256 contents_hash "${contents}")
guid(PACKAGE_CODE "package ${VERSION} ${contents_hash}")
guid(PROGRAM_GUID "component ozone-dose.exe")
guid(DOCUMENTS_GUID "component documents")
guid(SHORTCUT_GUID "component start menu shortcut")

# The notices: a component for the files of each folder.
set(NOTICES "")
set(NOTICE_REFS "")
function(add_folder relative indent)
  string(SHA1 hash "${relative}")
  string(SUBSTRING ${hash} 0 16 hash)
  get_filename_component(name "${relative}" NAME)
  string(APPEND NOTICES "${indent}<Directory Id=\"d${hash}\" Name=\"${name}\">\n")
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${STAGE}/${relative} ${STAGE}/${relative}/*)
  list(SORT entries)
  set(files)
  set(folders)
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY ${STAGE}/${relative}/${entry})
      list(APPEND folders ${entry})
    else()
      list(APPEND files ${entry})
    endif()
  endforeach()
  if(files)
    guid(component_guid "component ${relative}")
    string(APPEND NOTICES "${indent}  <Component Id=\"c${hash}\" Guid=\"${component_guid}\" Win64=\"yes\">\n")
    set(key " KeyPath=\"yes\"")
    foreach(file IN LISTS files)
      string(SHA1 file_hash "${relative}/${file}")
      string(SUBSTRING ${file_hash} 0 16 file_hash)
      string(APPEND NOTICES "${indent}    <File Id=\"f${file_hash}\" Name=\"${file}\" "
                            "Source=\"files/${relative}/${file}\"${key}/>\n")
      set(key "")
    endforeach()
    string(APPEND NOTICES "${indent}  </Component>\n")
    string(APPEND NOTICE_REFS "      <ComponentRef Id=\"c${hash}\"/>\n")
  endif()
  foreach(folder IN LISTS folders)
    add_folder("${relative}/${folder}" "${indent}  ")
  endforeach()
  string(APPEND NOTICES "${indent}</Directory>\n")
  set(NOTICES "${NOTICES}" PARENT_SCOPE)
  set(NOTICE_REFS "${NOTICE_REFS}" PARENT_SCOPE)
endfunction()
if(IS_DIRECTORY ${STAGE}/notices)
  add_folder(notices "          ")
endif()

# wixl finds what it packs by names relative to the folder it runs in: the
# files and the icon are gathered in one.
set(work ${OUTPUT}.work)
file(REMOVE_RECURSE ${work})
file(COPY ${STAGE}/ DESTINATION ${work}/files)
file(COPY ${ICON} DESTINATION ${work})
get_filename_component(ICON_NAME ${ICON} NAME)
configure_file(${CMAKE_CURRENT_LIST_DIR}/ozone-dose.wxs.in ${work}/ozone-dose.wxs @ONLY)

# wixl and msibuild write the time of day into the package's summary and
# storage: both run on a clock stopped at the release's date instead. (A
# clock that only starts there runs on while they work, and a build that
# crosses a second writes other dates.) The package code is random in wixl;
# msibuild sets the derived one.
include(${CMAKE_CURRENT_LIST_DIR}/frozen_clock.cmake)
frozen_clock(at ${DATE})
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${at} ${WIXL} --arch x64 --output ${OUTPUT} ozone-dose.wxs
                WORKING_DIRECTORY ${work} RESULT_VARIABLE made ERROR_VARIABLE errors)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "wixl failed:\n${errors}")
endif()
execute_process(COMMAND ${at} ${MSIBUILD} ${OUTPUT} -s "Ozone Dose Calculator" "${PUBLISHER}"
                        "x64;1033" "{${PACKAGE_CODE}}"
                RESULT_VARIABLE set_summary ERROR_VARIABLE errors)
if(NOT set_summary EQUAL 0)
  message(FATAL_ERROR "msibuild failed:\n${errors}")
endif()
file(REMOVE_RECURSE ${work})
message(STATUS "${OUTPUT}: product code {${PRODUCT_CODE}}, package code {${PACKAGE_CODE}}")
