# SPDX-License-Identifier: GPL-3.0-or-later
"""The release tool: it makes the release's sums, and checks a release folder
against a rebuild of the commit it names (packaging/release --help)."""
