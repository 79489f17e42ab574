# SPDX-License-Identifier: GPL-3.0-or-later
"""Small release folders made for the release tool's tests: tiny Windows
programs and an MSI, signed by certificates made here, with the sums and
signatures a release carries. No full build and no wine."""

import hashlib
import os
import shutil
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "packaging"))

from ozone_release import signer, source, sums  # noqa: E402

VERSION = "1.2.3"
NAME = f"ozone-dose-{VERSION}-win64"


def sh(*command, cwd=None):
    return subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE).stdout


class Authority:
    """A certificate authority and a code-signing certificate from it."""

    def __init__(self, folder, name, serial=None):
        os.makedirs(folder)
        self.folder = folder
        self.ca = os.path.join(folder, "ca.crt")
        self.certificate = os.path.join(folder, "signer.crt")
        self.key = os.path.join(folder, "signer.key")
        ca_key = os.path.join(folder, "ca.key")
        sh("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", self.ca,
           "-days", "2", "-subj", f"/CN={name} CA", "-addext", "basicConstraints=critical,CA:TRUE",
           "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        csr = os.path.join(folder, "signer.csr")
        sh("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", self.key, "-out", csr,
           "-subj", f"/CN={name}")
        extensions = os.path.join(folder, "signer.ext")
        with open(extensions, "w") as file:
            file.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                       "extendedKeyUsage=codeSigning\n")
        sh("openssl", "x509", "-req", "-in", csr, "-CA", self.ca, "-CAkey", ca_key, "-days", "2",
           "-set_serial", serial or "0x" + os.urandom(8).hex(), "-extfile", extensions,
           "-out", self.certificate)
        self.thumbprint = signer.thumbprint_of_file(self.certificate)

    def sign(self, path):
        signed = path + ".signed"
        sh("osslsigncode", "sign", "-certs", self.certificate, "-key", self.key, "-h", "sha256",
           "-n", "Ozone Dose Calculator", "-in", path, "-out", signed)
        os.replace(signed, path)

    def sign_cms(self, path, out):
        sh("openssl", "cms", "-sign", "-binary", "-md", "sha256", "-in", path, "-signer", self.certificate,
           "-inkey", self.key, "-certfile", self.ca, "-outform", "DER", "-out", out)


@pytest.fixture(scope="session")
def program(tmp_path_factory):
    """A tiny Windows program, unsigned."""
    folder = tmp_path_factory.mktemp("program")
    with open(folder / "main.c", "w") as file:
        file.write("int main(void) { return 0; }\n")
    sh("x86_64-w64-mingw32-gcc", "-o", str(folder / "main.exe"), str(folder / "main.c"))
    return str(folder / "main.exe")


@pytest.fixture(scope="session")
def msi(tmp_path_factory):
    """A tiny MSI, unsigned."""
    path = str(tmp_path_factory.mktemp("msi") / "tiny.msi")
    sh("msibuild", path, "-s", "Ozone Dose Calculator", "Ozone Dose Calculator developers",
       "x64;1033", "{5E2A8C7B-3D1F-4B6E-9A0C-7F2D4E6B8A1C}")
    return path


@pytest.fixture(scope="session")
def authorities(tmp_path_factory):
    folder = tmp_path_factory.mktemp("authorities")
    return {
        "publisher": Authority(str(folder / "publisher"), "Ozone Dose Publisher", serial="0x4242"),
        # Another authority's certificate with the publisher's serial number.
        "same serial": Authority(str(folder / "same-serial"), "Ozone Dose Publisher", serial="0x4242"),
        "someone else": Authority(str(folder / "someone-else"), "Someone Else Ltd"),
    }


def make_release(folder, program, msi, publisher, commit="0" * 40, signers=None):
    """A signed release in FOLDER: every Windows file signed by PUBLISHER,
    or by SIGNERS[name] where given."""
    signers = signers or {}
    os.makedirs(folder)
    files = {"ozone-dose.exe": program, f"{NAME}-setup.exe": program, f"{NAME}.msi": msi,
             "uninstaller": program}
    for name, original in files.items():
        path = os.path.join(folder, name)
        shutil.copyfile(original, path)
        signers.get(name, publisher).sign(path)
    sh("osslsigncode", "extract-signature", "-in", os.path.join(folder, "uninstaller"),
       "-out", os.path.join(folder, f"{NAME}-uninstaller.sig"))
    os.remove(os.path.join(folder, "uninstaller"))
    with open(os.path.join(folder, f"{NAME}.zip.cdx.json"), "w") as file:
        file.write("{}\n")
    with open(os.path.join(folder, "SOURCE"), "wb") as file:
        file.write(source.Source(VERSION, commit, 1798761600, "bookworm").text())
    with open(publisher.certificate, "rb") as file:
        der = sh("openssl", "x509", "-in", publisher.certificate, "-outform", "DER")
    with open(os.path.join(folder, "SIGNER.txt"), "wb") as file:
        file.write(signer.signer_text(signer.Certificate(der)))
    listed = sorted(name for name in os.listdir(folder))
    sums.write_sums(folder, listed)
    publisher.sign_cms(os.path.join(folder, "SHA256SUMS"), os.path.join(folder, "SHA256SUMS.p7s"))
    return folder


def resum(folder, publisher, listed=None):
    """SHA256SUMS written again, over LISTED or what it lists, and signed again:
    what someone holding the key can do."""
    if listed is None:
        with open(os.path.join(folder, "SHA256SUMS"), "rb") as file:
            listed = [line[66:].decode() for line in file.read().splitlines()]
    sums.write_sums(folder, listed)
    publisher.sign_cms(os.path.join(folder, "SHA256SUMS"), os.path.join(folder, "SHA256SUMS.p7s"))


def sha256(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()
