# SPDX-License-Identifier: GPL-3.0-or-later
"""A release built again from its commit, where it cannot see what it is
compared with.

The commit's own build runs in a throwaway Debian root of the release it
was built on (debootstrap), with a fresh clone of the repository at that
commit inside and nothing else of this machine: not the release folder,
not this user's caches, not /tmp. Only the signatures that the release
carries go in, as files, and only the rebuilt release comes out, by names
that are checked. The root is removed afterwards.
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

from . import der, source
from .names import check_name
from .run import Failed, output, run

# What runs inside the root, in the clone: the Debian packages the release
# needs, the Windows program, the Linux half if the release has one, and the
# release made from them with the release's signatures put in.
INSIDE = """set -euo pipefail
cd /rebuild/source
scripts/setup.sh release >/dev/null
scripts/windows.sh build >/rebuild/windows-build.log 2>&1
linux=()
if [[ -f /rebuild/linux ]]; then
  packaging/release build-linux /rebuild/linux-build >/rebuild/linux-build.log 2>&1
  linux=(--linux /rebuild/linux-build)
fi
signing=()
if [[ -d /rebuild/signatures ]]; then signing=(--signing attach --signatures /rebuild/signatures); fi
# The unsigned packages, which a signed rebuild must hold the same files as
packaging/release package build/windows/cmake build/windows/cmake/packages >/rebuild/release.log 2>&1
packaging/release release build/windows/cmake /rebuild/out "${linux[@]}" "${signing[@]}" >>/rebuild/release.log 2>&1
# The unsigned uninstaller, which the release's own signature of it is tried on
mkdir /rebuild/uninstaller
cp build/windows/cmake/packages/_CPack_Packages/*/NSIS/Uninstall.exe /rebuild/uninstaller/
"""

BINDS = ("proc", "dev", "dev/pts")


def host_mirror():
    """The Debian archive this machine's apt uses."""
    sources = "/etc/apt/sources.list.d/debian.sources"
    if os.path.exists(sources):
        with open(sources) as file:
            for line in file:
                if line.startswith("URIs:"):
                    return line.split()[1]
    with open("/etc/apt/sources.list") as file:
        for line in file:
            words = line.split()
            if words[:1] == ["deb"]:
                return next(word for word in words[1:] if "://" in word)
    raise Failed("no Debian archive in this machine's apt sources")


def mounts_under(root):
    root = os.path.realpath(root)
    with open("/proc/self/mounts") as file:
        points = [line.split()[1].replace("\\040", " ") for line in file]
    return [point for point in points if point == root or point.startswith(root + "/")]


def processes_in(root):
    """The processes whose root is ROOT or inside it."""
    root = os.path.realpath(root)
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                their = os.readlink(f"/proc/{entry}/root")
            except OSError:
                continue
            if their == root or their.startswith(root + "/"):
                found.append(int(entry))
    return found


def stop_processes(root):
    """Ends what the build left running in ROOT (a daemon some tool
    started): asked first, then made to."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for pid in processes_in(root):
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        for _ in range(50):
            if not processes_in(root):
                return
            time.sleep(0.1)


def unmount(point):
    """Unmounts POINT, waiting a little while it is busy."""
    for _ in range(30):
        if subprocess.run(["umount", point], check=False, stderr=subprocess.DEVNULL).returncode == 0:
            return
        time.sleep(1)
    # Detached, it is no longer reachable through the root's folders.
    subprocess.run(["umount", "--lazy", point], check=False)


def remove_root(root):
    """Removes ROOT, once nothing runs in it and nothing is mounted in it: a
    bound /dev removed with it would be the machine's own."""
    stop_processes(root)
    for point in sorted(mounts_under(root), reverse=True):
        unmount(point)
    if mounts_under(root):
        raise Failed(f"{root} still has file systems mounted in it; it was left in place")
    shutil.rmtree(root, ignore_errors=True)


def debootstrap_root(root, debian, say):
    """A new minimal Debian DEBIAN in ROOT, with git, from this machine's
    Debian archive."""
    if not shutil.which("debootstrap"):
        raise Failed("a rebuild needs debootstrap (the Debian package debootstrap)")
    say(f"== a throwaway Debian ({debian}) in {root}")
    run("debootstrap", "--variant=minbase", debian, root, host_mirror())
    use_host_sources(root, debian)
    chroot = chroot_command(root)
    run(*chroot, "apt-get", "update", "-qq")
    run(*chroot, "env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "dist-upgrade", "-y", "-q")
    run(*chroot, "env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "install", "-y", "-q",
        "git", "ca-certificates", "osslsigncode")


def use_host_sources(root, debian):
    """This machine's apt sources in ROOT, with its release's name turned
    into DEBIAN's: the updates and security archives too, so that the root
    has the packages as they are now, as the machine that built the release
    had them when it did; debootstrap gives the release as it first was."""
    own = source.this_debian()
    for sources in ("/etc/apt/sources.list.d/debian.sources", "/etc/apt/sources.list"):
        if os.path.exists(sources):
            with open(sources, encoding="utf-8") as file:
                text = re.sub(rf"\b{re.escape(own)}\b", debian, file.read())
            target = os.path.join(root, sources.lstrip("/"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "w", encoding="utf-8") as file:
                file.write(text)
            if sources.endswith(".sources"):
                listed = os.path.join(root, "etc/apt/sources.list")
                if os.path.exists(listed):
                    os.remove(listed)
                return
    raise Failed("no apt sources on this machine to give the root")


def chroot_command(root, date=None):
    """A command run in ROOT with nothing of this shell's environment; with
    DATE, the release's date, which is in the bytes."""
    command = ["chroot", root, "env", "-i", "HOME=/root", "LANG=C.UTF-8",
               "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"]
    if date is not None:
        command.append(f"SOURCE_DATE_EPOCH={int(date)}")
    return command


def take_signatures(root, chroot, signed, carried):
    """The signatures of the release's signed files ({role: path}), taken off
    by the root's own osslsigncode, in the form its attach-signature takes
    (which osslsigncode 2.5 and 2.9 write differently), with the detached
    ones the release carries ({name: path}), into the root's
    /rebuild/signatures. The signed files are gone from the root before
    anything of the commit runs."""
    inside = os.path.join(root, "rebuild")
    os.makedirs(os.path.join(inside, "signed"))
    os.makedirs(os.path.join(inside, "signatures"))
    for role, path in signed.items():
        shutil.copyfile(path, os.path.join(inside, "signed", role))
        run(*chroot, "osslsigncode", "extract-signature", "-in", f"/rebuild/signed/{role}",
            "-out", f"/rebuild/signatures/{role}.sig")
    shutil.rmtree(os.path.join(inside, "signed"))
    # The program's signature, as the root's osslsigncode wrote it, tells
    # the form it takes; the uninstaller's, carried as the releasing
    # machine's osslsigncode wrote it, is put in that form.
    with open(os.path.join(inside, "signatures", "program.sig"), "rb") as file:
        wrapping = file.read()[4:8] == der.WIN_CERTIFICATE
    for name, path in carried.items():
        with open(path, "rb") as file:
            data = file.read()
        if name.endswith(".sig"):
            try:
                data = der.wrapped(der.unwrapped(data)) if wrapping else der.unwrapped(data)
            except der.Malformed as malformed:
                raise Failed(f"the release's {name} cannot be read: {malformed}") from malformed
        with open(os.path.join(inside, "signatures", name), "wb") as file:
            file.write(data)


def in_root(repository, commit, date, debian, signed, carried, with_linux, out, uninstaller, say,
            make_root=debootstrap_root):
    """Builds COMMIT of REPOSITORY, dated DATE, in a new Debian DEBIAN root and copies the
    rebuilt release's files into OUT, and its unsigned uninstaller to
    UNINSTALLER. A signed release's signed files ({role: path}) and the
    files it carries for signing ({name: path}) give the signatures the
    rebuild attaches (take_signatures); both are empty for an unsigned one."""
    if os.geteuid() != 0:
        raise Failed("a rebuild in a throwaway Debian root needs root (debootstrap, chroot); "
                     "run as root, or rebuild by hand and give --rebuilt")
    if not re.fullmatch(r"[0-9a-f]{40}", commit):
        raise Failed("not a commit")
    work = tempfile.mkdtemp(prefix="ozone-rebuild-", dir="/var/tmp")
    root = os.path.join(work, "root")
    try:
        os.makedirs(root)
        make_root(root, debian, say)
        chroot = chroot_command(root, date)
        inside = os.path.join(root, "rebuild")
        os.makedirs(inside)
        if signed:
            take_signatures(root, chroot, signed, carried)
        say(f"== a fresh clone of {commit}")
        run("git", "clone", "-q", "--no-local", "--no-checkout", "--", repository,
            os.path.join(inside, "source"))
        run("git", "-C", os.path.join(inside, "source"), "checkout", "-q", "--detach", commit)
        if with_linux:
            open(os.path.join(inside, "linux"), "w").close()
        with open(os.path.join(inside, "inside.sh"), "w") as file:
            file.write(INSIDE)
        for bind in BINDS:
            os.makedirs(os.path.join(root, bind), exist_ok=True)
            run("mount", "--bind", "/" + bind, os.path.join(root, bind))
        say("== its build, inside the root (the static Qt too: about 40 minutes on 2 cores)")
        done = subprocess.run(chroot + ["bash", "/rebuild/inside.sh"], check=False)
        stop_processes(root)
        for bind in reversed(BINDS):
            unmount(os.path.join(root, bind))
        if done.returncode != 0:
            logs = [name for name in ("release.log", "linux-build.log", "windows-build.log")
                    if os.path.exists(os.path.join(inside, name))]
            tail = ""
            if logs:
                with open(os.path.join(inside, logs[0]), errors="replace") as file:
                    tail = "".join(file.readlines()[-30:])
            raise Failed(f"the rebuild inside the root failed:\n{tail}")
        os.makedirs(out, exist_ok=True)
        for name in os.listdir(os.fsencode(os.path.join(inside, "out"))):
            check_name(name)
            source = os.path.join(os.fsencode(inside), b"out", name)
            if not os.path.isfile(source) or os.path.islink(source):
                raise Failed(f"the rebuild made {name!r}, which is no file")
            shutil.copyfile(source, os.path.join(os.fsencode(out), name))
        shutil.copyfile(os.path.join(inside, "uninstaller", "Uninstall.exe"), uninstaller)
    finally:
        remove_root(work)


def reachable(repository, commit):
    """The branches and tags of REPOSITORY that hold COMMIT, as "branch X" and
    "tag Y"; raises Failed when none does."""
    if run("git", "-C", repository, "cat-file", "-e", f"{commit}^{{commit}}", check=False).returncode:
        raise Failed(f"commit {commit} is not in {repository}: fetch it first")
    refs = output("git", "-C", repository, "for-each-ref", "--contains", commit,
                  "--format=%(refname)", "refs/heads", "refs/tags").decode().split()
    held = [("branch " + ref[len("refs/heads/"):]) if ref.startswith("refs/heads/")
            else ("tag " + ref[len("refs/tags/"):]) for ref in refs]
    if not held:
        raise Failed(f"commit {commit} is on no branch or tag of {repository}: "
                     "a release is made from a commit that was published")
    return held
