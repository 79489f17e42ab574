// SPDX-License-Identifier: GPL-3.0-or-later
// Releases of the web edition on a host that misbehaves, for a browser that
// has the site offline already, in Chromium, Firefox ESR and WebKitGTK:
// an update the host never serves whole is said, with its file, and not
// fetched on every visit; a page keeps its own release's files, also after
// another tab's Reload or a cache that lost them; a wrong type from the host
// is not kept; an older release is no update; and Reload says what it
// clears. The host is the tests' own (serveSite with `answer`), switched
// from one release to the next under one address.
//
// OZONE_ENGINES picks the engines (chromium,firefox,webkit by default).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { cp, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { eventually, siteCopyWithRecorder, startEngine } from './engines.mjs';
import { laterVersion, listedFiles, listedVersion, relist, serveSite, types } from './support.mjs';

const engineNames = (process.env.OZONE_ENGINES || 'chromium,firefox,webkit').split(',');
const TIMEOUT = 180_000;
const version = await listedVersion();
const next = laterVersion(version);
const HEADING = 'Calculator of ozone dose';
const NEXT_HEADING = 'Calculator of ozone dose, next';

const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });


/**
 * The site with the recorder (siteCopyWithRecorder) as a release of the
 * tests' own: its heading and its module's unit changed (" MCG" for
 * " mcg", so that a number its core gave shows which release computed it),
 * at a version of its own. Returns its folder.
 */
async function releaseOf(base, { heading, unit, at }) {
  const root = await mkdtemp(join(tmpdir(), 'ozone-release-'));
  await cp(base, root, { recursive: true });
  const index = await readFile(join(root, 'index.html'), 'utf8');
  const headed = index.replace(/<h1>[^<]*<\/h1>/, `<h1>${heading}</h1>`);
  assert.ok(headed.includes(`<h1>${heading}</h1>`));
  await writeFile(join(root, 'index.html'), headed);
  const module = (await readFile(join(root, 'dose.wasm'))).toString('latin1');
  const marked = module.replace(/ (mcg|MCG)\0/, ` ${unit}\0`);
  assert.ok(marked.length === module.length && marked.includes(` ${unit}\0`), 'the module names its unit');
  await writeFile(join(root, 'dose.wasm'), Buffer.from(marked, 'latin1'));
  await relist(root, { version: at });
  return root;
}

/**
 * The two releases: the first (the site's own version) and the next (its
 * heading ", next", its unit "MCG", a later version). Returns { first,
 * second, remove }.
 */
async function twoReleases() {
  const base = await siteCopyWithRecorder();
  const first = await releaseOf(base, { heading: HEADING, unit: 'mcg', at: version });
  const second = await releaseOf(base, { heading: NEXT_HEADING, unit: 'MCG', at: next });
  return {
    first,
    second,
    remove: () => Promise.all([base, first, second].map((dir) => rm(dir, { recursive: true, force: true }))),
  };
}

/** A file of a folder as the host sends it: its type by its name, or 404. */
async function fileOf(root, path) {
  const name = path === '/' ? 'index.html' : path.slice(1);
  try {
    return { type: types[extname(name)] ?? 'application/octet-stream', body: await readFile(join(root, name)) };
  } catch {
    return { status: 404 };
  }
}

/**
 * The tests' host under one address: it serves `host.root`, and first asks
 * `host.wrong(path, root)`, which may give an answer of its own. Both may be
 * changed between visits. Returns serveSite's server and the host.
 */
async function misbehavingHost(root) {
  const host = { root, wrong: null };
  const server = await serveSite(root, 0, {
    answer: async (path) => (await host.wrong?.(path, host.root)) ?? fileOf(host.root, path),
  });
  return { server, host };
}

/** The paths of the release's files that the worker fetched since `from` (an index into server.byWorker). */
const releaseFetches = (server, listed, from) => server.byWorker.slice(from)
  .filter((path) => path === '/' || Object.hasOwn(listed, path.slice(1)));

/** Waits until a service worker controls the page and a cache holds every file it lists. */
function whenCached(page, files) {
  return eventually(() => page.run(async (names) => {
    if (!navigator.serviceWorker.controller) return undefined;
    for (const name of await caches.keys()) {
      const cache = await caches.open(name);
      const held = await Promise.all(names.map((file) => cache.match(new URL(file === 'index.html' ? './' : file, location.href))));
      if (held.every(Boolean)) return name;
    }
    return undefined;
  }, files), 30_000, 'the site cached');
}

/**
 * Asks the browser to look for a new release, as the page does when it is
 * shown again, and waits until no worker is installing; gives whether one
 * waits then, and the release line.
 */
const lookForRelease = (page) => eventually(() => page.run(async () => {
  const registration = await navigator.serviceWorker.getRegistration();
  await registration.update().catch(() => {});
  for (let i = 0; i < 600 && registration.installing; i++) await new Promise((resolve) => { setTimeout(resolve, 50); });
  if (registration.installing) return undefined;
  return { waiting: Boolean(registration.waiting), line: document.getElementById('release').textContent };
}), 60_000, 'the look for a release ended');

/** Waits for the page to be ready or to have failed; gives which, and what it shows. */
const settled = (page) => eventually(() => page.run(() => {
  const root = document.documentElement;
  if (!root.hasAttribute('data-ready') && !root.hasAttribute('data-failed')) return undefined;
  return {
    ready: root.hasAttribute('data-ready'),
    heading: document.querySelector('h1').textContent,
    status: document.getElementById('core-status').textContent,
    results: [document.getElementById('Label7').textContent, document.getElementById('Label18').textContent],
  };
}), 30_000, 'the page became ready or failed');

for (const engine of engineNames) {
  describe(`${engine}: releases on a host that misbehaves`, { timeout: 20 * TIMEOUT }, () => {
    let browser;
    let releases;
    let listed;
    before(async () => {
      releases = await twoReleases();
      listed = await listedFiles(releases.first);
      browser = await startEngine(engine, 'en-US');
    });
    after(async () => {
      await browser?.close();
      await releases?.remove();
    });

    /**
     * The first release served and visited, offline afterwards, and opened
     * again, its document now the worker's; gives the host, its server and
     * the page.
     */
    async function returning() {
      const { server, host } = await misbehavingHost(releases.first);
      const { page } = browser;
      await page.select();
      await page.setSize(1280, 900);
      await page.open(server.url);
      await whenCached(page, Object.keys(listed));
      await page.reload();
      await page.ready();
      return { server, host, page };
    }

    async function computes(page, result) {
      await page.typeInto('#Edit1', '1000');
      await page.typeInto('#Edit2', '0.2');
      assert.equal(await page.text('#Label7'), result);
    }

    // A next release the host never gets whole is said, with the file that
    // is wrong, on each visit; after three failed installs it is not
    // fetched on every visit; and once the host has it whole, it is had.
    const failing = [
      ['a CDN that appends a comment to the page', (path, root) => (path === '/' || path === '/index.html'
        ? readFile(join(root, 'index.html'), 'utf8').then((html) => ({ type: types['.html'], body: `${html}<!-- edge -->\n` }))
        : null), "the web server's index.html is not the file that release lists"],
      ['manifest.webmanifest answered 404', (path) => (path === '/manifest.webmanifest' ? { status: 404 } : null),
        'the web server answered HTTP 404 for manifest.webmanifest'],
    ];
    for (const [name, wrong, why] of failing) {
      test(`${name}: the failed update said on every visit, fetched at most three times, had once whole`, { timeout: TIMEOUT }, async () => {
        const { server, host, page } = await returning();
        try {
          host.root = releases.second;
          host.wrong = wrong;
          const said = `A new release (${next}) could not be installed: ${why}. The release in use still works.`;
          const fetched = [];
          for (let visit = 1; visit <= 5; visit++) {
            const from = server.byWorker.length;
            await page.reload();
            await page.ready();
            assert.equal(await eventually(() => page.run(() => document.getElementById('release').textContent || undefined),
              30_000, `visit ${visit}: the release line`), said, `visit ${visit}`);
            assert.equal(await page.text('h1'), HEADING);
            await eventually(() => page.run(async () => ((await navigator.serviceWorker.getRegistration()).installing ? undefined : true)),
              30_000, 'no install running');
            fetched.push(releaseFetches(server, listed, from).length);
          }
          assert.ok(fetched[0] > 0 && fetched[4] === 0, `the release's files fetched on each visit: ${fetched}`);
          // Shown again, the page looks again and fails again: said once.
          await page.run(() => {
            window.__lines = 0;
            new MutationObserver(() => { window.__lines += 1; })
              .observe(document.getElementById('release'), { childList: true, characterData: true, subtree: true });
          });
          assert.deepEqual(await lookForRelease(page), { waiting: false, line: said });
          assert.equal(await page.run(() => window.__lines), 0, 'the line written again');
          // The host mended, and an hour gone by since the last failure.
          host.wrong = null;
          await page.run(async () => {
            for (const cacheName of await caches.keys()) {
              const key = new URL('sw.js?failed', location.href);
              const record = await caches.match(key, { cacheName });
              if (!record) continue;
              const kept = await record.json();
              kept.at -= 2 * 60 * 60 * 1000;
              await (await caches.open(cacheName)).put(key, new Response(JSON.stringify(kept)));
            }
          });
          assert.equal((await lookForRelease(page)).waiting, true);
          assert.equal(await eventually(async () => {
            const line = await page.text('#release');
            return line === said ? undefined : line;
          }, 10_000, 'the line changed'), 'A new release is ready. Reload');
          assert.deepEqual(await page.problems(), []);
        } finally {
          await server.close();
        }
      });
    }

    // One release per page: what a page asks for is its own release's,
    // from the cache or checked, or it fails closed with the reason.
    test('a page open while another tab reloads into the next release: its files stay its own', { timeout: TIMEOUT }, async () => {
      const { server, host, page } = await returning();
      let other;
      try {
        other = await browser.newTab();
        await other.setSize(1280, 900);
        await other.open(server.url);
        host.root = releases.second;
        assert.equal((await lookForRelease(other)).waiting, true);
        assert.equal(await eventually(async () => (await other.text('#release')) || undefined, 10_000, 'the release line'),
          'A new release is ready. Reload');
        await other.click('#release button');
        await eventually(async () => (await other.text('h1').catch(() => '')) === NEXT_HEADING || undefined, 30_000, 'the other tab reloaded');
        await other.ready();
        await computes(other, '40 MCG');
        await page.select();
        // The first tab's page asks for its module and a diagram only now.
        const sums = await page.run(async (names) => {
          const found = {};
          for (const name of names) {
            const response = await fetch(name);
            found[name] = response.ok ? [...new Uint8Array(await crypto.subtle.digest('SHA-256', await response.arrayBuffer()))]
              .map((byte) => byte.toString(16).padStart(2, '0')).join('') : `HTTP ${response.status}`;
          }
          return found;
        }, ['dose.wasm', 'diagram-stopped.svg', 'style.css']);
        assert.deepEqual(sums, { 'dose.wasm': listed['dose.wasm'], 'diagram-stopped.svg': listed['diagram-stopped.svg'], 'style.css': listed['style.css'] });
        assert.equal(await page.text('h1'), HEADING);
        await computes(page, '40 mcg');
        assert.deepEqual(await page.problems(), []);
      } finally {
        if (other) {
          await other.select();
          await other.run(() => window.close()).catch(() => {});
        }
        await page.select();
        await server.close();
      }
    });

    // A cache that lost files, while the host has the next release (or half
    // of it): nothing of another release, no cache made partial, and the
    // page says why it cannot calculate.
    const lost = [
      ['dose.wasm lost from the offline copy, the host on the next release', async (page) => {
        await page.run(async () => {
          for (const name of await caches.keys()) await (await caches.open(name)).delete(new URL('dose.wasm', location.href));
        });
      }, (host) => { host.root = releases.second; }],
      ['the offline copy lost whole, the host with the next release\'s dose.wasm', async (page) => {
        await page.run(async () => Promise.all((await caches.keys()).map((name) => caches.delete(name))));
      }, (host) => {
        host.wrong = (path) => (path === '/dose.wasm' ? fileOf(releases.second, path) : null);
      }],
    ];
    for (const [name, lose, change] of lost) {
      test(`${name}: no number of another release, no partial cache, and the reason`, { timeout: TIMEOUT }, async () => {
        const { server, host, page } = await returning();
        try {
          await lose(page);
          change(host);
          await page.reload();
          const state = await settled(page);
          assert.deepEqual(state, {
            ready: false,
            heading: HEADING,
            status: 'This browser cannot calculate the dose: this release of the page is no longer complete, neither kept in the browser nor on its web server. Reload the page.',
            results: ['', ''],
          });
          // Every cache is a whole release, or there is none, once the worker is done.
          const count = Object.keys(listed).length;
          await eventually(() => page.run(async (names, whole) => {
            for (const cacheName of await caches.keys()) {
              const held = await Promise.all(names.map((file) => caches.match(new URL(file === 'index.html' ? './' : file, location.href), { cacheName })));
              if (held.filter(Boolean).length !== whole) return undefined;
            }
            return true;
          }, Object.keys(listed), count), 15_000, `every cache with all ${count} files`);
        } finally {
          await server.close();
        }
      });
    }

    // The type a file is kept with is the release's, not what the host sent.
    test('the next release\'s app.js sent as text/plain with nosniff to its install: the page works once the host is mended', { timeout: TIMEOUT }, async () => {
      const { server, host, page } = await returning();
      try {
        host.root = releases.second;
        host.wrong = (path, root) => (path === '/app.js'
          ? readFile(join(root, 'app.js')).then((body) => ({ type: 'text/plain', headers: { 'X-Content-Type-Options': 'nosniff' }, body }))
          : null);
        assert.equal((await lookForRelease(page)).waiting, true);
        host.wrong = null;
        await eventually(async () => (await page.text('#release')) || undefined, 10_000, 'the release line');
        await page.click('#release button');
        await eventually(async () => (await page.text('h1').catch(() => '')) === NEXT_HEADING || undefined, 30_000, 'the page reloaded');
        await page.ready();
        await computes(page, '40 MCG');
        // And so on every visit after.
        await page.reload();
        await page.ready();
        assert.deepEqual(await page.problems(), []);
      } finally {
        await server.close();
      }
    });

    // Only a later version is a new release: the one before, or the same
    // version in other bytes, is neither installed nor announced.
    const older = [
      ['a host rolled back to the release before', () => releases.first],
      ['an edge still on the release before', () => releases.first, (path) => path !== '/sw.js'],
      ['the same version in other bytes', async () => {
        const same = await releaseOf(releases.second, { heading: `${NEXT_HEADING}, again`, unit: 'MCG', at: next });
        return same;
      }],
    ];
    for (const [name, backTo, edgeOnly] of older) {
      test(`${name}: no new release announced, the later one stays`, { timeout: TIMEOUT }, async () => {
        const { server, host } = await misbehavingHost(releases.second);
        const { page } = browser;
        const root = await backTo();
        try {
          await page.select();
          await page.setSize(1280, 900);
          await page.open(server.url);
          await whenCached(page, Object.keys(listed));
          // An edge serves the older sw.js, the rest as the host has it now.
          if (edgeOnly) host.wrong = (path) => (edgeOnly(path) ? null : fileOf(root, path));
          else host.root = root;
          await page.reload();
          await page.ready();
          assert.deepEqual(await lookForRelease(page), { waiting: false, line: '' });
          await sleep(1000);
          assert.equal(await page.text('#release'), '');
          await page.reload();
          await page.ready();
          assert.equal(await page.text('h1'), NEXT_HEADING);
          await computes(page, '40 MCG');
          assert.deepEqual(await page.problems(), []);
        } finally {
          await server.close();
          if (root !== releases.first) await rm(root, { recursive: true, force: true });
        }
      });
    }

    // Reload takes what was typed in this tab with it: the line says so
    // while a field holds typed text, and nothing typed is kept anywhere.
    test('Reload: the line says it clears what was typed, while a field holds it', { timeout: TIMEOUT }, async () => {
      const { server, host, page } = await returning();
      try {
        await page.typeInto('#Edit1', '1000');
        host.root = releases.second;
        await page.run(() => document.dispatchEvent(new Event('visibilitychange')));
        const line = () => page.text('#release');
        assert.equal(await eventually(async () => (await line()) || undefined, 30_000, 'the release line'),
          'A new release is ready. Reloading clears what you typed. Reload');
        // Back to what the page came with: nothing to lose.
        await page.typeInto('#Edit1', '0');
        assert.equal(await line(), 'A new release is ready. Reload');
        await page.typeInto('#Edit2', '5');
        assert.equal(await line(), 'A new release is ready. Reloading clears what you typed. Reload');
        assert.deepEqual(await page.run(() => ({ cookie: document.cookie, local: localStorage.length, session: sessionStorage.length })),
          { cookie: '', local: 0, session: 0 });
        await page.click('#release button');
        await eventually(async () => (await page.text('h1').catch(() => '')) === NEXT_HEADING || undefined, 30_000, 'the page reloaded');
        await page.ready();
        assert.deepEqual(await page.run(async () => ({
          fields: [...document.querySelectorAll('[data-role]')].map((field) => field.value),
          cookie: document.cookie,
          local: localStorage.length,
          session: sessionStorage.length,
          databases: (await indexedDB.databases()).length,
        })), { fields: ['0', '0', '0', '0'], cookie: '', local: 0, session: 0, databases: 0 });
        assert.deepEqual(await page.problems(), []);
      } finally {
        await server.close();
      }
    });
  });
}
