// The web page in headless chromium or firefox, opened from the file system.
//
//   node page_test.js CHECK --browser chromium|firefox PAGE ARGS...
//
//   e2e PAGE E2E_DIR
//     chooses the listing of every end-to-end case that the page can give
//     as the user would (no setup; in/ holds the listing alone; no argument
//     beyond it), and compares the bytes of every download link and of the
//     zip's every entry with the case's expected files, the console text
//     shown with its standard output and the banner with its banner.
//   page PAGE MAVO LISTING NO_TRACKS_LISTING
//     the page's own behaviour against the command line's run (MAVO): labels
//     and keyboard, the links' order, names and bytes, the zip, the previews,
//     the banner's colours, what the live region says, the read error
//     explained, the same file chosen again after an edit, names a browser
//     would change, a listing named like an output, files dropped.
//   download PAGE MAVO LISTING
//     one click on "Download all" starts one download, the zip, and the zip
//     saved holds the command line's outputs.
//   large PAGE LISTING
//     a 700 MB file of zeros: the page's thread never stalls for more than
//     200 ms while the tool reads it, the read error comes, and a listing
//     chosen during such a run is taken at once.
//   phone PAGE LISTING
//     390 px wide: the page never scrolls sideways; each preview wider than
//     its box scrolls inside it, says so, and the keyboard scrolls it.
//     Printed (chromium alone can lay a page out for print), every preview
//     shows all its columns.
//   dark PAGE LISTING
//     the system's dark scheme: dark page, light text, the banner readable,
//     every text at least 4.5:1 against its ground.
//   axe PAGE LISTING AXE_JS
//     axe-core at 1280 px and 390 px, before and after a run, light and
//     dark: no violation of any impact.
//
// Any request for something other than the page's own files, any script or
// console error and any refusal by the page's policy fails a check.
// Without the browser or puppeteer-core it exits 77 (skipped).
'use strict';

const assert = require('assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { fileURLToPath } = require('url');
const {
  SKIPPED, browserOption, launch, openPage, problemsOf, chooseListing, markResults,
  waitForResults,
} = require('./browser');

const DEFAULT_LISTING = 'NIRA.TOC';
const TABS = 4;
const LARGE_FILE_BYTES = 700 * 1024 * 1024;
const LONGEST_STALL_MS = 200;
const PHONE = { width: 390, height: 844 };
const DESKTOP = { width: 1280, height: 900 };
const PRINTED = { width: 680, height: 960 };
const MIN_CONTRAST = 4.5;

let fflate;
try {
  fflate = require('fflate');
} catch (e) {
  console.log('skipped: no fflate: run `npm ci` in ' + __dirname);
  process.exit(SKIPPED);
}

// What the screen shows of a DOS text: line breaks for CR LF, no last one.
function screenText(bytes) {
  return Buffer.from(bytes).toString('utf8').replace(/\r\n/g, '\n').replace(/\n$/, '');
}

function withoutSgr(text) {
  return text.replace(/\x1b\[[0-9;]*m/g, '');
}

// Regular files of DIR (a link counts as its target), name -> bytes.
function filesOf(dir) {
  const files = new Map();
  if (!fs.existsSync(dir)) return files;
  for (const name of fs.readdirSync(dir)) {
    if (fs.statSync(path.join(dir, name)).isFile()) {
      files.set(name, fs.readFileSync(path.join(dir, name)));
    }
  }
  return files;
}

function unzip(bytes) {
  return new Map(Object.entries(fflate.unzipSync(new Uint8Array(bytes)))
      .map(([name, data]) => [name, Buffer.from(data)]));
}

function sameFiles(actual, expected, what) {
  assert.deepStrictEqual([...actual.keys()].sort(), [...expected.keys()].sort(), what + ': names');
  for (const [name, bytes] of actual) {
    assert.ok(bytes.equals(expected.get(name)), what + ': ' + name + ': the bytes differ');
  }
}

// What the page shows after a run: links with their bytes, the zip's
// entries, console texts, notes.
async function pageResults(page) {
  const shown = await page.evaluate(async () => {
    const text = (id) => {
      const e = document.getElementById(id);
      return e === null ? null : e.textContent;
    };
    const bytesOf = async (url) => Array.from(new Uint8Array(await (await fetch(url)).arrayBuffer()));
    const links = [];
    for (const a of document.querySelectorAll('#downloads a[download]')) {
      const item = a.closest('li');
      links.push({ name: a.getAttribute('download'), text: a.textContent,
                   bytes: await bytesOf(a.href),
                   renameNote: item.querySelector('.rename-note') !== null });
    }
    const all = document.getElementById('download-all');
    const previews = {};
    for (const pre of document.querySelectorAll('#results pre[data-name]')) {
      previews[pre.dataset.name] = pre.textContent;
    }
    return {
      links,
      previews,
      zip: all === null ? null : { name: all.getAttribute('download'), bytes: await bytesOf(all.href) },
      banner: text('banner'),
      banners: document.querySelectorAll('#banner').length,
      bannerTag: document.getElementById('banner') && document.getElementById('banner').tagName,
      console: text('console-out'),
      failure: text('failure'),
      readHelp: text('read-help'),
      skipped: text('skipped'),
      ignored: text('ignored'),
      headings: Array.from(document.querySelectorAll('#results h1, #results h2, #results h3'),
                           (h) => h.textContent),
    };
  });
  shown.links = shown.links.map((l) => ({ ...l, bytes: Buffer.from(l.bytes) }));
  if (shown.zip !== null) shown.zip = { name: shown.zip.name, files: unzip(shown.zip.bytes) };
  return shown;
}

// What the live region says once it has settled.
async function liveText(page) {
  await page.waitForFunction(() => document.getElementById('status').textContent !== '',
                             { polling: 20, timeout: 5000 });
  return page.evaluate(() => document.getElementById('status').textContent);
}

// The listing a case gives the page, or null when the page cannot give the
// case as the command line runs it.
function pageListing(caseDir) {
  if (fs.existsSync(path.join(caseDir, 'setup'))) return null;
  let listing = DEFAULT_LISTING;
  const argsFile = path.join(caseDir, 'args');
  if (fs.existsSync(argsFile)) {
    const args = fs.readFileSync(argsFile, 'utf8').split('\n');
    if (args[args.length - 1] === '') args.pop();
    if (args.length !== 1) return null;
    listing = args[0];
  }
  const inDir = path.join(caseDir, 'in');
  if (!fs.existsSync(inDir)) return null;
  const inputs = fs.readdirSync(inDir);
  if (inputs.length !== 1 || inputs[0] !== listing) return null;
  if (!fs.statSync(path.join(inDir, listing)).isFile()) return null;
  return path.join(inDir, listing);
}

function checkCase(caseDir, banner, shown) {
  const expected = filesOf(path.join(caseDir, 'expect'));
  const stdoutFile = path.join(caseDir, 'stdout');
  const stdout = fs.existsSync(stdoutFile) ? fs.readFileSync(stdoutFile) : Buffer.alloc(0);
  const stderrFile = path.join(caseDir, 'stderr');
  const stderr = fs.existsSync(stderrFile) ? fs.readFileSync(stderrFile) : banner;

  assert.strictEqual(shown.failure, null, 'the page could not run the tool');
  assert.strictEqual(shown.banners, 1, 'one banner');
  assert.strictEqual(shown.banner, withoutSgr(screenText(stderr)), 'the banner');
  assert.strictEqual(shown.console, stdout.length > 0 ? screenText(stdout) : null,
                     'the console text shown');
  sameFiles(new Map(shown.links.map((l) => [l.name, l.bytes])), expected, 'the download links');
  if (expected.size > 0) {
    assert.notStrictEqual(shown.zip, null, '"download all" with files');
    sameFiles(shown.zip.files, expected, 'the zip');
  } else {
    assert.strictEqual(shown.zip, null, '"download all" only with files');
  }
}

async function e2e(kind, pageFile, e2eDir) {
  const banner = fs.readFileSync(path.join(e2eDir, 'banner'));
  const casesDir = path.join(e2eDir, 'cases');
  const cases = fs.readdirSync(casesDir).sort()
      .map((name) => ({ name, dir: path.join(casesDir, name) }))
      .filter((c) => fs.statSync(c.dir).isDirectory())
      .map((c) => ({ ...c, listing: pageListing(c.dir) }));
  const chosen = cases.filter((c) => c.listing !== null);
  assert.ok(chosen.length > 0, 'no case to give the page');

  // A few tabs at once: most of a case's time is the browser's round trips.
  const session = await launch(kind);
  let failures = 0;
  const queue = [...chosen];
  const runCases = async () => {
    for (let c = queue.shift(); c !== undefined; c = queue.shift()) {
      const { page } = await openPage(session, pageFile);
      let step = 'choosing the listing';
      try {
        await chooseListing(page, c.listing, { timeout: 60000 });
        step = 'reading the results';
        const shown = await pageResults(page);
        step = 'checking';
        checkCase(c.dir, banner, shown);
        assert.deepStrictEqual(await problemsOf(page), [], 'the page made requests or errors');
        console.log('ok    ' + c.name);
      } catch (error) {
        failures++;
        console.log('FAIL  ' + c.name + ': ' + step + ': ' + error.message);
      } finally {
        await page.close();
      }
    }
  };
  try {
    await Promise.all(Array.from({ length: TABS }, runCases));
  } finally {
    await session.close();
  }
  const left = cases.filter((c) => c.listing === null).map((c) => c.name);
  console.log(`${chosen.length} cases through the page in ${kind}, ${failures} failed; ` +
              `not for the page (setup, other files or arguments): ${left.join(' ')}`);
  return failures === 0;
}

function scratchDir(what) {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'mavo-web-' + what + '-'));
}

// The command line's own outputs for LISTING, copied into a scratch folder
// as NAME.
function commandLineOutputs(mavo, listing, name) {
  const scratch = scratchDir('cli');
  try {
    fs.copyFileSync(listing, path.join(scratch, name));
    try {
      execFileSync(path.resolve(mavo), [name], { cwd: scratch, stdio: 'ignore' });
    } catch (error) {
      if (error.status === undefined) throw error;  // a read error is an outcome too
    }
    const outputs = filesOf(scratch);
    outputs.delete(name);  // the listing, even when it bears an output's name
    return outputs;
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

// A copy of LISTING named NAME in a scratch folder of its own.
function copyAs(listing, name) {
  const file = path.join(scratchDir('copy'), name);
  fs.copyFileSync(listing, file);
  return file;
}

async function behaviour(kind, pageFile, mavo, listing, noTracksListing) {
  const name = path.basename(listing);
  const stem = name.slice(0, -4);
  const expected = commandLineOutputs(mavo, listing, name);
  const order = ['TRC', 'AUD', 'CUE', 'BAT'].map((ext) => stem + '.' + ext);
  assert.deepStrictEqual([...expected.keys()].sort(), [...order].sort(),
                         'the command line writes all four files for ' + name);

  const session = await launch(kind);
  const scratch = [];
  try {
    const { page } = await openPage(session, pageFile);

    // Before any listing: the promise, a labelled chooser the keyboard
    // reaches, in the page's own font; a working page says nothing of missing files.
    const start = await page.evaluate(() => ({
      privacy: document.getElementById('privacy').textContent,
      label: Array.from(document.getElementById('listing').labels, (l) => l.textContent).join(''),
      results: document.getElementById('results').childElementCount,
      problem: document.getElementById('page-problem').hidden,
      starting: document.getElementById('starting'),
      fonts: [getComputedStyle(document.getElementById('listing')).fontFamily,
              getComputedStyle(document.body).fontFamily,
              getComputedStyle(document.getElementById('listing')).fontSize,
              getComputedStyle(document.body).fontSize],
      icon: document.querySelector('link[rel="icon"]').getAttribute('href'),
    }));
    assert.match(start.privacy, /never leaves this computer/);
    assert.match(start.privacy, /worker/, 'the page says that the tool runs in a worker');
    assert.match(start.label, /Choose a listing/);
    assert.strictEqual(start.results, 0);
    assert.strictEqual(start.problem, true, 'no problem shown');
    assert.strictEqual(start.starting, null, 'the note for a page without its files is gone');
    assert.strictEqual(start.fonts[0], start.fonts[1], 'the chooser in the page\'s font');
    assert.strictEqual(start.fonts[2], start.fonts[3], 'the chooser in the page\'s size');
    assert.strictEqual(start.icon, 'favicon.svg');
    await page.keyboard.press('Tab');
    assert.strictEqual(await page.evaluate(() => document.activeElement.id), 'listing',
                       'the first Tab reaches the file chooser');

    // A listing: the four files in the order written, the command line's
    // bytes, as links and in the zip named after the listing.
    await chooseListing(page, listing);
    let shown = await pageResults(page);
    assert.deepStrictEqual(shown.links.map((l) => l.name), order, 'links in the order written');
    sameFiles(new Map(shown.links.map((l) => [l.name, l.bytes])), expected, 'the links');
    for (const link of shown.links) {
      assert.strictEqual(shown.previews[link.name], screenText(link.bytes),
                         link.name + ': the preview');
      assert.strictEqual(link.renameNote, false, link.name + ': no note on the name');
    }
    assert.strictEqual(shown.zip.name, stem + '.zip');
    sameFiles(shown.zip.files, expected, 'the zip');
    assert.strictEqual(shown.console, null);
    assert.strictEqual(shown.readHelp, null);
    assert.strictEqual(shown.skipped, null);

    // The banner is console text, not a heading; the live region says one
    // short sentence, and holds neither the banner nor the previews.
    assert.strictEqual(shown.bannerTag, 'PRE');
    assert.ok(!shown.headings.some((h) => h.includes('MAVO DAO')), 'the banner is no heading');
    assert.strictEqual(await liveText(page), 'MAVO wrote 4 files from ' + name);
    const live = await page.evaluate(() => {
      const s = document.getElementById('status');
      const inLive = (e) => e.closest('[aria-live], [role="status"], [role="alert"], [role="log"]');
      return { inside: s.querySelectorAll('*').length,
               previewsLive: Array.from(document.querySelectorAll('#results pre, #banner'))
                   .filter((e) => inLive(e) !== null).length };
    });
    assert.deepStrictEqual(live, { inside: 0, previewsLive: 0 });

    // The banner as coloured text: its first line yellow, its second cyan
    // and bold (the first line's closing bold carries over), no sequence shown.
    const spans = await page.evaluate(() => Array.from(
        document.querySelectorAll('#banner span'), (s) => {
          const style = getComputedStyle(s);
          return { text: s.textContent, colour: style.color, weight: Number(style.fontWeight) };
        }));
    const title = spans.find((s) => s.text.startsWith('MAVO DAO TOC'));
    const address = spans.find((s) => s.text.includes('https://mavo.example.org/'));
    assert.ok(title && address, 'the banner lines: ' + JSON.stringify(spans));
    const [r1, g1, b1] = title.colour.match(/\d+/g).map(Number);
    assert.ok(r1 > 200 && g1 > 180 && b1 < 120, 'the title is yellow: ' + title.colour);
    assert.ok(title.weight < 600, 'the title is not bold');
    const [r2, g2, b2] = address.colour.match(/\d+/g).map(Number);
    assert.ok(r2 < 120 && g2 > 180 && b2 > 180, 'the address is cyan: ' + address.colour);
    assert.ok(address.weight >= 700, 'the address is bold');
    assert.ok(!/\x1b|\[\d*m/.test(shown.banner), 'no escape sequence shown');

    // The same file chosen again runs again, with what it holds now: edited
    // into a listing without tracks, then back.
    const chosenAgain = copyAs(listing, name);
    scratch.push(path.dirname(chosenAgain));
    await chooseListing(page, chosenAgain);
    fs.copyFileSync(noTracksListing, chosenAgain);
    await chooseListing(page, chosenAgain);
    shown = await pageResults(page);
    assert.strictEqual(shown.console, `FILE READ ERR [${name}]`, 'the edited file read again');
    assert.deepStrictEqual(shown.links, []);
    fs.copyFileSync(listing, chosenAgain);
    await chooseListing(page, chosenAgain);
    shown = await pageResults(page);
    sameFiles(new Map(shown.links.map((l) => [l.name, l.bytes])), expected, 'chosen a third time');

    // Another listing, without tracks: its read error, explained, and no
    // links replace all; the live region says the console line.
    const noTracks = path.basename(noTracksListing);
    await chooseListing(page, noTracksListing);
    shown = await pageResults(page);
    assert.strictEqual(shown.console, `FILE READ ERR [${noTracks}]`);
    assert.deepStrictEqual(shown.links, []);
    assert.deepStrictEqual(shown.previews, {});
    assert.strictEqual(shown.banners, 1);
    assert.strictEqual(shown.zip, null);
    assert.match(shown.readHelp, /Trk {2}Typ/);
    assert.match(shown.readHelp, /Leadout:/);
    assert.match(shown.readHelp, /examples\/GAME\.TOC/);
    assert.strictEqual(await liveText(page), `FILE READ ERR [${noTracks}]`);
    const sample = await page.evaluate(() => {
      const a = document.querySelector('#read-help a');
      return { href: a.getAttribute('href'), url: a.href };
    });
    assert.strictEqual(sample.href, 'examples/GAME.TOC');
    assert.match(fs.readFileSync(fileURLToPath(sample.url), 'latin1'), /^Trk {2}Typ/m,
                 'the sample listing is shipped with the page');

    // Read errors that the first bytes explain.
    const explained = [
      { what: 'empty', bytes: Buffer.alloc(0), says: /empty/ },
      { what: 'UTF-16', bytes: Buffer.concat([Buffer.from([0xff, 0xfe]),
                                              Buffer.from(fs.readFileSync(listing, 'latin1'),
                                                          'utf16le')]),
        says: /UTF-16/ },
      { what: 'a picture', bytes: Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex'),
        says: /not text/ },
    ];
    for (const c of explained) {
      const file = path.join(scratchDir('explained'), 'DISC.TOC');
      scratch.push(path.dirname(file));
      fs.writeFileSync(file, c.bytes);
      await chooseListing(page, file);
      shown = await pageResults(page);
      assert.strictEqual(shown.console, 'FILE READ ERR [DISC.TOC]', c.what);
      assert.match(shown.readHelp, c.says, c.what + ': ' + shown.readHelp);
    }

    // Named with four characters: the tool's own names, each with a note
    // that a browser may change it, and the zip named after the listing.
    const four = copyAs(listing, 'ABCD');
    scratch.push(path.dirname(four));
    await chooseListing(page, four);
    shown = await pageResults(page);
    const fourExpected = commandLineOutputs(mavo, listing, 'ABCD');
    assert.deepStrictEqual(shown.links.map((l) => l.name), ['.TRC', '.AUD', '.CUE', '.BAT']);
    assert.ok(shown.links.every((l) => l.renameNote), 'a note beside each name');
    assert.strictEqual(shown.zip.name, 'ABCD.zip');
    sameFiles(shown.zip.files, fourExpected, 'the zip of ABCD');

    // Named like an output: the output of that name is left out, and a line says why.
    const likeCue = copyAs(listing, stem + '.CUE');
    scratch.push(path.dirname(likeCue));
    await chooseListing(page, likeCue);
    shown = await pageResults(page);
    sameFiles(shown.zip.files, commandLineOutputs(mavo, listing, stem + '.CUE'),
              'the zip of ' + stem + '.CUE');
    assert.ok(!shown.links.some((l) => l.name === stem + '.CUE'));
    assert.match(shown.skipped || '', new RegExp(stem + '\\.CUE was not written: the listing'));
    assert.strictEqual(await liveText(page), 'MAVO wrote 3 files from ' + stem + '.CUE');

    // Dropped onto the page under another name, with a second file that is
    // ignored, and says so.
    const bytes = Array.from(fs.readFileSync(listing));
    const drop = async (names) => {
      await markResults(page);
      await page.evaluate((content, fileNames) => {
        const transfer = new DataTransfer();
        for (const fileName of fileNames) {
          transfer.items.add(new File([new Uint8Array(content)], fileName));
        }
        const zone = document.getElementById('drop');
        for (const type of ['dragenter', 'dragover', 'drop']) {
          zone.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true,
                                                   cancelable: true }));
        }
      }, bytes, names);
      await waitForResults(page);
      return pageResults(page);
    };
    shown = await drop(['DROPPED.TOC', 'OTHER.TOC']);
    const dropped = commandLineOutputs(mavo, listing, 'DROPPED.TOC');
    assert.deepStrictEqual(shown.links.map((l) => l.name),
                           order.map((n) => 'DROPPED' + n.slice(stem.length)));
    sameFiles(new Map(shown.links.map((l) => [l.name, l.bytes])), dropped, 'dropped');
    assert.strictEqual(shown.ignored, 'Only the first file, DROPPED.TOC, was read; ' +
                                      'OTHER.TOC was ignored.');
    shown = await drop(['DROPPED.TOC']);
    assert.strictEqual(shown.ignored, null, 'one file dropped: nothing ignored');

    assert.deepStrictEqual(await problemsOf(page), [], 'the page made requests or errors');

    // Copied without its sibling files, the page says why it cannot run:
    // without mavo.js its script says so; without any script, the page's
    // own line shows after a while; without JavaScript, a <noscript> line.
    const html = fs.readFileSync(pageFile, 'utf8');
    assert.match(html, /<noscript>[^]*JavaScript[^]*<\/noscript>/, 'a <noscript> line');
    const bare = scratchDir('bare');
    scratch.push(bare);
    for (const file of ['index.html', 'mavo-page.js', 'mavo-page.css', 'fflate.js']) {
      fs.copyFileSync(path.join(path.dirname(pageFile), file), path.join(bare, file));
    }
    let lone = (await openPage(session, path.join(bare, 'index.html'))).page;
    const noModule = await lone.evaluate(() => {
      const p = document.getElementById('page-problem');
      return { hidden: p.hidden, text: p.textContent,
               disabled: document.getElementById('listing').disabled };
    });
    assert.strictEqual(noModule.hidden, false, 'without mavo.js: a message');
    assert.match(noModule.text, /mavo\.js could not be loaded/);
    assert.strictEqual(noModule.disabled, true, 'without mavo.js: no chooser to use');
    await lone.close();
    for (const file of ['mavo-page.js', 'fflate.js']) fs.rmSync(path.join(bare, file));
    lone = (await openPage(session, path.join(bare, 'index.html'))).page;
    await lone.waitForFunction(() =>
      getComputedStyle(document.getElementById('starting')).visibility === 'visible',
    { polling: 100, timeout: 10000 });
    assert.match(await lone.evaluate(() => document.getElementById('starting').textContent),
                 /keep\s+index\.html\s+together with the other files/);
    await lone.close();
  } finally {
    await session.close();
    for (const dir of scratch) fs.rmSync(dir, { recursive: true, force: true });
  }
  console.log(`ok    the page in ${kind}, with ${name}`);
  return true;
}

// Clicks "Download all" once, and counts every download the browser starts:
// chromium tells each one (its ordinary handling left on, so that it would
// hold back a second download as an ordinary profile does); in firefox the
// page counts the links it follows, and the folder the files it gets.
async function downloads(kind, pageFile, mavo, listing) {
  const name = path.basename(listing);
  const expected = commandLineOutputs(mavo, listing, name);
  const saved = scratchDir('downloads');
  const session = await launch(kind, { downloads: saved });
  try {
    const { page } = await openPage(session, pageFile);
    const started = [];
    if (kind === 'chromium') {
      const cdp = await session.browser.target().createCDPSession();
      cdp.on('Browser.downloadWillBegin', (event) => started.push(event.suggestedFilename));
      await cdp.send('Browser.setDownloadBehavior', { behavior: 'default', eventsEnabled: true });
    }
    await chooseListing(page, listing);
    await page.click('#download-all');

    const zipName = name.slice(0, -4) + '.zip';
    const deadline = Date.now() + 15000;
    const complete = () => fs.readdirSync(saved).includes(zipName) &&
        filesOf(saved).get(zipName).length > 0 &&
        !fs.readdirSync(saved).some((f) => /\.(part|crdownload)$/.test(f));
    while (!complete() && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    // Time for any later download to start.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const inPage = await page.evaluate(() => window.mavoTest.downloads);
    assert.deepStrictEqual(inPage, [zipName], 'the page started one download, the zip');
    if (kind === 'chromium') assert.deepStrictEqual(started, [zipName], 'the browser began one download');
    assert.deepStrictEqual(fs.readdirSync(saved), [zipName], 'the files saved');
    sameFiles(unzip(fs.readFileSync(path.join(saved, zipName))), expected, 'the zip as saved');
    assert.deepStrictEqual(await problemsOf(page), [], 'the page made requests or errors');
  } finally {
    await session.close();
    fs.rmSync(saved, { recursive: true, force: true });
  }
  console.log(`ok    "download all" in ${kind}: one download, ${name.slice(0, -4)}.zip`);
  return true;
}

// Starts a heartbeat in the page: the longest time between two frames.
async function startHeartbeat(page) {
  await page.evaluate(() => new Promise((resolve) => {
    const beat = { last: performance.now(), longest: 0, frames: 0, on: true };
    window.mavoHeartbeat = beat;
    const frame = (now) => {
      beat.longest = Math.max(beat.longest, now - beat.last);
      beat.last = now;
      beat.frames++;
      if (beat.on) requestAnimationFrame(frame);
    };
    requestAnimationFrame((now) => { beat.last = now; requestAnimationFrame(frame); resolve(); });
  }));
}

async function stopHeartbeat(page) {
  return page.evaluate(() => {
    const beat = window.mavoHeartbeat;
    beat.on = false;
    return { longest: beat.longest, frames: beat.frames };
  });
}

async function large(kind, pageFile, listing) {
  const dir = scratchDir('large');
  const file = path.join(dir, 'DISC.IMG');
  fs.closeSync(fs.openSync(file, 'w'));
  fs.truncateSync(file, LARGE_FILE_BYTES);  // sparse: no disk needed
  const session = await launch(kind);
  try {
    const { page } = await openPage(session, pageFile);

    // The read error, the page's thread free all along.
    await startHeartbeat(page);
    const began = Date.now();
    await markResults(page);
    await (await page.$('#listing')).uploadFile(file);
    const working = await page.evaluate(() => ({
      hidden: document.getElementById('working').hidden,
      text: document.getElementById('working').textContent,
    }));
    await waitForResults(page, { timeout: 240000 });
    const took = Date.now() - began;
    const beat = await stopHeartbeat(page);
    const shown = await pageResults(page);
    assert.strictEqual(shown.console, 'FILE READ ERR [DISC.IMG]');
    assert.match(shown.readHelp, /not text/);
    assert.ok(beat.frames > 10, 'the heartbeat ran: ' + beat.frames + ' frames');
    console.log(`the 700 MB file in ${kind}: read error after ${took} ms; longest stall ` +
                `${beat.longest.toFixed(1)} ms over ${beat.frames} frames`);
    assert.ok(beat.longest <= LONGEST_STALL_MS,
              `the page stalled ${beat.longest.toFixed(1)} ms (at most ${LONGEST_STALL_MS})`);
    assert.deepStrictEqual(working, { hidden: false, text: 'MAVO is reading DISC.IMG\u2026' },
                           'the page shows that it is working');

    // A listing chosen while the large file is read is taken at once, and
    // what the large file's run would have shown never comes.
    await markResults(page);
    await (await page.$('#listing')).uploadFile(file);
    await page.waitForFunction(() => !document.getElementById('working').hidden,
                               { polling: 20, timeout: 5000 });
    const chosenAt = Date.now();
    await chooseListing(page, listing);
    const second = Date.now() - chosenAt;
    await new Promise((resolve) => setTimeout(resolve, took + 1000));
    const after = await pageResults(page);
    assert.strictEqual(after.console, null, 'the listing\'s results stay');
    assert.strictEqual(after.links.length, 4);
    console.log(`a listing chosen during the large file's run in ${kind}: results after ${second} ms`);
    assert.deepStrictEqual(await problemsOf(page), [], 'the page made requests or errors');
  } finally {
    await session.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
  console.log(`ok    a 700 MB wrong file in ${kind}`);
  return true;
}

async function phone(kind, pageFile, listing) {
  const session = await launch(kind);
  try {
    const { page } = await openPage(session, pageFile, PHONE);
    await chooseListing(page, listing);
    const layout = await page.evaluate(() => ({
      pageWidth: document.documentElement.scrollWidth,
      viewport: document.documentElement.clientWidth,
      previews: Array.from(document.querySelectorAll('#results pre[data-name]'), (pre) => {
        const hint = pre.parentElement.querySelector('.scroll-hint');
        return {
          name: pre.dataset.name,
          wider: pre.scrollWidth > pre.clientWidth,
          right: pre.getBoundingClientRect().right,
          tabindex: pre.getAttribute('tabindex'),
          role: pre.getAttribute('role'),
          label: pre.getAttribute('aria-label'),
          marked: pre.classList.contains('scrolls'),
          hint: hint !== null && !hint.hidden && hint.getBoundingClientRect().height > 0,
        };
      }),
    }));
    assert.ok(layout.pageWidth <= layout.viewport,
              `the page scrolls sideways: ${layout.pageWidth} px in ${layout.viewport} px`);
    assert.strictEqual(layout.previews.length, 4);
    const wide = layout.previews.filter((p) => p.wider);
    assert.ok(wide.some((p) => p.name.endsWith('.TRC')), 'the .TRC is wider than a phone');
    for (const p of layout.previews) {
      assert.ok(p.right <= layout.viewport, p.name + ': the box fits the screen');
      assert.strictEqual(p.tabindex, '0', p.name + ': the keyboard reaches the box');
      assert.strictEqual(p.role, 'region', p.name);
      assert.strictEqual(p.label, p.name + ', preview', p.name + ': the box is labelled');
      assert.strictEqual(p.marked, p.wider, p.name + ': marked as scrolling');
      assert.strictEqual(p.hint, p.wider, p.name + ': says that it scrolls');
    }

    // The keyboard scrolls a preview: Tab to it, then the right arrow.
    const target = wide.find((p) => p.name.endsWith('.TRC')).name;
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    await page.focus('#listing');
    let focused = null;
    for (let i = 0; i < 20 && focused !== target; i++) {
      await page.keyboard.press('Tab');
      focused = await page.evaluate(() => document.activeElement.dataset.name || null);
    }
    assert.strictEqual(focused, target, 'Tab reaches the preview');
    for (let i = 0; i < 10; i++) await page.keyboard.press('ArrowRight');
    const scrolled = await page.evaluate(() => document.activeElement.scrollLeft);
    assert.ok(scrolled > 0, 'the arrow keys scroll the preview');
    const sideways = await page.evaluate(() => window.scrollX);
    assert.strictEqual(sideways, 0, 'the page itself did not scroll sideways');

    // On paper (as wide as A4 less its margins), every column of every file
    // shows, and the chooser and the links do not.  Only chromium can be
    // told to lay a page out for print without printing it.
    if (kind === 'chromium') {
      await page.setViewport(PRINTED);
      await page.emulateMediaType('print');
      const printed = await page.evaluate(() => ({
        cut: Array.from(document.querySelectorAll('#results pre[data-name]'))
            .filter((pre) => pre.scrollWidth > pre.clientWidth + 1).map((pre) => pre.dataset.name),
        chooser: getComputedStyle(document.getElementById('drop')).display,
      }));
      assert.deepStrictEqual(printed, { cut: [], chooser: 'none' }, 'printed');
      await page.emulateMediaType(null);
    }
    assert.deepStrictEqual(await problemsOf(page), [], 'the page made requests or errors');
  } finally {
    await session.close();
  }
  console.log(`ok    390 px wide in ${kind}`);
  return true;
}

// Contrast of every text in the page against the ground it is drawn on
// (the nearest ancestor with a background colour): [[where, ratio], ...].
function contrasts() {
  const rgb = (text) => {
    const m = text.match(/[\d.]+/g).map(Number);
    return { r: m[0], g: m[1], b: m[2], a: m.length > 3 ? m[3] : 1 };
  };
  const luminance = ({ r, g, b }) => {
    const c = [r, g, b].map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : Math.pow((s + 0.055) / 1.055, 2.4);
    });
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
  };
  const ground = (e) => {
    for (let at = e; at !== null; at = at.parentElement) {
      const bg = rgb(getComputedStyle(at).backgroundColor);
      if (bg.a > 0) return bg;
    }
    return rgb(getComputedStyle(document.documentElement).backgroundColor);
  };
  const found = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n !== null; n = walker.nextNode()) {
    const e = n.parentElement;
    if (n.textContent.trim() === '' || e.closest('[hidden], noscript') !== null) continue;
    if (e.getClientRects().length === 0) continue;
    const a = luminance(rgb(getComputedStyle(e).color));
    const b = luminance(ground(e));
    const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    found.push([e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + ' ' +
                n.textContent.trim().slice(0, 30), ratio]);
  }
  return { found, body: luminance(rgb(getComputedStyle(document.body).backgroundColor)),
           ink: luminance(rgb(getComputedStyle(document.body).color)) };
}

async function dark(kind, pageFile, listing, noTracksListing) {
  const session = await launch(kind, { dark: true });
  try {
    const { page } = await openPage(session, pageFile);
    assert.strictEqual(await page.evaluate(() => matchMedia('(prefers-color-scheme: dark)').matches),
                       true, 'the browser is in the dark scheme');
    const check = async (when) => {
      const seen = await page.evaluate(contrasts);
      assert.ok(seen.body < 0.05, when + ': a dark page: luminance ' + seen.body);
      assert.ok(seen.ink > 0.6, when + ': light text: luminance ' + seen.ink);
      const low = seen.found.filter(([, ratio]) => ratio < MIN_CONTRAST);
      assert.deepStrictEqual(low, [], when + ': texts under ' + MIN_CONTRAST + ':1');
      return seen.found.length;
    };
    await check('before a listing');
    await chooseListing(page, listing);
    const texts = await check('with results');
    assert.ok(texts > 20, 'the results were checked: ' + texts + ' texts');
    await chooseListing(page, noTracksListing);
    await check('with a read error');
    assert.deepStrictEqual(await problemsOf(page), [], 'the page made requests or errors');
  } finally {
    await session.close();
  }
  console.log(`ok    the dark scheme in ${kind}`);
  return true;
}

async function axe(kind, pageFile, listing, axeFile) {
  const axeSource = fs.readFileSync(axeFile, 'utf8');
  let failures = 0;
  for (const scheme of ['light', 'dark']) {
    const session = await launch(kind, { dark: scheme === 'dark' });
    try {
      for (const size of [DESKTOP, PHONE]) {
        const { page } = await openPage(session, pageFile, size);
        // Evaluated from outside, as the browser's tools do: the page's
        // policy lets no script of another source in.
        await page.evaluate(axeSource);
        for (const when of ['before a run', 'after a run']) {
          if (when === 'after a run') await chooseListing(page, listing);
          const violations = await page.evaluate(async () => {
            // No preload: axe would fetch the style sheet again itself,
            // which the page's policy refuses (and the page never does).
            const found = await window.axe.run(document, { resultTypes: ['violations'],
                                                           preload: false });
            return found.violations.map((v) => `${v.id} (${v.impact}): ` +
                v.nodes.map((n) => n.target.join(' ')).join(', '));
          });
          const where = `${scheme}, ${size.width} px, ${when}`;
          if (violations.length > 0) {
            failures++;
            console.log('FAIL  ' + where + ':\n      ' + violations.join('\n      '));
          } else {
            console.log('ok    ' + where);
          }
        }
        assert.deepStrictEqual(await problemsOf(page), [], 'the page made requests or errors');
        await page.close();
      }
    } finally {
      await session.close();
    }
  }
  return failures === 0;
}

const CHECKS = {
  e2e: { args: ['PAGE', 'E2E_DIR'], run: e2e },
  page: { args: ['PAGE', 'MAVO', 'LISTING', 'NO_TRACKS_LISTING'], run: behaviour },
  download: { args: ['PAGE', 'MAVO', 'LISTING'], run: downloads },
  large: { args: ['PAGE', 'LISTING'], run: large },
  phone: { args: ['PAGE', 'LISTING'], run: phone },
  dark: { args: ['PAGE', 'LISTING', 'NO_TRACKS_LISTING'], run: dark },
  axe: { args: ['PAGE', 'LISTING', 'AXE_JS'], run: axe },
};

async function main() {
  const args = process.argv.slice(2);
  const kind = browserOption(args);
  const [check, ...rest] = args;
  const known = CHECKS[check];
  if (!known || rest.length !== known.args.length) {
    console.error('usage: page_test.js CHECK [--browser chromium|firefox] ARGS; CHECK ARGS:\n' +
                  Object.entries(CHECKS).map(([c, k]) => '  ' + c + ' ' + k.args.join(' '))
                      .join('\n'));
    process.exit(2);
  }
  process.exit((await known.run(kind, ...rest)) ? 0 : 1);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
