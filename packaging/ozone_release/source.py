# SPDX-License-Identifier: GPL-3.0-or-later
"""SOURCE: what a release was built from.

    ozone-dose 1.2.3
    commit <40 hex digits>
    SOURCE_DATE_EPOCH <seconds>
    debian bookworm

Each line in exactly that form and order; the Debian release is that of the
machine that built it, which a rebuild must run on to give the same bytes.
"""

import re
from dataclasses import dataclass

from .run import Failed

DEBIAN_RELEASES = ("bookworm", "trixie")

LINES = (
    ("version", re.compile(rb"ozone-dose ([0-9]{1,4}\.[0-9]{1,4}\.[0-9]{1,4})\Z")),
    ("commit", re.compile(rb"commit ([0-9a-f]{40})\Z")),
    ("date", re.compile(rb"SOURCE_DATE_EPOCH ([0-9]{1,12})\Z")),
    ("debian", re.compile(rb"debian (" + b"|".join(r.encode() for r in DEBIAN_RELEASES) + rb")\Z")),
)


class Malformed(Exception):
    pass


def this_debian():
    """The Debian release of this machine, by its name (bookworm, trixie)."""
    with open("/etc/os-release", encoding="utf-8") as file:
        for line in file:
            key, _, value = line.strip().partition("=")
            if key == "VERSION_CODENAME":
                return value.strip('"')
    raise Failed("/etc/os-release names no Debian release")


@dataclass(frozen=True)
class Source:
    version: str
    commit: str
    date: int
    debian: str

    def text(self):
        return (f"ozone-dose {self.version}\ncommit {self.commit}\n"
                f"SOURCE_DATE_EPOCH {self.date}\ndebian {self.debian}\n").encode()


def parse(data):
    if not data.endswith(b"\n"):
        raise Malformed("SOURCE does not end with a line break")
    lines = data[:-1].split(b"\n")
    if len(lines) != len(LINES):
        raise Malformed(f"SOURCE has {len(lines)} lines, not {len(LINES)}: "
                        "ozone-dose VERSION, commit COMMIT, SOURCE_DATE_EPOCH SECONDS, debian RELEASE")
    values = {}
    for line, (field, pattern) in zip(lines, LINES):
        match = pattern.match(line)
        if not match:
            raise Malformed(f"SOURCE's {field} line is not in its form: {repr(line)[1:]}")
        values[field] = match.group(1).decode()
    return Source(values["version"], values["commit"], int(values["date"]), values["debian"])
