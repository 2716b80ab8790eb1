// Kept forms: the page as people keep it, the single file opened from
// disk, and the folder installed from a server and opened with the network
// cut.
//
//   single (--single --mavo --mixed --listing --axe)
//     mavo.html copied alone into an empty folder and opened from there: it
//     loads nothing but itself (and the blob: and data: URLs it makes), runs
//     a listing (--mixed), and every download, one by one and in the zip that "Download
//     all" saves, holds the bytes of the command line's (--mavo) outputs; "Try
//     the sample" gives the outputs of the page's sample listing (--listing);
//     the link to the manual shows the manual inside the file; axe-core
//     finds no violation at 1280 and 390 px, light and dark, the manual
//     unfolded too.
//   offline (--page --mavo --listing), in chromium only
//     the page's folder served by node's http from 127.0.0.1: it is installable
//     (its manifest read, its service worker in control, no installability
//     error), and the worker keeps every file of the folder; then the
//     server is stopped, the network cut (page.setOfflineMode), the page
//     reloaded and opened in a new tab, and
//     the listing run in both, against the command line's outputs.
//
// Each step is a named case (node:test) that reports on its own; harness.js
// says how to run a check, and with which fixtures.
'use strict';

const assert = require('assert');
const fs = require('fs');
const http = require('http');
const path = require('path');
const { pathToFileURL } = require('url');
const { test, before, after } = require('node:test');
const {
  launch, openUrl, problemsOf, chooseListing, markResults, waitForResults, scratchDir, unzip,
  sameFiles, commandLineOutputs, PHONE, DESKTOP, waitForFile, loadAxe, axeViolations, runChecks,
  serve,
} = require('./harness');

// Every download link of the results, name -> bytes, and the zip's entries.
async function downloadsShown(page) {
  const shown = await page.evaluate(async () => {
    const bytesOf = async (url) => Array.from(new Uint8Array(await (await fetch(url)).arrayBuffer()));
    const links = [];
    for (const a of document.querySelectorAll('#results a[download]')) {
      links.push({ name: a.getAttribute('download'), zip: a.id === 'download-all',
                   bytes: await bytesOf(a.href) });
    }
    return links;
  });
  const files = new Map();
  let zip = null;
  for (const link of shown) {
    if (link.zip) zip = unzip(link.bytes);
    else files.set(link.name, Buffer.from(link.bytes));
  }
  return { files, zip };
}

// A new tab that records every request but those of the page itself and of
// the blob: and data: URLs it makes, every script or console error, and the
// policy's refusals (browser.js's openUrl and problemsOf).
// OWN_PREFIX: the page's own files, where a folder is served (the URL alone
// for the single file).
async function openTab(session, url, { size = DESKTOP, ownPrefix = null, offline = false } = {}) {
  const own = (u) => u === url || (ownPrefix !== null && u.startsWith(ownPrefix));
  return (await openUrl(session, url, { size, own, offline })).page;
}

async function runsListing(page, listing, expected, what) {
  await chooseListing(page, listing);
  const { files, zip } = await downloadsShown(page);
  sameFiles(files, expected, what + ', the download links');
  assert.ok(zip !== null, what + ': no "Download all"');
  sameFiles(zip, expected, what + ', the zip');
}

function singleFile(kind, singleHtml, mavo, listing, sampleListing, axeFile) {
  const expected = commandLineOutputs(mavo, listing);
  const sample = commandLineOutputs(mavo, sampleListing);
  const folder = scratchDir('single');
  const downloads = scratchDir('downloads');
  const file = path.join(folder, 'mavo.html');
  fs.copyFileSync(singleHtml, file);
  const url = pathToFileURL(file).href;
  const name = path.basename(listing);
  let session;
  let page;
  before(async () => {
    session = await launch(kind, { downloads });
    page = await openTab(session, url);
  });
  after(async () => {
    if (session) await session.close();
    fs.rmSync(folder, { recursive: true, force: true });
    fs.rmSync(downloads, { recursive: true, force: true });
  });

  test('opened from disk alone, it starts', async () => {
    const started = await page.evaluate(() => ({
      starting: document.getElementById('starting') !== null,
      problem: document.getElementById('page-problem').hidden ? null
          : document.getElementById('page-problem').textContent,
      chooser: !document.getElementById('listing').disabled,
    }));
    assert.deepStrictEqual(started, { starting: false, problem: null, chooser: true });
  });

  test(`it runs ${name}: every download holds the command line's bytes`, async () => {
    await runsListing(page, listing, expected, 'the single file');
  });

  test('"Try the sample" runs the sample the file holds', async () => {
    await markResults(page);
    await page.click('#sample');
    await waitForResults(page);
    const { files, zip } = await downloadsShown(page);
    sameFiles(files, sample, 'the sample, the download links');
    sameFiles(zip, sample, 'the sample, the zip');
  });

  test('the link to the manual unfolds the manual the file holds', async () => {
    await page.click('a[href="#manual-text"]');
    const manual = await page.evaluate(() => ({
      open: document.getElementById('manual').open,
      text: document.getElementById('manual-text').textContent,
    }));
    assert.ok(manual.open, 'the manual is folded');
    assert.match(manual.text, /^MAVO\(1\)/);
    assert.match(manual.text, /\nSYNOPSIS\n\s+mavo \[listing\]/);
  });

  test('"Download all" saves the zip of the command line\'s files', async () => {
    if (kind === 'chromium') {
      const cdp = await session.browser.target().createCDPSession();
      await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    }
    const zipName = name.slice(0, -4) + '.zip';
    await chooseListing(page, listing);
    await page.click('#download-all');
    await waitForFile(downloads, zipName, 15000);
    assert.deepStrictEqual(fs.readdirSync(downloads), [zipName], 'the files saved');
    sameFiles(unzip(fs.readFileSync(path.join(downloads, zipName))), expected, 'the zip as saved');
  });

  test('it loaded nothing but itself: no request, error or refusal', async () => {
    assert.deepStrictEqual(await problemsOf(page), []);
  });

  test('axe-core: no violation at 1280 and 390 px, light and dark', async () => {
    const axeSource = fs.readFileSync(axeFile, 'utf8');
    const failures = [];
    for (const dark of [false, true]) {
      const schemeSession = await launch(kind, { dark });
      try {
        for (const size of [DESKTOP, PHONE]) {
          const tab = await openTab(schemeSession, url, { size });
          await loadAxe(tab, axeSource);
          for (const when of ['before a run', 'after a run', 'the manual unfolded']) {
            if (when === 'after a run') await chooseListing(tab, listing);
            if (when === 'the manual unfolded') await tab.click('a[href="#manual-text"]');
            const found = await axeViolations(tab);
            const where = `${dark ? 'dark' : 'light'}, ${size.width} px, ${when}`;
            if (found.length > 0) failures.push(where + ': ' + found.join('; '));
          }
          assert.deepStrictEqual(await problemsOf(tab), [], 'the page made requests or errors');
          await tab.close();
        }
      } finally {
        await schemeSession.close();
      }
    }
    assert.deepStrictEqual(failures, []);
  });
}

function offline(kind, pageDir, mavo, listing) {
  const expected = commandLineOutputs(mavo, listing);
  let session;
  let server;
  let page;
  let url;
  before(async () => {
    session = await launch(kind);
    server = await serve(pageDir);
    url = `http://127.0.0.1:${server.address().port}/`;
    page = await openTab(session, url, { ownPrefix: url });
  });
  after(async () => {
    if (server && server.listening) server.close();
    if (session) await session.close();
  });

  test('served over http, it installs: manifest, service worker in control', async () => {
    // The worker takes the page over once it has kept every file.
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null,
                               { polling: 100, timeout: 20000 });
    const cdp = await page.createCDPSession();
    const manifest = await cdp.send('Page.getAppManifest');
    assert.deepStrictEqual(manifest.errors, [], 'the manifest\'s errors');
    assert.strictEqual(manifest.url, url + 'manifest.webmanifest');
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    assert.deepStrictEqual(installabilityErrors, [], 'why the page cannot be installed');
    assert.deepStrictEqual(await problemsOf(page), []);
  });

  test('the service worker keeps every file of the folder', async () => {
    const kept = await page.evaluate(async () => {
      const names = [];
      for (const key of await caches.keys()) {
        for (const request of await (await caches.open(key)).keys()) names.push(request.url);
      }
      return names;
    });
    const files = (function list(dir, prefix) {
      return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => entry.isDirectory()
        ? list(path.join(dir, entry.name), prefix + entry.name + '/')
        : [prefix + entry.name]);
    })(pageDir, '').filter((name) => name !== 'mavo-sw.js');
    assert.deepStrictEqual(kept.sort(), [url, ...files.map((name) => url + name)].sort());
  });

  test('the network cut, the page reloads and runs a listing', async () => {
    await new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    });
    await assert.rejects(new Promise((resolve, reject) => {
      http.get(url, resolve).on('error', reject);
    }), { code: 'ECONNREFUSED' }, 'the server still answers');
    await page.setOfflineMode(true);
    await page.reload({ waitUntil: 'load' });
    await runsListing(page, listing, expected, 'offline, reloaded');
    assert.deepStrictEqual(await problemsOf(page), []);
  });

  test('the network cut, a new tab opens the page and runs a listing', async () => {
    const opened = await openTab(session, url, { ownPrefix: url, offline: true });
    await runsListing(opened, listing, expected, 'offline, a new tab');
    assert.deepStrictEqual(await problemsOf(opened), []);
  });
}

runChecks('kept_test.js', {
  single: { needs: ['single', 'mavo', 'mixed', 'listing', 'axe'], run: singleFile },
  offline: { needs: ['page', 'mavo', 'listing'], browsers: ['chromium'],
             run: (kind, page, mavo, listing) => offline(kind, path.dirname(page), mavo, listing) },
});
