// Large files: a file far larger than any listing, read while the page
// stays alive, said in the status line, stopped by Cancel.
//
//   large (--page --listing)
//     a 700 MB file of zeros: the page is never frozen while the tool reads
//     it (no stall of its thread of 1 s or more), the read error comes, and
//     a listing chosen during such a run gives its results.  How long the
//     stalls are is measured by bench/, not here.
//   status (--page --listing)
//     what the status line and the live region say while a file is read
//     and after it failed; the old results gone; the chooser's name kept;
//     sizes in the units of the system's file managers (500 MB).
//   cancel (--page --listing)
//     a 700 MB file: the page says at once that it is far larger than a
//     listing, shows how far the tool has read, and Cancel stops it; the
//     next listing runs.
//
// Each check is a set of named cases under one browser; harness.js says how
// to run one, and with which fixtures.
'use strict';

const assert = require('assert');
const path = require('path');
const { test } = require('node:test');
const {
  problemsOf, chooseListing, pickFiles, markResults, waitForResults, LARGE_FILE_BYTES,
  BIG_FILE_BYTES, pageResults, settled, isWorking, suite, zeros, startHeartbeat, stopHeartbeat,
  runChecks,
} = require('./harness');

// Frozen: a stall of the page's thread this long.  It was 15 s before the
// tool ran in a worker; how short the stalls are is bench/'s to measure.
const FROZEN_MS = 1000;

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
      await settled(page, isWorking, { polling: 20 });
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
      await settled(page, isWorking, { polling: 20 });
      const during = await statusSeen(page);
      assert.strictEqual(during.status, 'Reading DISC.IMG (50 MB)\u2026');
      assert.strictEqual(during.role, 'status', 'the status line is the live region');
      assert.strictEqual(during.results, 0, 'the previous file\'s results are gone');
      assert.strictEqual(during.working, true);
      await waitForResults(page, { timeout: 120000 });
    });

    // Sizes in the units that the system's file managers show: 1000 bytes
    // a kB, 1000 kB a MB.  Each file's run is cancelled once read.
    test('sizes as file managers show them: 500,000,000 bytes are 500 MB', async () => {
      const page = ctx.page;
      for (const [bytes, size] of [[500 * 1000 * 1000, '500 MB'], [2500 * 1000 * 1000, '2.5 GB']]) {
        await markResults(page);
        await pickFiles(page, zeros(ctx, 'DISC.IMG', bytes));
        await settled(page, isWorking, { polling: 20 });
        const seen = await page.evaluate(() => ({
          status: document.getElementById('status').textContent,
          large: document.getElementById('progress-text').textContent,
        }));
        assert.strictEqual(seen.status, `Reading DISC.IMG (${size})\u2026`, bytes + ' bytes');
        assert.match(seen.large, new RegExp(`^DISC\\.IMG is ${size.replace('.', '\\.')}, far larger`),
                     bytes + ' bytes');
        await page.click('#cancel');
        await settled(page, () => document.getElementById('working').hidden, { polling: 20 });
      }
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
      await settled(page, isWorking, { polling: 20 });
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
      await settled(page, () => document.getElementById('working').hidden, { polling: 20 });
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

runChecks('large_test.js', {
  large: { needs: ['page', 'listing'], run: large },
  status: { needs: ['page', 'listing'], run: status },
  cancel: { needs: ['page', 'listing'], run: cancel },
});
