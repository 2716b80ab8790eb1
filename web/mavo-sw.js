// The page's service worker, for the folder served over http: it keeps
// every file of the page in a cache when it installs, and answers from that
// cache, so that the page, once loaded, opens and runs with no network.
// The build writes the list of files and a version made of their bytes:
// a changed page is a new worker with a new cache.  The first worker takes
// over at once; a later one waits until the page asks it to (the page says
// that a new version is ready) or until no page of the old one is open,
// and the old cache goes once it has taken over.
//
// It also receives the listings shared to the installed app (the manifest's
// share_target: a form posted to "share"), and hands them to the page that
// the share opens.
'use strict';

const VERSION = '@VERSION@';
const FILES = ['@FILES@'];
const CACHE = 'mavo-page-' + VERSION;
const SHARE_URL = new URL('share', self.registration.scope).href;
// The form field of the shared files, as the manifest names it.
const SHARED_FIELD = 'listing';
// How long shared files wait for their page to ask for them.
const SHARE_KEPT_MS = 60000;

self.addEventListener('install', (event) => {
  const first = self.registration.active === null;
  event.waitUntil(caches.open(CACHE)
      .then((cache) => cache.addAll(FILES.map((name) => new Request(name, { cache: 'reload' }))))
      .then(() => (first ? self.skipWaiting() : undefined)));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
      .then((keys) => Promise.all(keys.filter((key) => key.startsWith('mavo-page-') && key !== CACHE)
                                      .map((key) => caches.delete(key))))
      .then(() => self.clients.claim()));
});

// Shared files by the token of the page that will ask for them.
const shared = new Map();

// A file of the shared form.  A file field with no file chosen sends a
// part with no name and no bytes: that is no file shared.
function isSharedFile(value) {
  return typeof value !== 'string' && !(value.name === '' && value.size === 0);
}

// A share: the files are kept under a new token, and the answer sends the
// browser to the page with that token, which asks for them.
function receiveShare(event) {
  const token = self.crypto.randomUUID();
  const files = event.request.formData()
      .then((form) => form.getAll(SHARED_FIELD).filter(isSharedFile))
      .catch(() => []);
  let taken;
  const asked = new Promise((resolve) => { taken = resolve; });
  shared.set(token, { files, taken });
  const page = new URL('./?shared=' + encodeURIComponent(token), self.registration.scope);
  event.respondWith(files.then(() => Response.redirect(page.href, 303)));
  // The worker stays until its page has them, within a bound.
  const bound = new Promise((resolve) => setTimeout(resolve, SHARE_KEPT_MS));
  event.waitUntil(Promise.race([asked, bound]).then(() => shared.delete(token)));
}

// The page's own files from the cache; anything else as the network has it.
self.addEventListener('fetch', (event) => {
  if (event.request.method === 'POST' && event.request.url === SHARE_URL) {
    receiveShare(event);
    return;
  }
  if (event.request.method !== 'GET') return;
  event.respondWith(caches.open(CACHE)
      .then((cache) => cache.match(event.request, { ignoreSearch: true }))
      .then((kept) => kept || fetch(event.request)));
});

// From the page: "take over" (the person chose to reload into this
// version), or the token of a share, answered with its files (null when
// they are gone).
self.addEventListener('message', (event) => {
  const message = event.data || {};
  if (message.takeOver === true) {
    event.waitUntil(self.skipWaiting());
  } else if (typeof message.shared === 'string') {
    const kept = shared.get(message.shared);
    if (kept === undefined) {
      event.source.postMessage({ shared: message.shared, files: null });
      return;
    }
    event.waitUntil(kept.files.then((files) => {
      event.source.postMessage({ shared: message.shared, files });
      kept.taken();
    }));
  }
});
