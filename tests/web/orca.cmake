# SPDX-License-Identifier: GPL-3.0-or-later
# What a blind user hears of the page: Orca, the real screen reader, with its
# speech on but silent and its log read, while xdotool types into the page in
# Debian's Chromium under Xvfb (tests/screen_reader/orca_web_check.py, on the
# desktop check's machinery). The site is the one that web_edition builds.
if(NOT WIN32)
  ozone_find_check_tool(OZONE_ORCA orca orca)
  ozone_find_check_tool(OZONE_DBUS_RUN_SESSION dbus dbus-run-session)
  ozone_find_check_tool(OZONE_SYSTEM_PYTHON python3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
  ozone_find_check_tool(OZONE_XVFB xvfb Xvfb)
  ozone_find_check_tool(OZONE_XDOTOOL xdotool xdotool)
  ozone_find_check_tool(OZONE_OPENBOX openbox openbox)
  ozone_find_check_tool(OZONE_XPROP x11-utils xprop)
  if(OZONE_ORCA AND OZONE_DBUS_RUN_SESSION AND OZONE_SYSTEM_PYTHON AND OZONE_XVFB AND
     OZONE_XDOTOOL AND OZONE_OPENBOX AND OZONE_XPROP AND OZONE_CHROMIUM)
    add_test(NAME web.orca
             COMMAND ${OZONE_DBUS_RUN_SESSION} -- ${OZONE_SYSTEM_PYTHON}
                     ${PROJECT_SOURCE_DIR}/tests/screen_reader/orca_web_check.py)
    set_tests_properties(web.orca PROPERTIES RUN_SERIAL TRUE TIMEOUT 300
                         ENVIRONMENT "OZONE_SITE=${web_build}/site;OZONE_CHROMIUM=${OZONE_CHROMIUM}")
  endif()
endif()
