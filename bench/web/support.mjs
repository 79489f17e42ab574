// SPDX-License-Identifier: GPL-3.0-or-later
// What the web benchmarks share: the built site served on the loopback
// address as a static host serves it, and how Debian's Chromium is started.
import { createServer } from 'node:http';
import { readFile, readdir } from 'node:fs/promises';
import { extname, join } from 'node:path';
import { brotliCompressSync, constants as zlib, gzipSync } from 'node:zlib';

export const chromiumPath = process.env.OZONE_CHROMIUM || '/usr/bin/chromium';

/** Headless, and nothing of the browser's own reaching out to the network. */
export const chromiumFlags = [
  '--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

export const types = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

/** Media types that a host compresses; PNG is compressed already. */
const compressible = new Set(['.html', '.css', '.js', '.wasm', '.webmanifest', '.svg']);

/**
 * Serves the site's files from memory on 127.0.0.1 at a free port.
 * compress: answers with br or gzip where the request accepts it, as most
 *   hosts do (the files are compressed once, at start).
 * isolate: sends COOP and COEP, which make the page cross-origin isolated;
 *   only there does Chromium's performance.now() tick in 5 µs, not 100 µs.
 * extra: more files, path → { type, body }, served as they are.
 * Returns { url, close }.
 */
export async function serveSite(root, { compress = true, isolate = false, extra = {} } = {}) {
  const files = new Map(Object.entries(extra));
  for (const name of await readdir(root)) {
    const body = await readFile(join(root, name));
    const type = types[extname(name)] ?? 'application/octet-stream';
    const file = { type, body };
    if (compress && compressible.has(extname(name))) {
      file.br = brotliCompressSync(body, {
        params: { [zlib.BROTLI_PARAM_QUALITY]: 11, [zlib.BROTLI_PARAM_SIZE_HINT]: body.length },
      });
      file.gzip = gzipSync(body, { level: 9 });
    }
    files.set(`/${name}`, file);
  }
  const server = createServer((request, response) => {
    let path;
    try {
      path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    } catch {
      response.writeHead(400).end();
      return;
    }
    const file = files.get(path.endsWith('/') ? `${path}index.html` : path);
    if (!file || (request.method !== 'GET' && request.method !== 'HEAD')) {
      response.writeHead(file ? 405 : 404).end();
      return;
    }
    const headers = { 'Content-Type': file.type, 'Cache-Control': 'no-cache' };
    if (isolate) {
      headers['Cross-Origin-Opener-Policy'] = 'same-origin';
      headers['Cross-Origin-Embedder-Policy'] = 'require-corp';
    }
    let body = file.body;
    if (file.br) {
      headers.Vary = 'Accept-Encoding';
      const accepted = String(request.headers['accept-encoding'] ?? '');
      const encoding = /\bbr\b/.test(accepted) ? 'br' : /\bgzip\b/.test(accepted) ? 'gzip' : null;
      if (encoding) {
        headers['Content-Encoding'] = encoding;
        body = file[encoding];
      }
    }
    headers['Content-Length'] = body.length;
    response.writeHead(200, headers);
    response.end(request.method === 'HEAD' ? undefined : body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((resolve) => { server.closeAllConnections?.(); server.close(resolve); }),
  };
}

/** The median and the 90th percentile of a list of numbers, and its mean. */
export function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
  const middle = sorted.length / 2;
  const median = sorted.length % 2 ? sorted[Math.floor(middle)] : (sorted[middle - 1] + sorted[middle]) / 2;
  return {
    count: sorted.length,
    median,
    p90: at(0.9),
    mean: sorted.reduce((a, b) => a + b, 0) / sorted.length,
    min: sorted[0],
    max: sorted[sorted.length - 1],
  };
}
