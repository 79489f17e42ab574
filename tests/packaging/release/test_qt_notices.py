# SPDX-License-Identifier: GPL-3.0-or-later
"""The static Qt's notices keep Debian's changes to Qt's source, and the
Windows bills read them back one by one."""

import json
import os

import pytest

from ozone_release import qt, sbom

# Debian series as the two releases' qt6-base have them: comments, blank
# lines, a patch named by its CVE, and patches named as taken from upstream.
SERIES = [
    ("Debian 12's kind", "6.4.2+dfsg-10",
     "# fixed in 6.5.1\ncve-2023-32762.diff\nupstream_Add-HPPA-detection.patch\n\n"
     "# Debian specific\ncross.patch\n",
     {"cve-2023-32762.diff": "Description: a fix\nOrigin: upstream, https://x/1\n---\n",
      "upstream_Add-HPPA-detection.patch": "From 1 Mon Sep 17 00:00:00 2001\n---\n",
      "cross.patch": "Description: cross-building\nForwarded: not-needed\n---\n"},
     [("cherry-pick", "cve-2023-32762.diff", ["CVE-2023-32762"]),
      ("cherry-pick", "upstream_Add-HPPA-detection.patch", []),
      ("unofficial", "cross.patch", [])]),
    ("Debian 13's kind", "6.8.2+dfsg-9+deb13u2",
     "# fixed in 6.8.4\nupstream_cve-2025-3512_fix_heap_buffer_overflow.diff\n"
     "# Debian specific\nremove_privacy_breaches.diff\n",
     {"upstream_cve-2025-3512_fix_heap_buffer_overflow.diff": "From 2 Mon Sep 17 00:00:00 2001\n---\n",
      "remove_privacy_breaches.diff": "Description: no web fonts\n---\n"},
     [("cherry-pick", "upstream_cve-2025-3512_fix_heap_buffer_overflow.diff", ["CVE-2025-3512"]),
      ("unofficial", "remove_privacy_breaches.diff", [])]),
]


def qt_source(folder, series, patches):
    """A Qt source as dpkg-source unpacks it, with one bundled library."""
    (folder / "LICENSES").mkdir(parents=True)
    (folder / "LICENSES" / "LGPL-3.0-only.txt").write_text("LGPL\n")
    harfbuzz = folder / "src" / "3rdparty" / "harfbuzz-ng"
    harfbuzz.mkdir(parents=True)
    (harfbuzz / "qt_attribution.json").write_text(json.dumps({"Id": "harfbuzz-ng", "LicenseFile": "COPYING"}))
    (harfbuzz / "COPYING").write_text("HarfBuzz\n")
    kept = folder / "debian" / "patches"
    kept.mkdir(parents=True)
    (kept / "series").write_text(series)
    for name, text in patches.items():
        (kept / name).write_text(text)


@pytest.mark.parametrize("version, series, patches, expected",
                         [row[1:] for row in SERIES], ids=[row[0] for row in SERIES])
def test_the_notices_keep_debians_patches_for_the_bills(tmp_path, version, series, patches, expected):
    source = tmp_path / "source"
    qt_source(source, series, patches)
    notices = tmp_path / "notices"
    qt.StaticQt.collect_notices(str(source), str(notices))
    kept = notices / "debian" / "patches"
    assert (kept / "series").read_text() == series
    assert {name: (kept / name).read_text() for name in patches} == patches
    # What the bills make of them: one entry for each patch, in the series'
    # order, with the CVEs each fixes.
    found = [(patch["type"], patch["diff"]["url"].rsplit("/", 1)[1],
              [issue["id"] for issue in patch.get("resolves", [])])
             for patch in sbom.debian_patches("qt6-base", version, str(kept))]
    assert found == expected
    # The license notices are there as before.
    assert (notices / "Qt" / "LGPL-3.0-only.txt").read_text() == "LGPL\n"
    assert (notices / "3rdparty-harfbuzz-ng" / "COPYING").read_text() == "HarfBuzz\n"
