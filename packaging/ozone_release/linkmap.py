# SPDX-License-Identifier: GPL-3.0-or-later
"""The GNU linker's map (ld -Map) of the static Windows program: what each
input section of each library and object put into it. The bills of
materials name what was linked by it; bench/windows_exe_parts.py weighs it."""

import os
import re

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
