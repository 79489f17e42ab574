// SPDX-License-Identifier: GPL-3.0-or-later
// The WebAssembly module, loaded by the page's own module, against the same
// C interface built natively: every text of up to five characters over an
// alphabet that covers the number grammar, and many random texts over a wider
// one, on both formulas, with "." and "," (and a separator outside ASCII) as
// the decimal separator. Every outcome must be the same, ok flag and text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { site } from './support.mjs';

const { loadCore, Formula, TextRefused } = await import(pathToFileURL(resolve(site, 'core.js')).href);
const core = await loadCore(await readFile(join(site, 'dose.wasm')));
const calculate = (...args) => core.calculate(...args);

/** Every text of length 0 to maxLength over the alphabet. */
function* allTexts(alphabet, maxLength) {
  let texts = [''];
  yield '';
  for (let length = 1; length <= maxLength; ++length) {
    const longer = [];
    for (const text of texts) for (const c of alphabet) longer.push(text + c);
    yield* longer;
    texts = longer;
  }
}

/** A small seeded generator, so that a failure can be run again. */
function mulberry32(seed) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** The native outcomes of the cases, as "status TAB text" lines. */
function native(cases) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.env.OZONE_DOSE_TABLE, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    const chunks = [];
    child.stdout.on('data', (chunk) => chunks.push(chunk));
    child.on('error', reject);
    child.on('close', (code) => {
      if (code !== 0) reject(new Error(`native table exited with ${code}`));
      else resolve(Buffer.concat(chunks).toString('utf8').split('\n').slice(0, -1));
    });
    child.stdin.end(cases.map((c) => `${c.formula}\t${c.separator}\t${c.concentration}\t${c.volume}\n`).join(''));
  });
}

function compare(cases) {
  return native(cases).then((lines) => {
    assert.equal(lines.length, cases.length, 'one native outcome per case');
    const differences = [];
    cases.forEach((c, i) => {
      const { ok, text } = calculate(c.formula, c.concentration, c.volume, c.separator);
      const ours = `${ok ? 1 : 0}\t${text}`;
      if (ours !== lines[i]) differences.push({ ...c, wasm: ours, native: lines[i] });
    });
    assert.deepEqual(differences.slice(0, 10), [], `${differences.length} of ${cases.length} differ`);
    return cases.length;
  });
}

const separators = ['.', ',', '٫'];

test('every short text of the grammar, both formulas, every separator', async () => {
  const cases = [];
  for (const text of allTexts('01259.,+-eE ', 5)) {
    for (const separator of separators) {
      cases.push({ formula: Formula.continued, concentration: text, volume: '3', separator });
      cases.push({ formula: Formula.continued, concentration: '99999', volume: text, separator });
      cases.push({ formula: Formula.stopped, concentration: text, volume: '7', separator });
      cases.push({ formula: Formula.stopped, concentration: '5', volume: text, separator });
    }
  }
  // Texts with the separator outside ASCII.
  for (const text of allTexts('19٫-E', 5)) {
    cases.push({ formula: Formula.continued, concentration: text, volume: '2٫5', separator: '٫' });
  }
  const compared = await compare(cases);
  assert.ok(compared > 3_000_000);
});

test('random texts over a wider alphabet, accepted and rejected', async () => {
  const random = mulberry32(20261215);
  const alphabet = [...'0123456789.,+-eE abcxé٫\u00a0\u2212\u066b·', '𝟗'];
  const text = () => {
    let t = '';
    for (let n = Math.floor(random() * 6); n > 0; --n) t += alphabet[Math.floor(random() * alphabet.length)];
    return t;
  };
  const cases = [];
  let accepted = 0;
  for (let i = 0; i < 300_000; ++i) {
    const c = {
      formula: random() < 0.5 ? Formula.continued : Formula.stopped,
      concentration: text(),
      volume: text(),
      separator: separators[Math.floor(random() * separators.length)],
    };
    cases.push(c);
    if (calculate(c.formula, c.concentration, c.volume, c.separator).ok) ++accepted;
  }
  await compare(cases);
  // Both kinds are there in numbers.
  assert.ok(accepted > 20_000 && accepted < 280_000, `${accepted} accepted`);
});

test('the window\'s own examples', () => {
  const rows = [
    ['0', '0', '.', Formula.continued, true, '0 mcg'],
    ['1000', '0.2', '.', Formula.continued, true, '40 mcg'],
    ['1000', '0,2', ',', Formula.continued, true, '40 mcg'],
    ['3', '0,1', ',', Formula.continued, true, '0,06 mcg'],
    ['99999', '99999', '.', Formula.continued, true, '1999960000.2 mcg'],
    ['-0', '5', '.', Formula.continued, true, '0 mcg'],
    ['1E-99', '1E-99', '.', Formula.continued, true, '2E-199 mcg'],
    ['9E307', '9E307', '.', Formula.continued, true, '1.62E615 mcg'],
    ['2E308', '1', '.', Formula.continued, false, 'Floating point overflow'],
    ['1.5', '2', ',', Formula.continued, false, "'1.5' is not a valid floating point value"],
    ['', 'abc', '.', Formula.continued, false, "'abc' is not a valid floating point value"],
    ['100', '1', '.', Formula.stopped, true, '13.4 mcg'],
    ['100', '1٫5', '٫', Formula.stopped, true, '20٫1 mcg'],
  ];
  for (const [concentration, volume, separator, formula, ok, text] of rows) {
    assert.deepEqual(calculate(formula, concentration, volume, separator), { ok, text },
      `${concentration} × ${volume} (${separator})`);
  }
});

test('a text too long for the module is refused, never cut', () => {
  assert.throws(() => calculate(Formula.continued, '1'.repeat(2000), '1', '.'), TextRefused);
  assert.deepEqual(calculate(Formula.continued, '12', '3', '.'), { ok: true, text: '7.2 mcg' });
});

test('a control character never reaches the module, and the module does not read one as the separator', async () => {
  // The module stands U+001F in for a separator outside ASCII: "1\x1f5" must not be 1.5.
  const rows = [['1\x1f5', '2', '\u066b'], ['1', '\x1f', '\u066b'], ['1\t', '2', '.'], ['\u0085', '1', ','], ['1', '2', '\x1f']];
  for (const [concentration, volume, separator] of rows) {
    assert.throws(() => calculate(Formula.continued, concentration, volume, separator), TextRefused,
      JSON.stringify([concentration, volume, separator]));
  }
  const lines = await native([
    { formula: Formula.continued, separator: '\u066b', concentration: '1\x1f5', volume: '2' },
    { formula: Formula.stopped, separator: '\u066b', concentration: '3', volume: '\x1f' },
    { formula: Formula.continued, separator: '.', concentration: '1\x1f5', volume: '2' },
  ]);
  assert.deepEqual(lines, ['-1\t', '-1\t', "0\t'1\x1f5' is not a valid floating point value"]);
  assert.deepEqual(calculate(Formula.continued, '1\u066b5', '2', '\u066b'), { ok: true, text: '0\u066b6 mcg' });
});

test('a formula number other than the two is refused: by the module, natively, and before the module', async () => {
  // The module's own export, without the page's guard in front of it.
  const { instance } = await WebAssembly.instantiate(await readFile(join(site, 'dose.wasm')), {});
  const raw = instance.exports;
  raw._initialize();
  const texts = ['100', '1', '.'];
  const bytes = new TextEncoder().encode(texts.join(''));
  const module = (formula) => {
    new Uint8Array(raw.memory.buffer, raw.ozone_input_area(), bytes.length).set(bytes);
    const status = raw.ozone_calculate(formula, ...texts.map((text) => text.length));
    return `${status}\t${new TextDecoder().decode(new Uint8Array(raw.memory.buffer, raw.ozone_output(), raw.ozone_output_length()))}`;
  };
  const known = Object.values(Formula);
  const unknown = [-1, 2, 3, 255, 2 ** 31 - 1, -(2 ** 31)];
  const formulas = [...known, ...unknown];
  const lines = await native(formulas.map((formula) => ({ formula, separator: texts[2], concentration: texts[0], volume: texts[1] })));
  formulas.forEach((formula, i) => {
    assert.equal(module(formula), lines[i], `formula ${formula}: the module as the native build`);
    if (known.includes(formula)) {
      assert.equal(lines[i], `1\t${calculate(formula, ...texts).text}`, `formula ${formula}`);
    } else {
      assert.equal(lines[i], '-1\t', `formula ${formula}`);
      // The page's side does not hand it to the module at all.
      assert.throws(() => calculate(formula, ...texts), (error) => error instanceof RangeError && !(error instanceof TextRefused),
        `formula ${formula}`);
    }
  });
  for (const formula of [NaN, '1', 1.5, undefined, null]) {
    assert.throws(() => calculate(formula, ...texts), RangeError, String(formula));
  }
});
