# SPDX-License-Identifier: GPL-3.0-or-later
"""Finds folders of the build machine in files.

    packaging/release find-build-paths --folder F [--folder F ...] PATH...

Reads every file under each PATH and reports each place where one of the
folders appears: in UTF-8 or UTF-16LE (what Windows programs keep), with
slashes or backslashes. Exits with 1 when it finds any, 2 when it cannot
look.
"""

import argparse
import os
import sys


def spellings(folder):
    """The byte strings under which FOLDER may be kept in a file."""
    texts = {folder, folder.replace("/", "\\")}
    return sorted({text.encode(encoding) for text in texts for encoding in ("utf-8", "utf-16-le")})


def hits(data, needles):
    """The offsets and needles of every occurrence in DATA."""
    found = []
    for needle in needles:
        start = data.find(needle)
        while start != -1:
            found.append((start, needle))
            start = data.find(needle, start + 1)
    return sorted(found)


def files_under(path):
    if os.path.isfile(path):
        yield path
        return
    for folder, _, names in sorted(os.walk(path)):
        for name in sorted(names):
            yield os.path.join(folder, name)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="packaging/release find-build-paths")
    parser.add_argument("--folder", action="append", required=True)
    parser.add_argument("paths", nargs="+")
    arguments = parser.parse_args(argv)

    folders = []
    for folder in arguments.folder:
        folder = folder.rstrip("/")
        # A folder of one or two characters ("/", "/a") would match by chance.
        if len(folder) < 3:
            print(f"not a folder to look for: {folder!r}", file=sys.stderr)
            return 2
        folders.append(folder)
    needles = {needle: folder for folder in folders for needle in spellings(folder)}

    count = 0
    looked = 0
    for path in arguments.paths:
        if not os.path.exists(path):
            print(f"no such file or folder: {path}", file=sys.stderr)
            return 2
        for name in files_under(path):
            looked += 1
            with open(name, "rb") as file:
                data = file.read()
            for offset, needle in hits(data, needles):
                count += 1
                context = data[max(0, offset - 16):offset + len(needle) + 48]
                print(f"{name}: {needles[needle]} at byte {offset}: {context!r}")
    if looked == 0:
        print("no files to look in", file=sys.stderr)
        return 2
    print(f"{count} found in {looked} files")
    return 1 if count else 0

