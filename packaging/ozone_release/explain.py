# SPDX-License-Identifier: GPL-3.0-or-later
"""Where a file of a release differs from the rebuild's, told as far as the
tools can tell it: Debian's diffoscope for archives and programs, and for
the MSI its tables and streams, read into memory and compared there.

Names from inside the files (zip members, MSI tables and streams) are
checked against strict patterns before any tool is given them; a name that
fails is itself the explanation, and nothing is unpacked.
"""

import io
import os
import re
import shutil
import tarfile
import tempfile
import zipfile

from .names import shown
from .run import run

# A zip member: parts of letters, digits and . _ + ~ - ( ) @ and inner
# blanks, joined by "/", a folder's with a "/" at the end. No part is empty,
# "." or "..", and none begins with a blank or a hyphen.
MEMBER_PART = re.compile(r"[A-Za-z0-9_][A-Za-z0-9 ._+~()@-]*\Z")
# An MSI table's name (a column name's form), and a stream's: the summary
# information's begins with \x05, as every OLE property set's does.
MSI_TABLE = re.compile(rb"[A-Za-z_][A-Za-z0-9_.]{0,63}\Z")
MSI_STREAM = re.compile(rb"\x05?[A-Za-z_][A-Za-z0-9_.]{0,63}\Z")

LINES = 40


class Suspect(Exception):
    """A name inside a file that no package of ours holds."""


def member_name_problem(name):
    if name.endswith("/"):
        name = name[:-1]
    parts = name.split("/")
    for part in parts:
        if part in ("", ".", "..") or not MEMBER_PART.match(part) or part.endswith(" "):
            return True
    return False


def check_zip_members(path):
    """The member names of the zip PATH, each checked."""
    with zipfile.ZipFile(path) as archive:
        names = [info.orig_filename for info in archive.infolist()]
    bad = [name for name in names if member_name_problem(name)]
    if bad:
        raise Suspect("it holds members named " + ", ".join(repr(name) for name in bad[:5]) +
                      ", which no package of ours has")
    return names


# A .deb's members, as dpkg-deb writes them.
DEB_MEMBER = re.compile(r"(debian-binary|control\.tar(\.[a-z]+)?|data\.tar(\.[a-z]+)?)\Z")


def tar_name_problem(name):
    if name in (".", "./"):
        return False
    if name.startswith("./"):
        name = name[2:]
    return member_name_problem(name)


def check_deb_members(path):
    """The members of the .deb PATH (an ar archive of tar archives), and the
    names and link targets in its tar archives, each checked."""
    with open(path, "rb") as file:
        data = file.read()
    if not data.startswith(b"!<arch>\n"):
        raise Suspect("it is no Debian package (no ar archive)")
    offset = 8
    while offset + 60 <= len(data):
        header = data[offset:offset + 60]
        name = header[:16].decode("ascii", "replace").rstrip().rstrip("/")
        size = int(header[48:58].decode("ascii", "replace").strip() or -1)
        if size < 0 or not DEB_MEMBER.match(name):
            raise Suspect(f"it holds a member named {name!r}, which no .deb of ours has")
        body = data[offset + 60:offset + 60 + size]
        if name.startswith(("control.tar", "data.tar")):
            try:
                with tarfile.open(fileobj=io.BytesIO(body)) as archive:
                    for member in archive.getmembers():
                        bad = tar_name_problem(member.name)
                        if member.issym() or member.islnk():
                            target = member.linkname
                            bad = bad or target.startswith("/") or ".." in target.split("/")
                        if bad or not (member.isfile() or member.isdir() or member.issym() or member.islnk()):
                            raise Suspect(f"its {name} holds {member.name!r}, which no .deb of ours has")
            except tarfile.TarError as error:
                raise Suspect(f"its {name} cannot be read: {error}") from error
        offset += 60 + size + (size % 2)
    return True


def msiinfo(*arguments):
    """msiinfo's output, run in a folder of its own that is removed after:
    msiinfo export writes the cells of a table's binary columns as files
    named after the table and the row, which would be names from the MSI."""
    with tempfile.TemporaryDirectory() as work:
        return run("msiinfo", *arguments, check=False, cwd=work).stdout


def msi_names(path, kind, pattern):
    listed = [line for line in msiinfo(kind, path).splitlines() if line]
    bad = [name for name in listed if not pattern.match(name)]
    if bad:
        raise Suspect(f"it has {kind} named " + ", ".join(shown(name) for name in bad[:5]) +
                      ", which no MSI of ours has")
    return listed


# A column that holds a stream (a binary column): its type is a valid string
# column of no length, nullable or not.
STREAM_COLUMN = 0x0900
NULLABLE = 0x1000


def tables_with_streams(path):
    """The tables with binary columns, from the _Columns table, which has
    none. Their cells are compared as streams, never exported."""
    tables = set()
    for row in msiinfo("export", path, "_Columns").splitlines()[3:]:
        fields = row.split(b"\t")
        if len(fields) == 4 and fields[3].isdigit() and int(fields[3]) & ~NULLABLE == STREAM_COLUMN:
            tables.add(fields[0])
    return tables


def msi_tables(path):
    """{table name: its rows as msiinfo exports them}, in memory; a table
    with binary columns stands for its streams (msi_streams)."""
    streamed = tables_with_streams(path)
    return {name: b"(its cells are streams)" if name in streamed else msiinfo("export", path, name)
            for name in msi_names(path, "tables", MSI_TABLE)}


def msi_streams(path):
    return {name: msiinfo("extract", path, name) for name in msi_names(path, "streams", MSI_STREAM)}


def explain_msi(ours, theirs):
    lines = []
    tables = (msi_tables(theirs), msi_tables(ours))
    differing = sorted(name for name in set(tables[0]) | set(tables[1])
                       if tables[0].get(name) != tables[1].get(name))
    if differing:
        lines.append("in its tables: " + " ".join(name.decode() for name in differing))
    streams = (msi_streams(theirs), msi_streams(ours))
    differing = sorted(name for name in set(streams[0]) | set(streams[1])
                       if streams[0].get(name) != streams[1].get(name))
    if differing:
        lines.append("in its streams: " + " ".join(shown(name) for name in differing))
    return lines or ["in its OLE container, not in a table or stream"]


def diffoscope(ours, theirs):
    if not shutil.which("diffoscope"):
        return ["(diffoscope, from Debian's diffoscope-minimal, would show how)"]
    done = run("diffoscope", "--no-progress", "--text", "-", "--max-text-report-size", "200000",
               "--", theirs, ours, check=False)
    text = done.stdout.decode(errors="replace").splitlines()
    shown_lines = text[:LINES]
    if len(text) > LINES:
        shown_lines.append(f"... {len(text) - LINES} lines more: diffoscope {theirs} {ours}")
    return shown_lines or ["diffoscope sees no difference it can show"]


def explain(name, ours, theirs):
    """Lines that say how OURS (the release's file NAME) differs from THEIRS
    (the rebuild's). OURS and THEIRS are paths the tool made from checked
    names; a suspect name inside either file is reported instead."""
    ours, theirs = os.path.abspath(ours), os.path.abspath(theirs)
    try:
        if name.endswith(".zip"):
            check_zip_members(ours)
            check_zip_members(theirs)
        elif name.endswith(".deb"):
            check_deb_members(ours)
            check_deb_members(theirs)
        elif name.endswith(".msi"):
            return explain_msi(ours, theirs)
        elif name.endswith("-setup.exe"):
            return ["the installer: its script or what it holds (CONTENTS-SHA256SUMS tells whether the",
                    "files it holds are the same; a byte comparison covers the script too)"] + \
                diffoscope(ours, theirs)
        return diffoscope(ours, theirs)
    except Suspect as suspect:
        return [str(suspect)]
    except zipfile.BadZipFile:
        return ["it is no zip archive"]
