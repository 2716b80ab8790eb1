// Opened from the system: the page's folder served from 127.0.0.1, as the
// installed app takes listings from the system and hands a result on.
//
//   launch (--page --mavo --listing --other)
//     files opened with the installed page: the page's launch-queue
//     consumer is handed real FileSystemFileHandles from the origin-private
//     file system, one file, then several (a batch, in the order given)
//     with a folder and a file that has gone, and a launch with no file.
//     Only chromium has a launch queue: the check puts its own in the
//     page's way in both browsers, before the page's scripts run, and
//     hands the page's consumer the handles.  In chromium, the manifest's
//     file_handlers are read by chromium without an error (its own record
//     of the manifest leaves file handlers out: the parser's errors are what
//     tells a broken one) and the page is installable.
//   share (--page --mavo --listing --other)
//     a form of files posted from another tab to the manifest's share
//     action, as a phone's share sheet posts it, with the field the
//     manifest names: the service worker hands the files to the page, which
//     runs them as chosen; several are a batch; a share with no file and one
//     whose files are gone say so.  In chromium, the manifest's share target
//     as chromium reads it.
//   copy (--page --single --mavo --listing --other)
//     each preview's Copy puts the file's exact text on the clipboard, read
//     back byte for byte, CR LF kept; in a batch, the listing's own file;
//     and in the page in one file, opened from disk.
//   update (--page --mavo --listing --axe)
//     a new version of the page on the server: the page says once that it
//     is ready, and keeps running the version it has until asked; "reload"
//     loads the new one; with the notice shown, at 1280, 390 and 320 px,
//     light and dark, axe-core finds no violation and the page does not
//     scroll sideways.
//
// Each check is a set of named cases under one browser; harness.js says how
// to run one, and with which fixtures.
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { pathToFileURL } = require('url');
const { describe, before, after, test } = require('node:test');
const {
  launch, openUrl, problemsOf, chooseListing, markResults, waitForResults, scratchDir,
  sameFiles, commandLineOutputs, pageResults, linkFiles, loadAxe, axeViolations, runChecks,
  serve, PHONE, SMALL_PHONE, DESKTOP,
} = require('./harness');

// The page's folder DIR served from 127.0.0.1.  newVersion() makes its
// service worker another version, as a new build of the page would: the
// same worker with another VERSION.
async function serveFolder(dir) {
  let version = 0;
  const server = await serve(dir, {
    rewrite: (asked, bytes) => {
      if (asked !== '/mavo-sw.js' || version === 0) return bytes;
      const text = bytes.toString('utf8');
      const changed = text.replace(/^(const VERSION = "[0-9a-f]+)";$/m, `$1-${version}";`);
      assert.notStrictEqual(changed, text, 'the service worker has no VERSION line to change');
      return Buffer.from(changed);
    },
  });
  const url = `http://127.0.0.1:${server.address().port}/`;
  return {
    url,
    own: (u) => u.startsWith(url),
    newVersion: () => { version++; },
    close: () => new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    }),
  };
}

// The served page in a new tab of SESSION; once its service worker controls
// it, unless told not to wait.
async function openServed(session, served, { size = DESKTOP, controlled = true } = {}) {
  const { page } = await openUrl(session, served.url, { size, own: served.own });
  if (controlled) await waitForControl(page);
  return page;
}

async function waitForControl(page) {
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null,
                             { polling: 50, timeout: 20000 });
}

// The manifest as the browser read it, through chromium's tools.
async function manifestRead(page) {
  const cdp = await page.createCDPSession();
  try {
    const manifest = await cdp.send('Page.getAppManifest');
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    return { ...manifest, declared: JSON.parse(manifest.data), installabilityErrors };
  } finally {
    await cdp.detach();
  }
}

// One browser and the served folder for all the cases of a check.
function servedSuite(title, kind, pageFile, body) {
  const ctx = {};
  describe(title + ' in ' + kind, () => {
    before(async () => {
      ctx.session = await launch(kind);
      ctx.served = await serveFolder(path.dirname(pageFile));
    });
    after(async () => {
      if (ctx.served) await ctx.served.close();
      if (ctx.session) await ctx.session.close();
      for (const dir of ctx.scratch || []) fs.rmSync(dir, { recursive: true, force: true });
    });
    body(ctx);
  });
  return ctx;
}

// The browser's launch queue as the page finds it: this one keeps the
// page's consumer, for the check to hand launches to, and notes whether the
// browser has one of its own.
function testLaunchQueue() {
  const queue = {
    browserHasOne: 'launchQueue' in window,
    consumer: null,
    setConsumer(consumer) { this.consumer = consumer; },
  };
  Object.defineProperty(window, 'launchQueue', { value: queue, configurable: true });
  window.mavoTestLaunchQueue = queue;
}

// Hands the page's consumer one launch of ENTRIES, in their order, as
// handles of the origin-private file system: {name, bytes} a file, {name,
// folder: true} a folder, {name, bytes, gone: true} a file removed before
// the launch.  Waits for the results unless there should be none.
async function launchWith(page, entries, { results = true } = {}) {
  await markResults(page);
  await page.evaluate(async (given) => {
    const root = await navigator.storage.getDirectory();
    const handles = [];
    for (const entry of given) {
      if (entry.folder) {
        handles.push(await root.getDirectoryHandle(entry.name, { create: true }));
        continue;
      }
      const handle = await root.getFileHandle(entry.name, { create: true });
      const writable = await handle.createWritable();
      await writable.write(new Uint8Array(entry.bytes));
      await writable.close();
      if (entry.gone) await root.removeEntry(entry.name);
      handles.push(handle);
    }
    window.mavoTestLaunchQueue.consumer({ files: handles });
  }, entries);
  if (results) await waitForResults(page);
}

function launched(kind, pageFile, mavo, listing, other) {
  const bytes = [...fs.readFileSync(listing)];
  const otherBytes = [...fs.readFileSync(other)];
  const expected = commandLineOutputs(mavo, listing);
  const lowerCase = commandLineOutputs(mavo, other, 'disc.toc');
  const ctx = servedSuite('opened with the installed page', kind, pageFile, () => {
    let page;
    before(async () => {
      page = await openServed(ctx.session, ctx.served);
      await page.evaluateOnNewDocument(testLaunchQueue);
      await page.reload({ waitUntil: 'load' });
    });

    test('the page takes its launches from the browser\'s queue, where there is one', async () => {
      const queue = await page.evaluate(() => ({
        browserHasOne: window.mavoTestLaunchQueue.browserHasOne,
        consumer: typeof window.mavoTestLaunchQueue.consumer,
      }));
      assert.strictEqual(queue.browserHasOne, kind === 'chromium', 'a launch queue of the browser');
      assert.strictEqual(queue.consumer, 'function', 'the page set its consumer');
    });

    // The browser calls the consumer at every launch, with no file when
    // the app is opened by itself.
    test('a launch with no file leaves the page as it is', async () => {
      await launchWith(page, [], { results: false });
      const shown = await page.evaluate(() => ({
        results: document.getElementById('results').childElementCount,
        working: !document.getElementById('working').hidden,
        status: document.getElementById('status').textContent,
      }));
      assert.deepStrictEqual(shown, { results: 0, working: false, status: '' });
    });

    test('one file opened: it runs as the chooser runs it', async () => {
      await launchWith(page, [{ name: 'GAME.TOC', bytes }]);
      const shown = await pageResults(page);
      sameFiles(linkFiles(shown.links), expected, 'the download links');
      sameFiles(shown.zip.files, expected, 'the zip');
      assert.strictEqual(shown.status, 'MAVO wrote 4 files from GAME.TOC');
    });

    test('several opened at once: a batch in their order; a folder and a gone file said', async () => {
      await launchWith(page, [{ name: 'GAME.TOC', bytes }, { name: 'CD', folder: true },
                              { name: 'GONE.TOC', bytes, gone: true },
                              { name: 'disc.toc', bytes: otherBytes }]);
      const shown = await pageResults(page);
      assert.deepStrictEqual(shown.sections.map((s) => s.name), ['GAME.TOC', 'disc.toc']);
      sameFiles(linkFiles(shown.sections[0].links), expected, 'GAME.TOC\'s links');
      sameFiles(linkFiles(shown.sections[1].links), lowerCase, 'disc.toc\'s links');
      assert.strictEqual(shown.notes.length, 2, 'a note each: ' + shown.notes.join(' | '));
      assert.ok(shown.notes.includes('That is a folder: open the listing file itself. CD was skipped.'),
                shown.notes.join(' | '));
      assert.ok(shown.notes.some((n) => n.startsWith('GONE.TOC could not be opened: ')),
                shown.notes.join(' | '));
      assert.strictEqual(shown.status, 'MAVO read 2 of 2 listings');
    });

    if (kind === 'chromium') {
      test('chromium: file handlers for .TOC and .toc, no manifest error, installable', async () => {
        const manifest = await manifestRead(page);
        assert.deepStrictEqual(manifest.errors, [], 'the manifest\'s errors');
        assert.deepStrictEqual(manifest.installabilityErrors, [], 'why it cannot be installed');
        const handlers = manifest.declared.file_handlers.map((h) => ({
          ...h, action: new URL(h.action, manifest.url).href,
        }));
        assert.deepStrictEqual(handlers, [{ action: ctx.served.url, launch_type: 'single-client',
                                            accept: { 'text/plain': ['.TOC', '.toc'] } }]);
      });
    }

    test('no request but the page\'s own, no error, no refusal', async () => {
      assert.deepStrictEqual(await problemsOf(page), []);
    });
  });
}

// The manifest's share target, from the folder (the page's policy lets the
// page fetch none of its own files).
function shareTarget(pageFile) {
  const manifest = JSON.parse(fs.readFileSync(path.join(path.dirname(pageFile),
                                                        'manifest.webmanifest'), 'utf8'));
  return manifest.share_target;
}

// Shares FILES ({name, bytes, type}) and TEXTS ({name, value}) from a tab
// of another page, as the system's share sheet posts them to the action,
// and waits in that tab for the page the share opens.
async function shareFrom(ctx, target, files, texts = []) {
  const { page } = await openUrl(ctx.session, 'about:blank', { own: ctx.served.own });
  const action = new URL(target.action, ctx.served.url).href;
  await Promise.all([
    page.waitForNavigation({ waitUntil: 'load' }),
    page.evaluate((at, method, enctype, field, given, fields) => {
      const form = document.createElement('form');
      Object.assign(form, { action: at, method, enctype });
      const input = document.createElement('input');
      Object.assign(input, { type: 'file', name: field, multiple: true });
      const transfer = new DataTransfer();
      for (const f of given) {
        transfer.items.add(new File([new Uint8Array(f.bytes)], f.name, { type: f.type }));
      }
      input.files = transfer.files;
      form.append(input);
      for (const t of fields) {
        const text = document.createElement('input');
        Object.assign(text, { type: 'hidden', name: t.name, value: t.value });
        form.append(text);
      }
      document.body.append(form);
      form.submit();
    }, action, target.method, target.enctype, target.params.files[0].name, files, texts),
  ]);
  return page;
}

async function noteShown(page) {
  await page.waitForFunction(() => document.querySelector('#results .note') !== null,
                             { polling: 50, timeout: 10000 });
  return page.evaluate(() => ({
    notes: Array.from(document.querySelectorAll('#results .note'), (p) => p.textContent),
    search: location.search,
  }));
}

function shared(kind, pageFile, mavo, listing, other) {
  const target = shareTarget(pageFile);
  const file = (name, source) => ({ name, bytes: [...fs.readFileSync(source)], type: 'text/plain' });
  const expected = commandLineOutputs(mavo, listing);
  const second = commandLineOutputs(mavo, other, 'DISC.TOC');
  const ctx = servedSuite('shared to the installed page', kind, pageFile, () => {
    let home;
    before(async () => { home = await openServed(ctx.session, ctx.served); });

    test('one listing shared: the page it opens runs it, its address keeps no token', async () => {
      const page = await shareFrom(ctx, target, [file('GAME.TOC', listing)]);
      await waitForResults(page);
      const shown = await pageResults(page);
      sameFiles(linkFiles(shown.links), expected, 'the download links');
      sameFiles(shown.zip.files, expected, 'the zip');
      assert.strictEqual(shown.status, 'MAVO wrote 4 files from GAME.TOC');
      assert.strictEqual(page.url(), ctx.served.url, 'the address');
      assert.deepStrictEqual(await problemsOf(page), []);
      // A reload is the plain page, not the share again.
      await page.reload({ waitUntil: 'load' });
      const results = await page.evaluate(() => document.getElementById('results').childElementCount);
      assert.strictEqual(results, 0, 'a reload runs nothing');
      await page.close();
    });

    test('two shared at once: a batch, in their order', async () => {
      const page = await shareFrom(ctx, target, [file('GAME.TOC', listing), file('DISC.TOC', other)]);
      await waitForResults(page);
      const shown = await pageResults(page);
      assert.deepStrictEqual(shown.sections.map((s) => s.name), ['GAME.TOC', 'DISC.TOC']);
      sameFiles(linkFiles(shown.sections[0].links), expected, 'GAME.TOC\'s links');
      sameFiles(linkFiles(shown.sections[1].links), second, 'DISC.TOC\'s links');
      assert.strictEqual(shown.status, 'MAVO read 2 of 2 listings');
      assert.deepStrictEqual(await problemsOf(page), []);
      await page.close();
    });

    test('a share with no file says so', async () => {
      const page = await shareFrom(ctx, target, [],
                                   [{ name: target.params.files[0].name, value: 'Trk  Typ' }]);
      assert.deepStrictEqual(await noteShown(page), {
        notes: ['Nothing shared was a file: share the listing file itself.'], search: '',
      });
      await page.close();
    });

    test('a share whose files the worker no longer holds says so', async () => {
      await home.goto(ctx.served.url + '?shared=gone', { waitUntil: 'load' });
      assert.deepStrictEqual(await noteShown(home), {
        notes: ['The shared files did not reach MAVO: share them again.'], search: '',
      });
      assert.deepStrictEqual(await problemsOf(home), []);
    });

    if (kind === 'chromium') {
      test('chromium reads the share target: a POST of files to the worker\'s address', async () => {
        const manifest = await manifestRead(home);
        assert.deepStrictEqual(manifest.errors, [], 'the manifest\'s errors');
        assert.deepStrictEqual(manifest.manifest.shareTarget.action, ctx.served.url + 'share');
        assert.strictEqual(manifest.manifest.shareTarget.method, 'kPost');
        assert.deepStrictEqual(target.params.files[0].accept, ['text/plain', '.TOC', '.toc']);
      });
    }
  });
}

// Clicks the Copy of the preview of NAME (within ROOT, a selector) and
// reads the clipboard back: the bytes of its text as UTF-8.
async function copied(page, name, root = '#results') {
  await page.click(`${root} button.copy[aria-label="Copy ${name}"]`);
  await page.waitForFunction((n) => document.getElementById('status').textContent.includes(n),
                             { polling: 20, timeout: 5000 }, name);
  const said = await page.evaluate(() => document.getElementById('status').textContent);
  assert.strictEqual(said, `Copied ${name}: its exact text is on the clipboard.`);
  return Buffer.from(await page.evaluate(() => navigator.clipboard.readText()), 'utf8');
}

// The clipboard as each browser gives it to the page.  Chromium: the check
// grants the page's origin the clipboard permissions (as a person's "allow"
// does).  Firefox grants nothing and asks for nothing: it lets a page write
// the clipboard in a click's handler, and read it back without its "Paste"
// prompt when what is there was written by a page of the same origin; text
// that another program copied would need that prompt.  Both keep the text
// as it was written, CR LF and all.
function copy(kind, pageFile, singleFile, mavo, listing, other) {
  const expected = commandLineOutputs(mavo, listing);
  const second = commandLineOutputs(mavo, other);
  const ctx = servedSuite('copied from a preview', kind, pageFile, () => {
    let page;
    const grant = async (origin) => {
      if (kind !== 'chromium') return;
      await ctx.session.browser.defaultBrowserContext().overridePermissions(
          origin, ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
    };
    before(async () => {
      await grant(ctx.served.url);
      page = await openServed(ctx.session, ctx.served, { controlled: false });
    });

    test('each preview\'s Copy: the file\'s exact text, CR LF kept, byte for byte', async () => {
      await chooseListing(page, listing);
      const buttons = await page.evaluate(() => Array.from(
          document.querySelectorAll('#results .preview'),
          (p) => [p.querySelector('pre').dataset.name, p.querySelector('button.copy').textContent]));
      assert.deepStrictEqual(buttons.sort(),
                             [...expected.keys()].sort().map((name) => [name, 'Copy']));
      for (const [name, bytes] of expected) {
        assert.ok(bytes.includes('\r\n'), name + ' has DOS line ends to keep');
        assert.ok((await copied(page, name)).equals(bytes), name + ': the clipboard\'s bytes');
      }
    });

    test('in a batch, a listing\'s Copy copies that listing\'s file', async () => {
      await chooseListing(page, [listing, other]);
      const [name, bytes] = [...second].find(([n]) => n.endsWith('.CUE'));
      const found = await copied(page, name, '#results section.listing:nth-of-type(2)');
      assert.ok(found.equals(bytes), name + ': the clipboard\'s bytes');
    });

    test('no request but the page\'s own, no error, no refusal', async () => {
      assert.deepStrictEqual(await problemsOf(page), []);
    });

    test('the page in one file, opened from disk, copies the same', async () => {
      const folder = scratchDir('single');
      ctx.scratch = [folder];
      const file = path.join(folder, 'mavo.html');
      fs.copyFileSync(singleFile, file);
      const url = pathToFileURL(file).href;
      await grant(url);
      const { page: single } = await openUrl(ctx.session, url, { own: (u) => u === url });
      await chooseListing(single, listing);
      const [name, bytes] = [...expected].find(([n]) => n.endsWith('.CUE'));
      assert.ok((await copied(single, name)).equals(bytes), name + ': the clipboard\'s bytes');
      assert.deepStrictEqual(await problemsOf(single), []);
    });
  });
}

const NEW_VERSION = 'A new version of MAVO is ready: reload';

// What the served page says of versions, and which it runs.
const versions = (page) => page.evaluate(async () => {
  const registration = await navigator.serviceWorker.getRegistration();
  const notice = document.getElementById('new-version');
  return {
    notice: notice === null ? null : notice.textContent,
    notices: notice === null ? 0 : notice.childElementCount,
    waiting: registration.waiting !== null,
    controlledByActive: navigator.serviceWorker.controller !== null &&
        registration.active !== null &&
        navigator.serviceWorker.controller.scriptURL === registration.active.scriptURL,
    caches: (await caches.keys()).length,
  };
});

// In SESSION, the served page installed; then a new version on the server,
// and the page opened again, as a person opens it the next day: the new
// version installs beside the one running, and the page says so.
async function withNewVersion(session, served) {
  const page = await openServed(session, served);
  served.newVersion();
  await page.reload({ waitUntil: 'load' });
  await page.waitForFunction((text) => document.getElementById('new-version').textContent === text,
                             { polling: 50, timeout: 20000 }, NEW_VERSION);
  return page;
}

function update(kind, pageFile, mavo, listing, axeFile) {
  const expected = commandLineOutputs(mavo, listing);
  const axeSource = fs.readFileSync(axeFile, 'utf8');
  const ctx = servedSuite('a new version of the installed page', kind, pageFile, () => {
    let page;
    test('the first version installs and takes the page: nothing to say', async () => {
      page = await openServed(ctx.session, ctx.served);
      assert.deepStrictEqual(await versions(page), {
        notice: '', notices: 0, waiting: false, controlledByActive: true, caches: 1,
      });
    });

    test('a new version on the server: said once, and the page keeps the one it runs', async () => {
      ctx.served.newVersion();
      await page.reload({ waitUntil: 'load' });
      await page.waitForFunction(() => document.getElementById('new-version').textContent !== '',
                                 { polling: 50, timeout: 20000 });
      assert.deepStrictEqual(await versions(page), {
        notice: NEW_VERSION, notices: 1, waiting: true, controlledByActive: true, caches: 2,
      });
      await chooseListing(page, listing);
      sameFiles(linkFiles((await pageResults(page)).links), expected, 'a run meanwhile');
      // Another version still: it waits in the place of the first new one,
      // and the page has said all there is to say.
      ctx.served.newVersion();
      await page.evaluate(async () => {
        const registration = await navigator.serviceWorker.getRegistration();
        await registration.update();
        const next = registration.installing;
        if (next !== null) {
          await new Promise((resolve) => next.addEventListener('statechange', () => {
            if (next.state === 'installed' || next.state === 'redundant') resolve();
          }));
        }
      });
      const after = await versions(page);
      assert.deepStrictEqual({ ...after, caches: undefined }, {
        notice: NEW_VERSION, notices: 1, waiting: true, controlledByActive: true, caches: undefined,
      }, 'after a third version');
    });

    test('"reload" loads the new version, and the notice is gone', async () => {
      await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('#reload')]);
      await waitForControl(page);
      assert.deepStrictEqual(await versions(page), {
        notice: '', notices: 0, waiting: false, controlledByActive: true, caches: 1,
      });
      await chooseListing(page, listing);
      sameFiles(linkFiles((await pageResults(page)).links), expected, 'the new version\'s run');
      assert.deepStrictEqual(await problemsOf(page), []);
    });

    // With the notice shown, at each width and in each scheme.
    const noticeSeen = async (session, dark) => {
      const found = [];
      const tab = await withNewVersion(session, ctx.served);
      await loadAxe(tab, axeSource);
      for (const size of [DESKTOP, PHONE, SMALL_PHONE]) {
        await tab.setViewport(size);
        const where = `${dark ? 'dark' : 'light'}, ${size.width} px`;
        for (const v of await axeViolations(tab)) found.push(where + ': ' + v);
        const sideways = await tab.evaluate(() => document.documentElement.scrollWidth -
                                                  document.documentElement.clientWidth);
        if (sideways > 0) found.push(where + ': the page scrolls sideways by ' + sideways + ' px');
      }
      assert.deepStrictEqual(await problemsOf(tab), [], dark ? 'dark' : 'light');
      await tab.close();
      return found;
    };
    test('the notice at 1280, 390 and 320 px, light and dark: axe-core finds nothing, no sideways scroll',
         async () => {
           const found = await noticeSeen(ctx.session, false);
           const darkSession = await launch(kind, { dark: true });
           try {
             found.push(...await noticeSeen(darkSession, true));
           } finally {
             await darkSession.close();
           }
           assert.deepStrictEqual(found, []);
         });
  });
}

runChecks(__filename, {
  launch: { needs: ['page', 'mavo', 'listing', 'other'], run: launched },
  share: { needs: ['page', 'mavo', 'listing', 'other'], run: shared },
  copy: { needs: ['page', 'single', 'mavo', 'listing', 'other'], run: copy },
  update: { needs: ['page', 'mavo', 'listing', 'axe'], run: update },
});
