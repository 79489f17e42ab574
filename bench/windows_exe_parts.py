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
import re
import sys

# " .text$name  0x0000000140001000  0x1b0 /path/libQt6Gui.a(qimage.cpp.obj)"
# or, when the section's name is long, the name alone on one line and the
# rest on the next.
ENTRY = re.compile(r"^ (\S+)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$")
NAME_ONLY = re.compile(r"^ (\S+)$")
REST = re.compile(r"^\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$")
NOT_IN_FILE = ("COMMON", ".bss", ".tbss", ".debug", ".zdebug", ".stab")


def contributions(lines):
    """(section, size, input file) for every input section the link kept."""
    in_map = False
    pending = None
    for line in lines:
        line = line.rstrip("\n")
        if line.startswith("Linker script and memory map"):
            in_map = True
            continue
        if not in_map:
            continue
        if pending:
            rest = REST.match(line)
            pending_name, pending = pending, None
            if rest:
                yield pending_name, int(rest.group(1), 16), rest.group(2)
                continue
        entry = ENTRY.match(line)
        if entry:
            yield entry.group(1), int(entry.group(2), 16), entry.group(3)
            continue
        name_only = NAME_ONLY.match(line)
        if name_only and name_only.group(1).startswith("."):
            pending = name_only.group(1)


def library_and_object(input_file):
    """("libQt6Gui.a", "qimage.cpp.obj") for an archive member, else (the
    program's own or the toolchain's file, its name)."""
    member = re.match(r"^(.*)\((.*)\)$", input_file)
    if member:
        return os.path.basename(member.group(1)), member.group(2)
    name = os.path.basename(input_file)
    if "/objects-" in input_file:
        # Qt's resources and plugin imports, linked as plain objects.
        return "Qt's objects", name
    return ("the program's own" if name.endswith(".obj") else name), name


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
