// Exactness: what the page gives, byte for byte the command line's.
//
//   e2e (--page --cases)
//     chooses the listing of every end-to-end case that the page can give
//     as the user would (no setup; in/ holds the listing alone; no argument
//     beyond it), and compares the bytes of every download link and of the
//     zip's every entry with the case's expected files, the console text
//     shown with its standard output and the banner with its banner.  The
//     cases are read from the descriptions that tests/e2e/CMakeLists.txt
//     writes, one CASE.json each, with the runner's defaults filled in.
//   download (--page --mavo --listing)
//     one click on "Download all" starts one download, the zip, and the zip
//     saved holds the command line's outputs.
//
// Each check is a set of named cases under one browser; harness.js says how
// to run one, and with which fixtures.
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { describe, test } = require('node:test');
const {
  launch, openPage, problemsOf, chooseListing, scratchDir, filesOf, unzip, sameFiles,
  commandLineOutputs, screenText, withoutSgr, pageResults, linkFiles, suite, waitForFile, runChecks,
} = require('./harness');

const DEFAULT_LISTING = 'NIRA.TOC';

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
        await waitForFile(saved, zipName, 15000);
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

runChecks('exactness_test.js', {
  e2e: { needs: ['page', 'cases'], run: e2e },
  download: { needs: ['page', 'mavo', 'listing'], run: downloads },
});
