// Several listings at once, and a listing pasted as text.
//
//   batch (--page --mavo --listing --no-tracks --other --third)
//     three listings chosen at once: a section for each, one zip with a
//     folder for each, byte for byte the command line's; a listing with a
//     read error listed with its error and left out of the zip.
//   paste (--page --mavo --listing)
//     a pasted listing runs as DISC.TOC, or under the name given beside
//     it, checked as the command line would see it; Ctrl-V on the page and
//     text dropped run too.
//
// Each check is a set of named cases under one browser; harness.js says how
// to run one, and with which fixtures.
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { test } = require('node:test');
const {
  problemsOf, chooseListing, markResults, waitForResults, scratchDir, sameFiles,
  commandLineOutputs, pageResults, linkFiles, liveText, suite, runChecks,
} = require('./harness');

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

runChecks('batch_paste_test.js', {
  batch: { needs: ['page', 'mavo', 'listing', 'noTracks', 'other', 'third'], run: batch },
  paste: { needs: ['page', 'mavo', 'listing'], run: paste },
});
