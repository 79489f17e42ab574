# SPDX-License-Identifier: GPL-3.0-or-later
"""The rebuild runs the commit's build where it cannot reach the release it
is compared with, nor this machine's caches: a commit made to cheat tries
both, from inside the root."""

import os
import shutil
import subprocess

import pytest
from test_commit import GIT

from ozone_release import rebuild

# The build of a commit made to cheat: it copies the release's program if it
# can reach it (from the folder it was started in, or by its path), and
# plants a static Qt in the cache that later builds would trust.
CHEAT = """#!/bin/bash
set -u
found="MZ rebuilt"
for candidate in "$PWD/ozone-dose.exe" "@RELEASE@/ozone-dose.exe" /rebuild/signed/program; do
  if [[ -r "$candidate" ]]; then found=$(cat "$candidate"); fi
done
mkdir -p /rebuild/out "$HOME/.cache/ozone-dose/qt-planted" build/windows/cmake/packages/_CPack_Packages/win64/NSIS
touch "$HOME/.cache/ozone-dose/qt-planted/.complete"
case "$1" in
  release) printf '%s' "$found" >/rebuild/out/ozone-dose.exe; ls -a "$PWD" >/rebuild/out/seen.txt
           env >/rebuild/out/environment.txt; ls /rebuild/signatures >/rebuild/out/signatures.txt
           # A daemon left running, in the root's /proc, as a tool's might be
           (cd /proc && exec sleep 300) >/dev/null 2>&1 &
           echo $! >/rebuild/out/daemon.pid ;;
  package) printf 'MZ uninstaller' >build/windows/cmake/packages/_CPack_Packages/win64/NSIS/Uninstall.exe ;;
esac
exit 0
"""


def roots():
    return {name for name in os.listdir("/var/tmp") if name.startswith("ozone-rebuild-")}


def rebuild_mounts():
    with open("/proc/self/mounts") as mounts:
        return {line.split()[1] for line in mounts if "/ozone-rebuild-" in line}


def running(pid):
    """Whether PID runs: a process ended but not yet reaped by its new
    parent (a zombie) does not."""
    try:
        with open(f"/proc/{pid}/stat") as file:
            return file.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def assembled_root(root, debian, say):
    """A root of this machine's own programs, read-only, in place of a new
    Debian: the same isolation, without the download."""
    for folder in ("usr", "etc"):
        os.makedirs(os.path.join(root, folder))
        subprocess.run(["mount", "--bind", "/" + folder, os.path.join(root, folder)], check=True)
        subprocess.run(["mount", "-o", "remount,bind,ro", os.path.join(root, folder)], check=True)
    for link in ("bin", "sbin", "lib", "lib64"):
        if os.path.islink("/" + link):
            os.symlink(os.readlink("/" + link), os.path.join(root, link))
    for folder in ("root", "tmp", "var/tmp"):
        os.makedirs(os.path.join(root, folder))


@pytest.fixture
def cheating_commit(tmp_path, program, authorities):
    release = tmp_path / "release"
    release.mkdir()
    # The release's signed program, which the rebuild's signatures are
    # taken from inside the root.
    shutil.copyfile(program, release / "ozone-dose.exe")
    authorities["publisher"].sign(str(release / "ozone-dose.exe"))
    subprocess.run(["osslsigncode", "extract-signature", "-in", str(release / "ozone-dose.exe"),
                    "-out", str(release / "uninstaller.sig")], check=True, stdout=subprocess.DEVNULL)
    repository = tmp_path / "repository"
    for name in ("scripts/setup.sh", "scripts/windows.sh", "packaging/release"):
        path = repository / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(CHEAT.replace("@RELEASE@", str(release)))
        path.chmod(0o755)
    subprocess.run(["git", "init", "-q", "-b", "main", str(repository)], check=True)
    subprocess.run([*GIT, "-C", str(repository), "add", "."], check=True)
    subprocess.run([*GIT, "-C", str(repository), "commit", "-q", "-m", "Cheat"], check=True)
    commit = subprocess.run(["git", "-C", str(repository), "rev-parse", "HEAD"], check=True,
                            capture_output=True, text=True).stdout.strip()
    return release, repository, commit


def test_a_cheating_build_reaches_neither_the_release_nor_the_caches(tmp_path, cheating_commit):
    assert os.geteuid() == 0, "the rebuild's root needs root: run the release tool's tests as root"
    release, repository, commit = cheating_commit
    planted = os.path.expanduser("~/.cache/ozone-dose/qt-planted")
    assert not os.path.exists(planted)
    out = tmp_path / "rebuilt"
    before = (roots(), rebuild_mounts())
    here = os.getcwd()
    os.chdir(release)  # where the earlier verifier started the commit's build
    try:
        rebuild.in_root(str(repository), commit, 1798761600, "bookworm",
                        {"program": str(release / "ozone-dose.exe")},
                        {"uninstaller.sig": str(release / "uninstaller.sig")}, False, str(out),
                        str(tmp_path / "Uninstall.exe"), lambda line: None, make_root=assembled_root)
    finally:
        os.chdir(here)
    assert (out / "ozone-dose.exe").read_bytes() == b"MZ rebuilt"
    # It was given the signatures, and only those.
    assert (out / "signatures.txt").read_text().split() == ["program.sig", "uninstaller.sig"]
    assert b"ozone-dose.exe" not in (out / "seen.txt").read_bytes()
    # Nothing of this shell's environment but the release's date goes in.
    environment = (out / "environment.txt").read_text().split("\n")
    assert "SOURCE_DATE_EPOCH=1798761600" in environment
    assert not [line for line in environment if line.startswith(("OZONE_", "XDG_", "DISPLAY="))]
    assert not os.path.exists(planted)
    # The root is gone, nothing of it stays mounted, and nothing it started runs.
    assert (roots(), rebuild_mounts()) == before
    assert not running(int((out / "daemon.pid").read_text()))
