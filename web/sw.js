// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the whole site in one cache named after its release, so that the
// calculator loads and computes offline after the first visit. The build
// writes the release and the list of files; any change to any file gives a
// new release, which this worker's own bytes then differ by: the browser
// installs it on the next visit, it fetches every file afresh, and the old
// release's cache is deleted once it takes over.
const release = '@RELEASE@';
const files = [@FILES@];
const cacheName = `ozone-dose-${release}`;

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(cacheName);
    // Past the HTTP cache: a file it kept from the old release must not
    // land in the new release's cache.
    await cache.addAll(files.map((file) => new Request(file, { cache: 'reload' })));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    const names = await caches.keys();
    await Promise.all(names.filter((name) => name.startsWith('ozone-dose-') && name !== cacheName)
      .map((name) => caches.delete(name)));
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(cacheName);
    // The site's root is its page.
    const key = request.mode === 'navigate' && new URL(request.url).pathname.endsWith('/')
      ? new URL('index.html', request.url).href : request;
    return (await cache.match(key, { ignoreSearch: true })) ?? fetch(request);
  })());
});
