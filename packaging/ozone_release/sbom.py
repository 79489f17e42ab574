# SPDX-License-Identifier: GPL-3.0-or-later
"""The software bill of materials of a package, as CycloneDX 1.6 JSON.

    packaging/release sbom deb PACKAGE --version V --date EPOCH --boost HEADER
    packaging/release sbom windows PACKAGE --version V --date EPOCH --boost HEADER
                                     --map MAP --qt-prefix DIR [--nsis]
    packaging/release sbom web PACKAGE --version V --date EPOCH --boost HEADER --map MAP

writes PACKAGE.cdx.json: the program, and every component linked into it or
copied beside it, each with its version, its license as an SPDX expression
and the name a vulnerability scanner knows it by: for what comes from Debian,
the Debian source package and version it was built from (a pkg:deb package
URL), with its upstream and Debian's patches as its pedigree; for what Qt
bundles, the upstream project and release (a package URL and, where
vulnerability databases use one, a CPE). All of it is read off this machine
while the package is made:

  deb      the libraries the .deb depends on (its Depends field), and Boost,
           whose headers the program is compiled with;
  windows  whatever the linker's map (GNU ld -Map) shows was linked into the
           static program (PACKAGE may be the program itself): Qt, of the
           version its CMake package in --qt-prefix says, with our changes to
           it (scripts/qt-patches/), and the libraries Qt bundles (named by
           the qt_attribution.json files in its notices/ folder), the GCC and
           mingw-w64 runtimes; with --nsis, NSIS, whose code the installer
           and its uninstaller are;
  web      what wasm-ld's map (--Map) shows was linked into the module:
           wasi-libc, LLVM's libc++ and compiler-rt.

Files of the build machine are named by their base names only, and the only
date is EPOCH (SOURCE_DATE_EPOCH): the same inputs give the same bytes.
A linked file whose origin is not known here fails the run, as does a Debian
source package or a Qt attribution without an entry in the tables below, a
bundled archive of Qt that no attribution names, and a version that is not
one. A version that is not known is left out, as CycloneDX has it; every
LicenseRef- the bill uses is defined in it, with its text.
"""

import argparse
import functools
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import time
import uuid

from . import linkmap

PROGRAM = {
    "name": "ozone-dose",
    "description": "Ozone Dose Calculator: the dose of ozone of an intravenous infusion "
                   "of ozonated saline",
    "license": "GPL-3.0-or-later",
}

# The Debian source packages that a package may hold code of, as patterns
# that take in every release's version in the name (gcc-12 and gcc-14,
# boost1.74 and boost1.83): the name the component goes by, its license as an
# SPDX expression for the parts that are linked in, as Debian's copyright file
# of the package has it, what it is, and its upstream: a package URL and a CPE
# (None where vulnerability databases have none), with {version} for the
# upstream version.
DEBIAN_SOURCES = {
    "qt6-base": ("Qt Base", "LGPL-3.0-only OR GPL-2.0-only OR GPL-3.0-only",
                 "Qt Core, Gui and Widgets, the windows platform plugin and the style plugin",
                 "pkg:github/qt/qtbase@v{version}", "cpe:2.3:a:qt:qt:{version}:*:*:*:*:*:*:*"),
    r"gcc-\d+": ("GCC runtime libraries", "GPL-3.0-or-later WITH GCC-exception-3.1",
                 "libstdc++ and libgcc",
                 "pkg:generic/gcc@{version}", "cpe:2.3:a:gnu:gcc:{version}:*:*:*:*:*:*:*"),
    "glibc": ("GNU C Library", "LGPL-2.1-or-later", "the C library",
              "pkg:generic/glibc@{version}", "cpe:2.3:a:gnu:glibc:{version}:*:*:*:*:*:*:*"),
    # The C runtime and import libraries (ZPL-2.1 and public domain) and
    # winpthreads (MIT and BSD-3-Clause); the parts under licenses of their
    # own are in PARTS.
    "mingw-w64": ("mingw-w64 runtime",
                  "ZPL-2.1 AND LicenseRef-mingw-w64-public-domain AND MIT AND BSD-3-Clause",
                  "the C runtime start-up, the import libraries of Windows and winpthreads",
                  "pkg:generic/mingw-w64@{version}", None),
    r"boost\d+\.\d+": ("Boost", "BSL-1.0", "Boost.Multiprecision and the headers it includes, compiled in",
                       "pkg:github/boostorg/boost@boost-{version}",
                       "cpe:2.3:a:boost:boost:{version}:*:*:*:*:*:*:*"),
    # wasi-libc's own files (CC0-1.0), cloudlibc (BSD-2-Clause) and musl
    # (MIT).
    "wasi-libc": ("wasi-libc", "CC0-1.0 AND BSD-2-Clause AND MIT", "the C library for WebAssembly",
                  "pkg:github/webassembly/wasi-libc", None),
    r"llvm-toolchain-\d+": ("LLVM runtime libraries", "Apache-2.0 WITH LLVM-exception",
                            "libc++ and compiler-rt's builtins for wasm32",
                            "pkg:github/llvm/llvm-project@llvmorg-{version}",
                            "cpe:2.3:a:llvm:llvm:{version}:*:*:*:*:*:*:*"),
    # The installer's stub (Zlib), the System plug-in's Call.S (Expat, which
    # SPDX calls MIT) and the LZMA decoder (CPL-1.0, with an exception).
    "nsis": ("NSIS", "Zlib AND MIT AND CPL-1.0 WITH LZMA-exception",
             "the code of the installer, of its plug-ins and of its uninstaller",
             "pkg:generic/nsis@{version}",
             "cpe:2.3:a:nullsoft:nullsoft_scriptable_install_system:{version}:*:*:*:*:*:*:*"),
}

# Packages a .deb depends on that are no code of the program's: found at run
# time, not linked.
NOT_LINKED = {"fonts-liberation"}

# The libraries a static Qt bundles, by the Id of their qt_attribution.json:
# where the link map shows them (archive, or None for an object linked on its
# own; the object's name), and their upstream as a package URL and a CPE
# (None where vulnerability databases have none), with {version} for the
# version. Qt 6.8's attributions name their own PURL and CPE, which win. Those
# the map does not show stay out.
QT_BUNDLED = {
    "harfbuzz-ng": ("libQt6BundledHarfbuzz.a", r".*", "pkg:github/harfbuzz/harfbuzz@{version}",
                    "cpe:2.3:a:harfbuzz_project:harfbuzz:{version}:*:*:*:*:*:*:*"),
    "libpng": ("libQt6BundledLibpng.a", r".*", "pkg:github/pnggroup/libpng@v{version}",
               "cpe:2.3:a:libpng:libpng:{version}:*:*:*:*:*:*:*"),
    "zlib": ("libQt6BundledZLIB.a", r".*", "pkg:github/madler/zlib@v{version}",
             "cpe:2.3:a:zlib:zlib:{version}:*:*:*:*:*:*:*"),
    "doubleconversion": ("libQt6Core.a", r"(bignum|bignum-dtoa|cached-powers|diy-fp|double-to-string|"
                                         r"fast-dtoa|fixed-dtoa|string-to-double|strtod|"
                                         r"double-conversion)\.cc\.obj",
                         "pkg:github/google/double-conversion@{version}",
                         "cpe:2.3:a:google:double-conversion:{version}:*:*:*:*:*:*:*"),
    "tinycbor": ("libQt6Core.a", r"qcborstream(reader|writer)\.cpp\.obj", "pkg:github/intel/tinycbor@v{version}",
                 "cpe:2.3:a:tinycbor:tinycbor:{version}:*:*:*:*:*:*:*"),
    "blake2": ("libQt6Core.a", r"qcryptographichash\.cpp\.obj", "pkg:github/blake2/blake2@{version}", None),
    "md4": ("libQt6Core.a", r"qcryptographichash\.cpp\.obj", "pkg:generic/md4-solar-designer", None),
    "md5": ("libQt6Core.a", r"qcryptographichash\.cpp\.obj", "pkg:generic/md5-colin-plumb", None),
    "sha1": ("libQt6Core.a", r"qcryptographichash\.cpp\.obj", "pkg:generic/csha1", None),
    "sha3_endian": ("libQt6Core.a", r"qcryptographichash\.cpp\.obj", "pkg:github/briangladman/sha@{version}",
                    None),
    "sha3_keccak": ("libQt6Core.a", r"qcryptographichash\.cpp\.obj", "pkg:generic/sha3_keccak@{version}",
                    None),
    "rfc6234": ("libQt6Core.a", r"qcryptographichash\.cpp\.obj", "pkg:generic/rfc6234", None),
    "easing": ("libQt6Core.a", r"qeasingcurve\.cpp\.obj", "pkg:generic/penner-easing-equations", None),
    "siphash": ("libQt6Core.a", r"qhash\.cpp\.obj", "pkg:github/veorq/siphash@{version}", None),
    "unicode-character-database": ("libQt6Core.a", r"qstring\.cpp\.obj",
                                   "pkg:generic/unicode-character-database@{version}", None),
    "unicode-cldr": ("libQt6Core.a", r"qlocale\.cpp\.obj", "pkg:generic/unicode-cldr@{version}", None),
    "forkfd": ("libQt6Core.a", r"forkfd_qt\.c(pp)?\.obj", "pkg:generic/forkfd", None),
    "qeventdispatcher_cf": ("libQt6Core.a", r"qeventdispatcher_cf\.mm\.obj", "pkg:generic/qeventdispatcher_cf",
                            None),
    "grayraster": ("libQt6Gui.a", r"qgrayraster\.c\.obj", "pkg:generic/freetype-grayraster", None),
    "smooth-scaling-algorithm": ("libQt6Gui.a", r"qimagescale\.cpp\.obj", "pkg:generic/imlib2-smooth-scaling",
                                 None),
    "xserverhelper": ("libQt6Gui.a", r"qregion\.cpp\.obj", "pkg:generic/xserverhelper", None),
    "pixman": ("libQt6Gui.a", r"qdrawhelper_neon\.cpp\.obj", "pkg:generic/pixman@{version}",
               "cpe:2.3:a:pixman:pixman:{version}:*:*:*:*:*:*:*"),
    "aglfn": ("libQt6Gui.a", r"qfontsubset\.cpp\.obj", "pkg:github/adobe-type-tools/agl-aglfn@{version}", None),
    # The sRGB profile, in Qt Gui's resources for PDF (Qt 6.8 spells its
    # identifier in lower case).
    "icc-sRGB-color-profile": (None, r"qrc_qpdf\.cpp\.obj", "pkg:generic/icc-sRGB-color-profile", None),
    "icc-srgb-color-profile": (None, r"qrc_qpdf\.cpp\.obj", "pkg:generic/icc-sRGB-color-profile", None),
    # Qt 6.8: Direct3D 12's allocator and mipmap shader, for QRhi's Direct3D
    # 12 backend, and the MIME database.
    "d3d12memoryallocator": ("libQt6Gui.a", r"D3D12MemAlloc\.cpp\.obj",
                             "pkg:github/gpuopen-librariesandsdks/d3d12memoryallocator@{version}", None),
    "rhi-miniengine-d3d12-mipmap": ("libQt6Gui.a", r"qrhid3d12\.cpp\.obj",
                                    "pkg:github/microsoft/directx-graphics-samples@{version}", None),
    "tika-mimetypes": ("libQt6Core.a", r"qmimeprovider(_database)?\.cpp\.obj", "pkg:github/apache/tika@{version}",
                       None),
}

# Where Debian's copyright file of Qt, or the bundled library's own license
# file, says otherwise than the attribution:
QT_LICENSES = {
    # COPYING is the "Old MIT" text, which SPDX calls MIT-Modern-Variant;
    # hb-ucd.cc (ISC) is in PARTS.
    "harfbuzz-ng": "MIT-Modern-Variant",
    # FreeType's LICENSE.TXT: the GPL "version 2 (any later version can be
    # used also)"; Debian: "GPL-2+ or FTL".
    "grayraster": "FTL OR GPL-2.0-or-later",
    # Debian: sha1.cpp, Dominik Reichl's code as Qt changed it, is "LGPL-3 or
    # GPL-2".
    "sha1": "LGPL-3.0-only OR GPL-2.0-only",
}

# Qt's names of licenses that are not SPDX expressions.
QT_LICENSE_NAMES = {
    "GPL-2.0": "GPL-2.0-only",
    "ICC License": "LicenseRef-ICC",
}

# Parts of a component under a license of their own, where the link map shows
# them: (the component's bom-ref, the archive, its members), the part's name
# and its license. Debian's copyright files name them; licenses that SPDX has
# no identifier for are LicenseRef-<source>-<Debian's name>, with the text of
# the copyright file of the package the archive came from.
GDTOA = r"lib64_libmingwex_a-(arithchk|dmisc|dtoa|g__fmt|g_dfmt|g_ffmt|g_xfmt|gdtoa|gethex|gmisc|hd_init|" \
        r"hexnan|misc|smisc|strtodg|strtof|strtopx|sum|ulp)\.o"
PARTS = [
    ("qt:harfbuzz-ng", "libQt6BundledHarfbuzz.a", r"hb-ucd\.cc\.obj",
     "src/hb-ucd.cc", "HarfBuzz's Unicode functions", "ISC"),
    ("debian:qt6-base", "libQt6EntryPoint.a", r"qtentrypoint_win\.cpp\.obj",
     "src/entrypoint/qtentrypoint_win.cpp", "Qt's entry point for Windows", "BSD-3-Clause"),
    ("debian:mingw-w64", "libmingwex.a", GDTOA,
     "mingw-w64-crt/gdtoa", "David M. Gay's gdtoa, the conversions of numbers to and from text",
     "LicenseRef-mingw-w64-Lucent"),
    ("debian:mingw-w64", "libmingwex.a", r"lib64_libmingwex_a-(qnan|strtodnrp)\.o",
     "mingw-w64-crt/gdtoa/strtodnrp.c", "gdtoa's conversion of text to numbers without rounding modes",
     "LicenseRef-mingw-w64-David-Gay"),
    ("debian:mingw-w64", "libmingwex.a",
     r"lib64_libmingwex_a-mingw_(pformat|fprintf|printf|snprintf|sprintf|vfprintf|vprintf|vsnprintf|vsprintf)\.o",
     "mingw-w64-crt/stdio/mingw_pformat.c", "mingw_pformat, the runtime's printf, after gdtoa",
     "LicenseRef-mingw-w64-Keith-Marshall AND LicenseRef-mingw-w64-Lucent"),
    ("debian:mingw-w64", "libmingwex.a", r"lib64_libmingwex_a-(s_erf|sf_erf|e_fmodf?|e_powf?|e_remainderf?)\.o",
     "mingw-w64-crt/math/softmath", "Sun Microsystems' maths functions", "SunPro"),
]

PROJECT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


class Unknown(Exception):
    """A linked file, Debian source package or license that the tables lack."""


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


# --- What Debian says --------------------------------------------------------

_owners = {}


def learn_owners(paths):
    """Asks dpkg once which packages installed paths (one look-up each
    would take a second apiece)."""
    real = sorted({os.path.realpath(path) for path in paths} - set(_owners))
    if not real:
        return
    found = subprocess.run(["dpkg-query", "--search", *real], capture_output=True, text=True).stdout
    # "package[:arch][, package...]: path"; diversions read otherwise.
    for line in found.splitlines():
        if line.startswith("diversion ") or ": " not in line:
            continue
        packages, path = line.split(": ", 1)
        _owners.setdefault(path, packages.split(",")[0].split(":")[0].strip())
    for path in real:
        _owners.setdefault(path, None)


def debian_package_of(path):
    """The binary package that installed path."""
    learn_owners([path])
    real = os.path.realpath(path)
    if not _owners[real]:
        raise Unknown(f"no Debian package installed {real}")
    return _owners[real]


@functools.lru_cache(maxsize=None)
def debian_source_of(package):
    """(source package, its version) that binary package was built from.
    Debian's cross compilers name the compiler source they were built from
    in Built-Using: that is the runtime's true origin."""
    source, version, built_using = run(
        "dpkg-query", "--show", "--showformat=${source:Package}\t${source:Version}\t${Built-Using}",
        package).split("\t")
    for used in built_using.split(","):
        match = re.match(r"\s*(gcc-\d+) \(= ([^)]+)\)", used)
        if match and source.startswith("gcc-mingw-w64"):
            return match.group(1), match.group(2), f"as built by Debian's {source} {version}"
    return source, version, None


@functools.lru_cache(maxsize=None)
def debian_release():
    """"debian-12": the release whose archive the packages came from, as
    package URLs of Debian name it (testing has only a code name)."""
    fields = {}
    with open("/etc/os-release", encoding="utf-8") as file:
        for line in file:
            key, _, value = line.strip().partition("=")
            fields[key] = value.strip('"')
    return "debian-" + (fields.get("VERSION_ID") or fields["VERSION_CODENAME"])


def upstream_version(debian_version):
    """"1:14.0.6-12" -> "14.0.6", "6.4.2+dfsg-10" -> "6.4.2": no epoch, no
    Debian revision, no repacking suffix."""
    version = debian_version.split(":", 1)[-1]
    if "-" in version:
        version = version.rsplit("-", 1)[0]
    return re.sub(r"\+(dfsg|ds)[0-9.]*$", "", version)


def quote(text):
    return text.replace("%", "%25").replace("+", "%2B").replace(":", "%3A")


def purl(source, version):
    return f"pkg:deb/debian/{source}@{quote(version)}?arch=source&distro={debian_release()}"


def debian_license_text(copyright_path, name):
    """The text of license name in a machine-readable copyright file of
    Debian's: its stand-alone License paragraph, or the text under it in a
    Files paragraph."""
    with open(copyright_path, encoding="utf-8") as file:
        paragraphs = re.split(r"\n\s*\n", file.read())
    found = []
    for paragraph in paragraphs:
        match = re.search(rf"^License: {re.escape(name)}\n((?: .*(?:\n|$))+)", paragraph, re.M)
        if match:
            lines = [line[1:] for line in match.group(1).rstrip("\n").split("\n")]
            found.append((not paragraph.startswith("License:"),
                          "\n".join("" if line == "." else line for line in lines)))
    if not found:
        raise Unknown(f"{copyright_path} has no text of the license {name}")
    return sorted(found)[0][1]


def debian_patches(source, version, patches=None):
    """Debian's changes to upstream's code: each patch of the series in the
    source's debian/patches folder, where the build keeps it (patches), as
    a change taken from upstream (its name starts with "upstream", or its
    DEP-3 Origin says so), a backport, or Debian's own, with the CVEs it
    names; else the patch list that Debian publishes for every version."""
    where = f"https://sources.debian.org/src/{source}/{quote(version)}/debian/patches/"
    if not patches:
        return [{"type": "unofficial", "diff": {"url": where}}]
    with open(os.path.join(patches, "series"), encoding="utf-8") as file:
        names = [line.split()[0] for line in file if line.strip() and not line.lstrip().startswith("#")]
    found = []
    for name in names:
        with open(os.path.join(patches, name), encoding="utf-8", errors="replace") as file:
            header = file.read().split("\n---", 1)[0]
        origin = re.search(r"^Origin:\s*(\w+)", header, re.M | re.I)
        origin = origin.group(1).lower() if origin else ""
        kind = ("cherry-pick" if name.startswith("upstream") or origin == "upstream"
                else "backport" if origin == "backport" else "unofficial")
        patch = {"type": kind, "diff": {"url": where + name}}
        cves = sorted({cve.upper() for cve in re.findall(r"cve-\d{4}-\d+", name + "\n" + header, re.I)})
        if cves:
            patch["resolves"] = [{"type": "security", "id": cve, "name": cve} for cve in cves]
        found.append(patch)
    return found


# --- Components ---------------------------------------------------------------


def upstream_identity(template, version):
    """A package URL or CPE template with the version put in; where the
    version is not known, a package URL without one and no CPE."""
    if template is None or (version is None and "{version}" in template and template.startswith("cpe:")):
        return None
    if version is None:
        return re.sub(r"@[^?#]*\{version\}[^?#]*", "", template)
    return template.replace("{version}", quote(version) if template.startswith("pkg:") else version)


class Bom:
    def __init__(self):
        self.components = {}  # bom-ref -> component
        self.program_locations = set()
        self.license_texts = {}  # LicenseRef- -> its text

    def debian(self, source, version, location, note=None, copyright_path=None, patches=None):
        """The component of a Debian source package, with location added;
        patches is its debian/patches folder, where the build kept it."""
        known = [entry for pattern, entry in DEBIAN_SOURCES.items() if re.fullmatch(pattern, source)]
        if not known:
            raise Unknown(f"no license known for Debian's {source}: add it to DEBIAN_SOURCES")
        name, license_expression, description, upstream_purl, upstream_cpe = known[0]
        ref = f"debian:{source}"
        if ref not in self.components:
            upstream = upstream_version(version)
            if "{version}" not in upstream_purl:
                upstream = None  # no release of upstream's, only a snapshot
            ancestor = {"type": "library", "name": name, "purl": upstream_identity(upstream_purl, upstream)}
            if upstream:
                ancestor["version"] = upstream
            if upstream_cpe and upstream:
                ancestor["cpe"] = upstream_identity(upstream_cpe, upstream)
            self.define_licenses(license_expression, source, copyright_path)
            self.components[ref] = {
                "type": "library",
                "bom-ref": ref,
                "name": name,
                "version": upstream_version(version),
                "description": description + (f" ({note})" if note else ""),
                "licenses": self.licenses(license_expression),
                "purl": purl(source, version),
                "pedigree": {"ancestors": [ancestor], "patches": debian_patches(source, version, patches)},
                "evidence": {"occurrences": []},
            }
            self.components[ref]["_copyright"] = copyright_path
        component = self.components[ref]
        add_location(component, location)
        return component

    def debian_file(self, path, location=None):
        package = debian_package_of(path)
        source, version, note = debian_source_of(package)
        return self.debian(source, version, location or os.path.basename(path), note,
                           f"/usr/share/doc/{package}/copyright")

    def bundled(self, attribution, qt, location, notices=None):
        """The component of a library that Qt bundles, from its
        qt_attribution.json (in notices, the folder of its license files)."""
        ref = f"qt:{attribution['Id']}"
        if ref not in self.components:
            self.components[ref] = bundled_component(attribution, qt, notices, self)
        add_location(self.components[ref], location)

    def part(self, parent_ref, part_id, name, expression, location):
        """A part of a component under a license of its own."""
        parent = self.components[parent_ref]
        parts = parent.setdefault("components", [])
        ref = f"{parent_ref}:{part_id}"
        known = [part for part in parts if part["bom-ref"] == ref]
        if not known:
            self.define_licenses(expression, parent_ref.split(":", 1)[1], parent.get("_copyright"))
            known = [{"type": "library", "bom-ref": ref, "name": name,
                      "licenses": self.licenses(expression), "evidence": {"occurrences": []}}]
            if "version" in parent:
                known[0]["version"] = parent["version"]
            if "purl" in parent:
                # The part comes with its parent: the same package, this file
                # of it (the subpath of a package URL).
                known[0]["purl"] = f"{parent['purl'].split('#')[0]}#{part_id}"
            parts.append(known[0])
        add_location(known[0], location)

    def define_licenses(self, expression, source, copyright_path):
        """The texts of the LicenseRef-<source>-<name> in expression, from
        Debian's copyright file of the package."""
        for reference in re.findall(r"LicenseRef-[A-Za-z0-9.-]+", expression):
            if reference in self.license_texts:
                continue
            prefix = f"LicenseRef-{source}-"
            if not reference.startswith(prefix) or not copyright_path:
                raise Unknown(f"no text known for {reference}")
            self.license_texts[reference] = debian_license_text(copyright_path, reference[len(prefix):])

    def licenses(self, expression):
        """CycloneDX's licenses of an SPDX expression. A LicenseRef- is
        defined where it is used, by name and text, which CycloneDX has only
        for a list of licenses that all apply: so a LicenseRef- may be only
        one of licenses joined by AND."""
        if "LicenseRef-" not in expression:
            return licenses(expression)
        terms = [term.strip() for term in expression.split(" AND ")]
        if any(re.search(r"\s|[()]", term) for term in terms):
            raise Unknown(f"{expression}: a LicenseRef- only among licenses joined by AND")
        return [{"license": {"name": term, "text": {"contentType": "text/plain",
                                                      "content": self.license_texts[term]}}}
                if term.startswith("LicenseRef-") else {"license": {"id": term}}
                for term in terms]

    def document(self, package, version, date):
        program = {
            "type": "application",
            "bom-ref": PROGRAM["name"],
            "name": PROGRAM["name"],
            "version": version,
            "description": PROGRAM["description"],
            "licenses": licenses(PROGRAM["license"]),
            "purl": f"pkg:generic/{PROGRAM['name']}@{quote(version)}",
        }
        if self.program_locations:
            program["evidence"] = {"occurrences": [{"location": location}
                                                   for location in sorted(self.program_locations)]}
        components = [self.components[ref] for ref in sorted(self.components)]
        for component in components:
            component.pop("_copyright", None)
            for each in [component] + component.get("components", []):
                each["evidence"]["occurrences"].sort(key=lambda occurrence: occurrence["location"])
            if "components" in component:
                component["components"].sort(key=lambda part: part["bom-ref"])
        document = {
            "bomFormat": "CycloneDX",
            "specVersion": "1.6",
            "version": 1,
            "metadata": {
                "timestamp": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(int(date))),
                "component": program,
                "properties": [{"name": "ozone-dose:package", "value": os.path.basename(package)}],
            },
            "components": components,
            "dependencies": [
                {"ref": PROGRAM["name"], "dependsOn": [component["bom-ref"] for component in components]},
            ] + [{"ref": component["bom-ref"]} for component in components],
        }
        # Named by what it says, so that the same bill gets the same number.
        text = json.dumps(document, sort_keys=True)
        serial = uuid.uuid5(uuid.NAMESPACE_URL, "ozone-dose sbom " + text)
        return {"$schema": "http://cyclonedx.org/schema/bom-1.6.schema.json",
                "serialNumber": f"urn:uuid:{serial}", **document}


def attribution_version(attribution):
    """(version, commit) of a bundled library as its attribution gives them:
    "4.2.1"; "v41" is release 41; a commit alone, or after a release
    ("3.2.0+e634f26...", "https://github.com/... commit 4b9e13e..."), is the
    version the package URL names, the release staying the version. No
    version (None), where Qt names none, not even in the download address."""
    text = (attribution.get("Version") or "").strip()
    commit = re.search(r"\b[0-9a-f]{40}\b", text or attribution.get("DownloadLocation", ""))
    commit = commit.group(0) if commit else None
    release = re.fullmatch(r"v?(\d+(?:\.\d+)*)(?:\+[0-9a-f]{40})?", text)
    if release:
        return release.group(1), commit
    if not text or commit and re.fullmatch(rf"(https?://\S+ commit )?{commit}", text):
        return commit, commit
    raise Unknown(f"Qt's {attribution['Id']} has the version {text!r}, which is none")


def bundled_component(attribution, qt, notices, bom):
    """The component of a library that Qt bundles (see Bom.bundled)."""
    identifier = attribution["Id"]
    if identifier not in QT_BUNDLED:
        raise Unknown(f"Qt bundles {identifier}: say in QT_BUNDLED where the map shows it")
    _, _, purl_template, cpe_template = QT_BUNDLED[identifier]
    version, commit = attribution_version(attribution)
    # Qt 6.8 names the package URL and CPE itself, with $<VERSION>.
    if attribution.get("PURL"):
        purl_template = attribution["PURL"].replace("$<VERSION>", "{version}")
    if attribution.get("CPE"):
        cpe_template = attribution["CPE"].replace("$<VERSION>", "{version}")
    component = {
        "type": "library",
        "bom-ref": f"qt:{identifier}",
        "name": attribution["Name"],
    }
    if version:
        component["version"] = version
    component["description"] = f"bundled with Qt {qt['version']}: " + attribution.get("QtUsage", "").strip()
    expression = QT_LICENSES.get(identifier) or attribution.get("LicenseId") or attribution.get("License")
    expression = QT_LICENSE_NAMES.get(expression, expression)
    if expression == "Public Domain":
        # Its authors' word, from the attribution, is the text.
        expression = f"LicenseRef-{identifier}-public-domain"
        bom.license_texts[expression] = attribution.get("Copyright", "").strip() or "Public Domain"
    expression = re.sub(r"(?<![\w-])(or|and)(?![\w-])", lambda m: m.group(1).upper(), expression)
    expression = " ".join(QT_LICENSE_NAMES.get(word, word) for word in expression.split())
    for reference in re.findall(r"LicenseRef-[A-Za-z0-9.-]+", expression):
        if reference not in bom.license_texts:
            files = attribution.get("LicenseFiles") or [attribution.get("LicenseFile")]
            if not notices or not files[0]:
                raise Unknown(f"Qt's {identifier} names {reference} and no license file")
            with open(os.path.join(notices, os.path.basename(files[0])), encoding="utf-8") as file:
                bom.license_texts[reference] = file.read()
    component["licenses"] = bom.licenses(expression)
    # The package URL names the commit where there is one: it is what was
    # taken.
    component["purl"] = upstream_identity(purl_template, commit if commit and "+" in (
        attribution.get("Version") or "") else version)
    cpe = upstream_identity(cpe_template, version)
    if cpe:
        component["cpe"] = cpe
    if commit:
        component["pedigree"] = {"commits": [{"uid": commit}]}
    component["evidence"] = {"occurrences": []}
    return component


def licenses(expression):
    if re.fullmatch(r"[A-Za-z0-9.+-]+", expression) and not expression.startswith("LicenseRef-"):
        return [{"license": {"id": expression}}]
    return [{"expression": expression}]


def add_location(component, location):
    if location and {"location": location} not in component["evidence"]["occurrences"]:
        component["evidence"]["occurrences"].append({"location": location})


# --- Link maps ----------------------------------------------------------------


def gnu_map_inputs(map_path):
    """(input file, archive member or None) of every input section that put
    bytes into the program, from GNU ld's map; once each."""
    seen = set()
    with open(map_path, errors="replace") as lines:
        for section, size, input_file in linkmap.contributions(lines):
            if size == 0 or section.startswith(linkmap.NOT_IN_FILE):
                continue
            member = re.match(r"^(.*)\((.*)\)$", input_file)
            entry = (member.group(1), member.group(2)) if member else (input_file, None)
            if entry not in seen:
                seen.add(entry)
                yield entry


def wasm_map_inputs(map_path):
    """The same from wasm-ld's map: "path(member):(symbol)" or
    "path:(symbol)" in its last column; the linker's own parts are left out."""
    seen = set()
    with open(map_path, errors="replace") as lines:
        for line in lines:
            match = re.search(r"\s(\S+?)(?:\(([^()]*)\))?:\([^()]*\)$", line.rstrip("\n"))
            if not match or match.group(1) == "<internal>":
                continue
            entry = (match.group(1), match.group(2))
            if entry not in seen:
                seen.add(entry)
                yield entry


def location_of(input_file, member):
    """How an input is named in the bill: its base name, with the member."""
    name = os.path.basename(input_file)
    return f"{name}({member})" if member else name


# --- Packages -----------------------------------------------------------------


def qt_attributions(qt_prefix):
    """Qt's bundled libraries, by Id, from the notices folder of the static
    Qt: Qt's own qt_attribution.json files (which have raw control
    characters in their strings), each with the folder it is in."""
    found = {}
    for path in sorted(glob.glob(os.path.join(qt_prefix, "notices", "*", "qt_attribution.json"))):
        with open(path, encoding="utf-8") as file:
            entries = json.loads(file.read(), strict=False)
        for entry in entries if isinstance(entries, list) else [entries]:
            found[entry["Id"]] = (entry, os.path.dirname(path))
    if not found:
        raise Unknown(f"no qt_attribution.json under {qt_prefix}/notices")
    unknown = sorted(set(found) - set(QT_BUNDLED))
    if unknown:
        raise Unknown(f"Qt bundles {', '.join(unknown)}: say in QT_BUNDLED where the map shows them")
    return found


def qt_version(qt_prefix):
    """The version of the Qt in qt_prefix, as its CMake package says."""
    for path in sorted(glob.glob(os.path.join(qt_prefix, "lib", "cmake", "Qt6Core", "Qt6CoreConfigVersion*.cmake"))):
        with open(path, encoding="utf-8") as file:
            match = re.search(r'^set\(PACKAGE_VERSION "([^"]+)"\)', file.read(), re.M)
        if match:
            return match.group(1)
    raise Unknown(f"no version of Qt in {qt_prefix}/lib/cmake/Qt6Core")


def qt_changes(version):
    """Our changes to Qt's source (scripts/windows.sh applies those of the
    release line after Debian's), each with its text."""
    line = ".".join(version.split(".")[:2])
    folder = os.path.join(PROJECT, "scripts", "qt-patches", line)
    paths = sorted(glob.glob(os.path.join(folder, "*.patch")))
    if not paths:
        raise Unknown(f"no changes to Qt {line} in scripts/qt-patches/{line}, which the build applies")
    changes = []
    for path in paths:
        with open(path, encoding="utf-8") as file:
            text = file.read()
        changes.append({"type": "unofficial",
                        "diff": {"text": {"contentType": "text/x-diff", "content": text},
                                 "url": f"scripts/qt-patches/{line}/{os.path.basename(path)}"}})
    return changes


# Archives of the static Qt that are Qt's own code: its modules and plugins.
QT_OWN_ARCHIVE = r"libQt6(?!Bundled)[A-Za-z]+\.a|libq[a-z0-9]+\.a"


def windows(bom, arguments):
    qt_prefix = os.path.realpath(arguments.qt_prefix)
    qt = {"version": qt_version(qt_prefix)}
    # The static Qt is built from Debian's source of the host's Qt
    # (scripts/windows.sh): the Debian version is the host's, if it is of
    # the same release.
    qt_source, qt_debian_version, _ = debian_source_of("qt6-base-dev")
    if upstream_version(qt_debian_version) != qt["version"]:
        raise Unknown(f"the Qt in {qt_prefix} is {qt['version']}, this machine's qt6-base is "
                      f"{qt_debian_version}: not the Debian source it was built from")
    attributions = qt_attributions(qt_prefix)
    # Debian's patches, as the static Qt's notices keep them.
    debian_series = os.path.join(qt_prefix, "notices", "debian", "patches")
    debian_series = debian_series if os.path.exists(os.path.join(debian_series, "series")) else None
    bundled_archives = {QT_BUNDLED[identifier][0] for identifier in attributions} - {None}
    inputs = list(gnu_map_inputs(arguments.map))
    learn_owners(path for path, _ in inputs if os.path.isabs(path))
    import_libraries = [path for path, _ in inputs if re.search(r"/lib(kernel32|user32)\.a$", path)]
    parts = []
    for path, member in inputs:
        location = location_of(path, member)
        real = os.path.realpath(path)
        name = os.path.basename(path)
        if real.startswith(qt_prefix + os.sep):
            if member and name not in bundled_archives and not re.fullmatch(QT_OWN_ARCHIVE, name):
                raise Unknown(f"{name} of the static Qt is linked in, and no attribution names it: "
                              f"say in QT_BUNDLED which library it is")
            if name not in bundled_archives:
                # Qt's own code, with what it bundles.
                component = bom.debian(qt_source, qt_debian_version, name, patches=debian_series)
                if not any(patch.get("diff", {}).get("text") for patch in component["pedigree"]["patches"]):
                    component["pedigree"]["patches"] += qt_changes(qt["version"])
                    component["description"] += f", from Debian's source with our changes to Qt {qt['version']}"
            for attribution, notices in attributions.values():
                archive, pattern, _, _ = QT_BUNDLED[attribution["Id"]]
                if archive == (name if member else None) and re.fullmatch(pattern, member or name):
                    bom.bundled(attribution, qt, location, notices)
        elif path == "dll stuff":
            # The linker's tables for the functions imported from Windows'
            # DLLs, made from mingw-w64's import libraries.
            if not import_libraries:
                raise Unknown("imports in the map, but no import library of mingw-w64")
            bom.debian_file(import_libraries[0], path)
        elif not os.path.isabs(path) or real.startswith(os.path.realpath(arguments.build) + os.sep):
            bom.program_locations.add(name)
        else:
            bom.debian_file(path)
        parts.append((name, member, location))
    add_parts(bom, parts)
    if arguments.nsis:
        makensis = shutil.which("makensis")
        if not makensis:
            raise Unknown("no makensis on the PATH, whose NSIS made the installer")
        bom.debian_file(makensis, "installer and Uninstall.exe")


def add_parts(bom, inputs):
    """The parts under licenses of their own (PARTS) that the map shows."""
    for name, member, location in inputs:
        for parent, archive, pattern, part_id, part_name, expression in PARTS:
            if name == archive and member and re.fullmatch(pattern, member) and parent in bom.components:
                bom.part(parent, part_id, part_name, expression, location)


def web(bom, arguments):
    inputs = list(wasm_map_inputs(arguments.map))
    learn_owners(path for path, _ in inputs if os.path.isabs(path))
    for path, member in inputs:
        if not os.path.isabs(path):
            bom.program_locations.add(os.path.basename(path))
        else:
            bom.debian_file(path)


def deb(bom, arguments):
    depends = run("dpkg-deb", "--field", arguments.package, "Depends")
    for alternative in depends.split(","):
        package = re.match(r"\s*([a-z0-9][a-z0-9.+-]*)", alternative.split("|")[0]).group(1)
        if package in NOT_LINKED:
            continue
        source, version, note = debian_source_of(package)
        bom.debian(source, version, package, note)
    bom.program_locations.add("usr/bin/ozone-dose")


def main(argv=None):
    parser = argparse.ArgumentParser(prog="packaging/release sbom", description=__doc__.split("\n\n")[0])
    parser.add_argument("kind", choices=("deb", "windows", "web"))
    parser.add_argument("package")
    parser.add_argument("--version", required=True)
    parser.add_argument("--date", required=True, help="the release's date, SOURCE_DATE_EPOCH")
    parser.add_argument("--boost", required=True, help="boost/version.hpp as the build found it")
    parser.add_argument("--map", help="the linker's map of the program or module")
    parser.add_argument("--qt-prefix", help="the static Qt the program was linked with")
    parser.add_argument("--build", default=".", help="the program's build folder")
    parser.add_argument("--nsis", action="store_true", help="the package is an NSIS installer")
    parser.add_argument("--output", help="default: PACKAGE.cdx.json")
    arguments = parser.parse_args(argv)
    if arguments.kind in ("windows", "web") and not arguments.map:
        parser.error(f"{arguments.kind} needs --map")
    if arguments.kind == "windows" and not arguments.qt_prefix:
        parser.error("windows needs --qt-prefix")

    bom = Bom()
    try:
        {"deb": deb, "windows": windows, "web": web}[arguments.kind](bom, arguments)
        bom.debian_file(arguments.boost, "boost (headers)")
    except Unknown as error:
        print(f"sbom: {error}", file=sys.stderr)
        return 1
    document = bom.document(arguments.package, arguments.version, arguments.date)
    output = arguments.output or arguments.package + ".cdx.json"
    with open(output, "w", encoding="utf-8", newline="\n") as file:
        json.dump(document, file, indent=2, ensure_ascii=False)
        file.write("\n")
    return 0

