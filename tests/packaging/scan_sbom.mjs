// SPDX-License-Identifier: GPL-3.0-or-later
// A bill of materials as the tools downstream read it:
//
//   node scan_sbom.mjs validate BILL...
//       CycloneDX's own JSON validator (the strict 1.6 schema, with its
//       formats) over each bill, and every package URL and CPE read as a
//       scanner reads them; prints what is wrong and exits 1.
//   node scan_sbom.mjs match ADVISORIES BILL
//       prints, one JSON line each, the advisories that a scanner would
//       raise against the bill's components, matched by package URL or CPE
//       and version, as vulnerability databases match.
//
// ADVISORIES is a JSON list of {"id", "purl" or "cpe", "introduced"?,
// "fixed"}: the affected versions are introduced <= version < fixed, with
// the semantic-version order that scanners use for upstream releases. A
// component with no version, or a version that is no release number, is
// never matched: a scanner cannot place it in a range either.
import { readFileSync } from 'node:fs';

import { Spec, Validation } from '@cyclonedx/cyclonedx-library';
import { PackageURL } from 'packageurl-js';
import semver from 'semver';

export async function validate(text) {
  const validator = new Validation.JsonStrictValidator(Spec.Version.v1dot6);
  const errors = await validator.validate(text);
  if (errors) {
    return JSON.stringify(errors);
  }
  const bill = JSON.parse(text);
  const unread = [];
  for (const component of [bill.metadata?.component, ...components(bill)].filter(Boolean)) {
    for (const [field, read] of [['purl', purlKey], ['cpe', cpeKey]]) {
      try {
        if (component[field] !== undefined) {
          read(component[field]);
        }
      } catch (error) {
        unread.push(`${component['bom-ref']}: ${field} ${component[field]}: ${error.message}`);
      }
    }
  }
  return unread.length ? unread.join('; ') : null;
}

// GitHub's names are case-insensitive; the purl type says so.
function purlKey(text) {
  const purl = PackageURL.fromString(text);
  const fold = purl.type === 'github' ? (part) => part?.toLowerCase() : (part) => part;
  return { key: [purl.type, fold(purl.namespace) ?? '', fold(purl.name)].join('/'), version: purl.version };
}

// cpe:2.3:part:vendor:product:version:...: part, vendor and product name the
// product; the fifth field is its version ("*" for any).
function cpeKey(text) {
  const fields = text.split(/(?<!\\):/);
  if (fields.length !== 13 || fields[0] !== 'cpe' || fields[1] !== '2.3') {
    throw new Error(`not a CPE 2.3 name: ${text}`);
  }
  return { key: fields.slice(2, 5).join(':'), version: fields[5] };
}

// "4.2.1", "v1.3.1", "41": a release number; a commit or a name is not.
function release(version) {
  const number = /^v?(\d+(\.\d+){0,2})$/.exec(version ?? '');
  return number ? semver.coerce(number[1]).version : null;
}

function affected(advisory, version) {
  const found = release(version);
  if (!found) {
    return false;
  }
  const introduced = advisory.introduced ? semver.coerce(advisory.introduced).version : '0.0.0';
  return semver.gte(found, introduced) && semver.lt(found, semver.coerce(advisory.fixed).version);
}

function components(bill) {
  const all = [];
  const walk = (list) => {
    for (const component of list ?? []) {
      all.push(component);
      walk(component.components);
    }
  };
  walk(bill.components);
  return all;
}

export function match(advisories, bill) {
  const raised = [];
  for (const component of components(bill)) {
    for (const advisory of advisories) {
      let hit = false;
      if (advisory.purl && component.purl) {
        const wanted = purlKey(advisory.purl);
        const given = purlKey(component.purl);
        hit = wanted.key === given.key && affected(advisory, given.version ?? component.version);
      }
      if (!hit && advisory.cpe && component.cpe) {
        const wanted = cpeKey(advisory.cpe);
        const given = cpeKey(component.cpe);
        hit = wanted.key === given.key && affected(advisory, given.version);
      }
      if (hit) {
        raised.push({ id: advisory.id, component: component['bom-ref'], version: component.version });
      }
    }
  }
  return raised;
}

async function main([command, ...paths]) {
  if (command === 'validate' && paths.length) {
    let failed = false;
    for (const path of paths) {
      let errors;
      try {
        errors = await validate(readFileSync(path, 'utf8'));
      } catch (error) {
        errors = String(error);
      }
      if (errors) {
        failed = true;
        console.log(`${path}: CycloneDX's validator: ${errors}`);
      }
    }
    return failed ? 1 : 0;
  }
  if (command === 'match' && paths.length === 2) {
    const advisories = JSON.parse(readFileSync(paths[0], 'utf8'));
    for (const raised of match(advisories, JSON.parse(readFileSync(paths[1], 'utf8')))) {
      console.log(JSON.stringify(raised));
    }
    return 0;
  }
  console.error('usage: scan_sbom.mjs validate BILL... | match ADVISORIES BILL');
  return 2;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  process.exitCode = await main(process.argv.slice(2));
}
