// The page's service worker, for the folder served over http: it keeps
// every file of the page in a cache when it installs, and answers from that
// cache, so that the page, once loaded, opens and runs with no network.
// The build writes the list of files and a version made of their bytes:
// a changed page is a new worker with a new cache, and the old cache goes
// once the new worker takes over.
'use strict';

const VERSION = '@VERSION@';
const FILES = ['@FILES@'];
const CACHE = 'mavo-page-' + VERSION;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE)
      .then((cache) => cache.addAll(FILES.map((name) => new Request(name, { cache: 'reload' }))))
      .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
      .then((keys) => Promise.all(keys.filter((key) => key.startsWith('mavo-page-') && key !== CACHE)
                                      .map((key) => caches.delete(key))))
      .then(() => self.clients.claim()));
});

// The page's own files from the cache; anything else as the network has it.
self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(caches.open(CACHE)
      .then((cache) => cache.match(event.request, { ignoreSearch: true }))
      .then((kept) => kept || fetch(event.request)));
});
