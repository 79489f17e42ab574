#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What the Windows program is made of, from the linker's map.

    windows_exe_parts.py MAP [--objects N]

Sums the bytes that each library (static archive) and each object file put
into the program, from the map that GNU ld writes with -Map (the Windows
build writes app/ozone-dose.map). Counts what reaches the file: code, data,
read-only data, unwind tables; not .bss, and not debugging sections, which
-s strips. Prints a table of the libraries, then the N largest objects.
"""

import argparse
import collections
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "packaging"))
from ozone_release.linkmap import NOT_IN_FILE, contributions, library_and_object  # noqa: E402



def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("map")
    parser.add_argument("--objects", type=int, default=25)
    arguments = parser.parse_args()

    libraries = collections.Counter()
    objects = collections.Counter()
    with open(arguments.map, errors="replace") as file:
        for section, size, input_file in contributions(file):
            if size == 0 or section.startswith(NOT_IN_FILE):
                continue
            library, name = library_and_object(input_file)
            libraries[library] += size
            objects[(library, name)] += size
    total = sum(libraries.values())
    if total == 0:
        print(f"no input sections found in {arguments.map}", file=sys.stderr)
        return 1

    print(f"| library | bytes | share |\n|---|---:|---:|")
    for library, size in libraries.most_common():
        print(f"| {library} | {size:,} | {100 * size / total:.1f} % |")
    print(f"| all | {total:,} | 100 % |")
    print(f"\n| object | library | bytes |\n|---|---|---:|")
    for (library, name), size in objects.most_common(arguments.objects):
        print(f"| {name} | {library} | {size:,} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
