#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Checks a release folder against a rebuild of the commit it names:
#
#   scripts/verify-release.sh RELEASE [--thumbprint SHA256 | --certificate FILE] [--cafile CA]
#                             [--rebuilt WINDOWS-BUILD [LINUX-BUILD]] [--repository REPO]
#
# A signed release is checked against the signer given here, never one the
# download names; the commit is rebuilt in a throwaway Debian root that
# cannot see the release; every file is compared byte for byte. Prints a
# line for each file, and exits 0 only if every one is equal. What it checks
# and how: packaging/ozone_release/verify.py, and docs/checking-a-release.md.
set -e
"$(dirname "$0")/setup.sh" verify
exec python3 "$(dirname "$0")/../packaging/release" verify "$@"
