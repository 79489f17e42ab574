#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The software bill of materials of a package, as CycloneDX 1.6 JSON.

    sbom.py deb PACKAGE --version V --date EPOCH --boost HEADER
    sbom.py windows PACKAGE --version V --date EPOCH --boost HEADER
                    --map MAP --qt-prefix DIR [--nsis]
    sbom.py web PACKAGE --version V --date EPOCH --boost HEADER --map MAP

writes PACKAGE.cdx.json: the program, and every component linked into it or
copied beside it, each with its version, its license as an SPDX expression
and, for what comes from Debian, the Debian source package and version it was
built from (a pkg:deb package URL), all read off this machine while the
package is made:

  deb      the libraries the .deb depends on (its Depends field), and Boost,
           whose headers the program is compiled with;
  windows  whatever the linker's map (GNU ld -Map) shows was linked into the
           static program: Qt and the libraries Qt bundles (named by the
           qt_attribution.json files of the Qt in --qt-prefix, kept in its
           notices/ folder), the GCC and mingw-w64 runtimes; with --nsis, NSIS,
           whose code the installer and its uninstaller are;
  web      what wasm-ld's map (--Map) shows was linked into the module:
           wasi-libc, LLVM's libc++ and compiler-rt.

Files of the build machine are named by their base names only, and the only
date is EPOCH (SOURCE_DATE_EPOCH): the same inputs give the same bytes.
A linked file whose origin is not known here fails the run, as does a Debian
source package or a Qt attribution without an entry in the tables below.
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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))
import windows_exe_parts  # noqa: E402  (the map reader the size report uses)

PROGRAM = {
    "name": "ozone-dose",
    "description": "Ozone Dose Calculator: the dose of ozone of an intravenous infusion "
                   "of ozonated saline",
    "license": "GPL-3.0-or-later",
}

# The Debian source packages that a package may hold code of, as patterns
# that take in every release's version in the name (gcc-12 and gcc-14,
# boost1.74 and boost1.83): the name the component goes by, and its license,
# as an SPDX expression, for the parts that are linked in.
DEBIAN_SOURCES = {
    "qt6-base": ("Qt Base", "LGPL-3.0-only OR GPL-2.0-only OR GPL-3.0-only",
                 "Qt Core, Gui and Widgets, the windows platform plugin and the style plugin"),
    r"gcc-\d+": ("GCC runtime libraries", "GPL-3.0-or-later WITH GCC-exception-3.1",
                 "libstdc++ and libgcc"),
    "glibc": ("GNU C Library", "LGPL-2.1-or-later", "the C library"),
    # The C runtime and import libraries (ZPL-2.1 and public domain) and
    # winpthreads (MIT and BSD-3-Clause).
    "mingw-w64": ("mingw-w64 runtime", "ZPL-2.1 AND LicenseRef-public-domain AND MIT AND BSD-3-Clause",
                  "the C runtime start-up, the import libraries of Windows and winpthreads"),
    r"boost\d+\.\d+": ("Boost", "BSL-1.0", "Boost.Multiprecision and the headers it includes, compiled in"),
    # wasi-libc's own code, musl's (MIT) and dlmalloc (CC0).
    "wasi-libc": ("wasi-libc", "(Apache-2.0 WITH LLVM-exception OR Apache-2.0 OR MIT) AND MIT AND CC0-1.0",
                  "the C library for WebAssembly"),
    r"llvm-toolchain-\d+": ("LLVM runtime libraries", "Apache-2.0 WITH LLVM-exception",
                            "libc++ and compiler-rt's builtins for wasm32"),
    # The installer's stub, with the LZMA decoder (CPL-1.0, with an exception).
    "nsis": ("NSIS", "Zlib AND CPL-1.0", "the code of the installer, of its plug-ins and of its uninstaller"),
}

# Packages a .deb depends on that are no code of the program's: found at run
# time, not linked.
NOT_LINKED = {"fonts-liberation"}

# The libraries a static Qt bundles, by the Id of their qt_attribution.json,
# and where the link map shows them: (archive, or None for an object linked on
# its own; the object's name). Those the map does not show stay out.
QT_BUNDLED = {
    "harfbuzz-ng": ("libQt6BundledHarfbuzz.a", r".*"),
    "libpng": ("libQt6BundledLibpng.a", r".*"),
    "zlib": ("libQt6BundledZLIB.a", r".*"),
    "doubleconversion": ("libQt6Core.a", r"(bignum|bignum-dtoa|cached-powers|diy-fp|double-to-string|"
                                         r"fast-dtoa|fixed-dtoa|string-to-double|strtod|"
                                         r"double-conversion)\.cc\.obj"),
    "tinycbor": ("libQt6Core.a", r"qcborstream(reader|writer)\.cpp\.obj"),
    "blake2": ("libQt6Core.a", r"qcryptographichash\.cpp\.obj"),
    "md4": ("libQt6Core.a", r"qcryptographichash\.cpp\.obj"),
    "md5": ("libQt6Core.a", r"qcryptographichash\.cpp\.obj"),
    "sha1": ("libQt6Core.a", r"qcryptographichash\.cpp\.obj"),
    "sha3_endian": ("libQt6Core.a", r"qcryptographichash\.cpp\.obj"),
    "sha3_keccak": ("libQt6Core.a", r"qcryptographichash\.cpp\.obj"),
    "rfc6234": ("libQt6Core.a", r"qcryptographichash\.cpp\.obj"),
    "easing": ("libQt6Core.a", r"qeasingcurve\.cpp\.obj"),
    "siphash": ("libQt6Core.a", r"qhash\.cpp\.obj"),
    "unicode-character-database": ("libQt6Core.a", r"qstring\.cpp\.obj"),
    "unicode-cldr": ("libQt6Core.a", r"qlocale\.cpp\.obj"),
    "forkfd": ("libQt6Core.a", r"forkfd_qt\.c(pp)?\.obj"),
    "qeventdispatcher_cf": ("libQt6Core.a", r"qeventdispatcher_cf\.mm\.obj"),
    "grayraster": ("libQt6Gui.a", r"qgrayraster\.c\.obj"),
    "smooth-scaling-algorithm": ("libQt6Gui.a", r"qimagescale\.cpp\.obj"),
    "xserverhelper": ("libQt6Gui.a", r"qregion\.cpp\.obj"),
    "pixman": ("libQt6Gui.a", r"qdrawhelper_neon\.cpp\.obj"),
    "aglfn": ("libQt6Gui.a", r"qfontsubset\.cpp\.obj"),
    # The sRGB profile, in Qt Gui's resources for PDF (Qt 6.8 spells its
    # identifier in lower case).
    "icc-sRGB-color-profile": (None, r"qrc_qpdf\.cpp\.obj"),
    "icc-srgb-color-profile": (None, r"qrc_qpdf\.cpp\.obj"),
    # Qt 6.8: Direct3D 12's allocator and mipmap shader, for QRhi's Direct3D
    # 12 backend, and the MIME database.
    "d3d12memoryallocator": ("libQt6Gui.a", r"D3D12MemAlloc\.cpp\.obj"),
    "rhi-miniengine-d3d12-mipmap": ("libQt6Gui.a", r"qrhid3d12\.cpp\.obj"),
    "tika-mimetypes": ("libQt6Core.a", r"qmimeprovider(_database)?\.cpp\.obj"),
}

# Qt's names of licenses that are not SPDX expressions.
QT_LICENSE_NAMES = {
    "GPL-2.0": "GPL-2.0-only",
    "Public Domain": "LicenseRef-public-domain",
    # Qt 6.8 names the public-domain SHA-1 code with an identifier of its own.
    "LicenseRef-SHA1-Public-Domain": "LicenseRef-public-domain",
    "ICC License": "LicenseRef-ICC",
}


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


def upstream_version(debian_version):
    """"1:14.0.6-12" -> "14.0.6", "6.4.2+dfsg-10" -> "6.4.2": no epoch, no
    Debian revision, no repacking suffix."""
    version = debian_version.split(":", 1)[-1]
    if "-" in version:
        version = version.rsplit("-", 1)[0]
    return re.sub(r"\+(dfsg|ds)[0-9.]*$", "", version)


def purl(source, version):
    quoted = version.replace("%", "%25").replace("+", "%2B").replace(":", "%3A")
    return f"pkg:deb/debian/{source}@{quoted}?arch=source"


# --- Components ---------------------------------------------------------------


class Bom:
    def __init__(self):
        self.components = {}  # bom-ref -> component
        self.program_locations = set()

    def debian(self, source, version, location, note=None):
        """The component of a Debian source package, with location added."""
        known = [entry for pattern, entry in DEBIAN_SOURCES.items() if re.fullmatch(pattern, source)]
        if not known:
            raise Unknown(f"no license known for Debian's {source}: add it to DEBIAN_SOURCES")
        name, license_expression, description = known[0]
        ref = f"debian:{source}"
        component = self.components.setdefault(ref, {
            "type": "library",
            "bom-ref": ref,
            "name": name,
            "version": upstream_version(version),
            "description": description + (f" ({note})" if note else ""),
            "licenses": licenses(license_expression),
            "purl": purl(source, version),
            "evidence": {"occurrences": []},
        })
        add_location(component, location)
        return component

    def debian_file(self, path, location=None):
        source, version, note = debian_source_of(debian_package_of(path))
        return self.debian(source, version, location or os.path.basename(path), note)

    def bundled(self, attribution, qt, location):
        ref = f"qt:{attribution['Id']}"
        license_id = attribution.get("LicenseId") or attribution.get("License")
        expression = QT_LICENSE_NAMES.get(license_id, license_id)
        expression = re.sub(r"\b(or|and)\b", lambda m: m.group(1).upper(), expression)
        expression = " ".join(QT_LICENSE_NAMES.get(word, word) for word in expression.split())
        component = self.components.setdefault(ref, {
            "type": "library",
            "bom-ref": ref,
            "name": attribution["Name"],
            "version": attribution.get("Version") or f"as bundled with Qt {qt['version']}",
            "description": f"bundled with Qt {qt['version']}: " + attribution.get("QtUsage", "").strip(),
            "licenses": licenses(expression),
            "evidence": {"occurrences": []},
        })
        add_location(component, location)

    def document(self, package, version, date):
        program = {
            "type": "application",
            "bom-ref": PROGRAM["name"],
            "name": PROGRAM["name"],
            "version": version,
            "description": PROGRAM["description"],
            "licenses": licenses(PROGRAM["license"]),
        }
        if self.program_locations:
            program["evidence"] = {"occurrences": [{"location": location}
                                                   for location in sorted(self.program_locations)]}
        components = [self.components[ref] for ref in sorted(self.components)]
        for component in components:
            component["evidence"]["occurrences"].sort(key=lambda occurrence: occurrence["location"])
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
        for section, size, input_file in windows_exe_parts.contributions(lines):
            if size == 0 or section.startswith(windows_exe_parts.NOT_IN_FILE):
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
    characters in their strings)."""
    found = {}
    for path in sorted(glob.glob(os.path.join(qt_prefix, "notices", "*", "qt_attribution.json"))):
        with open(path, encoding="utf-8") as file:
            entries = json.loads(file.read(), strict=False)
        for entry in entries if isinstance(entries, list) else [entries]:
            found[entry["Id"]] = entry
    if not found:
        raise Unknown(f"no qt_attribution.json under {qt_prefix}/notices")
    unknown = sorted(set(found) - set(QT_BUNDLED))
    if unknown:
        raise Unknown(f"Qt bundles {', '.join(unknown)}: say in QT_BUNDLED where the map shows them")
    return found


def windows(bom, arguments):
    qt_prefix = os.path.realpath(arguments.qt_prefix)
    qt_source, qt_version, _ = debian_source_of("qt6-base-dev")
    qt = {"version": upstream_version(qt_version)}
    attributions = qt_attributions(qt_prefix)
    inputs = list(gnu_map_inputs(arguments.map))
    learn_owners(path for path, _ in inputs if os.path.isabs(path))
    import_libraries = [path for path, _ in inputs if re.search(r"/lib(kernel32|user32)\.a$", path)]
    for path, member in inputs:
        location = location_of(path, member)
        real = os.path.realpath(path)
        if real.startswith(qt_prefix + os.sep):
            # The static Qt, built from Debian's source of the host's Qt
            # (scripts/windows.sh): that source package, with what it bundles.
            bom.debian(qt_source, qt_version, os.path.basename(path))
            for attribution in attributions.values():
                archive, pattern = QT_BUNDLED[attribution["Id"]]
                if archive == (os.path.basename(path) if member else None) and \
                        re.fullmatch(pattern, member or os.path.basename(path)):
                    bom.bundled(attribution, qt, location)
        elif path == "dll stuff":
            # The linker's tables for the functions imported from Windows'
            # DLLs, made from mingw-w64's import libraries.
            if not import_libraries:
                raise Unknown("imports in the map, but no import library of mingw-w64")
            bom.debian_file(import_libraries[0], path)
        elif not os.path.isabs(path) or real.startswith(os.path.realpath(arguments.build) + os.sep):
            bom.program_locations.add(os.path.basename(path))
        else:
            bom.debian_file(path)
    if arguments.nsis:
        makensis = shutil.which("makensis")
        if not makensis:
            raise Unknown("no makensis on the PATH, whose NSIS made the installer")
        bom.debian_file(makensis, "installer and Uninstall.exe")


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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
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
    arguments = parser.parse_args()
    if arguments.kind in ("windows", "web") and not arguments.map:
        parser.error(f"{arguments.kind} needs --map")
    if arguments.kind == "windows" and not arguments.qt_prefix:
        parser.error("windows needs --qt-prefix")

    bom = Bom()
    try:
        {"deb": deb, "windows": windows, "web": web}[arguments.kind](bom, arguments)
        bom.debian_file(arguments.boost, "boost (headers)")
    except Unknown as error:
        print(f"sbom.py: {error}", file=sys.stderr)
        return 1
    document = bom.document(arguments.package, arguments.version, arguments.date)
    output = arguments.output or arguments.package + ".cdx.json"
    with open(output, "w", encoding="utf-8", newline="\n") as file:
        json.dump(document, file, indent=2, ensure_ascii=False)
        file.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
