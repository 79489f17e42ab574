# SPDX-License-Identifier: GPL-3.0-or-later
# Read by cpack: every file in a package carries the release's date, which
# CPack takes from SOURCE_DATE_EPOCH.
set(ENV{SOURCE_DATE_EPOCH} "${CPACK_OZONE_SOURCE_DATE_EPOCH}")
