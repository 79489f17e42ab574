// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the whole site in one cache named after its scope and its release,
// so that the calculator loads and computes offline after the first visit.
// The build writes the release's name, version and date, and each file's
// SHA-256 and type; any change to any file gives a new release, which this
// worker's own bytes then differ by: the browser installs it on the next
// visit if its version is above the one in use, it fetches every file
// afresh, waits until the page's Reload button or the last page of the old
// release closes, and once it takes over it deletes its own scope's older
// caches that no open page still needs, and no other copy's of the site on
// the same origin.
//
// Only a whole release goes offline. Copying a site is not atomic: this
// worker may arrive before the files it lists, a CDN may still hold an older
// file, a host may answer a missing file with a page of its own. A file is
// kept only if its bytes are the ones listed; anything else fails the
// install, which leaves no cache behind, tells the pages open why, and is
// tried again on the next visit (after three failures, once an hour).
//
// One release per page: each page is served the files of the release whose
// worker gave it its document, from that release's cache or checked against
// that release's list, even once a newer release has taken over.
const release = { id: '@RELEASE@', version: '@VERSION@', date: '@DATE@' };
/** Each file's SHA-256 and the type it is served with, by its name in the site. */
const files = @FILES@;
const scope = self.registration.scope;
const prefix = `ozone-dose ${scope} `;
const cacheOf = (id) => `${prefix}${id}`;
const cacheName = cacheOf(release.id);
// The page is kept once, under the scope's own address: many static hosts
// redirect index.html to the folder, and a navigation must never be given a
// redirected response.
const home = new URL('./', scope).href;
/** The address each file is kept under. */
const keyOf = (name) => (name === 'index.html' ? home : new URL(name, scope).href);
// A release's cache also keeps, under addresses that are no file of the
// site, its own list (for the worker of a later release, which checks and
// serves that release's pages by it), the pages it gave their documents to,
// and the last failed install of a later release.
const LIST = new URL('sw.js?list', scope).href;
const PAGES = new URL('sw.js?pages', scope).href;
const FAILED = new URL('sw.js?failed', scope).href;
/** Failed installs of one release after which it is tried only once in RETRY ms. */
const TRIES = 3;
const RETRY = 60 * 60 * 1000;

const own = { ...release, files };

function hex(buffer) {
  return [...new Uint8Array(buffer)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
}

/** Whether version a (1.0.10) is above version b (1.0.9). */
function above(a, b) {
  const parts = (version) => String(version).split('.').map(Number);
  const [x, y] = [parts(a), parts(b)];
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const [p, q] = [x[i] ?? 0, y[i] ?? 0];
    if (Number.isNaN(p) || Number.isNaN(q)) return false;
    if (p !== q) return p > q;
  }
  return false;
}

/** Why a file of a release could not be had as it lists it: its name, and what went wrong. */
class FileProblem extends Error {
  /** kind: 'differs' (other bytes), 'answer' (detail: what the host answered), 'unreachable'. */
  constructor(name, kind, detail = '') {
    super(`${name}: ${kind}${detail ? ` (${detail})` : ''}`);
    this.reason = { file: name, kind, detail };
  }
}

/** The response the worker keeps and serves for a file: its bytes, with the type the release lists. */
function stored(list, name, body) {
  return new Response(body, { status: 200, statusText: 'OK', headers: { 'Content-Type': list.files[name][1] } });
}

/**
 * One file of a release as fetched from url, checked against its listed
 * SHA-256: a Response to keep, or a FileProblem. No redirect is followed,
 * and nothing but the site's own plain answer is taken; none of the host's
 * headers is kept.
 */
async function fetchChecked(list, name, url) {
  let response;
  try {
    // Revalidated with the host: what the first visit just loaded comes from
    // the HTTP cache without a second download, and a file left there by an
    // older release is caught by its sum, not kept.
    response = await fetch(url, { cache: 'no-cache', redirect: 'error', mode: 'same-origin' });
  } catch {
    throw new FileProblem(name, 'unreachable');
  }
  if (response.type !== 'basic') throw new FileProblem(name, 'answer', `a response of type ${response.type}`);
  if (!response.ok) throw new FileProblem(name, 'answer', `HTTP ${response.status}`);
  let body;
  try {
    body = await response.arrayBuffer();
  } catch {
    throw new FileProblem(name, 'unreachable');
  }
  if (hex(await crypto.subtle.digest('SHA-256', body)) !== list.files[name][0]) throw new FileProblem(name, 'differs');
  return stored(list, name, body);
}

/**
 * A file of a release, checked. The page is asked for at the folder's
 * address first; a host that gives no page there (no folder index, or a
 * redirect) is asked for index.html itself.
 */
async function fetchFile(list, name) {
  if (name !== 'index.html') return fetchChecked(list, name, keyOf(name));
  try {
    return await fetchChecked(list, name, home);
  } catch (atFolder) {
    try {
      return await fetchChecked(list, name, new URL('index.html', scope).href);
    } catch (atFile) {
      // The answer at the folder is the one meant; a host without a folder
      // index is told by the second.
      throw atFolder.reason.kind === 'answer' && atFile.reason.kind !== 'answer' ? atFile : atFolder;
    }
  }
}

const json = (value) => new Response(JSON.stringify(value), { headers: { 'Content-Type': 'application/json' } });

/** What a cache keeps under key as JSON; null when it, or the cache, is not there. */
async function readKept(name, key) {
  const response = await caches.match(key, { cacheName: name });
  return response ? response.json().catch(() => null) : null;
}

/** The list of each release of this scope held now, but this one's: [{ name, list }]. */
async function heldReleases() {
  const held = [];
  for (const name of await caches.keys()) {
    if (!name.startsWith(prefix) || name === cacheName) continue;
    const list = await readKept(name, LIST);
    if (list) held.push({ name, list });
  }
  return held;
}

/** Tells every page of this scope why this release could not be installed. */
async function tellFailed(reason) {
  const pages = await self.clients.matchAll({ includeUncontrolled: true, type: 'window' });
  for (const page of pages) {
    if (page.url.startsWith(scope)) {
      page.postMessage({ type: 'install-failed', release: release.id, version: release.version, reason });
    }
  }
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    // Only a release above the one in use (or one waiting) is installed: a
    // host rolled back, or an edge of a CDN still on an older copy, is no
    // new release.
    const held = await heldReleases();
    const newest = held.reduce((best, one) => (!best || above(one.list.version, best.list.version) ? one : best), null);
    if (newest && !above(release.version, newest.list.version)) {
      throw new Error(`release ${release.version} is not above ${newest.list.version}, the one held`);
    }
    // A release whose install keeps failing is not fetched whole on every visit.
    const failed = newest && await readKept(newest.name, FAILED);
    const before = failed?.id === release.id ? failed : null;
    if (before && before.failures >= TRIES && Date.now() - before.at < RETRY) {
      await tellFailed(before.reason);
      throw new Error(`release ${release.version} failed ${before.failures} times; the last: ${JSON.stringify(before.reason)}`);
    }
    // Every file fetched and checked before anything is kept.
    const names = Object.keys(files);
    let responses;
    try {
      responses = await Promise.all(names.map((name) => fetchFile(own, name)));
    } catch (problem) {
      const reason = problem.reason ?? { file: '', kind: 'unreachable', detail: '' };
      // Kept with the release in use; a cache gone meanwhile is not made anew for it.
      if (newest && await caches.has(newest.name)) {
        const record = { id: release.id, reason, failures: (before?.failures ?? 0) + 1, at: Date.now() };
        await (await caches.open(newest.name)).put(FAILED, json(record)).catch(() => {});
      }
      await tellFailed(reason);
      throw problem;
    }
    const existed = await caches.has(cacheName);
    try {
      const cache = await caches.open(cacheName);
      // The list first: a cache with it is a release's, not left over.
      await cache.put(LIST, json(own));
      await Promise.all(names.map((name, i) => cache.put(keyOf(name), responses[i])));
    } catch (error) {
      if (!existed) await caches.delete(cacheName);
      throw error;
    }
  })());
});

// A new release waits while a page of the old one is open, and the page
// says so; its Reload button lets the new one take over.
self.addEventListener('message', (event) => {
  if (event.data === 'take-over') self.skipWaiting();
});

/** The release each page's document came from, by client id; '' for one the host gave unchecked. */
const pages = new Map();
/** When each page given its document since this worker started was given it: it is not open at once. */
const given = new Map();
let pagesLoaded = null;
// What writes to or deletes this release's cache outside the install, one
// after the other: a record written as the cache is deleted would make it
// anew, partial.
let cacheWork = Promise.resolve();
const serially = (work) => {
  cacheWork = cacheWork.then(work).catch(() => {});
  return cacheWork;
};
const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

/** Reads back what this release's cache says of its pages, once for each start of the worker. */
function loadPages() {
  pagesLoaded ??= readKept(cacheName, PAGES).then((saved) => {
    for (const [id, of] of Object.entries(saved ?? {})) if (!pages.has(id)) pages.set(id, of);
  });
  return pagesLoaded;
}

/** Keeps the pages' releases in this release's cache, if it is there: a lost cache is not made anew here. */
function savePages() {
  return serially(async () => {
    if (!await caches.has(cacheName)) return;
    await (await caches.open(cacheName)).put(PAGES, json(Object.fromEntries(pages)));
  });
}

/**
 * The release of the page that sent a request. A page no release has
 * claimed is this one's: the worker gave it its document, or the browser
 * did before any worker was there (the first visit).
 */
async function releaseOfPage(clientId) {
  if (!clientId) return release.id;
  await loadPages();
  let of = pages.get(clientId);
  if (of === undefined) {
    of = release.id;
    pages.set(clientId, of);
    await savePages();
  }
  return of;
}

/**
 * Forgets the pages closed, and deletes the caches of this scope's older
 * releases that no open page needs. A cache of a later release, installed
 * and waiting, stays; at `all`, when this release takes over, so does
 * nothing else (a cache without a list is an earlier worker's). Resolves to
 * whether an older release's cache was kept for a page.
 */
async function prune(all = false) {
  await loadPages();
  const open = new Set((await self.clients.matchAll({ includeUncontrolled: true, type: 'window' })).map(({ id }) => id));
  for (const id of [...pages.keys()]) {
    if (!open.has(id) && !(Date.now() - (given.get(id) ?? 0) < 60_000)) pages.delete(id);
  }
  const needed = new Set(pages.values());
  let kept = false;
  for (const name of await caches.keys()) {
    if (!name.startsWith(prefix) || name === cacheName) continue;
    if (needed.has(name.slice(prefix.length))) {
      kept = true;
      continue;
    }
    const list = await readKept(name, LIST);
    if (list ? !above(list.version, release.version) : all) await caches.delete(name);
  }
  await savePages();
  return kept;
}

/**
 * A document given to a new page (the client id is the browser's, where it
 * names one): the page is the release's, and the one it replaces is gone
 * once it is there, with the older release that only that one needed.
 */
async function documentGiven(id, of) {
  await loadPages();
  if (id) {
    pages.set(id, of);
    given.set(id, Date.now());
  }
  if (!await prune() || !id) return;
  for (let wait = 0; wait < 50 && !await self.clients.get(id); wait++) await sleep(100);
  await prune();
}

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    // The pages open now keep the release they came from.
    await loadPages();
    for (const name of await caches.keys()) {
      if (!name.startsWith(prefix) || name === cacheName) continue;
      for (const [id, of] of Object.entries(await readKept(name, PAGES) ?? {})) if (!pages.has(id)) pages.set(id, of);
    }
    await prune(true);
    await self.clients.claim();
  })());
});

/** A release's list: this one's, or the one its cache keeps; null when that cache is gone. */
function listOf(id) {
  return id === release.id ? Promise.resolve(own) : readKept(cacheOf(id), LIST);
}

// Files fetched again because a cache lost them, by release and name: each once at a time.
const restoring = new Map();

/** A lost file of a release, fetched and checked: its response, or the FileProblem. */
function restore(list, name) {
  const key = `${list.id} ${name}`;
  let restored = restoring.get(key);
  if (!restored) {
    restored = fetchFile(list, name).catch((problem) => (problem instanceof FileProblem ? problem
      : new FileProblem(name, 'unreachable'))).finally(() => restoring.delete(key));
    restoring.set(key, restored);
  }
  return restored;
}

/**
 * Puts back every file of a release that its cache no longer holds, each
 * checked. A cache is never left partial by it: one that is gone is made
 * again only whole, and one whose lost files the host has other bytes for
 * now (it is on another release) is deleted; only while the host cannot be
 * reached does a cache wait as it is for the next try.
 */
async function heal(list) {
  const name = cacheOf(list.id);
  const existed = await caches.has(name);
  const lost = [];
  for (const file of Object.keys(list.files)) {
    if (!existed || !await caches.match(keyOf(file), { cacheName: name })) lost.push(file);
  }
  if (lost.length === 0) return;
  const found = await Promise.all(lost.map((file) => restore(list, file)));
  const problems = found.filter((one) => one instanceof FileProblem);
  await serially(async () => {
    if (problems.length > 0) {
      if (existed && problems.some(({ reason }) => reason.kind !== 'unreachable')) await caches.delete(name);
      return;
    }
    // Another heal of the same release may have made the cache meanwhile.
    const made = !existed && !await caches.has(name);
    try {
      const cache = await caches.open(name);
      if (made) await cache.put(LIST, json(list));
      await Promise.all(lost.map((file, i) => cache.put(keyOf(file), found[i].clone())));
      if (made && list.id === release.id) await cache.put(PAGES, json(Object.fromEntries(pages)));
    } catch {
      if (made) await caches.delete(name);
    }
  });
}

/** The answer for a file of a page's release that can be had neither from its cache nor checked. */
function refused(name) {
  return new Response(`${name} of this page's release is neither kept in the browser nor on the host.`, {
    status: 503,
    statusText: 'Service Unavailable',
    headers: { 'Content-Type': 'text/plain; charset=utf-8', 'X-Ozone-Dose': 'release-gone' },
  });
}

self.addEventListener('fetch', (event) => {
  const { request } = event;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin) return;
  let key = `${url.origin}${url.pathname}`;
  const navigation = request.mode === 'navigate';
  if (navigation && url.href.startsWith(scope)) {
    const rest = url.pathname.slice(new URL(scope).pathname.length);
    if (rest === '' || rest === 'index.html') key = home;
  }
  let done;
  event.waitUntil(new Promise((resolve) => { done = resolve; }));
  event.respondWith((async () => {
    let after;
    try {
      // A document is this release's; any other request is its page's.
      const of = navigation ? release.id : await releaseOfPage(event.clientId);
      const document = (id) => {
        if (navigation) after = documentGiven(event.resultingClientId, id);
      };
      // A page the host gave, unchecked, when this release could not: its
      // files are the host's too, as before any worker.
      if (of === '') return fetch(request);
      const list = await listOf(of);
      if (!list) return refused(url.pathname);
      const name = Object.keys(list.files).find((file) => keyOf(file) === key);
      // Looked up by name: a missing cache is not created empty.
      const cached = await caches.match(key, { cacheName: cacheOf(of) });
      if (cached || name === undefined) {
        document(of);
        return cached ?? fetch(request);
      }
      // A file of the release that the cache lost (its storage was cleared):
      // it and every other one lost are fetched again, checked, and kept.
      const restored = await restore(list, name);
      const healed = heal(list);
      if (restored instanceof Response) {
        document(of);
        after = Promise.all([after, healed]);
        return restored.clone();
      }
      after = healed;
      if (navigation) {
        // This release's page is neither kept nor on the host, which has
        // another: the host's page is the one to show, as without a worker.
        after = Promise.all([healed, documentGiven(event.resultingClientId, '')]);
        return fetch(request);
      }
      return refused(name);
    } finally {
      done(Promise.resolve(after).catch(() => {}));
    }
  })());
});
