# SPDX-License-Identifier: GPL-3.0-or-later
# The release's date, for every date that ends up in a package (file dates in
# the archives, resource dates, the Windows program's header), so that the
# same commit always builds the same bytes: SOURCE_DATE_EPOCH when it is set,
# else the date of the commit being built.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(date $ENV{SOURCE_DATE_EPOCH})
else()
  find_package(Git QUIET)
  if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE read)
    # A new commit reconfigures, so that its date is the one used. Git says
    # where HEAD's reflog is: in a worktree it is not under .git/ (which is a
    # file there) but under the main repository's worktrees/ folder.
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR}
                            rev-parse --path-format=absolute --git-path logs/HEAD
                    OUTPUT_VARIABLE reflog OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE found)
    if(found EQUAL 0 AND EXISTS "${reflog}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${reflog}")
    endif()
  endif()
  # Without git, the date the build folder was first configured with.
  if(NOT date MATCHES "^[0-9]+$" AND OZONE_SOURCE_DATE_EPOCH)
    set(date ${OZONE_SOURCE_DATE_EPOCH})
  endif()
endif()
if(NOT date MATCHES "^[0-9]+$")
  message(FATAL_ERROR "No release date: set SOURCE_DATE_EPOCH, or build from a git checkout.")
endif()
set(OZONE_SOURCE_DATE_EPOCH ${date} CACHE STRING "The release's date, seconds since 1970" FORCE)

# Build paths stay out of the programs that packages carry.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options($<$<CONFIG:Release,MinSizeRel>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>
                      $<$<CONFIG:Release,MinSizeRel>:-ffile-prefix-map=${PROJECT_BINARY_DIR}/=>)
endif()
