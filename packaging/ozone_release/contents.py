# SPDX-License-Identifier: GPL-3.0-or-later
"""The SHA-256 of every file that the Windows packages hold, unsigned.

    packaging/release contents [--uninstaller FILE] PACKAGE... > CONTENTS-SHA256SUMS

One line per file, "<sha256>  <package>/<path inside>", sorted: the zip's
files, the installer's (as 7-Zip unpacks it, the uninstaller with them) and
the MSI's (as msiextract does).

FILE is the uninstaller that the installer holds: the copy that
the release tool keeps of what makensis packed (pe.py), or the Uninstall.exe
that the installer installed. 7-Zip 25 stops reading an installer made by
NSIS 3.10 or later at its first plug-in call, and so does not unpack the
uninstaller: FILE stands in for it then, and without FILE that is an error.
Where 7-Zip does unpack it, the two must be the same bytes. A program or uninstaller that carries an
Authenticode signature is summed with the signature removed (osslsigncode
remove-signature), which gives back the bytes it had before it was signed.

A signed release's packages differ from a rebuild's, unsigned, by their
signatures, and the installer and the MSI hold signed files: their own
signatures removed, they still differ. The files inside do not: a signed
release and an unsigned rebuild of its commit give the same list.
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

from .pe import signature_directory


def unsigned(path):
    """path's bytes, without an Authenticode signature if it has one."""
    with open(path, "rb") as file:
        data = file.read()
    directory = signature_directory(data)
    if not directory or directory[1] == 0:
        return data
    with tempfile.TemporaryDirectory() as work:
        stripped = os.path.join(work, "stripped")
        subprocess.run(["osslsigncode", "remove-signature", "-in", path, "-out", stripped],
                       check=True, stdout=subprocess.DEVNULL)
        with open(stripped, "rb") as file:
            return file.read()


UNINSTALLER = "Uninstall.exe"


def unpack(package, into, uninstaller):
    if package.endswith(".zip"):
        with zipfile.ZipFile(package) as archive:
            archive.extractall(into)
    elif package.endswith(".msi"):
        subprocess.run(["msiextract", "-C", into, package], check=True, stdout=subprocess.DEVNULL)
    elif package.endswith(".exe"):
        subprocess.run(["7z", "x", "-bd", "-y", f"-o{into}", package], check=True,
                       stdout=subprocess.DEVNULL)
        unpacked = os.path.join(into, UNINSTALLER)
        if uninstaller is None:
            if not os.path.exists(unpacked):
                raise SystemExit(f"contents: 7-Zip did not unpack the uninstaller from {package};"
                                 " give it with --uninstaller")
        elif not os.path.exists(unpacked):
            shutil.copyfile(uninstaller, unpacked)
        elif unsigned(unpacked) != unsigned(uninstaller):
            raise SystemExit(f"contents: the uninstaller in {package} is not {uninstaller}")
    else:
        raise SystemExit(f"contents: no way to unpack {package}")


def contents_text(packages, uninstaller=None):
    """CONTENTS-SHA256SUMS of PACKAGES (paths), as text."""
    lines = []
    for package in packages:
        name = os.path.basename(package)
        with tempfile.TemporaryDirectory() as work:
            unpack(package, work, uninstaller)
            for folder, _, files in os.walk(work):
                for file in files:
                    path = os.path.join(folder, file)
                    inside = os.path.relpath(path, work).replace(os.sep, "/")
                    lines.append(f"{hashlib.sha256(unsigned(path)).hexdigest()}  {name}/{inside}")
    return "".join(line + "\n" for line in sorted(lines, key=lambda line: line[66:]))


def main(arguments):
    parser = argparse.ArgumentParser(prog="packaging/release contents",
                                     description="The SHA-256 of every file the packages hold.")
    parser.add_argument("--uninstaller", help="the uninstaller that makensis packed")
    parser.add_argument("packages", nargs="+")
    options = parser.parse_args(arguments)
    sys.stdout.write(contents_text(options.packages, options.uninstaller))
