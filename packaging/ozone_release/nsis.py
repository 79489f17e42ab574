# SPDX-License-Identifier: GPL-3.0-or-later
"""The hooks of the NSIS installer's making.

makensis(): CPack runs makensis through packaging/makensis (a link to the
tool). CPack writes the installer's page file (NSIS.InstallOptions.ini)
beside the script just before it packs, and the installer records that
file's date: it gets the release's date first, like the staged files, so
that two builds of one commit give the same installer. makensis is told
where the tool is and where to copy the finished uninstaller (finalize.nsh).

finalize_uninstaller(): run by makensis on the uninstaller it has just
written: pads it and sets its PE checksum, as signing would (pe.py), signs
it in a signed release, and copies the result beside the script, the bytes
the installer will hold: 7-Zip 25 cannot unpack the uninstaller from an
installer made by NSIS 3.10 or later that calls a plug-in, and the checks
need it.
"""

import os
import shutil
import sys

from . import pe
from .signing import sign_file

TOOL = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "release")


def makensis(arguments):
    copy = None
    for argument in arguments:
        if argument.endswith(".nsi"):
            folder = os.path.dirname(os.path.abspath(argument))
            copy = os.path.join(folder, "Uninstall.exe")
            date = os.environ.get("SOURCE_DATE_EPOCH")
            if not date or not date.isdigit():
                sys.exit("makensis: no SOURCE_DATE_EPOCH, the release date, from CPack")
            for name in os.listdir(folder):
                path = os.path.join(folder, name)
                if os.path.isfile(path) and not os.path.islink(path):
                    os.utime(path, (int(date), int(date)), follow_symlinks=False)
    defines = [f"-DOZONE_TOOL={TOOL}"]
    if copy:
        defines.append(f"-DOZONE_UNINSTALLER_COPY={copy}")
    os.execvp("makensis", ["makensis", *defines, *arguments])


def finalize_uninstaller(uninstaller, copy, signing):
    pe.finalize(uninstaller)
    if signing.signs:
        sign_file(signing, "uninstaller", uninstaller)
    shutil.copyfile(uninstaller, copy)
