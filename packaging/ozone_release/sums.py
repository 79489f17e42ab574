# SPDX-License-Identifier: GPL-3.0-or-later
"""SHA256SUMS, in the form of sha256sum, so that "sha256sum -c SHA256SUMS"
checks it: one line "<sha256>  <name>" per file, in the order given."""

import hashlib
import os

from .names import check_name


def sums_text(folder, listed, elsewhere=None):
    """SHA256SUMS's text for the files LISTED in FOLDER; a name in ELSEWHERE
    ({name: path}) is summed from that path instead."""
    elsewhere = elsewhere or {}
    lines = []
    for name in listed:
        name = check_name(os.fsencode(name))
        path = elsewhere.get(name, os.path.join(os.fsencode(folder), name))
        with open(path, "rb") as file:
            digest = hashlib.sha256(file.read()).hexdigest().encode()
        lines.append(digest + b"  " + name + b"\n")
    return b"".join(lines)


def write_sums(folder, listed, into="SHA256SUMS", elsewhere=None):
    """Writes FOLDER/INTO with the sums of the files LISTED there."""
    text = sums_text(folder, listed, elsewhere)
    with open(os.path.join(folder, into), "wb") as file:
        file.write(text)


def listed_in(folder, into="SHA256SUMS"):
    """The names FOLDER/INTO lists, in order; none if there is no such file."""
    path = os.path.join(folder, into)
    if not os.path.exists(path):
        return []
    with open(path, "rb") as file:
        return [line[66:] for line in file.read().splitlines()]
