# SPDX-License-Identifier: GPL-3.0-or-later
"""Who signed a release: the certificate, from the signatures themselves.

The signer is the certificate whose key made the signature, as openssl
finds it by the signature's own issuer and serial number among the
certificates the signature carries; it is named by the SHA-256 of its DER
bytes, which no other certificate has, whatever its serial number. The
expected SHA-256 comes from the person checking, never from the release.
"""

import base64
import hashlib
import os
import re
import tempfile

from . import der
from .run import output, run

THUMBPRINT = re.compile(r"[0-9A-Fa-f]{64}\Z")


class Untrusted(Exception):
    """A signature that does not verify, or is not the expected signer's."""


def normal_thumbprint(text):
    """A SHA-256 thumbprint as the user may write it (with colons or blanks,
    either case) in the form SIGNER.txt and openssl print: 64 upper-case hex
    digits."""
    cleaned = re.sub(r"[\s:]", "", text)
    if not THUMBPRINT.match(cleaned):
        raise ValueError(f"{text!r} is not a SHA-256 thumbprint (64 hexadecimal digits)")
    return cleaned.upper()


def pem_certificates(pem):
    """The DER bytes of each certificate in PEM text."""
    blocks = re.findall(rb"-----BEGIN CERTIFICATE-----\s+(.*?)-----END CERTIFICATE-----", pem, re.DOTALL)
    return [base64.b64decode(b"".join(block.split())) for block in blocks]


def thumbprint_of_file(path):
    """The SHA-256 thumbprint of the one certificate in PATH (PEM or DER)."""
    with open(path, "rb") as file:
        data = file.read()
    certificates = pem_certificates(data) if b"-----BEGIN" in data else [data]
    if len(certificates) != 1:
        raise ValueError(f"{path} holds {len(certificates)} certificates, not one")
    return hashlib.sha256(certificates[0]).hexdigest().upper()


class Certificate:
    """One certificate, from its DER bytes; what it says of itself is read
    by openssl from those bytes."""

    def __init__(self, der):
        self.der = der
        self.sha256 = hashlib.sha256(der).hexdigest().upper()
        self.sha1 = hashlib.sha1(der).hexdigest().upper()

    def _field(self, option):
        text = output("openssl", "x509", "-inform", "DER", "-noout", option, "-nameopt", "RFC2253",
                      input=self.der).decode().strip()
        return text.split("=", 1)[1]

    @property
    def subject(self):
        return self._field("-subject")

    @property
    def issuer(self):
        return self._field("-issuer")

    @property
    def serial(self):
        return output("openssl", "x509", "-inform", "DER", "-noout", "-serial",
                      input=self.der).decode().strip().split("=", 1)[1]

    def pem(self):
        return output("openssl", "x509", "-inform", "DER", "-outform", "PEM", input=self.der)


def signer_text(certificate):
    """SIGNER.txt as a signed release carries it: what the certificate says."""
    return (
        "The certificate that signed this release: its Windows files (Authenticode)\n"
        "and SHA256SUMS (SHA256SUMS.p7s).\n"
        f"subject: {certificate.subject}\n"
        f"issuer: {certificate.issuer}\n"
        f"serial: {certificate.serial}\n"
        f"SHA-256 thumbprint: {certificate.sha256}\n"
        f"SHA-1 thumbprint: {certificate.sha1}\n"
    ).encode()


def cms_signer(signature, content=None, cafile=None, verify_chain=True):
    """The one certificate that made the CMS signature SIGNATURE (DER bytes),
    over CONTENT (bytes) if detached. With VERIFY_CHAIN the signer's chain
    must hold against the system's authorities or those in CAFILE. Raises
    Untrusted when the signature does not verify or has more than one
    signer."""
    with tempfile.TemporaryDirectory() as work:
        signature_path = os.path.join(work, "signature")
        signer_path = os.path.join(work, "signer.pem")
        with open(signature_path, "wb") as file:
            file.write(signature)
        command = ["openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", signature_path,
                   "-signer", signer_path, "-out", os.devnull]
        if content is not None:
            content_path = os.path.join(work, "content")
            with open(content_path, "wb") as file:
                file.write(content)
            command += ["-content", content_path]
        if verify_chain:
            # A code-signing certificate has no purpose openssl cms knows
            # by name: any purpose, but the chain must hold.
            command += ["-purpose", "any"]
            if cafile:
                command += ["-CAfile", cafile]
        else:
            command += ["-noverify"]
        done = run(*command, check=False)
        if done.returncode != 0:
            raise Untrusted(done.stderr.decode(errors="replace").strip())
        with open(signer_path, "rb") as file:
            signers = pem_certificates(file.read())
    if len(signers) != 1:
        raise Untrusted(f"{len(signers)} signers, not one")
    return Certificate(signers[0])


def authenticode_signature(path):
    """The PKCS#7 signature of the signed Windows file PATH, DER."""
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "signature")
        done = run("osslsigncode", "extract-signature", "-in", path, "-out", out, check=False)
        if done.returncode != 0 or not os.path.exists(out):
            raise Untrusted("it carries no Authenticode signature")
        with open(out, "rb") as file:
            return file.read()


def authenticode_signer(path, cafile=None):
    """The certificate that signed the Windows file PATH. Its Authenticode
    signature must verify (osslsigncode, against the system's authorities
    or CAFILE) and be its only one (no nested signature), and the
    certificate is the one the signature names as its one signer."""
    command = ["osslsigncode", "verify"]
    if cafile:
        command += ["-CAfile", cafile]
    done = run(*command, "-in", path, check=False)
    said = (done.stdout + done.stderr).decode(errors="replace")
    if done.returncode != 0:
        lines = [line.strip() for line in said.splitlines() if line.strip()]
        raise Untrusted("its Authenticode signature does not verify: " + " / ".join(lines[-3:]))
    if re.search(r"^Signature Index: [1-9]", said, re.MULTILINE):
        raise Untrusted("it carries more than one Authenticode signature")
    try:
        return Certificate(der.signer_certificate(authenticode_signature(path)))
    except der.Malformed as malformed:
        raise Untrusted(f"its signature cannot be read: {malformed}") from malformed


def detached_authenticode_signer(signature):
    """The certificate of the one signer of a detached Authenticode signature
    (DER bytes, as osslsigncode extract-signature writes it). Whether it
    signs the right file is known only once it is attached to that file
    and verified there."""
    try:
        return Certificate(der.signer_certificate(signature))
    except der.Malformed as malformed:
        raise Untrusted(f"the signature cannot be read: {malformed}") from malformed
