#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the software bills of materials beside the packages.

    check_sbom.py [--map MAP --map-kind gnu|wasm] PACKAGE.cdx.json...

Each bill must
  - be valid against the CycloneDX 1.6 JSON schema (cyclonedx/, kept here:
    nothing is fetched);
  - give the program and every component a version and a license whose every
    identifier is on the SPDX license list, or is one of the few references
    below: an unknown license fails;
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

import jsonschema

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "packaging"))
import sbom  # noqa: E402  (the map readers)

SCHEMAS = os.path.join(HERE, "cyclonedx")
BOM_SCHEMA = "bom-1.6.SNAPSHOT.schema.json"
BASE = "http://cyclonedx.org/schema/"

# Licenses with no SPDX identifier, as the bills name them.
KNOWN_REFERENCES = {
    # No license: the authors gave up their rights (MD4, MD5, SHA-1 in Qt;
    # parts of mingw-w64's runtime).
    "LicenseRef-public-domain",
    # The International Color Consortium's license of the sRGB profile in Qt.
    "LicenseRef-ICC",
}


def load_schemas():
    store = {}
    for name in os.listdir(SCHEMAS):
        if name.endswith(".schema.json"):
            with open(os.path.join(SCHEMAS, name), encoding="utf-8") as file:
                store[BASE + name] = json.load(file)
    bom = store[BASE + BOM_SCHEMA]
    resolver = jsonschema.RefResolver(BASE + BOM_SCHEMA, bom, store=store)
    validator = jsonschema.Draft7Validator(bom, resolver=resolver)
    spdx_ids = set(store[BASE + "spdx.SNAPSHOT.schema.json"]["enum"])
    return validator, spdx_ids


def license_problems(component, spdx_ids):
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
        else:
            problems.append(f"a license by name only: {json.dumps(entry)}")
            continue
        problems += [f"unknown license {identifier}" for identifier in identifiers
                     if identifier not in spdx_ids and identifier not in KNOWN_REFERENCES]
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


def check(path, validator, spdx_ids, map_inputs):
    problems = []
    with open(path, encoding="utf-8") as file:
        document = json.load(file)
    for error in sorted(validator.iter_errors(document), key=str):
        where = "/".join(str(part) for part in error.absolute_path)
        problems.append(f"schema: {where}: {error.message[:200]}")
    if not path.endswith(".cdx.json") or not os.path.exists(path[: -len(".cdx.json")]):
        problems.append("no package beside it of the name it has")
    problems += listed_in_sums(path)

    metadata = document.get("metadata", {})
    components = [metadata.get("component", {})] + document.get("components", [])
    for component in components:
        name = component.get("name", "a component without a name")
        if not component.get("version"):
            problems.append(f"{name}: no version")
        problems += [f"{name}: {problem}" for problem in license_problems(component, spdx_ids)]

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
    validator, spdx_ids = load_schemas()
    map_inputs = None
    if arguments.map:
        read = sbom.gnu_map_inputs if arguments.map_kind == "gnu" else sbom.wasm_map_inputs
        map_inputs = list(read(arguments.map))
        if not map_inputs:
            print(f"{arguments.map}: no linked file found in it")
            return 1
    failed = False
    for path in arguments.bills:
        problems = check(path, validator, spdx_ids, map_inputs)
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
