// SPDX-License-Identifier: GPL-3.0-or-later
// What the site weighs on the wire: each file compressed on its own with
// gzip -9 and with brotli (quality 11), summed, beside the budget: the whole
// site at most 150 KB, the wasm at most 64 KB (1 KB = 1000 bytes here, the
// stricter reading). A host compresses no PNG: the images are counted as
// they are in the compressed totals too, as they are sent.
//
//   node transfer.mjs SITE
import { execFileSync } from 'node:child_process';
import { readFile, readdir } from 'node:fs/promises';
import { extname, join } from 'node:path';
import { brotliCompressSync, constants as zlib } from 'node:zlib';

const [site] = process.argv.slice(2);
if (!site) {
  console.error('usage: node transfer.mjs SITE');
  process.exit(2);
}
const budget = { site: 150_000, wasm: 64_000 };
const precompressed = new Set(['.png']);

function gzip(body) {
  // gzip itself, as a host's precompressed files are made; -n: no name or date.
  return execFileSync('gzip', ['-9', '-n', '-c'], { input: body, maxBuffer: 1 << 26 }).length;
}

function brotli(body) {
  return brotliCompressSync(body, {
    params: {
      [zlib.BROTLI_PARAM_QUALITY]: 11,
      [zlib.BROTLI_PARAM_LGWIN]: 24,
      [zlib.BROTLI_PARAM_SIZE_HINT]: body.length,
    },
  }).length;
}

const rows = [];
for (const name of (await readdir(site)).sort()) {
  const body = await readFile(join(site, name));
  const sent = precompressed.has(extname(name));
  rows.push({ name, raw: body.length, gzip: sent ? body.length : gzip(body), br: sent ? body.length : brotli(body),
    asIs: sent });
}
const total = (key) => rows.reduce((sum, row) => sum + row[key], 0);
const kb = (bytes) => `${(bytes / 1000).toFixed(1)} KB`;

console.log(`${'file'.padEnd(24)} ${'bytes'.padStart(8)} ${'gzip -9'.padStart(8)} ${'brotli'.padStart(8)}`);
for (const row of rows) {
  console.log(`${row.name.padEnd(24)} ${String(row.raw).padStart(8)} ${String(row.gzip).padStart(8)} ` +
    `${String(row.br).padStart(8)}${row.asIs ? '  (sent as is)' : ''}`);
}
console.log(`${'whole site'.padEnd(24)} ${String(total('raw')).padStart(8)} ${String(total('gzip')).padStart(8)} ` +
  `${String(total('br')).padStart(8)}`);

const wasm = rows.find((row) => row.name.endsWith('.wasm'));
const verdict = (bytes, limit) => `${bytes <= limit ? 'within' : 'OVER'} budget ${kb(limit)}`;
console.log(`Whole site compressed: gzip ${total('gzip')} bytes (${kb(total('gzip'))}), ` +
  `brotli ${total('br')} bytes (${kb(total('br'))}): ${verdict(total('gzip'), budget.site)}`);
if (wasm) {
  console.log(`The wasm compressed: gzip ${wasm.gzip} bytes (${kb(wasm.gzip)}), brotli ${wasm.br} bytes ` +
    `(${kb(wasm.br)}), ${wasm.raw} bytes as built: ${verdict(wasm.gzip, budget.wasm)}`);
}
