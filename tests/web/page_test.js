// The web page in headless chromium or firefox, opened from the file system.
//
//   node page_test.js CHECK --browser chromium|firefox PAGE ARGS...
//
// Each check is a set of named cases (node:test): one browser, started
// before the first case, serves them all; a case that fails names itself,
// and the cases after it still run.
//
//   e2e PAGE CASES_DIR
//     chooses the listing of every end-to-end case that the page can give
//     as the user would (no setup; in/ holds the listing alone; no argument
//     beyond it), and compares the bytes of every download link and of the
//     zip's every entry with the case's expected files, the console text
//     shown with its standard output and the banner with its banner.  The
//     cases are read from the descriptions that tests/e2e/CMakeLists.txt
//     writes, one CASE.json each, with the runner's defaults filled in.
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
//     a 700 MB file of zeros: the page is never frozen while the tool reads
//     it (no stall of its thread of 1 s or more), the read error comes, and
//     a listing chosen during such a run gives its results.  How long the
//     stalls are is measured by bench/, not here.
//   status PAGE LISTING
//     what the status line and the live region say while a file is read
//     and after it failed; the old results gone; the chooser's name kept.
//   cancel PAGE LISTING
//     a 700 MB file: the page says at once that it is far larger than a
//     listing, shows how far the tool has read, and Cancel stops it; the
//     next listing runs.
//   sample PAGE MAVO LISTING
//     "Try the sample" on the first screen of a 320 x 568 phone runs the
//     bundled sample in the page; the guide to the files and the manual.
//   folder PAGE MAVO LISTING
//     a folder dropped with a listing: the folder is skipped, and says so;
//     the listing is read.
//   batch PAGE MAVO LISTING NO_TRACKS_LISTING OTHER_LISTING THIRD_LISTING
//     three listings chosen at once: a section for each, one zip with a
//     folder for each, byte for byte the command line's; a listing with a
//     read error listed with its error and left out of the zip.
//   paste PAGE MAVO LISTING
//     a pasted listing runs as DISC.TOC, or under the name given beside
//     it, checked as the command line would see it; Ctrl-V on the page and
//     text dropped run too.
//   phone PAGE LISTING
//     390 px wide: the page never scrolls sideways; each preview wider than
//     its box scrolls inside it, says so, the keyboard scrolls it, and each
//     row's first column stays in view; a preview that does not scroll is no
//     Tab stop.  Printed (chromium alone can lay a page out for print), every
//     preview shows all its columns.
//   dark PAGE LISTING
//     the system's dark scheme: dark page, light text, the banner readable,
//     every text at least 4.5:1 against its ground, the scroll shade seen.
//   axe PAGE LISTING NO_TRACKS_LISTING AXE_JS
//     axe-core at 1280, 390 and 320 px, before and after a run, with the
//     paste box open, during a large file's run and with the results of two
//     listings, one a read error, light and dark: no violation of any impact.
//
// Any request for something other than the page's own files, any script or
// console error and any refusal by the page's policy fails a check.
// Without the browser or puppeteer-core it exits 77 (skipped).
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { describe, before, after, test } = require('node:test');
const { fileURLToPath, pathToFileURL } = require('url');
const {
  browserOption, needBrowser, launch, openPage, problemsOf, chooseListing, pickFiles,
  markResults, waitForResults,
} = require('./browser');
const { scratchDir, filesOf, unzip, sameFiles, commandLineOutputs } = require('./files');

const DEFAULT_LISTING = 'NIRA.TOC';
const LARGE_FILE_BYTES = 700 * 1024 * 1024;
const BIG_FILE_BYTES = 50 * 1024 * 1024;
// Frozen: a stall of the page's thread this long.  It was 15 s before the
// tool ran in a worker; how short the stalls are is bench/'s to measure.
const FROZEN_MS = 1000;
const PHONE = { width: 390, height: 844 };
const SMALL_PHONE = { width: 320, height: 568 };
const DESKTOP = { width: 1280, height: 900 };
const PRINTED = { width: 680, height: 960 };
const MIN_CONTRAST = 4.5;

// What the screen shows of a DOS text: line breaks for CR LF, no last one.
function screenText(bytes) {
  return Buffer.from(bytes).toString('utf8').replace(/\r\n/g, '\n').replace(/\n$/, '');
}

function withoutSgr(text) {
  return text.replace(/\x1b\[[0-9;]*m/g, '');
}

// Regular files of DIR (a link counts as its target), name -> bytes.
// What the page shows after a run: links with their bytes, the zip's
// entries, console texts, notes; for several listings, a section each.
async function pageResults(page) {
  const shown = await page.evaluate(async () => {
    const text = (id) => {
      const e = document.getElementById(id);
      return e === null ? null : e.textContent;
    };
    const bytesOf = async (url) => Array.from(new Uint8Array(await (await fetch(url)).arrayBuffer()));
    const linksOf = async (root) => {
      const links = [];
      for (const a of root.querySelectorAll('.downloads a[download]')) {
        const item = a.closest('li');
        links.push({ name: a.getAttribute('download'), text: a.textContent,
                     bytes: await bytesOf(a.href),
                     renameNote: item.querySelector('.rename-note') !== null });
      }
      return links;
    };
    const all = document.getElementById('download-all');
    const previews = {};
    for (const pre of document.querySelectorAll('#results pre[data-name]')) {
      previews[pre.dataset.name] = pre.textContent;
    }
    const sections = [];
    for (const section of document.querySelectorAll('#results section.listing')) {
      const out = section.querySelector('.console-out');
      const help = section.querySelector('.read-help');
      sections.push({ name: section.querySelector('h2').textContent,
                      links: await linksOf(section),
                      console: out === null ? null : out.textContent,
                      readHelp: help === null ? null : help.textContent });
    }
    return {
      links: await linksOf(document.getElementById('results')),
      previews,
      sections,
      zip: all === null ? null : { name: all.getAttribute('download'), bytes: await bytesOf(all.href),
                                   renameNote: all.parentElement.querySelector('.rename-note') !== null },
      banner: text('banner'),
      banners: document.querySelectorAll('#banner').length,
      bannerTag: document.getElementById('banner') && document.getElementById('banner').tagName,
      console: text('console-out'),
      failure: text('failure'),
      readHelp: text('read-help'),
      skipped: text('skipped'),
      ignored: text('ignored'),
      notes: Array.from(document.querySelectorAll('#results .note.dropped'), (p) => p.textContent),
      batch: text('batch'),
      notRead: Array.from(document.querySelectorAll('#not-read li'), (li) => li.textContent),
      status: document.getElementById('status').textContent,
      headings: Array.from(document.querySelectorAll('#results h1, #results h2, #results h3'),
                           (h) => h.textContent),
    };
  });
  const buffers = (links) => links.map((l) => ({ ...l, bytes: Buffer.from(l.bytes) }));
  shown.links = buffers(shown.links);
  for (const section of shown.sections) section.links = buffers(section.links);
  if (shown.zip !== null) {
    shown.zip = { name: shown.zip.name, files: unzip(shown.zip.bytes), renameNote: shown.zip.renameNote };
  }
  return shown;
}

const linkFiles = (links) => new Map(links.map((l) => [l.name, l.bytes]));

// What the live region says once it has settled.
async function liveText(page) {
  await page.waitForFunction(() => document.getElementById('status').textContent !== '',
                             { polling: 20, timeout: 5000 });
  return page.evaluate(() => document.getElementById('status').textContent);
}

// The listing a case gives the page, or null when the page cannot give the
// case as the command line runs it.  CASE is the case's description.
function pageListing(c) {
  if (c.setup !== null || c.devices !== null || c.in === null) return null;
  let listing = DEFAULT_LISTING;
  if (c.args !== null) {
    const args = fs.readFileSync(c.args, 'utf8').split('\n');
    if (args[args.length - 1] === '') args.pop();
    if (args.length !== 1) return null;
    listing = args[0];
  }
  const inputs = fs.readdirSync(c.in);
  if (inputs.length !== 1 || inputs[0] !== listing) return null;
  if (!fs.statSync(path.join(c.in, listing)).isFile()) return null;
  return path.join(c.in, listing);
}

function checkCase(c, shown) {
  const expected = c.expect === null ? new Map() : filesOf(c.expect);
  const stdout = c.stdout === null ? Buffer.alloc(0) : fs.readFileSync(c.stdout);
  const stderr = fs.readFileSync(c.stderr);

  assert.strictEqual(shown.failure, null, 'the page could not run the tool');
  assert.strictEqual(shown.banners, 1, 'one banner');
  assert.strictEqual(shown.banner, withoutSgr(screenText(stderr)), 'the banner');
  assert.strictEqual(shown.console, stdout.length > 0 ? screenText(stdout) : null,
                     'the console text shown');
  sameFiles(linkFiles(shown.links), expected, 'the download links');
  if (expected.size > 0) {
    assert.notStrictEqual(shown.zip, null, '"download all" with files');
    sameFiles(shown.zip.files, expected, 'the zip');
  } else {
    assert.strictEqual(shown.zip, null, '"download all" only with files');
  }
}

// The cases of a check, with one browser session for them all, started
// before the first: SUITE.session, and SUITE.page, a tab at SIZE.
function suite(title, kind, pageFile, { dark = false, size, tab = true, concurrency } = {}, body) {
  const ctx = { pageFile, scratch: [] };
  describe(title + ' in ' + kind, { concurrency }, () => {
    before(async () => {
      ctx.session = await launch(kind, { dark });
      if (tab) ctx.page = (await openPage(ctx.session, ctx.pageFile, size)).page;
    });
    after(async () => {
      if (ctx.session) await ctx.session.close();
      for (const dir of ctx.scratch) fs.rmSync(dir, { recursive: true, force: true });
    });
    body(ctx);
  });
  return ctx;
}

function e2e(kind, pageFile, casesDir) {
  const cases = fs.readdirSync(casesDir).filter((f) => f.endsWith('.json')).sort()
      .map((f) => JSON.parse(fs.readFileSync(path.join(casesDir, f), 'utf8')))
      .map((c) => ({ ...c, listing: pageListing(c) }));
  const chosen = cases.filter((c) => c.listing !== null);
  const left = cases.filter((c) => c.listing === null).map((c) => c.name);
  // One tab for every case, as a person runs listing after listing: each
  // new listing replaces the results of the one before.  (Chromium opens
  // no file chooser in a tab behind another, so tabs side by side would
  // not do.)
  const ctx = suite('the end-to-end cases', kind, pageFile, {}, () => {
    test('there are cases to give the page', () => {
      assert.ok(chosen.length > 0, 'no case in ' + casesDir);
      console.log(`${chosen.length} cases through the page in ${kind}; not for the page ` +
                  `(setup, other files or arguments): ${left.join(' ')}`);
    });
    for (const c of chosen) {
      test(c.name, async () => {
        const page = ctx.page;
        const before = (await problemsOf(page)).length;
        await chooseListing(page, c.listing, { timeout: 60000 });
        checkCase(c, await pageResults(page));
        assert.deepStrictEqual((await problemsOf(page)).slice(before), [],
                               'the page made requests or errors');
      });
    }
  });
}

// A copy of LISTING named NAME in a scratch folder of its own.
function copyAs(listing, name) {
  const file = path.join(scratchDir('copy'), name);
  fs.copyFileSync(listing, file);
  return file;
}

// Drops files named NAMES, each holding BYTES, onto the page, as a
// DataTransfer of files does; waits for the results.
async function dropFiles(page, bytes, names) {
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
}

function behaviour(kind, pageFile, mavo, listing, noTracksListing) {
  const name = path.basename(listing);
  const stem = name.slice(0, -4);
  const expected = commandLineOutputs(mavo, listing, name);
  const order = ['TRC', 'AUD', 'CUE', 'BAT'].map((ext) => stem + '.' + ext);
  const ctx = suite('the page', kind, pageFile, {}, () => {
    const keep = (dir) => { ctx.scratch.push(dir); return dir; };

    test('the command line writes all four files', () => {
      assert.deepStrictEqual([...expected.keys()].sort(), [...order].sort(),
                             'the command line writes all four files for ' + name);
    });

    // Before any listing: the promise, a labelled chooser the keyboard
    // reaches, in the page's own font; a working page says nothing of missing files.
    test('before any listing', async () => {
      const page = ctx.page;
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
    });

    // A listing: the four files in the order written, the command line's
    // bytes, as links and in the zip named after the listing.
    test('a listing: its four files, as links and in the zip', async () => {
      const page = ctx.page;
      await chooseListing(page, listing);
      const shown = await pageResults(page);
      assert.deepStrictEqual(shown.links.map((l) => l.name), order, 'links in the order written');
      sameFiles(linkFiles(shown.links), expected, 'the links');
      for (const link of shown.links) {
        assert.strictEqual(shown.previews[link.name], screenText(link.bytes),
                           link.name + ': the preview');
        assert.strictEqual(link.renameNote, false, link.name + ': no note on the name');
      }
      assert.strictEqual(shown.zip.name, stem + '.zip');
      assert.strictEqual(shown.zip.renameNote, false, 'no note on the zip\'s name');
      sameFiles(shown.zip.files, expected, 'the zip');
      assert.strictEqual(shown.console, null);
      assert.strictEqual(shown.readHelp, null);
      assert.strictEqual(shown.skipped, null);
    });

    // The banner is console text, not a heading; the live region says one
    // short sentence, and holds neither the banner nor the previews.
    test('the banner is console text; the live region says one sentence', async () => {
      const page = ctx.page;
      await chooseListing(page, listing);
      const shown = await pageResults(page);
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
    });

    // The banner as coloured text: its first line yellow, its second cyan
    // and bold (the first line's closing bold carries over), no sequence shown.
    test('the banner\'s colours', async () => {
      const page = ctx.page;
      await chooseListing(page, listing);
      const shown = await pageResults(page);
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
    });

    // The same file chosen again runs again, with what it holds now: edited
    // into a listing without tracks, then back.  The chooser shows its name
    // all along.
    test('the same file chosen again runs again', async () => {
      const page = ctx.page;
      const chosenAgain = copyAs(listing, name);
      keep(path.dirname(chosenAgain));
      await chooseListing(page, chosenAgain);
      fs.copyFileSync(noTracksListing, chosenAgain);
      await chooseListing(page, chosenAgain);
      let shown = await pageResults(page);
      assert.strictEqual(shown.console, `FILE READ ERR [${name}]`, 'the edited file read again');
      assert.deepStrictEqual(shown.links, []);
      fs.copyFileSync(listing, chosenAgain);
      await chooseListing(page, chosenAgain);
      shown = await pageResults(page);
      sameFiles(linkFiles(shown.links), expected, 'chosen a third time');
      assert.strictEqual(await page.evaluate(() => document.getElementById('listing').files[0].name),
                         name, 'the chooser still holds the file chosen');
    });

    // Another listing, without tracks: its read error, explained, and no
    // links replace all; the live region says it in plain words.
    test('a listing without tracks: the read error explained', async () => {
      const page = ctx.page;
      const noTracks = path.basename(noTracksListing);
      await chooseListing(page, noTracksListing);
      const shown = await pageResults(page);
      assert.strictEqual(shown.console, `FILE READ ERR [${noTracks}]`);
      assert.deepStrictEqual(shown.links, []);
      assert.deepStrictEqual(shown.previews, {});
      assert.strictEqual(shown.banners, 1);
      assert.strictEqual(shown.zip, null);
      assert.match(shown.readHelp, /Trk {2}Typ/);
      assert.match(shown.readHelp, /Leadout:/);
      assert.match(shown.readHelp, /examples\/GAME\.TOC/);
      assert.strictEqual(await liveText(page), `MAVO could not read ${noTracks} as a listing.`);
      const sample = await page.evaluate(() => {
        const a = document.querySelector('#read-help a');
        return { href: a.getAttribute('href'), url: a.href };
      });
      assert.strictEqual(sample.href, 'examples/GAME.TOC');
      assert.match(fs.readFileSync(fileURLToPath(sample.url), 'latin1'), /^Trk {2}Typ/m,
                   'the sample listing is shipped with the page');
    });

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
      test('a read error that the first bytes explain: ' + c.what, async () => {
        const page = ctx.page;
        const file = path.join(keep(scratchDir('explained')), 'DISC.TOC');
        fs.writeFileSync(file, c.bytes);
        await chooseListing(page, file);
        const shown = await pageResults(page);
        assert.strictEqual(shown.console, 'FILE READ ERR [DISC.TOC]', c.what);
        assert.match(shown.readHelp, c.says, c.what + ': ' + shown.readHelp);
      });
    }

    // Named with four characters: the tool's own names, each with a note
    // that a browser may change it, and the zip named after the listing.
    test('a listing named with four characters', async () => {
      const page = ctx.page;
      const four = copyAs(listing, 'ABCD');
      keep(path.dirname(four));
      await chooseListing(page, four);
      const shown = await pageResults(page);
      const fourExpected = commandLineOutputs(mavo, listing, 'ABCD');
      assert.deepStrictEqual(shown.links.map((l) => l.name), ['.TRC', '.AUD', '.CUE', '.BAT']);
      assert.ok(shown.links.every((l) => l.renameNote), 'a note beside each name');
      assert.strictEqual(shown.zip.name, 'ABCD.zip');
      sameFiles(shown.zip.files, fourExpected, 'the zip of ABCD');
    });

    // Its zip's name has a leading dot: the zip gets the note too.
    test('a listing whose zip\'s name has a leading dot', async () => {
      const page = ctx.page;
      const dotted = copyAs(listing, '.toc');
      keep(path.dirname(dotted));
      await chooseListing(page, dotted);
      const shown = await pageResults(page);
      assert.strictEqual(shown.zip.name, '.toc.zip');
      assert.strictEqual(shown.zip.renameNote, true, 'a note beside the zip');
      sameFiles(shown.zip.files, commandLineOutputs(mavo, listing, '.toc'), 'the zip of .toc');
    });

    // Named like an output: the output of that name is left out, and a line says why.
    test('a listing named like an output', async () => {
      const page = ctx.page;
      const likeCue = copyAs(listing, stem + '.CUE');
      keep(path.dirname(likeCue));
      await chooseListing(page, likeCue);
      const shown = await pageResults(page);
      sameFiles(shown.zip.files, commandLineOutputs(mavo, listing, stem + '.CUE'),
                'the zip of ' + stem + '.CUE');
      assert.ok(!shown.links.some((l) => l.name === stem + '.CUE'));
      assert.match(shown.skipped || '', new RegExp(stem + '\\.CUE was not written: the listing'));
      assert.strictEqual(await liveText(page), 'MAVO wrote 3 files from ' + stem + '.CUE');
    });

    // Dropped onto the page under another name, with a second file: each is
    // read, as the command line reads them one by one.
    test('files dropped onto the page', async () => {
      const page = ctx.page;
      const bytes = Array.from(fs.readFileSync(listing));
      let shown = await dropFiles(page, bytes, ['DROPPED.TOC', 'OTHER.TOC']);
      assert.strictEqual(shown.ignored, null, 'no file ignored');
      assert.deepStrictEqual(shown.sections.map((s) => s.name), ['DROPPED.TOC', 'OTHER.TOC']);
      for (const section of shown.sections) {
        const own = section.name.slice(0, -4);
        assert.deepStrictEqual(section.links.map((l) => l.name),
                               order.map((n) => own + n.slice(stem.length)));
        sameFiles(linkFiles(section.links), commandLineOutputs(mavo, listing, section.name),
                  'dropped ' + section.name);
      }
      shown = await dropFiles(page, bytes, ['DROPPED.TOC']);
      assert.strictEqual(shown.ignored, null, 'one file dropped: nothing ignored');
      sameFiles(linkFiles(shown.links), commandLineOutputs(mavo, listing, 'DROPPED.TOC'),
                'one file dropped');
    });

    test('no request, script error or refusal by the page\'s policy', async () => {
      assert.deepStrictEqual(await problemsOf(ctx.page), [], 'the page made requests or errors');
    });

    // Copied without its sibling files, the page says why it cannot run:
    // without mavo.js its script says so; without any script, the page's
    // own line shows after a while; without JavaScript, a <noscript> line,
    // and only that one.
    test('copied without the files beside it', async () => {
      const html = fs.readFileSync(pageFile, 'utf8');
      assert.match(html, /<noscript>[^]*JavaScript[^]*<\/noscript>/, 'a <noscript> line');
      const bare = keep(scratchDir('bare'));
      for (const file of ['index.html', 'mavo-page.js', 'mavo-page.css']) {
        fs.copyFileSync(path.join(path.dirname(pageFile), file), path.join(bare, file));
      }
      let lone = (await openPage(ctx.session, path.join(bare, 'index.html'))).page;
      const noModule = await lone.evaluate(() => {
        const p = document.getElementById('page-problem');
        return { hidden: p.hidden, text: p.textContent,
                 disabled: document.getElementById('listing').disabled };
      });
      assert.strictEqual(noModule.hidden, false, 'without mavo.js: a message');
      assert.match(noModule.text, /mavo\.js could not be loaded/);
      assert.strictEqual(noModule.disabled, true, 'without mavo.js: no chooser to use');
      await lone.close();
      fs.rmSync(path.join(bare, 'mavo-page.js'));
      lone = (await openPage(ctx.session, path.join(bare, 'index.html'))).page;
      await lone.waitForFunction(() =>
        getComputedStyle(document.getElementById('starting')).visibility === 'visible',
      { polling: 100, timeout: 10000 });
      assert.match(await lone.evaluate(() => document.getElementById('starting').textContent),
                   /keep\s+index\.html\s+together with the other files/);
      await lone.close();
    });

    // JavaScript off: the <noscript> line alone; the other never shows.
    // Firefox switches it off for a whole profile only.
    test('with JavaScript off, one message', async () => {
      const session = kind === 'chromium' ? ctx.session : await launch(kind, { javascript: false });
      try {
        const lone = await session.browser.newPage();
        if (kind === 'chromium') await lone.setJavaScriptEnabled(false);
        await lone.goto(pathToFileURL(path.resolve(pageFile)).href);
        await new Promise((resolve) => setTimeout(resolve, 3500));
        const shown = await lone.evaluate(() => Array.from(
            document.querySelectorAll('.page-problem'),
            (p) => p.getClientRects().length > 0 && getComputedStyle(p).visibility === 'visible')
            .filter(Boolean).length);
        assert.strictEqual(shown, 1, 'with JavaScript off, one message shows');
        await lone.close();
      } finally {
        if (session !== ctx.session) await session.close();
      }
    });
  });
}

// Clicks "Download all" once, and counts every download the browser starts:
// chromium tells each one (its ordinary handling left on, so that it would
// hold back a second download as an ordinary profile does); in firefox the
// page counts the links it follows, and the folder the files it gets.
function downloads(kind, pageFile, mavo, listing) {
  describe('"download all" in ' + kind, () => {
    test('one click, one download: the zip of the command line\'s files', async () => {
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
    });
  });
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

// A sparse file of BYTES zeros named NAME in a scratch folder of CTX.
function zeros(ctx, name, bytes) {
  const dir = scratchDir('zeros');
  ctx.scratch.push(dir);
  const file = path.join(dir, name);
  fs.closeSync(fs.openSync(file, 'w'));
  fs.truncateSync(file, bytes);  // sparse: no disk needed
  return file;
}

function large(kind, pageFile, listing) {
  const ctx = suite('a 700 MB wrong file', kind, pageFile, {}, () => {
    let took = 0;
    // The read error, the page never frozen meanwhile.
    test('the read error comes, and the page is never frozen', async () => {
      const page = ctx.page;
      const file = zeros(ctx, 'DISC.IMG', LARGE_FILE_BYTES);
      await startHeartbeat(page);
      const began = Date.now();
      await markResults(page);
      await pickFiles(page, file);
      const working = await page.evaluate(() => ({
        hidden: document.getElementById('working').hidden,
        text: document.getElementById('working-text').textContent,
      }));
      await waitForResults(page, { timeout: 240000 });
      took = Date.now() - began;
      const beat = await stopHeartbeat(page);
      const shown = await pageResults(page);
      assert.strictEqual(shown.console, 'FILE READ ERR [DISC.IMG]');
      assert.match(shown.readHelp, /not text/);
      assert.ok(beat.frames > 10, 'the heartbeat ran: ' + beat.frames + ' frames');
      console.log(`the 700 MB file in ${kind}: read error after ${took} ms; longest stall ` +
                  `${beat.longest.toFixed(1)} ms over ${beat.frames} frames`);
      assert.ok(beat.longest < FROZEN_MS,
                `the page froze for ${beat.longest.toFixed(1)} ms (under ${FROZEN_MS})`);
      assert.deepStrictEqual(working, { hidden: false, text: 'MAVO is reading DISC.IMG\u2026' },
                             'the page shows that it is working');
    });

    // A listing chosen while the large file is read is taken at once, and
    // what the large file's run would have shown never comes.
    test('a listing chosen during the run gives its results', async () => {
      const page = ctx.page;
      const file = zeros(ctx, 'DISC.IMG', LARGE_FILE_BYTES);
      await markResults(page);
      await pickFiles(page, file);
      await page.waitForFunction(() => !document.getElementById('working').hidden,
                                 { polling: 20, timeout: 5000 });
      const chosenAt = Date.now();
      await chooseListing(page, listing);
      const second = Date.now() - chosenAt;
      await new Promise((resolve) => setTimeout(resolve, (took || 30000) + 1000));
      const after = await pageResults(page);
      assert.strictEqual(after.console, null, 'the listing\'s results stay');
      assert.strictEqual(after.links.length, 4);
      console.log(`a listing chosen during the large file's run in ${kind}: results after ${second} ms`);
      assert.deepStrictEqual(await problemsOf(page), [], 'the page made requests or errors');
    });
  });
}

// The status line (the live region) while a run goes, and once it ended.
async function statusSeen(page) {
  return page.evaluate(() => ({
    status: document.getElementById('status').textContent,
    role: document.getElementById('status').getAttribute('role'),
    results: document.getElementById('results').childElementCount,
    working: !document.getElementById('working').hidden,
    large: !document.getElementById('large').hidden,
  }));
}

function status(kind, pageFile, listing) {
  const name = path.basename(listing);
  const ctx = suite('the status line', kind, pageFile, {}, () => {
    test('while a file is read: its name and size, the old results gone', async () => {
      const page = ctx.page;
      await chooseListing(page, listing);
      assert.strictEqual((await statusSeen(page)).status, 'MAVO wrote 4 files from ' + name);
      const file = zeros(ctx, 'DISC.IMG', BIG_FILE_BYTES);
      await markResults(page);
      await pickFiles(page, file);
      const during = await statusSeen(page);
      assert.strictEqual(during.status, 'Reading DISC.IMG (50 MB)\u2026');
      assert.strictEqual(during.role, 'status', 'the status line is the live region');
      assert.strictEqual(during.results, 0, 'the previous file\'s results are gone');
      assert.strictEqual(during.working, true);
      await waitForResults(page, { timeout: 120000 });
    });

    test('after a failure: once, in plain words', async () => {
      const page = ctx.page;
      const file = zeros(ctx, 'DISC.IMG', BIG_FILE_BYTES);
      await chooseListing(page, listing);
      await chooseListing(page, file, { timeout: 120000 });
      const seen = await statusSeen(page);
      const plain = 'MAVO could not read DISC.IMG as a listing.';
      assert.strictEqual(seen.status, plain);
      assert.strictEqual(seen.working, false);
      const said = await page.evaluate((sentence) => {
        const text = document.body.innerText;
        return text.split(sentence).length - 1;
      }, plain);
      assert.strictEqual(said, 1, 'the read error is said once');
      const shown = await pageResults(page);
      assert.strictEqual(shown.console, 'FILE READ ERR [DISC.IMG]', 'the tool\'s own line stays');
      assert.deepStrictEqual(shown.links, [], 'no results of the file before');
      assert.strictEqual(await page.evaluate(() => document.getElementById('listing').files[0].name),
                         'DISC.IMG', 'the chooser shows the name chosen');
      assert.deepStrictEqual(await problemsOf(page), [], 'the page made requests or errors');
    });
  });
}

function cancel(kind, pageFile, listing) {
  const ctx = suite('Cancel on a large file', kind, pageFile, {}, () => {
    test('the page says at once that the file is large, and shows how far it is read', async () => {
      const page = ctx.page;
      const file = zeros(ctx, 'DISC.IMG', LARGE_FILE_BYTES);
      await markResults(page);
      await pickFiles(page, file);
      const at = await statusSeen(page);
      assert.strictEqual(at.large, true, 'progress and Cancel shown at once');
      assert.strictEqual(at.status, 'Reading DISC.IMG (700 MB)\u2026');
      assert.match(await page.evaluate(() => document.getElementById('progress-text').textContent),
                   /DISC\.IMG is 700 MB, far larger than any listing/);
      await page.waitForFunction(() => document.getElementById('progress').value > 0,
                                 { polling: 50, timeout: 60000 });
      const read = await page.evaluate(() => {
        const p = document.getElementById('progress');
        return { value: p.value, max: p.max };
      });
      assert.ok(read.value > 0 && read.value <= read.max, 'progress: ' + JSON.stringify(read));
    });

    test('Cancel stops the run, and the next listing runs', async () => {
      const page = ctx.page;
      const focusable = await page.evaluate(() => {
        const b = document.getElementById('cancel');
        return b.tagName === 'BUTTON' && b.getClientRects().length > 0;
      });
      assert.strictEqual(focusable, true, 'Cancel is a button on the screen');
      await page.focus('#cancel');
      await page.keyboard.press('Enter');
      const after = await statusSeen(page);
      assert.match(after.status, /^Cancelled/);
      assert.strictEqual(await page.evaluate(() => document.activeElement.id), 'listing',
                         'the keyboard goes on from the chooser');
      assert.strictEqual(after.working, false);
      assert.strictEqual(after.results, 0);
      // What the stopped run would have shown never comes.
      await new Promise((resolve) => setTimeout(resolve, 3000));
      assert.strictEqual((await statusSeen(page)).results, 0, 'nothing came after Cancel');
      await chooseListing(page, listing);
      const shown = await pageResults(page);
      assert.strictEqual(shown.links.length, 4, 'the next listing runs');
      assert.deepStrictEqual(await problemsOf(page), [], 'the page made requests or errors');
    });
  });
}

function sample(kind, pageFile, mavo, listing) {
  const expected = commandLineOutputs(mavo, listing, path.basename(listing));
  const ctx = suite('the sample and the guide', kind, pageFile, { size: SMALL_PHONE }, () => {
    test('the chooser and "Try the sample" are on the first screen of a 320 x 568 phone',
         async () => {
           const seen = await ctx.page.evaluate(() => {
             const bottom = (id) => document.getElementById(id).getBoundingClientRect().bottom;
             return { chooser: bottom('listing'), sample: bottom('sample'),
                      height: window.innerHeight, text: document.getElementById('sample').textContent };
           });
           assert.strictEqual(seen.text, 'Try the sample');
           assert.ok(seen.chooser <= seen.height, 'the chooser ends at ' + seen.chooser + ' px');
           assert.ok(seen.sample <= seen.height, '"Try the sample" ends at ' + seen.sample + ' px');
         });

    test('"Try the sample" runs the sample in the page', async () => {
      const page = ctx.page;
      const before = page.url();
      await markResults(page);
      await page.click('#sample');
      await waitForResults(page);
      assert.strictEqual(page.url(), before, 'no navigation');
      const shown = await pageResults(page);
      sameFiles(linkFiles(shown.links), expected, 'the sample\'s files');
      sameFiles(shown.zip.files, expected, 'the sample\'s zip');
      assert.strictEqual(await liveText(page), 'MAVO wrote 4 files from ' + path.basename(listing));
      // After the run, on the phone, the status is in view.
      const top = await page.evaluate(() => {
        const r = document.getElementById('status').getBoundingClientRect();
        return { top: r.top, bottom: r.bottom, height: window.innerHeight };
      });
      assert.ok(top.top >= 0 && top.bottom <= top.height, 'the status in view: ' + JSON.stringify(top));
    });

    test('what to do with the files, which programs read the cue sheet, the manual', async () => {
      const guide = await ctx.page.evaluate(() => ({
        text: document.getElementById('guide').textContent.replace(/\s+/g, ' '),
        manual: document.querySelector('#guide a[href="mavo.1.html"]') !== null,
      }));
      for (const said of [/\.CUE describes the disc's images, LOPAXnn\.RAW and LOPAXnn\.WAV, which the \.BAT's clip command cuts/,
                          /Burning or mounting programs read the \.CUE/,
                          /\.TRC and \.AUD are reports to read/,
                          /cdrdao, libcue, cuetools, bchunk, mednafen \(64 of 64 discs\)/,
                          /DOSBox/, /chdman/, /shntool: it refuses the lower-case rem line/,
                          /mpv: it wants quoted file names/]) {
        assert.match(guide.text, said);
      }
      assert.strictEqual(guide.manual, true, 'a link to the manual');
      const manual = fs.readFileSync(path.join(path.dirname(pageFile), 'mavo.1.html'), 'utf8');
      assert.match(manual, /PROGRAMS THAT READ THE CUE SHEET/, 'the manual beside the page');
      assert.deepStrictEqual(await problemsOf(ctx.page), [], 'the page made requests or errors');
    });
  });
}

function folder(kind, pageFile, mavo, listing) {
  const name = path.basename(listing);
  const ctx = suite('a dropped folder', kind, pageFile, {}, () => {
    test('the folder is skipped and says so; the listing dropped with it is read', async () => {
      const page = ctx.page;
      const dir = scratchDir('dropped');
      ctx.scratch.push(dir);
      fs.mkdirSync(path.join(dir, 'DISCS'));
      fs.copyFileSync(listing, path.join(dir, name));
      await markResults(page);
      if (kind === 'chromium') {
        // A real drag from the file manager: the browser makes the items.
        const cdp = await page.createCDPSession();
        const box = await (await page.$('#drop')).boundingBox();
        const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
        const data = { items: [], files: [path.join(dir, 'DISCS'), path.join(dir, name)],
                       dragOperationsMask: 1 };
        for (const type of ['dragEnter', 'dragOver', 'drop']) {
          await cdp.send('Input.dispatchDragEvent', { type, ...at, data });
        }
      } else {
        // Firefox cannot be driven to drag from outside: its items are made
        // here, a folder as firefox gives one (an entry that is a
        // directory, a file of no bytes that cannot be read).
        await page.evaluate((content, fileName) => {
          const listingFile = new File([new Uint8Array(content)], fileName);
          const folderFile = new File([], 'DISCS');
          const item = (file, isDirectory) => ({
            kind: 'file', getAsFile: () => file,
            webkitGetAsEntry: () => ({ isDirectory, isFile: !isDirectory, name: file.name }),
          });
          const transfer = { items: [item(folderFile, true), item(listingFile, false)],
                             files: [folderFile, listingFile], getData: () => '' };
          const event = new Event('drop', { bubbles: true, cancelable: true });
          Object.defineProperty(event, 'dataTransfer', { value: transfer });
          document.getElementById('drop').dispatchEvent(event);
        }, Array.from(fs.readFileSync(listing)), name);
      }
      await waitForResults(page);
      const shown = await pageResults(page);
      assert.deepStrictEqual(shown.notes,
                             ['That is a folder: drop the listing file itself. DISCS was skipped.']);
      sameFiles(linkFiles(shown.links), commandLineOutputs(mavo, listing, name), 'the listing');
      assert.deepStrictEqual(await problemsOf(page), [], 'the page made requests or errors');
    });
  });
}

function batch(kind, pageFile, mavo, listing, noTracksListing, otherListing, thirdListing) {
  const ctx = suite('several listings at once', kind, pageFile, {}, () => {
    // Copies of the listings under the names given, in one folder.
    const copies = (names) => {
      const dir = scratchDir('batch');
      ctx.scratch.push(dir);
      return names.map(([from, to]) => {
        fs.copyFileSync(from, path.join(dir, to));
        return { file: path.join(dir, to), from, name: to };
      });
    };

    test('three listings: a section each, one zip with a folder each', async () => {
      const page = ctx.page;
      const chosen = copies([[listing, 'GAME.TOC'], [otherListing, 'DISC99.TOC'],
                             [thirdListing, 'ONE.TOC']]);
      await chooseListing(page, chosen.map((c) => c.file));
      const shown = await pageResults(page);
      assert.deepStrictEqual(shown.sections.map((s) => s.name), chosen.map((c) => c.name));
      const zipped = new Map();
      for (const [i, c] of chosen.entries()) {
        const outputs = commandLineOutputs(mavo, c.from, c.name);
        sameFiles(linkFiles(shown.sections[i].links), outputs, c.name + ': the links');
        for (const [file, bytes] of outputs) zipped.set(c.name + '/' + file, bytes);
      }
      assert.strictEqual(shown.zip.name, 'listings.zip');
      sameFiles(shown.zip.files, zipped, 'the zip\'s folders');
      assert.strictEqual(await liveText(page), 'MAVO read 3 of 3 listings');
    });

    test('a listing with a read error is listed with it, and left out of the zip', async () => {
      const page = ctx.page;
      const chosen = copies([[listing, 'GAME.TOC'], [noTracksListing, 'EMPTY.TOC'],
                             [thirdListing, 'ONE.TOC']]);
      await chooseListing(page, chosen.map((c) => c.file));
      const shown = await pageResults(page);
      assert.deepStrictEqual(shown.sections.map((s) => s.name), chosen.map((c) => c.name));
      assert.strictEqual(shown.sections[1].console, 'FILE READ ERR [EMPTY.TOC]');
      assert.deepStrictEqual(shown.notRead, ['EMPTY.TOC: not a listing']);
      const zipped = new Map();
      for (const c of [chosen[0], chosen[2]]) {
        for (const [file, bytes] of commandLineOutputs(mavo, c.from, c.name)) {
          zipped.set(c.name + '/' + file, bytes);
        }
      }
      sameFiles(shown.zip.files, zipped, 'the zip');
      assert.strictEqual(await liveText(page), 'MAVO read 2 of 3 listings; 1 was not read');
      assert.deepStrictEqual(await problemsOf(page), [], 'the page made requests or errors');
    });
  });
}

function paste(kind, pageFile, mavo, listing) {
  // The text as a text box gives it: LF line ends.
  const text = fs.readFileSync(listing, 'latin1').replace(/\r\n/g, '\n');
  const asFile = (ctx) => {
    const dir = scratchDir('pasted');
    ctx.scratch.push(dir);
    const file = path.join(dir, 'PASTED');
    fs.writeFileSync(file, Buffer.from(text, 'utf8'));
    return file;
  };
  const ctx = suite('a pasted listing', kind, pageFile, {}, () => {
    const runPasted = async (name) => {
      const page = ctx.page;
      await page.evaluate(() => { document.getElementById('paste').open = true; });
      await page.evaluate((t) => {
        const box = document.getElementById('pasted');
        box.value = t;
      }, text);
      await page.evaluate((n) => { document.getElementById('pasted-name').value = n; }, name);
      await markResults(page);
      await page.click('#run-pasted');
    };

    test('pasted text runs as DISC.TOC', async () => {
      await runPasted('DISC.TOC');
      await waitForResults(ctx.page);
      const shown = await pageResults(ctx.page);
      sameFiles(linkFiles(shown.links), commandLineOutputs(mavo, asFile(ctx), 'DISC.TOC'), 'DISC.TOC');
    });

    test('under the name given beside it', async () => {
      await runPasted('GAME2.TOC');
      await waitForResults(ctx.page);
      const shown = await pageResults(ctx.page);
      sameFiles(linkFiles(shown.links), commandLineOutputs(mavo, asFile(ctx), 'GAME2.TOC'),
                'GAME2.TOC');
    });

    test('a name the command line would not see as one file is refused', async () => {
      for (const name of ['CD/DISC.TOC', '..', '.']) {
        await runPasted(name);
        const seen = await ctx.page.evaluate(() => ({
          problem: document.getElementById('pasted-name-problem').textContent,
          hidden: document.getElementById('pasted-name-problem').hidden,
          invalid: document.getElementById('pasted-name').getAttribute('aria-invalid'),
          status: document.getElementById('status').textContent,
        }));
        assert.strictEqual(seen.hidden, false, name + ': a problem shown');
        assert.strictEqual(seen.invalid, 'true', name);
        assert.strictEqual(seen.status, seen.problem, name + ': the live region says it');
      }
    });

    test('Ctrl-V on the page, and text dropped', async () => {
      const page = ctx.page;
      await page.evaluate(() => { document.getElementById('pasted-name').value = 'DISC.TOC'; });
      await markResults(page);
      await page.evaluate((t) => {
        const data = new DataTransfer();
        data.setData('text/plain', t);
        const event = new ClipboardEvent('paste', { clipboardData: data, bubbles: true,
                                                    cancelable: true });
        // Firefox leaves a made event's clipboard empty: it is given here.
        if (event.clipboardData === null || event.clipboardData.getData('text/plain') !== t) {
          Object.defineProperty(event, 'clipboardData', { value: data });
        }
        document.body.dispatchEvent(event);
      }, text);
      await waitForResults(page);
      let shown = await pageResults(page);
      const expected = commandLineOutputs(mavo, asFile(ctx), 'DISC.TOC');
      sameFiles(linkFiles(shown.links), expected, 'pasted on the page');
      await markResults(page);
      await page.evaluate((t) => {
        const data = new DataTransfer();
        data.setData('text/plain', t);
        const zone = document.getElementById('drop');
        for (const type of ['dragenter', 'dragover', 'drop']) {
          zone.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true,
                                                   cancelable: true }));
        }
      }, text);
      await waitForResults(page);
      shown = await pageResults(page);
      sameFiles(linkFiles(shown.links), expected, 'text dropped');
      assert.deepStrictEqual(await problemsOf(page), [], 'the page made requests or errors');
    });
  });
}

function phone(kind, pageFile, listing) {
  const ctx = suite('390 px wide', kind, pageFile, { size: PHONE }, () => {
    let wide = [];
    test('the page never scrolls sideways; wide previews scroll inside and say so', async () => {
      const page = ctx.page;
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
      wide = layout.previews.filter((p) => p.wider);
      assert.ok(wide.some((p) => p.name.endsWith('.TRC')), 'the .TRC is wider than a phone');
      assert.ok(wide.length < layout.previews.length, 'some preview fits the phone');
      for (const p of layout.previews) {
        assert.ok(p.right <= layout.viewport, p.name + ': the box fits the screen');
        assert.strictEqual(p.tabindex, p.wider ? '0' : null,
                           p.name + ': a Tab stop only if it scrolls');
        assert.strictEqual(p.role, 'region', p.name);
        assert.strictEqual(p.label, p.name + ', preview', p.name + ': the box is labelled');
        assert.strictEqual(p.marked, p.wider, p.name + ': marked as scrolling');
        assert.strictEqual(p.hint, p.wider, p.name + ': says that it scrolls');
      }
    });

    // The keyboard scrolls a preview: Tab to it, then the right arrow; the
    // row's first column stays in view.
    test('the keyboard scrolls a preview, and each row\'s first column stays', async () => {
      const page = ctx.page;
      await chooseListing(page, listing);
      const target = await page.evaluate(() =>
        document.querySelector('#results pre[data-name$=".TRC"]').dataset.name);
      await page.evaluate(() => document.activeElement && document.activeElement.blur());
      await page.focus('#listing');
      let focused = null;
      for (let i = 0; i < 30 && focused !== target; i++) {
        await page.keyboard.press('Tab');
        focused = await page.evaluate(() => document.activeElement.dataset.name || null);
      }
      assert.strictEqual(focused, target, 'Tab reaches the preview');
      for (let i = 0; i < 10; i++) await page.keyboard.press('ArrowRight');
      const seen = await page.evaluate(() => {
        const pre = document.activeElement;
        // Where the text begins when the box is not scrolled.
        const edge = pre.getBoundingClientRect().left + pre.clientLeft +
                     parseFloat(getComputedStyle(pre).paddingLeft);
        const firsts = Array.from(pre.querySelectorAll('.first-column'));
        return { scrolled: pre.scrollLeft, sideways: window.scrollX,
                 rows: firsts.length,
                 kept: firsts.filter((s) => Math.abs(s.getBoundingClientRect().left - edge) < 1).length,
                 first: firsts.length > 3 ? firsts[3].textContent : null };
      });
      assert.ok(seen.scrolled > 0, 'the arrow keys scroll the preview');
      assert.strictEqual(seen.sideways, 0, 'the page itself did not scroll sideways');
      assert.ok(seen.rows > 5, 'the rows have a first column: ' + seen.rows);
      assert.strictEqual(seen.kept, seen.rows, 'every row\'s first column at the box\'s edge');
      assert.match(seen.first, /^01 {2}Mode1 {2}$/, 'the first column is the track and its type');
    });

    // On paper (as wide as A4 less its margins), every column of every file
    // shows, and the chooser and the links do not.  Only chromium can be
    // told to lay a page out for print without printing it.
    test('printed: every column of every file', { skip: kind !== 'chromium' && 'chromium alone lays a page out for print' }, async () => {
      const page = ctx.page;
      await page.setViewport(PRINTED);
      await page.emulateMediaType('print');
      const printed = await page.evaluate(() => ({
        cut: Array.from(document.querySelectorAll('#results pre[data-name]'))
            .filter((pre) => pre.scrollWidth > pre.clientWidth + 1).map((pre) => pre.dataset.name),
        chooser: getComputedStyle(document.getElementById('drop')).display,
      }));
      assert.deepStrictEqual(printed, { cut: [], chooser: 'none' }, 'printed');
      await page.emulateMediaType(null);
      await page.setViewport(PHONE);
    });

    test('no request, script error or refusal by the page\'s policy', async () => {
      assert.deepStrictEqual(await problemsOf(ctx.page), [], 'the page made requests or errors');
    });
  });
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

// The scroll shade of the first preview that scrolls, laid over the box:
// its contrast against the box.
function shadeContrast() {
  const pre = document.querySelector('#results pre.scrolls');
  if (pre === null) return null;
  const rgba = (text) => text.match(/[\d.]+/g).map(Number);
  const shadow = getComputedStyle(pre).boxShadow;
  const colour = shadow.match(/rgba?\([^)]*\)/)[0];
  const [r, g, b, a = 1] = rgba(colour);
  const [br, bg, bb] = rgba(getComputedStyle(pre).backgroundColor);
  const over = [r * a + br * (1 - a), g * a + bg * (1 - a), b * a + bb * (1 - a)];
  const luminance = (c) => {
    const v = c.map((x) => {
      const s = x / 255;
      return s <= 0.03928 ? s / 12.92 : Math.pow((s + 0.055) / 1.055, 2.4);
    });
    return 0.2126 * v[0] + 0.7152 * v[1] + 0.0722 * v[2];
  };
  const l1 = luminance(over);
  const l2 = luminance([br, bg, bb]);
  return (Math.max(l1, l2) + 0.05) / (Math.min(l1, l2) + 0.05);
}

function dark(kind, pageFile, listing, noTracksListing) {
  const ctx = suite('the dark scheme', kind, pageFile, { dark: true }, () => {
    const check = async (when) => {
      const seen = await ctx.page.evaluate(contrasts);
      assert.ok(seen.body < 0.05, when + ': a dark page: luminance ' + seen.body);
      assert.ok(seen.ink > 0.6, when + ': light text: luminance ' + seen.ink);
      const low = seen.found.filter(([, ratio]) => ratio < MIN_CONTRAST);
      assert.deepStrictEqual(low, [], when + ': texts under ' + MIN_CONTRAST + ':1');
      return seen.found.length;
    };
    test('before a listing', async () => {
      assert.strictEqual(await ctx.page.evaluate(() => matchMedia('(prefers-color-scheme: dark)').matches),
                         true, 'the browser is in the dark scheme');
      await check('before a listing');
    });
    test('with results', async () => {
      await chooseListing(ctx.page, listing);
      const texts = await check('with results');
      assert.ok(texts > 20, 'the results were checked: ' + texts + ' texts');
    });
    test('with a read error', async () => {
      await chooseListing(ctx.page, noTracksListing);
      await check('with a read error');
    });
    test('the scroll shade can be seen', async () => {
      await ctx.page.setViewport(PHONE);
      await chooseListing(ctx.page, listing);
      const ratio = await ctx.page.evaluate(shadeContrast);
      assert.ok(ratio !== null, 'a preview scrolls at 390 px');
      assert.ok(ratio >= 1.5, 'the shade against the box: ' + ratio.toFixed(2) + ':1');
      assert.deepStrictEqual(await problemsOf(ctx.page), [], 'the page made requests or errors');
    });
  });
}

function axe(kind, pageFile, listing, noTracks, axeFile) {
  const axeSource = fs.readFileSync(axeFile, 'utf8');
  const violationsOf = (page) => page.evaluate(async () => {
    // No preload: axe would fetch the style sheet again itself, which the
    // page's policy refuses (and the page never does).
    const found = await window.axe.run(document, { resultTypes: ['violations'], preload: false });
    return found.violations.map((v) => `${v.id} (${v.impact}): ` +
        v.nodes.map((n) => n.target.join(' ')).join(', '));
  });
  for (const scheme of ['light', 'dark']) {
    const ctx = suite('axe-core, ' + scheme, kind, pageFile, { dark: scheme === 'dark', tab: false }, () => {
      for (const size of [DESKTOP, PHONE, SMALL_PHONE]) {
        test(`${size.width} px: before a run, after one, the paste box open, a large file ` +
             'read, several listings',
             async () => {
               const { page } = await openPage(ctx.session, pageFile, size);
               try {
                 // Evaluated from outside, as the browser's tools do: the page's
                 // policy lets no script of another source in.
                 await page.evaluate(axeSource);
                 const found = [];
                 const look = async (when) => {
                   for (const v of await violationsOf(page)) found.push(when + ': ' + v);
                 };
                 await look('before a run');
                 await chooseListing(page, listing);
                 await look('after a run');
                 await page.evaluate(() => { document.getElementById('paste').open = true; });
                 await look('the paste box open');
                 await pickFiles(page, zeros(ctx, 'DISC.IMG', LARGE_FILE_BYTES));
                 await page.waitForFunction(() => !document.getElementById('large').hidden,
                                            { polling: 20, timeout: 5000 });
                 await look('a large file read');
                 await page.click('#cancel');
                 await chooseListing(page, [listing, noTracks]);
                 await look('two listings, one a read error');
                 assert.deepStrictEqual(found, [], 'axe-core\'s violations');
                 assert.deepStrictEqual(await problemsOf(page), [], 'the page made requests or errors');
               } finally {
                 await page.close();
               }
             });
      }
    });
  }
}

const CHECKS = {
  e2e: { args: ['PAGE', 'CASES_DIR'], run: e2e },
  page: { args: ['PAGE', 'MAVO', 'LISTING', 'NO_TRACKS_LISTING'], run: behaviour },
  download: { args: ['PAGE', 'MAVO', 'LISTING'], run: downloads },
  large: { args: ['PAGE', 'LISTING'], run: large },
  status: { args: ['PAGE', 'LISTING'], run: status },
  cancel: { args: ['PAGE', 'LISTING'], run: cancel },
  sample: { args: ['PAGE', 'MAVO', 'LISTING'], run: sample },
  folder: { args: ['PAGE', 'MAVO', 'LISTING'], run: folder },
  batch: { args: ['PAGE', 'MAVO', 'LISTING', 'NO_TRACKS_LISTING', 'OTHER_LISTING', 'THIRD_LISTING'],
           run: batch },
  paste: { args: ['PAGE', 'MAVO', 'LISTING'], run: paste },
  phone: { args: ['PAGE', 'LISTING'], run: phone },
  dark: { args: ['PAGE', 'LISTING', 'NO_TRACKS_LISTING'], run: dark },
  axe: { args: ['PAGE', 'LISTING', 'NO_TRACKS_LISTING', 'AXE_JS'], run: axe },
};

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
// Without the browser or puppeteer-core: skipped, before any case.
needBrowser(kind);
known.run(kind, ...rest);
