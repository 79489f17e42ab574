# SPDX-License-Identifier: GPL-3.0-or-later
"""How a release is signed: one mode, handed down as a value.

  none    nothing is signed, whatever the environment or the options hold
  sign    Authenticode, SHA-256, with the certificate and key of a PKCS#12
          file whose password is read from a file (it is on no command
          line); with a time-stamp server each signature is counter-signed
          with the time (RFC 3161) and stays valid after the certificate
          expires
  attach  no key: each file gets the signature taken off a signed release
          (ROLE.sig in a folder, osslsigncode extract-signature), which is
          how a rebuild is given a release's signatures

The roles are program, uninstaller, installer and msi.
"""

import os
from dataclasses import dataclass

from .run import Failed, run

MODES = ("none", "sign", "attach")
ROLES = ("program", "uninstaller", "installer", "msi")


@dataclass(frozen=True)
class Signing:
    mode: str = "none"
    pkcs12: str = None
    password_file: str = None
    timestamp_url: str = None
    cafile: str = None
    signatures: str = None

    def __post_init__(self):
        if self.mode not in MODES:
            raise Failed(f"no signing mode {self.mode!r}: one of {', '.join(MODES)}")
        if self.mode == "sign":
            for what, path in (("the PKCS#12 file (--pkcs12)", self.pkcs12),
                               ("the file of its password (--password-file)", self.password_file)):
                if not path or not os.access(path, os.R_OK):
                    raise Failed(f"signing needs {what} to name a readable file")
        if self.mode == "attach" and not (self.signatures and os.path.isdir(self.signatures)):
            raise Failed("attaching needs the folder of the signatures (--signatures)")

    @property
    def signs(self):
        return self.mode != "none"

    def arguments(self):
        """The options that hand this signing on to the tool's commands."""
        words = ["--signing", self.mode]
        for option, value in (("--pkcs12", self.pkcs12), ("--password-file", self.password_file),
                              ("--timestamp-url", self.timestamp_url), ("--cafile", self.cafile),
                              ("--signatures", self.signatures)):
            if value:
                words += [option, value]
        return words


def add_options(parser):
    parser.add_argument("--signing", choices=MODES, default="none")
    parser.add_argument("--pkcs12", help="the certificate and key, for --signing sign")
    parser.add_argument("--password-file", help="the file holding the PKCS#12 file's password")
    parser.add_argument("--timestamp-url", help="a time-stamp server")
    parser.add_argument("--cafile", help="authorities the signatures are verified against")
    parser.add_argument("--signatures", help="the folder of the signatures, for --signing attach")


def from_options(options):
    absolute = (lambda path: os.path.abspath(path) if path else None)
    return Signing(options.signing, absolute(options.pkcs12), absolute(options.password_file),
                   options.timestamp_url, absolute(options.cafile), absolute(options.signatures))


def sign_file(signing, role, path):
    """Signs PATH in place as ROLE, or puts the release's signature of ROLE
    onto it. Its mode stays (osslsigncode writes its output 0644)."""
    if role not in ROLES:
        raise Failed(f"no role {role!r}")
    signed = path + ".signing"
    if os.path.exists(signed):
        os.remove(signed)
    if signing.mode == "attach":
        signature = os.path.join(signing.signatures, f"{role}.sig")
        if not os.access(signature, os.R_OK):
            raise Failed(f"no signature {signature}")
        # attach-signature then verifies against the system's authorities,
        # which need not know the release's; whether the bytes are right is
        # for the caller to compare.
        run("osslsigncode", "attach-signature", "-sigin", signature, "-in", path, "-out", signed, check=False)
        if not os.path.exists(signed) or os.path.getsize(signed) == 0:
            if os.path.exists(signed):
                os.remove(signed)
            raise Failed(f"could not attach {signature} to {path}")
    elif signing.mode == "sign":
        command = ["osslsigncode", "sign", "-pkcs12", signing.pkcs12, "-readpass", signing.password_file,
                   "-h", "sha256", "-n", "Ozone Dose Calculator"]
        if signing.timestamp_url:
            command += ["-ts", signing.timestamp_url]
        done = run(*command, "-in", path, "-out", signed, check=False)
        if done.returncode != 0:
            if os.path.exists(signed):
                os.remove(signed)
            raise Failed(f"could not sign {path}: {done.stderr.decode(errors='replace').strip()}")
    else:
        raise Failed("nothing is signed without --signing sign or attach")
    os.chmod(signed, os.stat(path).st_mode & 0o7777)
    os.replace(signed, path)


def verify_file(signing, path):
    """PATH's signature verifies against the system's authorities or the
    signing's; raises Failed with what osslsigncode said."""
    command = ["osslsigncode", "verify"]
    if signing.cafile:
        command += ["-CAfile", signing.cafile]
    done = run(*command, "-in", path, check=False)
    if done.returncode != 0:
        said = (done.stdout + done.stderr).decode(errors="replace")
        raise Failed(f"the signature of {os.path.basename(path)} does not verify:\n"
                     + "\n".join("  " + line for line in said.splitlines()))
