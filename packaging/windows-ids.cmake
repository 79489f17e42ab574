# SPDX-License-Identifier: GPL-3.0-or-later
# The names by which the two Windows installers know the program, and each
# other: both install into the same folder, and each refuses to install while
# the other's installation is there.
# The Windows Installer package's upgrade code, the same for every version.
set(OZONE_MSI_UPGRADE_CODE 94F2AC8C-EA6D-4469-9922-C39FA5107FD4)
# The NSIS installer's key under ...\CurrentVersion\Uninstall (its Apps &
# features entry).
set(OZONE_NSIS_REGISTRY_KEY OzoneDoseCalculator)
