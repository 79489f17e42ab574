# SPDX-License-Identifier: GPL-3.0-or-later
"""The release's packages, made from build folders.

windows(): the Windows program, the portable zip and the NSIS installer (by
CPack) and the MSI (wixl, build_msi.cmake), which holds the zip's files;
each with its bill of materials, CONTENTS-SHA256SUMS (the files they hold,
unsigned) and SHA256SUMS of them all.

release(): a whole release in one folder: the Windows packages, the .deb and
the web zip with theirs, SOURCE, and one SHA256SUMS of everything; signed,
SIGNER.txt and SHA256SUMS.p7s, a detached CMS signature of SHA256SUMS by the
same certificate.

Signed (signing.py), the program is signed first, and the zip, the
installer and the MSI hold it; the uninstaller (as makensis writes it), the
installer and the MSI are signed too, and the release carries the
uninstaller's signature, NAME-uninstaller.sig. What the packages hold,
unsigned, and their bills must then be those of BUILD/packages, the
unsigned packages that were tested.

Each is made in a new folder beside the one asked for, which it replaces
only once complete and checked: a failure leaves no folder, not even an
earlier one.
"""

import glob
import os
import shutil
import subprocess
import tempfile

from . import contents, sbom, signer, source, sums
from .run import Failed, output, run
from .signing import Signing, sign_file, verify_file

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOL = os.path.join(SOURCE_DIR, "packaging", "release")


def cached(build, name):
    """A value of a build folder's CMake cache."""
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as file:
        for line in file:
            key, _, value = line.rstrip("\n").partition("=")
            if key.split(":")[0] == name:
                return value
    return ""


class Making:
    """A folder made beside FINAL that takes FINAL's place when done."""

    def __init__(self, final):
        self.final = os.path.abspath(final)

    def __enter__(self):
        if os.path.lexists(self.final):
            shutil.rmtree(self.final)
        parent = os.path.dirname(self.final)
        os.makedirs(parent, exist_ok=True)
        self.folder = tempfile.mkdtemp(prefix=os.path.basename(self.final) + ".making.", dir=parent)
        return self.folder

    def __exit__(self, kind, value, trace):
        if kind is None:
            os.chmod(self.folder, 0o755)
            os.rename(self.folder, self.final)
        else:
            shutil.rmtree(self.folder, ignore_errors=True)
        return False


def packed_uninstaller(folder):
    """The uninstaller that makensis packed into FOLDER's installer, as the
    tool copied it into CPack's work folder."""
    found = glob.glob(os.path.join(folder, "_CPack_Packages", "*", "NSIS", "Uninstall.exe"))
    if len(found) != 1:
        raise Failed(f"no single copy of the uninstaller in {folder}/_CPack_Packages")
    return found[0]


def cpack_signing(signing, signed_program):
    """cpack's -D options for SIGNING: the mode, what signing needs, and the
    signed program the packages are to hold."""
    if not signing.signs:
        return []
    words = ["-D", f"CPACK_OZONE_SIGNING={signing.mode}", "-D", f"CPACK_OZONE_SIGNED_PROGRAM={signed_program}",
             "-D", f"CPACK_OZONE_RELEASE_TOOL={TOOL}"]
    for name, value in (("PKCS12", signing.pkcs12), ("PASSWORD_FILE", signing.password_file),
                        ("TIMESTAMP_URL", signing.timestamp_url), ("SIGNATURES", signing.signatures)):
        if value:
            words += ["-D", f"CPACK_OZONE_SIGN_{name}={value}"]
    return words


def windows(build, final, signing=Signing()):
    build = os.path.abspath(build)
    version = cached(build, "OZONE_VERSION")
    date = cached(build, "OZONE_SOURCE_DATE_EPOCH")
    name = f"ozone-dose-{version}-win64"
    with Making(final) as out:
        program = os.path.join(out, "ozone-dose.exe")
        shutil.copy2(os.path.join(build, "ozone-dose.exe"), program)
        if signing.signs:
            sign_file(signing, "program", program)
        run("cpack", "-G", "ZIP;NSIS", "-B", out, *cpack_signing(signing, program), cwd=build)
        stage = os.path.join(out, "msi-stage")
        run("unzip", "-q", os.path.join(out, f"{name}.zip"), "-d", stage)
        run("cmake", f"-DSTAGE={stage}/{name}", f"-DVERSION={version}",
            f"-DICON={build}/app/ozone-dose.ico", f"-DDATE={date}", f"-DOUTPUT={out}/{name}.msi",
            "-P", os.path.join(SOURCE_DIR, "packaging", "build_msi.cmake"))
        shutil.rmtree(stage)
        msi = os.path.join(out, f"{name}.msi")
        if signing.signs:
            sign_file(signing, "msi", msi)
        uninstaller = packed_uninstaller(out)

        bill = ["windows", "--version", version, "--date", date, "--boost", cached(build, "OZONE_BOOST_VERSION_HEADER"),
                "--map", os.path.join(build, "app", "ozone-dose.map"),
                "--qt-prefix", cached(build, "CMAKE_PREFIX_PATH"), "--build", build]
        for package, extra in ((program, []), (os.path.join(out, f"{name}.zip"), []),
                               (os.path.join(out, f"{name}-setup.exe"), ["--nsis"]), (msi, [])):
            if sbom.main(bill[:1] + [package] + bill[1:] + extra) != 0:
                raise Failed(f"no bill of materials for {os.path.basename(package)}")
        packed = [f"{name}.zip", f"{name}-setup.exe", f"{name}.msi"]
        here = os.getcwd()
        os.chdir(out)
        try:
            text = contents.contents_text(packed, uninstaller)
        finally:
            os.chdir(here)
        with open(os.path.join(out, "CONTENTS-SHA256SUMS"), "w", encoding="utf-8", newline="\n") as file:
            file.write(text)
        listed = ["ozone-dose.exe", "ozone-dose.exe.cdx.json"]
        for file in packed:
            listed += [file, f"{file}.cdx.json"]
        if signing.signs:
            run("osslsigncode", "extract-signature", "-in", uninstaller,
                "-out", os.path.join(out, f"{name}-uninstaller.sig"))
            listed.append(f"{name}-uninstaller.sig")
        sums.write_sums(out, listed + ["CONTENTS-SHA256SUMS"])

        if signing.mode == "sign":
            for path in (program, uninstaller, os.path.join(out, f"{name}-setup.exe"), msi):
                verify_file(signing, path)
        if signing.signs:
            tested = os.path.join(build, "packages")
            for file in ["CONTENTS-SHA256SUMS", "ozone-dose.exe.cdx.json"] + [f"{file}.cdx.json" for file in packed]:
                if not same_bytes(os.path.join(out, file), os.path.join(tested, file)):
                    raise Failed(f"{file} of the signed release is not that of {tested}, "
                                 "the unsigned packages that were tested")
    return final


def same_bytes(first, second):
    if not os.path.exists(second):
        return False
    with open(first, "rb") as one, open(second, "rb") as other:
        return one.read() == other.read()


def release(windows_build, final, linux_build=None, signing=Signing()):
    windows_build = os.path.abspath(windows_build)
    version = cached(windows_build, "OZONE_VERSION")
    date = cached(windows_build, "OZONE_SOURCE_DATE_EPOCH")
    with Making(final) as out:
        windows(windows_build, os.path.join(out, "windows"), signing)
        made = os.path.join(out, "windows")
        for file in os.listdir(made):
            if file != "SHA256SUMS" and os.path.isfile(os.path.join(made, file)) \
                    and not os.path.islink(os.path.join(made, file)):
                os.rename(os.path.join(made, file), os.path.join(out, file))
        shutil.rmtree(made)

        if linux_build:
            linux_build = os.path.abspath(linux_build)
            for built in (os.path.join(linux_build, "deb"), os.path.join(linux_build, "web")):
                if cached(built, "OZONE_VERSION") != version or cached(built, "OZONE_SOURCE_DATE_EPOCH") != date:
                    raise Failed(f"{built} is not of version {version}, dated {date}")
            packages = glob.glob(os.path.join(linux_build, "deb", "packages", f"ozone-dose_{version}_*.deb"))
            packages.append(os.path.join(linux_build, "web", f"ozone-dose-{version}-web.zip"))
            for package in packages:
                if not (os.path.isfile(package) and os.path.isfile(package + ".cdx.json")):
                    raise Failed(f"no {package} with its bill of materials")
                for file in (package, package + ".cdx.json"):
                    shutil.copy2(file, out)

        commit = output("git", "-C", SOURCE_DIR, "rev-parse", "HEAD").decode().strip()
        with open(os.path.join(out, "SOURCE"), "w", encoding="utf-8", newline="\n") as file:
            # The Debian release this was built on: a rebuild runs on the same one.
            file.write(f"ozone-dose {version}\ncommit {commit}\nSOURCE_DATE_EPOCH {date}\n"
                       f"debian {source.this_debian()}\n")

        keys = None
        try:
            if signing.mode == "sign":
                keys = private_keys(signing)
                with open(keys["signer"], "rb") as file:
                    certificate = signer.Certificate(signer.pem_certificates(file.read())[0])
                with open(os.path.join(out, "SIGNER.txt"), "wb") as file:
                    file.write(signer.signer_text(certificate))
            elif signing.mode == "attach":
                shutil.copyfile(os.path.join(signing.signatures, "SIGNER.txt"), os.path.join(out, "SIGNER.txt"))

            listed = sorted(file.encode() for file in os.listdir(out)
                            if file != "SHA256SUMS" and os.path.isfile(os.path.join(out, file)))
            sums.write_sums(out, listed)

            if signing.mode == "sign":
                sha256sums = os.path.join(out, "SHA256SUMS")
                run("openssl", "cms", "-sign", "-binary", "-md", "sha256", "-in", sha256sums,
                    "-signer", keys["signer"], "-inkey", keys["key"], "-certfile", keys["chain"],
                    "-outform", "DER", "-out", os.path.join(out, "SHA256SUMS.p7s"))
                with open(os.path.join(out, "SHA256SUMS.p7s"), "rb") as file, open(sha256sums, "rb") as content:
                    try:
                        signer.cms_signer(file.read(), content=content.read(), cafile=signing.cafile)
                    except signer.Untrusted as untrusted:
                        raise Failed(f"the signature of SHA256SUMS does not verify:\n  {untrusted}") from untrusted
        finally:
            if keys:
                shutil.rmtree(keys["folder"], ignore_errors=True)
    return final


def private_keys(signing):
    """The certificate, key and chain out of the PKCS#12 file, in a folder
    only we can read, which the caller removes."""
    old = os.umask(0o077)
    try:
        folder = tempfile.mkdtemp()
        keys = {"folder": folder}
        p12 = ["openssl", "pkcs12", "-in", signing.pkcs12, "-passin", f"file:{signing.password_file}"]
        for name, options in (("signer", ["-clcerts", "-nokeys"]), ("key", ["-nocerts", "-nodes"]),
                              ("chain", ["-cacerts", "-nokeys"])):
            keys[name] = os.path.join(folder, f"{name}.pem")
            run(*p12, *options, "-out", keys[name])
        return keys
    finally:
        os.umask(old)


def build_linux(folder, jobs=None):
    """The Linux half of a release: FOLDER/deb, the program and its .deb with
    its bill in FOLDER/deb/packages (cpack); FOLDER/web, the web edition and
    its zip with its bill."""
    folder = os.path.abspath(folder)
    jobs = str(jobs or len(os.sched_getaffinity(0)))
    quiet = {"stdout": subprocess.DEVNULL}
    deb = os.path.join(folder, "deb")
    subprocess.run(["cmake", "-S", SOURCE_DIR, "-B", deb, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DBUILD_TESTING=OFF", "-DOZONE_BUILD_BENCH=OFF"], check=True, **quiet)
    subprocess.run(["cmake", "--build", deb, "-j", jobs], check=True)
    shutil.rmtree(os.path.join(deb, "packages"), ignore_errors=True)
    subprocess.run(["cpack", "-G", "DEB", "-B", os.path.join(deb, "packages")], cwd=deb, check=True, **quiet)
    web = os.path.join(folder, "web")
    subprocess.run(["cmake", "-S", SOURCE_DIR, "-B", web, "-G", "Ninja",
                    f"-DCMAKE_TOOLCHAIN_FILE={SOURCE_DIR}/cmake/wasm32-wasi.cmake",
                    "-DCMAKE_BUILD_TYPE=MinSizeRel", "-DOZONE_WEB=ON"], check=True, **quiet)
    subprocess.run(["cmake", "--build", web, "-j", jobs], check=True)
