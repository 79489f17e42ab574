# SPDX-License-Identifier: GPL-3.0-or-later
"""The comparison with the rebuild, and what it says of a difference, when
the release's files carry names made to be paths."""

import io
import os
import shutil
import tarfile
import zipfile

import pytest
from conftest import NAME, VERSION, sh

from ozone_release import source, sums, verify


def release_pair(tmp_path, files):
    """A release of FILES ({name: bytes}) and its rebuild, the same."""
    folders = []
    for which in ("release", "rebuilt"):
        folder = tmp_path / which
        folder.mkdir()
        for name, data in files.items():
            (folder / name).write_bytes(data)
        (folder / "SOURCE").write_bytes(source.Source(VERSION, "c" * 40, 1798761600, "bookworm").text())
        resum(folder)
        folders.append(folder)
    return folders


def resum(folder):
    sums.write_sums(str(folder), sorted(name for name in os.listdir(folder) if name != "SHA256SUMS"))


def compare(release, rebuilt):
    lines = []
    listed, _ = verify.check_folder(str(release), lines.append)
    built = source.parse((release / "SOURCE").read_bytes())
    try:
        verify.compare(str(release), str(rebuilt), listed, built, False, lines.append)
    except verify.Differs as differs:
        lines.append(str(differs))
    return lines


@pytest.fixture
def victim(tmp_path):
    """A file that a name climbing out of a work folder would reach."""
    folder = tmp_path / "var" / "tmp" / "x"
    folder.mkdir(parents=True)
    path = folder / "VICTIM"
    path.write_text("still here\n")
    return path


def test_equal_folders_are_equal(tmp_path):
    release, rebuilt = release_pair(tmp_path, {"ozone-dose.exe": b"MZ program"})
    assert compare(release, rebuilt)[-1].startswith("every download equal: all 3 files")


def test_a_file_only_the_rebuild_has_is_reported(tmp_path):
    release, rebuilt = release_pair(tmp_path, {"ozone-dose.exe": b"MZ program"})
    (rebuilt / "extra.txt").write_bytes(b"x")
    assert "'extra.txt': DIFFERS, only the rebuild has it" in compare(release, rebuilt)


def test_an_msi_table_named_as_a_path_writes_nothing_and_is_named(tmp_path, msi, victim):
    release, rebuilt = release_pair(tmp_path, {f"{NAME}.msi": open(msi, "rb").read()})
    table = tmp_path / "table.idt"
    climb = "../" * 12 + str(victim).lstrip("/")
    table.write_text(f"Evil\tValue\ns72\tl0\n{climb}\tEvil\nrow\t1\n")
    crafted = release / f"{NAME}.msi"
    sh("msibuild", str(crafted), "-i", str(table))
    resum(release)
    here = os.getcwd()
    os.chdir(tmp_path)  # wherever it runs, nothing is written by a table's name
    try:
        lines = compare(release, rebuilt)
    finally:
        os.chdir(here)
    assert f"{NAME}.msi: DIFFERS from the rebuild" in lines
    assert any("it has tables named" in line and "VICTIM" in line for line in lines)
    assert victim.read_text() == "still here\n"


def test_an_msi_row_named_as_a_path_writes_nothing(tmp_path, msi, victim):
    # msiinfo export writes a binary column's cells to files named after
    # their rows, below the folder it runs in, and resolves ".." in those
    # names itself: run in tmp_path/run, this row's cell lands on VICTIM.
    release, rebuilt = release_pair(tmp_path, {f"{NAME}.msi": open(msi, "rb").read()})
    (tmp_path / "Binary").mkdir()
    (tmp_path / "Binary" / "payload").write_bytes(b"overwritten\n")
    (tmp_path / "Binary.idt").write_text("Name\tData\ns72\tv0\nBinary\tName\n"
                                         "x/../../../var/tmp/x/VICTIM\tpayload\n")
    sh("msibuild", str(release / f"{NAME}.msi"), "-i", "Binary.idt", cwd=tmp_path)
    resum(release)
    (tmp_path / "run").mkdir()
    elsewhere = os.path.exists("/var/tmp/x/VICTIM")
    here = os.getcwd()
    os.chdir(tmp_path / "run")
    try:
        lines = compare(release, rebuilt)
    finally:
        os.chdir(here)
    assert any("it has streams named 'Binary.x/../../../var/tmp/x/VICTIM'" in line for line in lines)
    assert victim.read_text() == "still here\n"
    assert os.path.exists("/var/tmp/x/VICTIM") == elsewhere


def test_an_msi_with_a_changed_table_names_it(tmp_path, msi):
    release, rebuilt = release_pair(tmp_path, {f"{NAME}.msi": open(msi, "rb").read()})
    table = tmp_path / "Property.idt"
    table.write_text("Property\tValue\ns72\tl0\nProperty\tProperty\nChanged\t1\n")
    sh("msibuild", str(release / f"{NAME}.msi"), "-i", str(table))
    resum(release)
    assert "    in its tables: Property" in compare(release, rebuilt)


def test_a_zip_member_named_as_a_path_is_not_unpacked(tmp_path, victim):
    good = tmp_path / "good.zip"
    with zipfile.ZipFile(good, "w") as archive:
        archive.writestr(f"{NAME}/ozone-dose.exe", b"MZ")
    release, rebuilt = release_pair(tmp_path, {f"{NAME}.zip": good.read_bytes()})
    with zipfile.ZipFile(release / f"{NAME}.zip", "w") as archive:
        archive.writestr(f"{NAME}/ozone-dose.exe", b"MZ")
        archive.writestr("../" * 12 + str(victim).lstrip("/"), b"")
    resum(release)
    lines = compare(release, rebuilt)
    assert any("it holds members named '../" in line for line in lines)
    assert victim.read_text() == "still here\n"


def deb(members):
    """A .deb of tar members {name: bytes, or "-> target" for a link}."""
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w:xz") as archive:
        for name, content in members.items():
            info = tarfile.TarInfo(name)
            if isinstance(content, str):
                info.type, info.linkname = tarfile.SYMTYPE, content[3:]
                archive.addfile(info)
            else:
                info.size = len(content)
                archive.addfile(info, io.BytesIO(content))
    parts = [(b"debian-binary", b"2.0\n"), (b"control.tar.xz", data.getvalue()), (b"data.tar.xz", data.getvalue())]
    out = b"!<arch>\n"
    for name, body in parts:
        out += (name.ljust(16) + b"0".ljust(12) + b"0".ljust(6) + b"0".ljust(6) + b"100644".ljust(8)
                + str(len(body)).encode().ljust(10) + b"`\n") + body + (b"\n" if len(body) % 2 else b"")
    return out


@pytest.mark.parametrize("members", [
    {"./usr/bin/ozone-dose": b"ELF", "./../../../var/tmp/x/VICTIM": b"overwritten\n"},
    {"./usr/share/doc": "-> /var/tmp/x", "./usr/share/doc/VICTIM": b"overwritten\n"},
], ids=["climbing name", "link out of the package"])
def test_a_deb_member_named_as_a_path_is_not_unpacked(tmp_path, victim, members):
    good = deb({"./usr/bin/ozone-dose": b"ELF"})
    release, rebuilt = release_pair(tmp_path, {f"ozone-dose_{VERSION}_amd64.deb": good})
    (release / f"ozone-dose_{VERSION}_amd64.deb").write_bytes(deb(members))
    resum(release)
    lines = compare(release, rebuilt)
    assert any(".tar.xz holds" in line and "no .deb of ours has" in line for line in lines), lines
    assert victim.read_text() == "still here\n"


def test_a_difference_in_a_zip_is_shown_by_diffoscope(tmp_path):
    assert shutil.which("diffoscope"), "diffoscope (Debian's diffoscope-minimal) explains differences"
    made = {}
    for which, data in (("a", b"MZ one"), ("b", b"MZ two")):
        path = tmp_path / f"{which}.zip"
        with zipfile.ZipFile(path, "w") as archive:
            archive.writestr(zipfile.ZipInfo(f"{NAME}/ozone-dose.exe", (2027, 1, 1, 0, 0, 0)), data)
        made[which] = path.read_bytes()
    release, rebuilt = release_pair(tmp_path, {f"{NAME}.zip": made["a"]})
    (rebuilt / f"{NAME}.zip").write_bytes(made["b"])
    resum(rebuilt)
    lines = compare(release, rebuilt)
    # diffoscope's own report of the two archives, whatever its version
    # prints first (Debian 12's the member, Debian 13's the central directory).
    assert any(line.startswith("    --- ") and line.endswith(f"rebuilt/{NAME}.zip") for line in lines), lines
    assert any(line.startswith("    ├── zipinfo") for line in lines), lines
    assert lines[-1] == f"2 of 3 files differ from the rebuild of {'c' * 40}"
