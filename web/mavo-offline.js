// The folder form served over http: the page's web app manifest, and the
// service worker (mavo-sw.js) that keeps the page's files, so that the page
// installs and opens with no network.  A page opened from disk has neither,
// and needs neither: the browser would refuse to read a manifest there.
'use strict';

(function () {
  if (!('serviceWorker' in navigator) || !/^https?:$/.test(location.protocol)) return;
  const manifest = document.createElement('link');
  manifest.rel = 'manifest';
  manifest.href = 'manifest.webmanifest';
  document.head.appendChild(manifest);
  window.addEventListener('load', () => {
    navigator.serviceWorker.register('mavo-sw.js').catch((error) => {
      console.warn('MAVO works, but will not open offline: ' + error.message);
    });
  });
})();
