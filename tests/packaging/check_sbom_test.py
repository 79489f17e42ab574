#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The bill-of-materials check refuses what it must: a bill that breaks the
schema, an unknown license, a component without a version, a folder of the
build machine, a bill that SHA256SUMS does not list, and a library in the
link map that no component has. One good bill passes."""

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
                      "evidence": {"occurrences": [{"location": "libozone_calc.a"}]}},
    },
    "components": [
        {"type": "library", "bom-ref": "gcc", "name": "GCC runtime libraries", "version": "12.2.0",
         "licenses": [{"expression": "GPL-3.0-or-later WITH GCC-exception-3.1"}],
         "purl": "pkg:deb/debian/gcc-12@12.2.0-14?arch=source",
         "evidence": {"occurrences": [{"location": "libstdc++.a"}]}},
        {"type": "library", "bom-ref": "qt", "name": "Qt Base", "version": "6.4.2",
         "licenses": [{"expression": "(LGPL-3.0-only OR GPL-2.0-only) AND LicenseRef-public-domain"}],
         "evidence": {"occurrences": [{"location": "libQt6Core.a(qhash.cpp.obj)"}]}},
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


class CheckSbom(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.validator, self.spdx_ids = check_sbom.load_schemas()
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
        return check_sbom.check(path, self.validator, self.spdx_ids, self.map_inputs)

    def test_map_reader_keeps_what_reaches_the_file(self):
        self.assertEqual(
            sorted(os.path.basename(path) for path, _ in self.map_inputs),
            ["libQt6Core.a", "libozone_calc.a", "libstdc++.a"])

    def test_good_bill_passes(self):
        self.assertEqual(self.problems(copy.deepcopy(GOOD)), [])

    def test_faults_are_found(self):
        cases = [
            (break_license, "unknown license Qt-Whatever-1.0"),
            (break_schema, "schema: components/0/licenses"),
            (break_version, "GCC runtime libraries: no version"),
            (break_name_only, "a license by name only"),
            (break_path, "a folder of the build machine"),
            (break_map, "the map shows libQt6Core.a linked in, and no component has it"),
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
