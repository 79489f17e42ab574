# SPDX-License-Identifier: GPL-3.0-or-later
"""A release folder checked against a rebuild of the commit it names,
believing nothing the folder says of itself.

1. The folder holds only regular files with names a release has, exactly
   the names SHA256SUMS lists (compared as bytes, both ways), and
   SHA256SUMS holds for each.
2. A signed release (SHA256SUMS.p7s) is signed by the certificate the
   person checking names (its SHA-256, or the certificate itself):
   SHA256SUMS.p7s, and the Authenticode signature of the program, the
   installer, the MSI and the uninstaller (its detached .sig, verified on
   the rebuilt uninstaller). SIGNER.txt must say what that certificate says.
3. The commit SOURCE names is on a branch or tag of the repository, and is
   rebuilt in a throwaway Debian root (rebuild.py), or taken from builds
   the caller made (--rebuilt, which this then trusts).
4. Every file is compared with the rebuild's, byte for byte; a difference is
   explained (explain.py).
"""

import hashlib
import os
import shutil
import tempfile

from . import der, explain, names, package, rebuild, signer, source
from .signing import Signing
from .names import Refused, shown
from .run import run

HOW_TO_GET_THE_SIGNER = (
    "this release is signed: give the signer you expect, from somewhere other than the download,\n"
    "with --thumbprint SHA256 or --certificate FILE (README.md, \"Checking a download\", says where\n"
    "to get it)")


class Differs(Exception):
    pass


def read(folder, name):
    with open(os.path.join(os.fsencode(folder), name), "rb") as file:
        return file.read()


def check_folder(release, say):
    """The checked listing: [(sum, name)] of SHA256SUMS, and whether the
    folder is signed."""
    present = names.folder_entries(release)
    for needed in (b"SHA256SUMS", b"SOURCE"):
        if needed not in present:
            raise Refused(f"{release} has no {needed.decode()}: not a release folder")
    listed = names.parse_sums(read(release, b"SHA256SUMS"))
    names.compare_listing(present, listed)
    wrong = [name for digest, name in listed
             if hashlib.sha256(read(release, name)).hexdigest().encode() != digest]
    if wrong:
        raise Refused("SHA256SUMS does not hold for " + ", ".join(shown(name) for name in wrong))
    say(f"SHA256SUMS: holds for all {len(listed)} files it lists, and lists every file")
    return listed, b"SHA256SUMS.p7s" in present


def windows_names(version):
    name = f"ozone-dose-{version}-win64"
    return ("ozone-dose.exe", f"{name}-setup.exe", f"{name}.msi"), f"{name}-uninstaller.sig"


def check_signer(release, built, expected, cafile, listed, say):
    """The signatures of a signed release, each by the certificate whose
    SHA-256 is EXPECTED; returns that certificate."""
    try:
        certificate = signer.cms_signer(read(release, b"SHA256SUMS.p7s"),
                                        content=read(release, b"SHA256SUMS"), cafile=cafile)
    except signer.Untrusted as untrusted:
        raise Refused(f"SHA256SUMS.p7s does not verify: {untrusted}") from untrusted
    if certificate.sha256 != expected:
        raise Refused(f"SHA256SUMS.p7s is signed by {certificate.subject}, SHA-256 {certificate.sha256},"
                      f" not by the certificate expected, SHA-256 {expected}")
    listed_names = {name for _, name in listed}
    if b"SIGNER.txt" not in listed_names:
        raise Refused("a signed release without SIGNER.txt")
    if read(release, b"SIGNER.txt") != signer.signer_text(certificate):
        raise Refused("SIGNER.txt does not say what the signing certificate says of itself")
    say(f"SHA256SUMS.p7s: verified, signed by {certificate.subject}, SHA-256 {certificate.sha256}")
    files, uninstaller = windows_names(built.version)
    for name in files:
        if name.encode() not in listed_names:
            raise Refused(f"a signed release without {name}")
        path = os.path.join(release, name)
        try:
            found = signer.authenticode_signer(path, cafile)
        except signer.Untrusted as untrusted:
            raise Refused(f"{name}: {untrusted}") from untrusted
        if found.sha256 != expected:
            raise Refused(f"{name} is signed by {found.subject}, SHA-256 {found.sha256}, "
                          "not by the certificate that signed SHA256SUMS")
        say(f"{name}: Authenticode signature verified, by that certificate")
    if uninstaller.encode() not in listed_names:
        raise Refused(f"a signed release without {uninstaller}")
    try:
        found = signer.detached_authenticode_signer(read(release, uninstaller.encode()))
    except signer.Untrusted as untrusted:
        raise Refused(f"{uninstaller}: {untrusted}") from untrusted
    if found.sha256 != expected:
        raise Refused(f"{uninstaller} is by {found.subject}, SHA-256 {found.sha256}, "
                      "not by the certificate that signed SHA256SUMS")
    return certificate


def check_uninstaller(release, built, unsigned, expected, cafile, work, say):
    """The release's detached signature of the uninstaller, put onto the
    rebuilt unsigned uninstaller, verifies there, by the expected signer."""
    _, name = windows_names(built.version)
    signed = os.path.join(work, "Uninstall.exe")
    # In the form this machine's osslsigncode takes: the release's, or the
    # other (osslsigncode 2.5 and 2.9 write and read PE signatures apiece).
    carried = read(release, name.encode())
    forms = [carried]
    try:
        bare = der.unwrapped(carried)
        forms += [form for form in (bare, der.wrapped(bare)) if form != carried]
    except der.Malformed:
        pass
    for number, form in enumerate(forms):
        sigin = os.path.join(work, f"uninstaller-{number}.sig")
        with open(sigin, "wb") as file:
            file.write(form)
        done = run("osslsigncode", "attach-signature", "-sigin", sigin, "-in", unsigned, "-out", signed,
                   check=False)
        if os.path.exists(signed) and os.path.getsize(signed) > 0:
            break
    if not os.path.exists(signed) or os.path.getsize(signed) == 0:
        raise Refused(f"{name} cannot be put onto the rebuilt uninstaller: "
                      f"{done.stderr.decode(errors='replace').strip()}")
    try:
        found = signer.authenticode_signer(signed, cafile)
    except signer.Untrusted as untrusted:
        raise Refused(f"{name}, on the rebuilt uninstaller: {untrusted}") from untrusted
    if found.sha256 != expected:
        raise Refused(f"{name} is not by the expected certificate")
    say(f"{name}: verified on the rebuilt uninstaller, by that certificate")


def signatures_of(release, built, work):
    """The release's detached signatures, in a folder as the rebuild takes
    them (program.sig, installer.sig, msi.sig, uninstaller.sig, SIGNER.txt)."""
    folder = os.path.join(work, "signatures")
    os.makedirs(folder)
    files, uninstaller = windows_names(built.version)
    for role, name in zip(("program", "installer", "msi"), files):
        with open(os.path.join(folder, f"{role}.sig"), "wb") as file:
            file.write(signer.authenticode_signature(os.path.join(release, name)))
    shutil.copyfile(os.path.join(release, uninstaller), os.path.join(folder, "uninstaller.sig"))
    shutil.copyfile(os.path.join(release, "SIGNER.txt"), os.path.join(folder, "SIGNER.txt"))
    return folder


def rebuilt_by_hand(windows_build, linux_build, signatures, out, say):
    """The release made by this checkout's packaging from builds the caller
    made; the unsigned uninstaller's path."""
    say(f"== the release made from the builds given, which are trusted: {windows_build}"
        + (f" and {linux_build}" if linux_build else ""))
    packages = os.path.join(windows_build, "packages")
    if not os.path.exists(os.path.join(packages, "SHA256SUMS")):
        package.windows(windows_build, packages)
    how = Signing("attach", signatures=signatures) if signatures else Signing()
    package.release(windows_build, out, linux_build, how)
    return package.packed_uninstaller(packages)


def compare(release, rebuilt, listed, built, signed, say):
    say(f"== every file against the rebuild of {built.commit}")
    differ = 0
    every = [name for _, name in listed] + [b"SHA256SUMS"]
    for name in every:
        ours = os.path.join(os.fsencode(release), name)
        theirs = os.path.join(os.fsencode(rebuilt), name)
        text = name.decode()
        if not os.path.isfile(theirs):
            say(f"{text}: DIFFERS, the rebuild has no such file")
            differ += 1
        elif read(release, name) == read(rebuilt, name):
            say(f"{text}: equal")
        else:
            say(f"{text}: DIFFERS from the rebuild")
            for line in explain.explain(text, ours.decode(), theirs.decode()):
                say("    " + line)
            differ += 1
    extra = sorted(set(os.listdir(os.fsencode(rebuilt))) - set(every) - {b"SHA256SUMS.p7s"})
    for name in extra:
        say(f"{shown(name)}: DIFFERS, only the rebuild has it")
        differ += 1
    if signed:
        say("SHA256SUMS.p7s: not rebuilt, as no signature can be; it signs SHA256SUMS, compared above")
    if differ:
        raise Differs(f"{differ} of {len(every)} files differ from the rebuild of {built.commit}")
    say(f"every download equal: all {len(every)} files are those of the rebuild of {built.commit}")


def verify(release, *, repository, thumbprint=None, certificate=None, cafile=None,
           rebuilt=None, say=print):
    """Raises Refused or Differs, or returns when every file is equal."""
    listed, signed = check_folder(release, say)
    try:
        built = source.parse(read(release, b"SOURCE"))
    except source.Malformed as malformed:
        raise Refused(str(malformed)) from malformed
    expected = None
    if thumbprint:
        expected = signer.normal_thumbprint(thumbprint)
    elif certificate:
        expected = signer.thumbprint_of_file(certificate)
    if signed:
        if not expected:
            raise Refused(HOW_TO_GET_THE_SIGNER)
        check_signer(release, built, expected, cafile, listed, say)
    elif expected:
        raise Refused("a signer was given, but the release is not signed (it has no SHA256SUMS.p7s)")

    listed_names = [name for _, name in listed]
    with_linux = any(name.endswith(b".deb") or name.endswith(b"-web.zip") for name in listed_names)
    with tempfile.TemporaryDirectory(prefix="ozone-verify-") as work:
        out = os.path.join(work, "rebuilt")
        if rebuilt:
            signatures = signatures_of(release, built, work) if signed else None
            windows_build, linux_build = rebuilt
            if with_linux and not linux_build:
                raise Refused("the release has a .deb or a web zip: --rebuilt needs a Linux build too")
            uninstaller = rebuilt_by_hand(windows_build, linux_build, signatures, out, say)
        else:
            held = rebuild.reachable(repository, built.commit)
            say(f"commit {built.commit}: on {', '.join(held)} of {repository}")
            uninstaller = os.path.join(work, "unsigned-Uninstall.exe")
            signed_files, carried = {}, {}
            if signed:
                files, detached = windows_names(built.version)
                signed_files = {role: os.path.join(release, name)
                                for role, name in zip(("program", "installer", "msi"), files)}
                carried = {"uninstaller.sig": os.path.join(release, detached),
                           "SIGNER.txt": os.path.join(release, "SIGNER.txt")}
            rebuild.in_root(repository, built.commit, built.date, built.debian, signed_files, carried,
                            with_linux, out, uninstaller, say)
        if signed:
            check_uninstaller(release, built, uninstaller, expected, cafile, work, say)
        compare(release, out, listed, built, signed, say)
