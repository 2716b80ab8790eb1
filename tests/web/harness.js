// The harness of the page's checks: what every topical file beside it
// (*_test.js) runs on.  browser.js starts the browser, opens the page and
// chooses files as a person does; files.js compares files with the
// command line's; this module runs a file's checks from the command line
// and holds what the checks share: what the page shows, the fixtures made
// on the fly (copies, sparse files of zeros, drops, a heartbeat), the
// static server of the page's folder, the screen sizes, axe-core.
//
//   node FILE_test.js --list chromium|firefox
//     the checks FILE holds that run in that browser, one a line (CMake
//     makes a test of each, web.CHECK.BROWSER).
//   node FILE_test.js CHECK --browser chromium|firefox FIXTURES...
//     runs CHECK, a set of named cases (node:test): one browser, started
//     before the first case, serves them all; a case that fails names
//     itself, and the cases after it still run.  FIXTURES, the same for
//     every check (tests/web/CMakeLists.txt writes them once), as options:
//       --page       the page's index.html, in the folder of the page alone
//       --single     the page in one file, mavo.html
//       --mavo       the command-line tool as one program
//       --listing    a listing (the page's sample, examples/GAME.TOC)
//       --no-tracks  a listing without tracks (a read error)
//       --other      a second listing, of 99 tracks
//       --third      a third, of one track
//       --mixed      a listing of audio and data tracks, not the sample
//       --cases      the end-to-end cases' descriptions (CASE.json)
//       --axe        axe-core's axe.min.js
//
// Any request for something other than the page's own files, any script or
// console error and any refusal by the page's policy fails a check.
// Without the browser or puppeteer-core a check exits 77 (skipped).
'use strict';

const assert = require('assert');
const fs = require('fs');
const http = require('http');
const path = require('path');
const { describe, before, after } = require('node:test');
const browser = require('./browser');
const files = require('./files');

const { launch, openPage, markResults, waitForResults } = browser;
const { scratchDir, unzip } = files;

const LARGE_FILE_BYTES = 700 * 1000 * 1000;  // 700 MB
const BIG_FILE_BYTES = 50 * 1000 * 1000;  // in the units the page shows: 50 MB
const PHONE = { width: 390, height: 844 };
const SMALL_PHONE = { width: 320, height: 568 };
const DESKTOP = { width: 1280, height: 900 };
const PRINTED = { width: 680, height: 960 };

const FIXTURES = {
  page: '--page', single: '--single', mavo: '--mavo', listing: '--listing',
  noTracks: '--no-tracks', other: '--other', third: '--third', mixed: '--mixed',
  cases: '--cases', axe: '--axe',
};

// What the screen shows of a DOS text: line breaks for CR LF, no last one.
function screenText(bytes) {
  return Buffer.from(bytes).toString('utf8').replace(/\r\n/g, '\n').replace(/\n$/, '');
}

function withoutSgr(text) {
  return text.replace(/\x1b\[[0-9;]*m/g, '');
}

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

// Waits, for at most TIMEOUT ms, until the page's function STATE holds (a
// state that comes some frames after what caused it: a smooth scroll, a
// run begun by an event).  It returns either way, so that the check's own
// assertion tells what is wrong.
async function settled(page, state, { timeout = 10000, polling = 'raf' } = {}) {
  try {
    await page.waitForFunction(state, { polling, timeout });
  } catch (error) {
    if (error.name !== 'TimeoutError') throw error;
  }
}

// A run has begun: the page shows that it is working.
const isWorking = () => !document.getElementById('working').hidden;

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

// A copy of LISTING named NAME in a scratch folder of its own.
function copyAs(listing, name) {
  const file = path.join(scratchDir('copy'), name);
  fs.copyFileSync(listing, file);
  return file;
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

// Drops onto the page what a DataTransfer holds, as the browser gives it:
// files named NAMES, each holding BYTES, or TEXT; waits for the results.
async function dropTransfer(page, { bytes = [], names = [], text = null }) {
  await markResults(page);
  await page.evaluate((content, fileNames, t) => {
    const transfer = new DataTransfer();
    for (const fileName of fileNames) {
      transfer.items.add(new File([new Uint8Array(content)], fileName));
    }
    if (t !== null) transfer.setData('text/plain', t);
    const zone = document.getElementById('drop');
    for (const type of ['dragenter', 'dragover', 'drop']) {
      zone.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true,
                                               cancelable: true }));
    }
  }, bytes, names, text);
  await waitForResults(page);
  return pageResults(page);
}

const dropFiles = (page, bytes, names) => dropTransfer(page, { bytes, names });
const dropText = (page, text) => dropTransfer(page, { text });

// Pastes TEXT on the page as Ctrl-V does outside a field; waits for the
// results.
async function pasteOnPage(page, text) {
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
  return pageResults(page);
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

// Waits for NAME to be saved whole in DIR (no partial download beside it).
async function waitForFile(dir, name, timeout) {
  const deadline = Date.now() + timeout;
  const complete = () => fs.readdirSync(dir).includes(name) &&
      fs.statSync(path.join(dir, name)).size > 0 &&
      !fs.readdirSync(dir).some((f) => /\.(part|crdownload)$/.test(f));
  while (!complete()) {
    if (Date.now() > deadline) assert.fail('no ' + name + ' saved in ' + timeout + ' ms');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.svg': 'image/svg+xml',
  '.webmanifest': 'application/manifest+json', '.png': 'image/png',
};

// The folder's files as a plain static server gives them, from 127.0.0.1.
// REWRITE(path, bytes), when given, answers a file's request with other
// bytes (a new version of the file, say).
function serve(dir, { rewrite = null } = {}) {
  const root = path.resolve(dir);
  const server = http.createServer((request, response) => {
    const asked = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    let file = path.join(root, asked);
    if (asked.endsWith('/')) file = path.join(file, 'index.html');
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404, { 'Content-Type': 'text/plain' });
      response.end('not found');
      return;
    }
    const bytes = fs.readFileSync(file);
    response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'text/plain' });
    response.end(rewrite === null ? bytes : rewrite(asked, bytes));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// axe-core in PAGE, evaluated from outside, as the browser's tools do: the
// page's policy lets no script of another source in.
async function loadAxe(page, axeSource) {
  await page.evaluate(axeSource);
}

// axe-core's violations in PAGE, one line each.  No preload: axe would
// fetch the style sheet again itself, which the page's policy refuses
// (and the page never does).
async function axeViolations(page) {
  return page.evaluate(async () => {
    const found = await window.axe.run(document, { resultTypes: ['violations'], preload: false });
    return found.violations.map((v) => `${v.id} (${v.impact}): ` +
        v.nodes.map((n) => n.target.join(' ')).join(', '));
  });
}

// axe-core's violations and the items it leaves to review in PAGE, one
// line each.
async function axeFindings(page) {
  return page.evaluate(async () => {
    const found = await window.axe.run(document, { resultTypes: ['violations', 'incomplete'],
                                                   preload: false });
    const lines = (results, what) => results.map((v) => `${what} ${v.id} (${v.impact}): ` +
        v.nodes.map((n) => n.target.join(' ') + ' ' +
                           [...n.any, ...n.all, ...n.none].map((c) => c.message).join('; ')).join(', '));
    return [...lines(found.violations, 'violation'), ...lines(found.incomplete, 'to review')];
  });
}

// Runs the check that the command line names, from CHECKS: name ->
// { needs: [fixture...], run(kind, ...fixtures), browsers }.
function runChecks(file, checks) {
  const args = process.argv.slice(2);
  const usage = () => {
    console.error(`usage: ${file} --list chromium|firefox\n` +
                  `       ${file} CHECK [--browser chromium|firefox] ` +
                  Object.values(FIXTURES).map((o) => o + ' FILE').join(' ') + '\n' +
                  'CHECK and the fixtures it needs:\n' +
                  Object.entries(checks).map(([c, k]) => '  ' + c + ' ' +
                      k.needs.map((n) => FIXTURES[n]).join(' ')).join('\n'));
    process.exit(2);
  };
  if (args[0] === '--list') {
    const kind = browser.browserOption(['--browser', args[1]]);
    for (const [name, check] of Object.entries(checks)) {
      if (!check.browsers || check.browsers.includes(kind)) console.log(name);
    }
    return;
  }
  const kind = browser.browserOption(args);
  const [name, ...rest] = args;
  const check = checks[name];
  if (!check) usage();
  const given = {};
  for (let i = 0; i < rest.length; i += 2) {
    const fixture = Object.keys(FIXTURES).find((f) => FIXTURES[f] === rest[i]);
    if (fixture === undefined || rest[i + 1] === undefined) usage();
    given[fixture] = rest[i + 1];
  }
  if (!check.needs.every((n) => given[n] !== undefined)) usage();
  if (check.browsers && !check.browsers.includes(kind)) {
    console.error(`${file}: ${name} runs in ${check.browsers.join(', ')} only`);
    process.exit(2);
  }
  // Without the browser or puppeteer-core: skipped, before any case.
  browser.needBrowser(kind);
  check.run(kind, ...check.needs.map((n) => given[n]));
}

module.exports = {
  ...browser, ...files,
  LARGE_FILE_BYTES, BIG_FILE_BYTES, PHONE, SMALL_PHONE, DESKTOP, PRINTED,
  screenText, withoutSgr, pageResults, linkFiles, liveText, settled, isWorking, suite, copyAs,
  zeros, dropFiles, pasteOnPage, dropText, startHeartbeat, stopHeartbeat, waitForFile, serve,
  loadAxe, axeViolations, axeFindings,
  runChecks,
};
