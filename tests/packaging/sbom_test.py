#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The bills of materials that the release tool writes name what Qt bundles as a
vulnerability scanner finds it: a HarfBuzz in an advisory's range is flagged
(Debian 12's Qt 6.4.2 bundles HarfBuzz 4.2.1, before the fix of
CVE-2023-25193), one after the fix is not, and neither is a component under
a name no database uses. Versions are versions or left out; a bundled archive
that no attribution names, or a static Qt that is not the release of the
Debian source, fails the run; parts under their own license are found in the
link map; Qt carries our changes to it, and Debian's, with the CVEs they
fix, as its pedigree."""

import argparse
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "packaging"))
from ozone_release import sbom  # noqa: E402

# As Qt ships them: Qt 6.4.2's names no package URL, Qt 6.8.2's does.
HARFBUZZ_6_4_2 = {"Id": "harfbuzz-ng", "Name": "HarfBuzz-NG", "QDocModule": "qtgui",
                  "Homepage": "http://harfbuzz.org", "Version": "4.2.1", "License": "MIT License",
                  "LicenseId": "MIT", "LicenseFile": "COPYING"}
HARFBUZZ_6_8_2 = {"Id": "harfbuzz-ng", "Name": "HarfBuzz-NG", "QDocModule": "qtgui",
                  "Homepage": "http://harfbuzz.org", "Version": "10.2.0",
                  "DownloadLocation": "https://github.com/harfbuzz/harfbuzz/releases/tag/10.2.0",
                  "PURL": "pkg:github/harfbuzz/harfbuzz@$<VERSION>",
                  "CPE": "cpe:2.3:a:harfbuzz_project:harfbuzz:$<VERSION>:*:*:*:*:*:*:*",
                  "License": "MIT License", "LicenseId": "MIT", "LicenseFile": "COPYING"}
ZLIB_6_4_2 = {"Id": "zlib", "Name": "Data Compression Library (zlib)", "QDocModule": "qtcore",
              "Homepage": "https://zlib.net/", "Version": "1.2.13", "License": "zlib License",
              "LicenseId": "Zlib", "LicenseFile": "LICENSE"}
ZLIB_1_2_12 = dict(ZLIB_6_4_2, Version="1.2.12")


def attribution_bill(folder, attribution, qt_version):
    bom = sbom.Bom()
    bom.bundled(attribution, {"version": qt_version}, "libQt6Bundled(x.cc.obj)")
    path = os.path.join(folder, f"{attribution['Id']}-{qt_version}.cdx.json")
    with open(path, "w", encoding="utf-8") as file:
        json.dump(bom.document(path, "1.0.0", "0"), file)
    return path


def raised(bill_path):
    """The advisories of the fixture that the scanner raises on the bill."""
    node = shutil.which("node")
    if not node:
        raise AssertionError("no node, which the scanner (scan_sbom.mjs) runs on: install nodejs")
    found = subprocess.run([node, os.path.join(HERE, "scan_sbom.mjs"), "match",
                            os.path.join(HERE, "advisories.json"), bill_path],
                           capture_output=True, text=True, check=True).stdout
    return sorted(json.loads(line)["id"] for line in found.splitlines())


MAP_LINE = " .text          0x0000000140001000      0x40 {}\n"


class Sbom(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.folder.cleanup()

    def test_scanner_flags_bundled_libraries_in_range(self):
        wrong_name = dict(HARFBUZZ_6_4_2, PURL="pkg:generic/harfbuzz-ng@$<VERSION>",
                          CPE="cpe:2.3:a:qt:harfbuzz-ng:$<VERSION>:*:*:*:*:*:*:*")
        cases = [
            ("Qt 6.4.2's HarfBuzz 4.2.1", HARFBUZZ_6_4_2, "6.4.2", ["CVE-2023-25193"]),
            ("Qt 6.8.2's HarfBuzz 10.2.0", HARFBUZZ_6_8_2, "6.8.2", []),
            ("HarfBuzz 4.2.1 under a name no database uses", wrong_name, "6.4.2", []),
            ("Qt 6.4.2's zlib 1.2.13, the fixed release", ZLIB_6_4_2, "6.4.2", []),
            ("a zlib 1.2.12", ZLIB_1_2_12, "6.4.2", ["CVE-2022-37434"]),
        ]
        for name, attribution, qt_version, expected in cases:
            with self.subTest(name):
                self.assertEqual(raised(attribution_bill(self.folder.name, attribution, qt_version)), expected)

    def test_versions_are_versions_or_left_out(self):
        commit = "e634f265db5d296bd7a780f9813d6b8573f5bd90"
        cases = [
            ({"Version": "4.2.1"}, ("4.2.1", None)),
            ({"Version": "v41"}, ("41", None)),
            ({"Version": f"3.2.0+{commit}"}, ("3.2.0", commit)),
            ({"Version": f"https://github.com/BrianGladman/sha/ commit {commit}"}, (commit, commit)),
            ({"DownloadLocation": f"https://raw.githubusercontent.com/veorq/SipHash/{commit}/siphash24.c"},
             (commit, commit)),
            ({}, (None, None)),
        ]
        for given, expected in cases:
            with self.subTest(given):
                self.assertEqual(sbom.attribution_version(dict(given, Id="x")), expected)
        with self.assertRaisesRegex(sbom.Unknown, "which is none"):
            sbom.attribution_version({"Id": "easing", "Version": "as bundled with Qt 6.4.2"})

    def windows(self, qt_version, members, debian_patches=None):
        """The Windows bill of a map that shows members of a static Qt
        of qt_version, which bundles HarfBuzz; debian_patches, {name: text},
        in the order of their series, are kept in its notices."""
        prefix = os.path.join(self.folder.name, "qt")
        shutil.rmtree(prefix, ignore_errors=True)
        os.makedirs(os.path.join(prefix, "lib", "cmake", "Qt6Core"))
        with open(os.path.join(prefix, "lib", "cmake", "Qt6Core", "Qt6CoreConfigVersionImpl.cmake"), "w") as file:
            file.write(f'set(PACKAGE_VERSION "{qt_version}")\n')
        notices = os.path.join(prefix, "notices", "3rdparty-harfbuzz-ng")
        os.makedirs(notices)
        with open(os.path.join(notices, "qt_attribution.json"), "w") as file:
            json.dump(HARFBUZZ_6_4_2, file)
        if debian_patches:
            kept = os.path.join(prefix, "notices", "debian", "patches")
            os.makedirs(kept)
            for name, text in debian_patches.items():
                with open(os.path.join(kept, name), "w") as file:
                    file.write(text)
            with open(os.path.join(kept, "series"), "w") as file:
                file.write("# fixed upstream\n" + "\n".join(debian_patches) + "\n")
        map_path = os.path.join(self.folder.name, "program.map")
        with open(map_path, "w") as file:
            file.write("Linker script and memory map\n\n")
            for member in members:
                file.write(MAP_LINE.format(os.path.join(prefix, "lib", member)))
        bom = sbom.Bom()
        sbom.windows(bom, argparse.Namespace(map=map_path, qt_prefix=prefix, build=self.folder.name,
                                             nsis=False))
        return bom.document("ozone-dose.exe", "1.0.0", "0")

    def test_windows_bill_of_a_static_qt(self):
        _, debian_version, _ = sbom.debian_source_of("qt6-base-dev")
        qt_version = sbom.upstream_version(debian_version)
        bill = self.windows(qt_version, ["libQt6Core.a(qstring.cpp.obj)",
                                         "libQt6BundledHarfbuzz.a(hb-buffer.cc.obj)",
                                         "libQt6BundledHarfbuzz.a(hb-ucd.cc.obj)"])
        components = {component["bom-ref"]: component for component in bill["components"]}
        harfbuzz = components["qt:harfbuzz-ng"]
        self.assertEqual((harfbuzz["version"], harfbuzz["licenses"]),
                         ("4.2.1", [{"license": {"id": "MIT-Modern-Variant"}}]))
        self.assertEqual([(part["licenses"], part["evidence"]["occurrences"]) for part in harfbuzz["components"]],
                         [([{"license": {"id": "ISC"}}],
                           [{"location": "libQt6BundledHarfbuzz.a(hb-ucd.cc.obj)"}])])
        qt = components["debian:qt6-base"]
        self.assertEqual(qt["version"], qt_version)
        line = ".".join(qt_version.split(".")[:2])
        ours = sorted(os.path.relpath(path, os.path.join(HERE, "..", ".."))
                      for path in glob.glob(os.path.join(HERE, "..", "..", "scripts", "qt-patches", line, "*.patch")))
        self.assertTrue(ours)
        self.assertEqual([patch["diff"]["url"] for patch in qt["pedigree"]["patches"] if "text" in patch["diff"]],
                         ours)

    def test_debian_patches_where_the_build_kept_them(self):
        _, debian_version, _ = sbom.debian_source_of("qt6-base-dev")
        qt_version = sbom.upstream_version(debian_version)
        members = ["libQt6Core.a(qstring.cpp.obj)"]
        patches = {
            "upstream_cve-2025-5992_input_range.diff": "From f4822ee Mon Sep 17 00:00:00 2001\n---\n",
            "from-a-later-release.patch": "Description: a fix of 6.9\nOrigin: backport, https://x/1\n"
                                          "Bug: CVE-2025-3512 and CVE-2025-5455\n---\n",
            "cross.patch": "Description: cross-building\nForwarded: not-needed\n---\n",
        }
        cases = [
            ("kept", patches,
             [("cherry-pick", "upstream_cve-2025-5992_input_range.diff", ["CVE-2025-5992"]),
              ("backport", "from-a-later-release.patch", ["CVE-2025-3512", "CVE-2025-5455"]),
              ("unofficial", "cross.patch", [])]),
            ("not kept: the list Debian publishes", None, [("unofficial", "", [])]),
        ]
        for name, given, expected in cases:
            with self.subTest(name):
                bill = self.windows(qt_version, members, given)
                qt = [component for component in bill["components"] if component["bom-ref"] == "debian:qt6-base"][0]
                found = [(patch["type"], patch["diff"]["url"].rsplit("/", 1)[1],
                          [issue["id"] for issue in patch.get("resolves", [])])
                         for patch in qt["pedigree"]["patches"] if "text" not in patch["diff"]]
                self.assertEqual(found, expected)

    def test_windows_bill_refuses_what_it_cannot_name(self):
        _, debian_version, _ = sbom.debian_source_of("qt6-base-dev")
        qt_version = sbom.upstream_version(debian_version)
        cases = [
            ("a bundled archive that no attribution names", qt_version,
             ["libQt6Core.a(qstring.cpp.obj)", "libQt6BundledPcre2.a(pcre2_compile.c.obj)"],
             "libQt6BundledPcre2.a of the static Qt is linked in, and no attribution names it"),
            ("a static Qt of another release than Debian's source", "9.9.9",
             ["libQt6Core.a(qstring.cpp.obj)"], "not the Debian source it was built from"),
        ]
        for name, version, members, expected in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(sbom.Unknown, expected):
                    self.windows(version, members)


if __name__ == "__main__":
    unittest.main()
