// The web page in headless chromium, opened from the file system.
//
//   node page_test.js e2e PAGE E2E_DIR
//     chooses the listing of every end-to-end case that the page can give
//     as the user would (no setup; in/ holds the listing alone; no argument
//     beyond it), and compares the bytes of every download link with the
//     case's expected files, the console text shown with its standard output
//     and the heading with its banner.
//   node page_test.js page PAGE MAVO LISTING NO_TRACKS_LISTING
//     the page's own behaviour: labels and keyboard, the links' order, names
//     and bytes against the command line's own run (MAVO), the previews, the
//     banner's colours, "download all" saving the four files, another
//     listing replacing the results, a listing dropped onto the page.
//
// Any request for something other than the page's own files fails a test.
// Without chromium or puppeteer-core it exits 77 (skipped).
'use strict';

const assert = require('assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { launch, openPage, chooseListing, markResults, waitForResults } = require('./browser');

const DEFAULT_LISTING = 'NIRA.TOC';
const TABS = 4;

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

// What the page shows after a run: links with their bytes, console texts.
async function pageResults(page) {
  const shown = await page.evaluate(async () => {
    const text = (id) => {
      const e = document.getElementById(id);
      return e === null ? null : e.textContent;
    };
    const links = [];
    for (const a of document.querySelectorAll('#results a[download]')) {
      const bytes = new Uint8Array(await (await fetch(a.href)).arrayBuffer());
      links.push({ name: a.getAttribute('download'), bytes: Array.from(bytes) });
    }
    const previews = {};
    for (const pre of document.querySelectorAll('#results pre[data-name]')) {
      previews[pre.dataset.name] = pre.textContent;
    }
    return {
      links,
      previews,
      banner: text('banner'),
      banners: document.querySelectorAll('#banner').length,
      console: text('console-out'),
      failure: text('failure'),
      downloadAll: document.getElementById('download-all') !== null,
    };
  });
  shown.links = shown.links.map((l) => ({ name: l.name, bytes: Buffer.from(l.bytes) }));
  return shown;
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
  assert.strictEqual(shown.banners, 1, 'one banner heading');
  assert.strictEqual(shown.banner, withoutSgr(screenText(stderr)), 'the banner heading');
  assert.strictEqual(shown.console, stdout.length > 0 ? screenText(stdout) : null,
                     'the console text shown');
  assert.deepStrictEqual(shown.links.map((l) => l.name).sort(), [...expected.keys()].sort(),
                         'the download links');
  for (const link of shown.links) {
    assert.ok(link.bytes.equals(expected.get(link.name)), link.name + ': the bytes differ');
  }
  assert.strictEqual(shown.downloadAll, expected.size > 0, '"download all" only with files');
}

async function e2e(pageFile, e2eDir) {
  const banner = fs.readFileSync(path.join(e2eDir, 'banner'));
  const casesDir = path.join(e2eDir, 'cases');
  const cases = fs.readdirSync(casesDir).sort()
      .map((name) => ({ name, dir: path.join(casesDir, name) }))
      .filter((c) => fs.statSync(c.dir).isDirectory())
      .map((c) => ({ ...c, listing: pageListing(c.dir) }));
  const chosen = cases.filter((c) => c.listing !== null);
  assert.ok(chosen.length > 0, 'no case to give the page');

  // A few tabs at once: most of a case's time is the browser's round trips.
  const { browser, close } = await launch();
  let failures = 0;
  const queue = [...chosen];
  const runCases = async () => {
    for (let c = queue.shift(); c !== undefined; c = queue.shift()) {
      const { page, problems } = await openPage(browser, pageFile);
      try {
        await chooseListing(page, c.listing);
        checkCase(c.dir, banner, await pageResults(page));
        assert.deepStrictEqual(problems, [], 'the page made requests or errors');
        console.log('ok    ' + c.name);
      } catch (error) {
        failures++;
        console.log('FAIL  ' + c.name + ': ' + error.message);
      } finally {
        await page.close();
      }
    }
  };
  try {
    await Promise.all(Array.from({ length: TABS }, runCases));
  } finally {
    await close();
  }
  const left = cases.filter((c) => c.listing === null).map((c) => c.name);
  console.log(`${chosen.length} cases through the page, ${failures} failed; ` +
              `not for the page (setup, other files or arguments): ${left.join(' ')}`);
  return failures === 0;
}

// The command line's own outputs for LISTING, copied into a scratch folder
// as NAME.
function commandLineOutputs(mavo, listing, name) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'mavo-web-'));
  try {
    fs.copyFileSync(listing, path.join(scratch, name));
    execFileSync(path.resolve(mavo), [name], { cwd: scratch, stdio: 'ignore' });
    const outputs = filesOf(scratch);
    outputs.delete(name);
    return outputs;
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

async function behaviour(pageFile, mavo, listing, noTracksListing) {
  const name = path.basename(listing);
  const stem = name.slice(0, -4);
  const expected = commandLineOutputs(mavo, listing, name);
  const order = ['TRC', 'AUD', 'CUE', 'BAT'].map((ext) => stem + '.' + ext);
  assert.deepStrictEqual([...expected.keys()].sort(), [...order].sort(),
                         'the command line writes all four files for ' + name);

  const { browser, close } = await launch();
  try {
    const { page, problems } = await openPage(browser, pageFile);

    // Before any listing: the promise, a labelled chooser the keyboard reaches.
    const start = await page.evaluate(() => ({
      privacy: document.getElementById('privacy').textContent,
      label: Array.from(document.getElementById('listing').labels, (l) => l.textContent).join(''),
      results: document.getElementById('results').childElementCount,
    }));
    assert.match(start.privacy, /never leaves this computer/);
    assert.match(start.label, /Choose a listing/);
    assert.strictEqual(start.results, 0);
    await page.keyboard.press('Tab');
    assert.strictEqual(await page.evaluate(() => document.activeElement.id), 'listing',
                       'the first Tab reaches the file chooser');

    // A listing: the four files in the order written, the command line's bytes.
    await chooseListing(page, listing);
    let shown = await pageResults(page);
    assert.deepStrictEqual(shown.links.map((l) => l.name), order, 'links in the order written');
    for (const link of shown.links) {
      assert.ok(link.bytes.equals(expected.get(link.name)), link.name + ': the bytes differ');
      assert.strictEqual(shown.previews[link.name], screenText(link.bytes),
                         link.name + ': the preview');
    }
    assert.strictEqual(shown.console, null);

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

    // "Download all": the browser saves the four files, the command line's bytes.
    const saved = fs.mkdtempSync(path.join(os.tmpdir(), 'mavo-web-downloads-'));
    try {
      const cdp = await page.createCDPSession();
      await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: saved });
      await page.click('#download-all');
      const deadline = Date.now() + 15000;
      let files = filesOf(saved);
      while ((files.size < order.length || [...files.keys()].some((n) => !order.includes(n))) &&
             Date.now() < deadline) {
        await new Promise((resolve) => setTimeout(resolve, 100));
        files = filesOf(saved);
      }
      assert.deepStrictEqual([...files.keys()].sort(), [...order].sort(), 'the files saved');
      for (const [file, bytes] of files) {
        assert.ok(bytes.equals(expected.get(file)), file + ' as saved: the bytes differ');
      }
    } finally {
      fs.rmSync(saved, { recursive: true, force: true });
    }

    // Another listing, without tracks: its read error and no links replace all.
    await chooseListing(page, noTracksListing);
    shown = await pageResults(page);
    assert.strictEqual(shown.console, `FILE READ ERR [${path.basename(noTracksListing)}]`);
    assert.deepStrictEqual(shown.links, []);
    assert.deepStrictEqual(shown.previews, {});
    assert.strictEqual(shown.banners, 1);
    assert.strictEqual(shown.downloadAll, false);

    // The listing dropped onto the page under another name.
    await markResults(page);
    const bytes = Array.from(fs.readFileSync(listing));
    await page.evaluate((content) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(content)], 'DROPPED.TOC'));
      const zone = document.getElementById('drop');
      for (const type of ['dragenter', 'dragover', 'drop']) {
        zone.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true,
                                                 cancelable: true }));
      }
    }, bytes);
    await waitForResults(page);
    shown = await pageResults(page);
    const dropped = commandLineOutputs(mavo, listing, 'DROPPED.TOC');
    assert.deepStrictEqual(shown.links.map((l) => l.name),
                           order.map((n) => 'DROPPED' + n.slice(stem.length)));
    for (const link of shown.links) {
      assert.ok(link.bytes.equals(dropped.get(link.name)), link.name + ': the bytes differ');
    }
    assert.strictEqual(shown.console, null);

    assert.deepStrictEqual(problems, [], 'the page made requests or errors');
  } finally {
    await close();
  }
  console.log('ok    the page, with ' + name);
  return true;
}

async function main() {
  const [mode, ...args] = process.argv.slice(2);
  let passed;
  if (mode === 'e2e' && args.length === 2) {
    passed = await e2e(...args);
  } else if (mode === 'page' && args.length === 4) {
    passed = await behaviour(...args);
  } else {
    console.error('usage: page_test.js e2e PAGE E2E_DIR | page PAGE MAVO LISTING NO_TRACKS_LISTING');
    process.exit(2);
  }
  process.exit(passed ? 0 : 1);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
