# SPDX-License-Identifier: GPL-3.0-or-later
# Validates the AppStream metainfo: cmake -DAPPSTREAMCLI=... -DMETAINFO=...
# [-DHOMEPAGE=...] -P check_metainfo.cmake. Every warning fails it, except,
# when no homepage is set, AppStream 1.0's for its absence
# (url-homepage-missing); older AppStream releases know no such tag and are
# asked plainly.
execute_process(COMMAND ${APPSTREAMCLI} validate --no-net --explain ${METAINFO}
                RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE report)
if(NOT result EQUAL 0 AND NOT HOMEPAGE AND report MATCHES "url-homepage-missing")
  execute_process(COMMAND ${APPSTREAMCLI} validate --no-net --explain
                          --override=url-homepage-missing=info ${METAINFO}
                  RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE report)
endif()
message("${report}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "appstreamcli validate failed")
endif()
