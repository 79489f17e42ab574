// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the whole site in one cache named after its scope and its release,
// so that the calculator loads and computes offline after the first visit.
// The build writes the release and each file's SHA-256; any change to any
// file gives a new release, which this worker's own bytes then differ by:
// the browser installs it on the next visit, it fetches every file afresh,
// waits until the page's Reload button or the last page of the old release
// closes, and once it takes over it deletes its own scope's older caches,
// and no other copy's of the site on the same origin.
//
// Only a whole release goes offline. Copying a site is not atomic: this
// worker may arrive before the files it lists, a CDN may still hold an older
// file, a host may answer a missing file with a page of its own. A file is
// kept only if its bytes are the ones listed; anything else fails the
// install, which leaves no cache behind and is tried again on the next visit.
const release = '@RELEASE@';
/** Each file's SHA-256, by its name in the site. */
const files = @FILES@;
const scope = self.registration.scope;
const prefix = `ozone-dose ${scope} `;
const cacheName = `${prefix}${release}`;
// The page is kept once, under the scope's own address: many static hosts
// redirect index.html to the folder, and a navigation must never be given a
// redirected response.
const home = new URL('./', scope).href;
/** The address each file is kept under. */
const keyOf = (name) => (name === 'index.html' ? home : new URL(name, scope).href);
const nameOf = new Map(Object.keys(files).map((name) => [keyOf(name), name]));

function hex(buffer) {
  return [...new Uint8Array(buffer)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
}

/**
 * One file of the release as fetched from url, checked against its listed
 * SHA-256: a Response to keep, or an Error that says what was wrong. No
 * redirect is followed, and nothing but the site's own plain answer is taken.
 */
async function fetchChecked(name, url) {
  // Revalidated with the host: what the first visit just loaded comes from
  // the HTTP cache without a second download, and a file left there by an
  // older release is caught by its sum, not kept.
  const response = await fetch(url, { cache: 'no-cache', redirect: 'error', mode: 'same-origin' });
  if (response.type !== 'basic') throw new Error(`${name}: a response of type ${response.type}`);
  if (!response.ok) throw new Error(`${name}: HTTP ${response.status}`);
  const body = await response.arrayBuffer();
  const sum = hex(await crypto.subtle.digest('SHA-256', body));
  if (sum !== files[name]) throw new Error(`${name}: SHA-256 ${sum}, not the release's ${files[name]}`);
  const { status, statusText, headers } = response;
  return new Response(body, { status, statusText, headers });
}

/**
 * A file of the release, checked. The page is asked for at the folder's
 * address first; a host that gives no page there (no folder index, or a
 * redirect) is asked for index.html itself.
 */
async function fetchFile(name) {
  if (name !== 'index.html') return fetchChecked(name, keyOf(name));
  try {
    return await fetchChecked(name, home);
  } catch (atFolder) {
    try {
      return await fetchChecked(name, new URL('index.html', scope).href);
    } catch (atFile) {
      throw new Error(`${atFolder.message}; as index.html: ${atFile.message}`);
    }
  }
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    // Every file fetched and checked before anything is kept.
    const names = Object.keys(files);
    const responses = await Promise.all(names.map(fetchFile));
    const existed = await caches.has(cacheName);
    try {
      const cache = await caches.open(cacheName);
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

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    const names = await caches.keys();
    await Promise.all(names.filter((name) => name.startsWith(prefix) && name !== cacheName)
      .map((name) => caches.delete(name)));
    await self.clients.claim();
  })());
});

// Files fetched again because the cache lost them, by name: each once at a time.
const restoring = new Map();

/** Puts a lost file back, checked; resolves to its response, or to null. */
function restore(name) {
  let restored = restoring.get(name);
  if (!restored) {
    restored = (async () => {
      const response = await fetchFile(name);
      const cache = await caches.open(cacheName);
      await cache.put(keyOf(name), response.clone());
      return response;
    })().catch(() => null).finally(() => restoring.delete(name));
    restoring.set(name, restored);
  }
  return restored;
}

/** Puts back every file of the release that the cache no longer holds. */
async function heal() {
  await Promise.all(Object.keys(files).map(async (name) => {
    if (!await caches.match(keyOf(name), { cacheName })) await restore(name);
  }));
}

self.addEventListener('fetch', (event) => {
  const { request } = event;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin) return;
  let key = `${url.origin}${url.pathname}`;
  if (request.mode === 'navigate' && url.href.startsWith(scope)) {
    const rest = url.pathname.slice(new URL(scope).pathname.length);
    if (rest === '' || rest === 'index.html') key = home;
  }
  let healed;
  event.waitUntil(new Promise((resolve) => { healed = resolve; }));
  event.respondWith((async () => {
    // Looked up by name: a missing cache is not created empty.
    const cached = await caches.match(key, { cacheName, ignoreSearch: true });
    const name = nameOf.get(key);
    if (cached || name === undefined) {
      healed();
      return cached ?? fetch(request);
    }
    // A file of the release that the cache lost (its storage was cleared):
    // it and every other one lost are fetched again and kept.
    healed(heal());
    return (await restore(name))?.clone() ?? fetch(request);
  })());
});
