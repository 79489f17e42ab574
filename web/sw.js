// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the whole site in one cache named after its scope and its release,
// so that the calculator loads and computes offline after the first visit.
// The build writes the release and the list of files; any change to any
// file gives a new release, which this worker's own bytes then differ by:
// the browser installs it on the next visit, it fetches every file afresh,
// and once it takes over it deletes its own scope's older caches, and no
// other copy's of the site on the same origin.
const release = '@RELEASE@';
const files = [@FILES@];
const scope = self.registration.scope;
const prefix = `ozone-dose ${scope} `;
const cacheName = `${prefix}${release}`;
// The page is kept once, under the scope's own address: many static hosts
// redirect index.html to the folder, and a navigation must never be given a
// redirected response.
const home = new URL('./', scope).href;

/** A response as it can be given to a navigation: with no trace of a redirect. */
async function unredirected(response) {
  if (!response.redirected) return response;
  const { status, statusText, headers } = response;
  return new Response(await response.blob(), { status, statusText, headers });
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(cacheName);
    await Promise.all(files.map(async (file) => {
      const url = new URL(file, scope).href;
      // Revalidated with the host: what the first visit just loaded comes
      // from the HTTP cache without a second download, and a file left there
      // by an older release never lands in this one's cache.
      const response = await fetch(url, { cache: 'no-cache' });
      if (!response.ok) throw new Error(`${file}: HTTP ${response.status}`);
      await cache.put(url, await unredirected(response));
    }));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    const names = await caches.keys();
    await Promise.all(names.filter((name) => name.startsWith(prefix) && name !== cacheName)
      .map((name) => caches.delete(name)));
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const { request } = event;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin) return;
  let key = request;
  if (request.mode === 'navigate' && url.href.startsWith(scope)) {
    const rest = url.pathname.slice(new URL(scope).pathname.length);
    if (rest === '' || rest === 'index.html') key = home;
  }
  event.respondWith((async () => {
    // Looked up by name: a missing cache is not created empty.
    const cached = await caches.match(key, { cacheName, ignoreSearch: true });
    return cached ?? fetch(request);
  })());
});
