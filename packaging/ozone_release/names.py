# SPDX-License-Identifier: GPL-3.0-or-later
"""The names a release folder may hold, and the check of a folder against
its SHA256SUMS.

Every name is handled as the bytes the file system holds: a name is never
decoded, stripped or split before it is compared, and a name that fails the
pattern below never reaches a path, a command line or an option.
"""

import os
import re
import stat

# A release's file names: letters, digits, dot, plus, tilde, hyphen and
# underscore, beginning with a letter or a digit. That is every name a
# release has (ozone-dose-1.2.3-win64-setup.exe.cdx.json, SHA256SUMS), and
# it leaves out whatever a shell, an option parser or a path would read
# differently: blanks, control characters, slashes, a leading hyphen or dot.
NAME = re.compile(rb"[A-Za-z0-9][A-Za-z0-9._+~-]*\Z")

# The two files SHA256SUMS cannot list: itself, and the signature over it.
UNLISTED = (b"SHA256SUMS", b"SHA256SUMS.p7s")


class Refused(Exception):
    """A release folder, or a file in it, that is not what a release holds."""


def shown(name):
    """NAME, bytes, as a message may print it: every byte that is not a
    printable ASCII character is escaped, so that a name cannot end a line,
    move the cursor or hide in blanks."""
    return repr(bytes(name))[1:]


def why_not(name):
    """Why NAME (bytes) is not a name a release holds, or None if it is."""
    if NAME.match(name):
        return None
    if any(byte < 0x20 or byte == 0x7F for byte in name):
        return "has a control character in its name"
    if name[:1] in (b" ", b"\t") or name[-1:] in (b" ", b"\t"):
        return "begins or ends with a blank"
    if name.startswith(b"-"):
        return "begins with '-', which a command would take for an option"
    return "is not a name a release holds (letters, digits and . _ + ~ -, beginning with a letter or digit)"


def check_name(name):
    reason = why_not(name)
    if reason:
        raise Refused(f"{shown(name)} {reason}")
    return name


def folder_entries(folder):
    """The names in FOLDER, bytes, each a regular file with a name a release
    holds; raises Refused for the first that is not, a symbolic link and a
    folder included."""
    problems = []
    names = []
    with os.scandir(os.fsencode(folder)) as entries:
        for entry in sorted(entries, key=lambda entry: entry.name):
            name = entry.name
            reason = why_not(name)
            mode = entry.stat(follow_symlinks=False).st_mode
            if stat.S_ISLNK(mode):
                reason = "is a symbolic link"
            elif stat.S_ISDIR(mode):
                reason = "is a folder"
            elif not stat.S_ISREG(mode):
                reason = "is not a regular file"
            if reason:
                problems.append(f"{shown(name)} {reason}")
            else:
                names.append(name)
    if problems:
        raise Refused("the release folder holds what no release holds:\n  " + "\n  ".join(problems))
    return names


SUM_LINE = re.compile(rb"([0-9a-f]{64})  (.*)\Z", re.DOTALL)


def parse_sums(data):
    """SHA256SUMS's lines as a list of (sum, name), both bytes, in its order.
    Each line is exactly "<64 lowercase hex>  <name>\\n"; a name that is no
    release's name, a line in another form, or a name listed twice is
    refused."""
    if not data.endswith(b"\n"):
        raise Refused("SHA256SUMS does not end with a line break")
    listed = []
    seen = set()
    for number, line in enumerate(data[:-1].split(b"\n"), 1):
        match = SUM_LINE.match(line)
        if not match:
            raise Refused(f"line {number} of SHA256SUMS is not \"<sha256>  <name>\": {shown(line)}")
        digest, name = match.groups()
        reason = why_not(name)
        if reason:
            raise Refused(f"line {number} of SHA256SUMS lists {shown(name)}, which {reason}")
        if name in seen:
            raise Refused(f"SHA256SUMS lists {shown(name)} twice")
        if name in UNLISTED:
            raise Refused(f"SHA256SUMS lists {shown(name)}, which it cannot")
        seen.add(name)
        listed.append((digest, name))
    return listed


def compare_listing(present, listed):
    """The folder's names against SHA256SUMS's, as exact bytes, both ways."""
    present = set(present) - {b"SHA256SUMS"}
    names = {name for _, name in listed}
    extra = sorted(present - names - {b"SHA256SUMS.p7s"})
    missing = sorted(names - present)
    problems = [f"{shown(name)} is in the folder but not in SHA256SUMS" for name in extra]
    problems += [f"{shown(name)} is in SHA256SUMS but not in the folder" for name in missing]
    if problems:
        raise Refused("\n".join(problems))
