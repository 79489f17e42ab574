#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The bill-of-materials check refuses what it must: a bill that breaks the
schema or CycloneDX's own validator, an unknown or undefined license, a
component without a version, with a version that is none, or with no name a
scanner knows it by, a folder of the build machine, a bill that SHA256SUMS
does not list, and a library in the link map that no component has. One good
bill passes."""

import copy
import hashlib
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_sbom  # noqa: E402

MAP = """\
Archive member included to satisfy reference by file (symbol)
Linker script and memory map

 .text          0x0000000140001000      0x1b0 /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libstdc++.a(string-inst.o)
 .text          0x00000001400011b0       0x40 ../calc/libozone_calc.a(dose.cpp.obj)
 .rdata$zzz
                0x0000000140002000       0x20 /opt/qt/lib/libQt6Core.a(qhash.cpp.obj)
 .bss           0x0000000140003000      0x100 /usr/x86_64-w64-mingw32/lib/libmingwex.a(x.o)
 .text          0x0000000140004000       0x30 /opt/qt/lib/libQt6EntryPoint.a(qtentrypoint_win.cpp.obj)
"""

GOOD = {
    "$schema": "http://cyclonedx.org/schema/bom-1.6.schema.json",
    "bomFormat": "CycloneDX",
    "specVersion": "1.6",
    "serialNumber": "urn:uuid:3e671687-395b-41f5-a30f-a58921a69b79",
    "version": 1,
    "metadata": {
        "timestamp": "2026-12-16T08:26:32Z",
        "component": {"type": "application", "bom-ref": "ozone-dose", "name": "ozone-dose",
                      "version": "1.0.0", "licenses": [{"license": {"id": "GPL-3.0-or-later"}}],
                      "purl": "pkg:generic/ozone-dose@1.0.0",
                      "evidence": {"occurrences": [{"location": "libozone_calc.a"}]}},
    },
    "components": [
        {"type": "library", "bom-ref": "gcc", "name": "GCC runtime libraries", "version": "12.2.0",
         "licenses": [{"expression": "GPL-3.0-or-later WITH GCC-exception-3.1"}],
         "purl": "pkg:deb/debian/gcc-12@12.2.0-14?arch=source",
         "evidence": {"occurrences": [{"location": "libstdc++.a"}]}},
        {"type": "library", "bom-ref": "qt", "name": "Qt Base", "version": "6.4.2",
         "licenses": [{"expression": "(LGPL-3.0-only OR GPL-2.0-only) AND LicenseRef-public-domain"}],
         "purl": "pkg:deb/debian/qt6-base@6.4.2%2Bdfsg-10?arch=source",
         "evidence": {"occurrences": [{"location": "libQt6Core.a(qhash.cpp.obj)"}]},
         # A part, under licenses of its own, with no version known: its
         # package URL names none either.
         "components": [
             {"type": "library", "bom-ref": "qt:entrypoint", "name": "Qt's entry point",
              "purl": "pkg:generic/qtentrypoint",
              "licenses": [{"license": {"id": "BSD-3-Clause"}},
                           {"license": {"name": "LicenseRef-public-domain",
                                        "text": {"content": "No copyright is claimed."}}}],
              "evidence": {"occurrences": [{"location": "libQt6EntryPoint.a(qtentrypoint_win.cpp.obj)"}]}},
         ]},
        {"type": "library", "bom-ref": "harfbuzz", "name": "HarfBuzz", "version": "4.2.1",
         "licenses": [{"license": {"id": "MIT-Modern-Variant"}}],
         "cpe": "cpe:2.3:a:harfbuzz_project:harfbuzz:4.2.1:*:*:*:*:*:*:*"},
    ],
}


def break_license(bill):
    bill["components"][1]["licenses"] = [{"expression": "LGPL-3.0-only OR Qt-Whatever-1.0"}]


def break_schema(bill):
    bill["components"][0]["licenses"] = [{"license": {"id": "GPL-3"}}]


def break_version(bill):
    del bill["components"][0]["version"]


def break_name_only(bill):
    bill["components"][0]["licenses"] = [{"license": {"name": "Some license"}}]


def break_path(bill):
    bill["components"][0]["description"] = "from /usr/lib/gcc/x86_64-w64-mingw32/12-posix"


def break_map(bill):
    bill["components"][1]["evidence"]["occurrences"] = [{"location": "libQt6Gui.a"}]


def break_part_map(bill):
    del bill["components"][1]["components"]


def break_identity(bill):
    del bill["components"][2]["cpe"]


def break_prose_version(bill):
    bill["components"][1]["version"] = "as bundled with Qt 6.4.2"


def break_undefined_reference(bill):
    del bill["components"][1]["components"][0]["licenses"][1]["license"]["text"]


def break_cpe(bill):
    bill["components"][2]["cpe"] = "cpe:/a:harfbuzz_project:harfbuzz:4.2.1"


def break_purl(bill):
    # The schema takes any text; a package URL reader does not: a "%" that
    # is no escape.
    bill["components"][0]["purl"] = "pkg:deb/debian/gcc-12@12.2.0%-14?arch=source"


class CheckSbom(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.spdx_ids = check_sbom.load_spdx_ids()
        map_path = os.path.join(self.folder.name, "program.map")
        with open(map_path, "w") as file:
            file.write(MAP)
        self.map_inputs = list(check_sbom.sbom.gnu_map_inputs(map_path))

    def tearDown(self):
        self.folder.cleanup()

    def problems(self, bill, listed=True):
        package = os.path.join(self.folder.name, "ozone-dose-1.0.0-win64.zip")
        open(package, "w").close()
        path = package + ".cdx.json"
        text = json.dumps(bill).encode()
        with open(path, "wb") as file:
            file.write(text)
        with open(os.path.join(self.folder.name, "SHA256SUMS"), "w") as file:
            if listed:
                file.write(f"{hashlib.sha256(text).hexdigest()}  {os.path.basename(path)}\n")
        return check_sbom.check(path, self.spdx_ids, self.map_inputs)

    def test_map_reader_keeps_what_reaches_the_file(self):
        self.assertEqual(
            sorted(os.path.basename(path) for path, _ in self.map_inputs),
            ["libQt6Core.a", "libQt6EntryPoint.a", "libozone_calc.a", "libstdc++.a"])

    def test_good_bill_passes(self):
        self.assertEqual(self.problems(copy.deepcopy(GOOD)), [])

    def test_faults_are_found(self):
        cases = [
            (break_license, "unknown license Qt-Whatever-1.0"),
            (break_schema, 'CycloneDX\'s validator: [{"instancePath":"/components/0/licenses/0/license/id"'),
            (break_version, "GCC runtime libraries: no version"),
            (break_name_only, "a license by name only"),
            (break_path, "a folder of the build machine"),
            (break_map, "the map shows libQt6Core.a linked in, and no component has it"),
            (break_part_map, "the map shows libQt6EntryPoint.a linked in, and no component has it"),
            (break_identity, "HarfBuzz: no package URL and no CPE"),
            (break_prose_version, "Qt Base: a version that is none: 'as bundled with Qt 6.4.2'"),
            (break_undefined_reference, "Qt Base: LicenseRef-public-domain is not defined in the bill"),
            (break_cpe, "HarfBuzz: not a CPE 2.3 name"),
            (break_purl, "CycloneDX's validator: gcc: purl"),
        ]
        for breaking, expected in cases:
            with self.subTest(breaking.__name__):
                bill = copy.deepcopy(GOOD)
                breaking(bill)
                problems = self.problems(bill)
                self.assertTrue(any(expected in problem for problem in problems), problems)

    def test_unlisted_bill_fails(self):
        problems = self.problems(copy.deepcopy(GOOD), listed=False)
        self.assertTrue(any("SHA256SUMS does not list it" in problem for problem in problems), problems)


if __name__ == "__main__":
    unittest.main()
