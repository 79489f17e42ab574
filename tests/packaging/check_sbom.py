#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the software bills of materials beside the packages.

    check_sbom.py [--map MAP --map-kind gnu|wasm] PACKAGE.cdx.json...

Each bill must
  - pass CycloneDX's own validator, against the strict CycloneDX 1.6 JSON
    schema that its npm package ships (nothing is fetched), with its package
    URLs and CPEs read as scanners read them (scan_sbom.mjs, on the Node
    packages of package-lock.json here);
  - give the program and every component, and every part of one, a package
    URL or a CPE; a version that is one, and no version only where its
    package URL names none either; a license whose every identifier is on
    the SPDX license list, or is a LicenseRef- that the bill defines, by a
    license of that name with its text or address: an unknown license fails;
  - name no folder of the build machine;
  - be listed, with its SHA-256, in the SHA256SUMS beside it, next to the
    package it describes;
  - with --map, have a component for every library and object file that the
    linker's map shows in the program or module.
Prints what is wrong and exits 1; else one line per bill.
"""

import argparse
import hashlib
import json
import os
import re
import sys

import shutil
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "packaging"))
from ozone_release import sbom  # noqa: E402  (the map readers)

SCANNER = os.path.join(HERE, "scan_sbom.mjs")
# The SPDX license list, as the CycloneDX schema that CycloneDX's validator
# checks against enumerates it: the copy in its npm package, from the
# lockfile here.
SPDX_SCHEMA = os.path.join(HERE, "node_modules", "@cyclonedx", "cyclonedx-library", "res", "schema",
                           "spdx.SNAPSHOT.schema.json")


def load_spdx_ids():
    if not os.path.exists(SPDX_SCHEMA):
        raise SystemExit(f"no {SPDX_SCHEMA}: npm ci --prefix tests/packaging (scripts/test.sh does)")
    with open(SPDX_SCHEMA, encoding="utf-8") as file:
        return set(json.load(file)["enum"])


def license_problems(component, spdx_ids, defined):
    entries = component.get("licenses") or []
    if not entries:
        return ["no license"]
    problems = []
    for entry in entries:
        if "expression" in entry:
            words = re.findall(r"[^\s()]+", entry["expression"])
            identifiers = [word for word in words if word not in ("AND", "OR", "WITH")]
        elif "id" in entry.get("license", {}):
            identifiers = [entry["license"]["id"]]
        elif entry.get("license", {}).get("name", "").startswith("LicenseRef-"):
            identifiers = [entry["license"]["name"]]
        else:
            problems.append(f"a license by name only: {json.dumps(entry)}")
            continue
        problems += [f"unknown license {identifier}" for identifier in identifiers
                     if identifier not in spdx_ids and not identifier.startswith("LicenseRef-")]
        problems += [f"{identifier} is not defined in the bill (a license of that name, with its text)"
                     for identifier in identifiers
                     if identifier.startswith("LicenseRef-") and identifier not in defined]
    return problems


def all_components(document):
    """The program, the components and their parts."""
    found = []
    pending = [document.get("metadata", {}).get("component", {})] + list(document.get("components", []))
    while pending:
        component = pending.pop(0)
        found.append(component)
        pending += component.get("components", [])
    return found


def defined_references(components):
    """The LicenseRef- that the bill defines: a license of that name with its
    text or the address of its text."""
    return {entry["license"]["name"]
            for component in components for entry in component.get("licenses") or []
            if entry.get("license", {}).get("name", "").startswith("LicenseRef-")
            and (entry["license"].get("text", {}).get("content") or entry["license"].get("url"))}


def identity_problems(component):
    """A scanner finds a component by its package URL or CPE, and places it
    in an advisory's range by its version."""
    problems = []
    purl, cpe, version = component.get("purl"), component.get("cpe"), component.get("version")
    if not purl and not cpe:
        problems.append("no package URL and no CPE")
    named = purl and re.match(r"pkg:[^@?#]*@([^?#]+)", purl)
    if not version and (named or component.get("type") == "application"):
        problems.append("no version")
    if version and re.search(r"\s|://", version):
        problems.append(f"a version that is none: {version!r}")
    if cpe and (len(re.split(r"(?<!\\):", cpe)) != 13 or not cpe.startswith("cpe:2.3:")):
        problems.append(f"not a CPE 2.3 name: {cpe}")
    return problems


def scanner_problems(paths):
    """What CycloneDX's own validator finds (scan_sbom.mjs); its absence is
    a fault, not a pass."""
    node = shutil.which("node")
    if not node or not os.path.isdir(os.path.join(HERE, "node_modules", "@cyclonedx")):
        return {path: ["CycloneDX's validator is not installed: Node (the Debian package nodejs) and "
                       "npm ci --prefix tests/packaging (scripts/test.sh does)"] for path in paths}
    found = subprocess.run([node, SCANNER, "validate", *paths], capture_output=True, text=True)
    problems = {path: [] for path in paths}
    for line in found.stdout.splitlines():
        path, _, problem = line.partition(": ")
        problems.setdefault(path, []).append(problem)
    if found.returncode != 0 and not any(problems.values()):
        problems[paths[0]].append(f"scan_sbom.mjs failed: {found.stderr.strip()}")
    return problems


def strings(value):
    if isinstance(value, str):
        yield value
    elif isinstance(value, dict):
        for key, item in value.items():
            yield key
            yield from strings(item)
    elif isinstance(value, list):
        for item in value:
            yield from strings(item)


def listed_in_sums(path):
    folder, name = os.path.split(os.path.abspath(path))
    with open(path, "rb") as file:
        digest = hashlib.sha256(file.read()).hexdigest()
    sums = os.path.join(folder, "SHA256SUMS")
    if not os.path.exists(sums):
        return ["no SHA256SUMS beside it"]
    with open(sums, encoding="utf-8") as file:
        lines = set(file.read().splitlines())
    return [] if f"{digest}  {name}" in lines else [f"SHA256SUMS does not list it as {digest}"]


def check(path, spdx_ids, map_inputs, scanner=None):
    problems = list(scanner_problems([path])[path] if scanner is None else scanner)
    with open(path, encoding="utf-8") as file:
        document = json.load(file)
    if not path.endswith(".cdx.json") or not os.path.exists(path[: -len(".cdx.json")]):
        problems.append("no package beside it of the name it has")
    problems += listed_in_sums(path)

    components = all_components(document)
    defined = defined_references(components)
    for component in components:
        name = component.get("name", "a component without a name")
        problems += [f"{name}: {problem}" for problem in identity_problems(component)]
        problems += [f"{name}: {problem}" for problem in license_problems(component, spdx_ids, defined)]

    for text in strings(document):
        if re.search(r"(^|[\s(\"'=])/(home|root|tmp|work|usr|opt|var|srv|mnt)\b", text):
            problems.append(f"a folder of the build machine: {text}")

    if map_inputs is not None:
        locations = {occurrence["location"].split("(")[0]
                     for component in components
                     for occurrence in component.get("evidence", {}).get("occurrences", [])}
        for name in sorted({os.path.basename(path) for path, _ in map_inputs} - locations):
            problems.append(f"the map shows {name} linked in, and no component has it")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--map")
    parser.add_argument("--map-kind", choices=("gnu", "wasm"), default="gnu")
    parser.add_argument("bills", nargs="+")
    arguments = parser.parse_args()
    spdx_ids = load_spdx_ids()
    map_inputs = None
    if arguments.map:
        read = sbom.gnu_map_inputs if arguments.map_kind == "gnu" else sbom.wasm_map_inputs
        map_inputs = list(read(arguments.map))
        if not map_inputs:
            print(f"{arguments.map}: no linked file found in it")
            return 1
    failed = False
    scanned = scanner_problems(arguments.bills)
    for path in arguments.bills:
        problems = check(path, spdx_ids, map_inputs, scanned[path])
        for problem in problems:
            print(f"{path}: {problem}")
        if not problems:
            with open(path, encoding="utf-8") as file:
                count = len(json.load(file).get("components", []))
            print(f"{os.path.basename(path)}: valid CycloneDX 1.6, {count} components, licenses known")
        failed = failed or bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
