// The folder form served over http, which installs as an app: the page's
// web app manifest, and the service worker (mavo-sw.js) that keeps the
// page's files, so that the page installs and opens with no network.  A
// page opened from disk has neither, and needs neither: the browser would
// refuse to read a manifest there.
//
// The installed app also takes listings from the system: the files opened
// with it (the manifest's file_handlers, handed over by the launch queue
// where the browser has one) and the files shared to it (share_target,
// which the service worker receives).  Both are handed to the page's script
// as one event, 'mavo-listings', and run as the chooser runs its files.
// And when a new version of the page has installed beside the one running,
// the page says so once and reloads into it when asked, never by itself.
'use strict';

(function () {
  if (!('serviceWorker' in navigator) || !/^https?:$/.test(location.protocol)) return;
  const manifest = document.createElement('link');
  manifest.rel = 'manifest';
  manifest.href = 'manifest.webmanifest';
  document.head.appendChild(manifest);

  // The page's script starts its worker once the page has loaded; what the
  // system hands over waits for that too.
  const loaded = new Promise((resolve) => {
    if (document.readyState === 'complete') resolve();
    else window.addEventListener('load', resolve);
  });
  function hand(files, notes) {
    loaded.then(() => {
      document.dispatchEvent(new CustomEvent('mavo-listings', { detail: { files, notes } }));
    });
  }

  // Opened with MAVO from the file manager: each launch's files, several
  // at once a batch; a folder is skipped, as a dropped one is.
  if ('launchQueue' in window) {
    window.launchQueue.setConsumer((launch) => {
      const handles = Array.from(launch.files || []);
      if (handles.length === 0) return;
      const notes = [];
      Promise.all(handles.map((handle) => {
        if (handle.kind !== 'file') {
          notes.push('That is a folder: open the listing file itself. ' + handle.name +
                     ' was skipped.');
          return null;
        }
        return handle.getFile().catch((error) => {
          notes.push(handle.name + ' could not be opened: ' + error.message);
          return null;
        });
      })).then((files) => hand(files.filter((file) => file !== null), notes));
    });
  }

  // Shared to the app: the service worker kept the files and sent the
  // browser here with their token.  The address loses the token at once, so
  // that a reload is the plain page.
  const token = new URLSearchParams(location.search).get('shared');
  if (token !== null) {
    history.replaceState(null, '', location.pathname);
    const controller = navigator.serviceWorker.controller;
    if (controller === null) {
      hand([], ['The shared files did not reach MAVO: share them again.']);
    } else {
      navigator.serviceWorker.addEventListener('message', (event) => {
        const message = event.data || {};
        if (message.shared !== token) return;
        if (message.files === null) {
          hand([], ['The shared files did not reach MAVO: share them again.']);
        } else if (message.files.length === 0) {
          hand([], ['Nothing shared was a file: share the listing file itself.']);
        } else {
          hand(message.files, []);
        }
      });
      navigator.serviceWorker.startMessages();
      controller.postMessage({ shared: token });
    }
  }

  // A new version: said once, in a live region that is there from the
  // start, with the button that reloads into it.
  const notice = document.createElement('div');
  notice.id = 'new-version';
  notice.setAttribute('role', 'status');
  document.querySelector('main').prepend(notice);
  let reloading = false;
  function offerNewVersion(registration) {
    if (notice.childNodes.length > 0) return;
    const text = document.createElement('p');
    text.className = 'note';
    const reload = document.createElement('button');
    reload.type = 'button';
    reload.id = 'reload';
    reload.textContent = 'reload';
    reload.addEventListener('click', () => {
      const waiting = registration.waiting;
      if (waiting === null) {
        location.reload();
        return;
      }
      // Once the new version controls the page, the page is loaded again.
      reloading = true;
      waiting.postMessage({ takeOver: true });
    });
    text.append('A new version of MAVO is ready: ', reload);
    notice.append(text);
  }
  navigator.serviceWorker.addEventListener('controllerchange', () => {
    if (reloading) location.reload();
  });
  // A worker that has installed while another controls the page waits.
  function watch(registration, worker) {
    if (worker === null) return;
    const check = () => {
      if (worker.state === 'installed' && navigator.serviceWorker.controller !== null) {
        offerNewVersion(registration);
      }
    };
    worker.addEventListener('statechange', check);
    check();
  }

  window.addEventListener('load', () => {
    navigator.serviceWorker.register('mavo-sw.js').then((registration) => {
      watch(registration, registration.waiting);
      watch(registration, registration.installing);
      registration.addEventListener('updatefound',
                                    () => watch(registration, registration.installing));
    }, (error) => {
      console.warn('MAVO works, but will not open offline: ' + error.message);
    });
  });
})();
