# SPDX-License-Identifier: GPL-3.0-or-later
"""SHA256SUMS, in the form of sha256sum, so that "sha256sum -c SHA256SUMS"
checks it: one line "<sha256>  <name>" per file, in the order given."""

import hashlib
import os

from .names import check_name


def sums_text(folder, listed):
    lines = []
    for name in listed:
        name = check_name(os.fsencode(name))
        with open(os.path.join(os.fsencode(folder), name), "rb") as file:
            digest = hashlib.sha256(file.read()).hexdigest().encode()
        lines.append(digest + b"  " + name + b"\n")
    return b"".join(lines)


def write_sums(folder, listed, into="SHA256SUMS"):
    """Writes FOLDER/INTO with the sums of the files LISTED there."""
    text = sums_text(folder, listed)
    with open(os.path.join(folder, into), "wb") as file:
        file.write(text)
