# SPDX-License-Identifier: GPL-3.0-or-later
"""The release folder's names against SHA256SUMS, as bytes, both ways."""

import os

import pytest
from conftest import VERSION, sh

from ozone_release import names, source, sums, verify


@pytest.fixture
def release(tmp_path):
    folder = tmp_path / "release"
    folder.mkdir()
    for name in ("ozone-dose.exe", f"ozone-dose-{VERSION}-win64.zip", "CONTENTS-SHA256SUMS"):
        (folder / name).write_bytes(name.encode() * 3)
    (folder / "SOURCE").write_bytes(source.Source(VERSION, "a" * 40, 1798761600, "bookworm").text())
    sums.write_sums(str(folder), sorted(os.listdir(folder)))
    return folder


def check(folder):
    return verify.check_folder(str(folder), lambda line: None)


def test_a_whole_release_passes_and_sha256sum_agrees(release):
    listed, signed = check(release)
    assert [name for _, name in listed] == sorted(name.encode() for name in os.listdir(release)
                                                  if name != "SHA256SUMS")
    assert not signed
    # The one writer's lines are what sha256sum checks.
    sh("sha256sum", "--strict", "--quiet", "-c", "SHA256SUMS", cwd=release)


# Files beside the listed ones, each of which the earlier check let through,
# and what must be said of it.
EXTRA = [
    ("trailing blank", lambda folder: (folder / "ozone-dose.exe ").write_bytes(b"x"), "begins or ends with a blank"),
    ("leading tab", lambda folder: (folder / "\tSOURCE").write_bytes(b"x"), "control character"),
    ("newline", lambda folder: (folder / "evil\nozone-dose.exe").write_bytes(b"x"), "control character"),
    ("symbolic link", lambda folder: os.symlink("/etc/passwd", folder / "passwd"), "is a symbolic link"),
    ("subfolder", lambda folder: (folder / "more").mkdir(), "is a folder"),
    ("leading hyphen", lambda folder: (folder / "-v").write_bytes(b"x"), "begins with '-'"),
    ("non-UTF-8 name", lambda folder: open(os.path.join(os.fsencode(folder), b"caf\xe9"), "wb").close(),
     "not a name a release holds"),
]


@pytest.mark.parametrize("make, said", [row[1:] for row in EXTRA], ids=[row[0] for row in EXTRA])
def test_what_no_release_holds_is_refused(release, make, said):
    make(release)
    with pytest.raises(names.Refused, match=said):
        check(release)


def test_an_option_like_name_hides_nothing_listed_after_it(release):
    # "-v" once made grep skip the names after it: each extra name is named.
    (release / "-v").write_bytes(b"x")
    (release / "zzz-unlisted").write_bytes(b"x")
    with pytest.raises(names.Refused) as refused:
        check(release)
    assert "'-v'" in str(refused.value)
    os.remove(release / "-v")
    with pytest.raises(names.Refused, match="'zzz-unlisted' is in the folder but not in SHA256SUMS"):
        check(release)


@pytest.mark.parametrize("line, said", [
    (b"ozone-dose.exe ", "lists 'ozone-dose.exe ', which begins or ends with a blank"),
    (b"../x", "lists '../x'"),
    (b"-v", "lists '-v', which begins with '-'"),
    (b"SHA256SUMS", "which it cannot"),
    (b"ozone-dose.exe", "twice"),
])
def test_sums_listing_what_no_release_holds_are_refused(release, line, said):
    with open(release / "SHA256SUMS", "ab") as file:
        file.write(b"0" * 64 + b"  " + line + b"\n")
    with pytest.raises(names.Refused, match=said):
        check(release)


def test_a_listed_file_missing_or_changed_is_named(release):
    os.remove(release / "CONTENTS-SHA256SUMS")
    with pytest.raises(names.Refused, match="'CONTENTS-SHA256SUMS' is in SHA256SUMS but not in the folder"):
        check(release)
    (release / "CONTENTS-SHA256SUMS").write_bytes(b"changed")
    with pytest.raises(names.Refused, match="does not hold for 'CONTENTS-SHA256SUMS'"):
        check(release)


@pytest.mark.parametrize("text, said", [
    (b"ozone-dose 1.2.3\ncommit --upload-pack=touch%20x\nSOURCE_DATE_EPOCH 1\ndebian bookworm\n", "commit line"),
    (b"ozone-dose 1.2.3\ncommit " + b"a" * 40 + b"\nSOURCE_DATE_EPOCH 1\ndebian ../../etc\n", "debian line"),
    (b"ozone-dose 1.2.3 \ncommit " + b"a" * 40 + b"\nSOURCE_DATE_EPOCH 1\ndebian bookworm\n", "version line"),
    (b"ozone-dose 1.2.3\ncommit " + b"a" * 40 + b"\nSOURCE_DATE_EPOCH 1\n", "3 lines, not 4"),
])
def test_source_fields_are_checked_before_use(text, said):
    with pytest.raises(source.Malformed, match=said):
        source.parse(text)
