#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""packaging/release find-build-paths: what it finds, what it passes, when it cannot look."""

import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(__file__), "..", "..", "packaging", "release")
HOME = "/home/builder"
CACHE = "/home/builder/.cache/ozone-dose"


def run(folders, paths):
    arguments = [sys.executable, TOOL, "find-build-paths"]
    for folder in folders:
        arguments += ["--folder", folder]
    return subprocess.run(arguments + paths, capture_output=True, text=True)


class FindBuildPaths(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)

    def write(self, name, data):
        path = os.path.join(self.work.name, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as file:
            file.write(data)
        return path

    def test_found_however_the_program_keeps_it(self):
        prefix = CACHE + "/qt-6.4.2-x86_64-w64-mingw32-static/plugins"
        cases = {
            "a C string": b"\x00qt_prfxpath=" + prefix.encode() + b"\x00",
            "a wide string": ("\x00" + prefix + "\x00").encode("utf-16-le"),
            "a Windows path": b"Z:" + prefix.replace("/", "\\").encode() + b"\x00",
            "a wide Windows path": ("Z:" + prefix.replace("/", "\\")).encode("utf-16-le"),
            "at the very start": prefix.encode(),
        }
        for case, data in cases.items():
            with self.subTest(case):
                path = self.write("unpacked/notices/" + case.replace(" ", "-") + ".bin", data)
                result = run([CACHE], [os.path.dirname(path)])
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(CACHE, result.stdout)
                os.remove(path)

    def test_every_occurrence_in_every_file_named(self):
        first = self.write("folder/a.dll", b"x" + HOME.encode() + b"/src y" + HOME.encode() + b"/b")
        second = self.write("folder/deeper/b.txt", (HOME + "/x").encode("utf-16-le"))
        result = run([HOME], [os.path.join(self.work.name, "folder")])
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.count(first + ":"), 2)
        self.assertEqual(result.stdout.count(second + ":"), 1)
        self.assertIn("3 found in 2 files", result.stdout)

    def test_clean_files_pass(self):
        # Other folders of the same names are not the builder's.
        self.write("clean/program.exe", b"/usr/share/mingw-w64/include/x.h\x00C:\\home\\other\x00/home/build")
        result = run([HOME, CACHE], [os.path.join(self.work.name, "clean")])
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("0 found in 1 files", result.stdout)

    def test_cannot_look(self):
        self.write("one/file", b"")
        empty = os.path.join(self.work.name, "empty")
        os.makedirs(empty)
        cases = {
            "the root folder": (["/"], [os.path.join(self.work.name, "one")]),
            "a missing package": ([HOME], [os.path.join(self.work.name, "missing.zip")]),
            "an empty folder": ([HOME], [empty]),
        }
        for case, (folders, paths) in cases.items():
            with self.subTest(case):
                self.assertEqual(run(folders, paths).returncode, 2)


if __name__ == "__main__":
    unittest.main()
