// SPDX-License-Identifier: GPL-3.0-or-later
// What the browser tests share: the built site served on the loopback
// address, and Debian's Chromium started through Playwright.
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import { readFile, readdir, writeFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

export const site = process.env.OZONE_SITE;
if (!site) throw new Error('OZONE_SITE names the built site (build/web/site)');

/** The media types a static host sends, by extension. */
export const types = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

/**
 * Serves the site on 127.0.0.1 (at a free port unless one is given), as a
 * static host does: with an ETag that a revalidation answers with 304, and
 * `Cache-Control: no-cache`, as docs/hosting.md asks of a host.
 * Options: `redirectIndex` sends every `…/index.html` to its folder with a
 * 301, as Cloudflare Pages and Firebase Hosting do; `folders` maps a URL
 * folder ('/a/') to a site of its own, for copies side by side;
 * `noFolderIndex` answers a folder's address with 404, as a bare bucket does;
 * `answer(path, request)`, if it gives (or resolves to) { status, type,
 * body, location, headers }, is sent in place of the file, for hosts that
 * answer wrongly.
 * Returns { url, requests, downloads, byWorker, close }: requests lists every
 * path asked for, downloads every path whose body was sent (200), and
 * byWorker those of the downloads that the service worker asked for (the
 * page sends no Referer; the worker's requests name its script).
 */
export async function serveSite(root = site, port = 0,
  { redirectIndex = false, folders = null, noFolderIndex = false, answer = null } = {}) {
  const requests = [];
  const downloads = [];
  const byWorker = [];
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    requests.push(path);
    if (redirectIndex && path.endsWith('/index.html')) {
      response.writeHead(301, { Location: path.slice(0, -'index.html'.length) }).end();
      return;
    }
    const own = await answer?.(path, request);
    if (own) {
      downloads.push(path);
      if (/\/sw\.js$/.test(request.headers.referer ?? '')) byWorker.push(path);
      const headers = { 'Cache-Control': 'no-cache' };
      if (own.type) headers['Content-Type'] = own.type;
      if (own.location) headers.Location = own.location;
      Object.assign(headers, own.headers ?? {});
      response.writeHead(own.status ?? 200, headers).end(own.body);
      return;
    }
    if (noFolderIndex && path.endsWith('/')) {
      response.writeHead(404).end();
      return;
    }
    let base = root;
    let rest = path;
    if (folders) {
      const folder = Object.keys(folders).find((prefix) => path.startsWith(prefix));
      if (!folder) {
        response.writeHead(404).end();
        return;
      }
      base = folders[folder];
      rest = path.slice(folder.length - 1);
    }
    const file = normalize(join(base, rest.endsWith('/') ? `${rest}index.html` : rest));
    if (!file.startsWith(normalize(base))) {
      response.writeHead(403).end();
      return;
    }
    let body;
    try {
      body = await readFile(file);
    } catch {
      response.writeHead(404).end();
      return;
    }
    const etag = `"${createHash('sha256').update(body).digest('base64url').slice(0, 22)}"`;
    const headers = { ETag: etag, 'Cache-Control': 'no-cache' };
    if (request.headers['if-none-match'] === etag) {
      response.writeHead(304, headers).end();
      return;
    }
    downloads.push(path);
    if (/\/sw\.js$/.test(request.headers.referer ?? '')) byWorker.push(path);
    response.writeHead(200, { ...headers, 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    requests,
    downloads,
    byWorker,
    close: () => new Promise((resolve) => { server.closeAllConnections?.(); server.close(resolve); }),
  };
}

/**
 * Writes into the service worker of a copy of the site each listed file's
 * SHA-256 and the release named after them, as the build does, so that an
 * edited copy is a release of its own; `version`, if given, is the copy's
 * version from then on. Returns the release.
 */
export async function relist(root, { version = null } = {}) {
  const workerPath = join(root, 'sw.js');
  const worker = await readFile(workerPath, 'utf8');
  const listed = await listedTypes(root);
  const present = new Set(await readdir(root));
  const sums = {};
  for (const name of Object.keys(listed)) {
    if (!present.has(name)) throw new Error(`the copy has no ${name}`);
    sums[name] = createHash('sha256').update(await readFile(join(root, name))).digest('hex');
  }
  if (version !== null && !/version: '[^']*'/.test(worker)) throw new Error('sw.js names no version');
  const versioned = version === null ? worker : worker.replace(/version: '[^']*'/, `version: '${version}'`);
  const release = createHash('sha256').update(JSON.stringify({ sums, version })).digest('hex').slice(0, 16);
  const list = `{\n${Object.keys(listed).map((name) => `  '${name}': ['${sums[name]}', '${listed[name]}'],\n`).join('')}}`;
  const rewritten = versioned.replace(filesPattern, `const files = ${list}`)
    .replace(/id: '[0-9a-f]+'/, `id: '${release}'`);
  if (!rewritten.includes(`id: '${release}'`)) throw new Error('sw.js names no release');
  await writeFile(workerPath, rewritten);
  return release;
}

const filesPattern = /const files = (\{[^}]*\})/;

/** The files the service worker of a site lists: [SHA-256, type] by name. */
async function listedEntries(root) {
  const listed = (await readFile(join(root, 'sw.js'), 'utf8')).match(filesPattern);
  if (!listed) throw new Error('sw.js lists no files');
  return JSON.parse(listed[1].replaceAll("'", '"').replace(/,\s*\}$/, '}'));
}

/** The files the service worker of a site lists: their SHA-256 by name. */
export async function listedFiles(root = site) {
  return Object.fromEntries(Object.entries(await listedEntries(root)).map(([name, [sum]]) => [name, sum]));
}

/** The files the service worker of a site lists: the type it serves each with, by name. */
export async function listedTypes(root = site) {
  return Object.fromEntries(Object.entries(await listedEntries(root)).map(([name, [, type]]) => [name, type]));
}

/** The version of the release the service worker of a site is. */
export async function listedVersion(root = site) {
  const found = (await readFile(join(root, 'sw.js'), 'utf8')).match(/version: '([^']*)'/);
  if (!found) throw new Error('sw.js names no version');
  return found[1];
}

/** A version above `version`: its last number one more (1.0.0 → 1.0.1). */
export function laterVersion(version) {
  const parts = version.split('.');
  parts[parts.length - 1] = String(Number(parts.at(-1)) + 1);
  return parts.join('.');
}

/** Debian's Chromium, headless, with nothing of its own reaching out to the network. */
export function launchBrowser(options = {}) {
  return chromium.launch({
    executablePath: process.env.OZONE_CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      ...(options.args ?? [])],
    headless: options.headless ?? true,
  });
}

/** A new page of a new context in the given locale, at the given size. */
export async function openPage(browser, url, { locale = 'en-US', width = 1280, height = 900, permissions = [], touch = false } = {}) {
  const context = await browser.newContext({ locale, viewport: { width, height }, permissions, hasTouch: touch });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  await page.goto(url);
  await page.waitForSelector('html[data-ready]');
  return { context, page, problems };
}

/**
 * One browser and one server of the site for a whole test file: started
 * before its first test, closed after its last. Their fields are there from
 * the first test on.
 */
export function sharedBrowserAndSite() {
  const shared = {};
  before(async () => {
    shared.browser = await launchBrowser();
    shared.server = await serveSite();
  });
  after(async () => {
    await shared.browser?.close();
    await shared.server?.close();
  });
  return shared;
}
