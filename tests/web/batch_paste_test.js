// Several listings at once, and a listing pasted as text.
//
//   batch (--page --mavo --listing --no-tracks --other --third)
//     three listings chosen at once: a section for each, one zip with a
//     folder for each, byte for byte the command line's; a listing with a
//     read error listed with its error and left out of the zip; listings of
//     one name headed with the zip's folders, the batch's sentence said
//     once; every id once; "Files written" only above files written.
//   paste (--page --mavo --listing)
//     a pasted listing runs as DISC.TOC, or under the name given beside
//     it, checked as the command line would see it; Ctrl-V on the page and
//     text dropped run too; a name Windows keeps for a device gets the
//     note that the browser may rename it; with the box closed, the name
//     in it names nothing.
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
  commandLineOutputs, pageResults, linkFiles, liveText, suite, pasteOnPage, dropText, runChecks,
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

    // Three listings of one name from three folders, the last not a
    // listing: each section is headed with the folder that holds its files
    // in the zip, the one not read with a heading of its own, and the
    // batch's sentence is said once.
    test('listings of one name: each section headed with its folder in the zip', async () => {
      const page = ctx.page;
      const chosen = [listing, otherListing, noTracksListing]
          .map((from) => copies([[from, 'GAME.TOC']])[0]);
      await chooseListing(page, chosen.map((c) => c.file));
      const shown = await pageResults(page);
      assert.deepStrictEqual(shown.sections.map((s) => s.name),
                             ['GAME.TOC', 'GAME.TOC (2)', 'GAME.TOC (not read)']);
      const zipped = new Map();
      for (const [i, folder] of ['GAME.TOC', 'GAME.TOC (2)'].entries()) {
        const outputs = commandLineOutputs(mavo, chosen[i].from, 'GAME.TOC');
        sameFiles(linkFiles(shown.sections[i].links), outputs, folder + ': the links');
        for (const [file, bytes] of outputs) zipped.set(folder + '/' + file, bytes);
      }
      sameFiles(shown.zip.files, zipped, 'the zip\'s folders');
      assert.strictEqual(shown.sections[2].console, 'FILE READ ERR [GAME.TOC]');
      const sentence = 'MAVO read 2 of 3 listings; 1 was not read';
      assert.strictEqual(await liveText(page), sentence);
      assert.strictEqual(await page.evaluate((said) => document.body.innerText.split(said).length - 1,
                                             sentence), 1, 'the batch\'s sentence is said once');
    });

    // A section is named by its own heading; no id is given twice (the
    // chooser's among them).
    test('each section named by its own heading, every id once', async () => {
      const page = ctx.page;
      await chooseListing(page, copies([[listing, 'GAME.TOC'], [otherListing, 'DISC99.TOC']])
          .map((c) => c.file));
      const seen = await page.evaluate(() => ({
        twice: Array.from(document.querySelectorAll('[id]'), (e) => e.id)
            .filter((id, i, ids) => ids.indexOf(id) !== i),
        named: Array.from(document.querySelectorAll('#results section.listing'), (section) =>
          document.getElementById(section.getAttribute('aria-labelledby')) ===
              section.querySelector('h2')),
      }));
      assert.deepStrictEqual(seen, { twice: [], named: [true, true] });
    });

    // "Files written" heads the links of the files written, and shows
    // nowhere else: not for a listing not read, alone or in a batch.
    test('"Files written" only above the files written', async () => {
      const page = ctx.page;
      const headings = () => page.evaluate(() => Array.from(document.querySelectorAll('#results h2, #results h3'))
          .filter((h) => h.textContent === 'Files written').map((h) => {
            const list = h.nextElementSibling;
            return list !== null && list.matches('ul.downloads') ? list.querySelectorAll('a[download]').length : 0;
          }));
      await chooseListing(page, noTracksListing);
      assert.deepStrictEqual(await headings(), [], 'a listing not read');
      await chooseListing(page, copies([[listing, 'GAME.TOC'], [noTracksListing, 'EMPTY.TOC']])
          .map((c) => c.file));
      assert.deepStrictEqual(await headings(), [4], 'a batch with a listing not read');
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
      let shown = await pasteOnPage(page, text);
      const expected = commandLineOutputs(mavo, asFile(ctx), 'DISC.TOC');
      sameFiles(linkFiles(shown.links), expected, 'pasted on the page');
      shown = await dropText(page, text);
      sameFiles(linkFiles(shown.links), expected, 'text dropped');
      assert.deepStrictEqual(await problemsOf(page), [], 'the page made requests or errors');
    });

    // Names Windows keeps for its devices cannot be saved there as they
    // are: each file and the zip get the note that other such names get.
    test('a name Windows keeps for a device: the note beside each file', async () => {
      const cases = [['CON', true], ['nul.toc', true], ['Aux.TOC', true], ['COM1.TOC', true],
                     ['lpt9.toc', true], ['prn.txt.toc', true],
                     ['CONSOLE.TOC', false], ['COM0.TOC', false], ['LPT10.TOC', false]];
      for (const [name, noted] of cases) {
        await runPasted(name);
        await waitForResults(ctx.page);
        const shown = await pageResults(ctx.page);
        sameFiles(linkFiles(shown.links), commandLineOutputs(mavo, asFile(ctx), name), name);
        assert.deepStrictEqual(shown.links.map((l) => l.renameNote), [noted, noted, noted, noted],
                               name + ': the note beside each file');
        assert.strictEqual(shown.zip.renameNote, noted, name + ': the note beside the zip');
      }
    });

    // With the paste box closed, the name once typed in it is not the
    // pasted listing's: Ctrl-V and text dropped run as DISC.TOC, even where
    // that name would be refused.
    test('a closed paste box names nothing: Ctrl-V runs DISC.TOC', async () => {
      const page = ctx.page;
      const expected = commandLineOutputs(mavo, asFile(ctx), 'DISC.TOC');
      for (const typed of ['OTHER.TOC', '..']) {
        await page.evaluate((name) => {
          document.getElementById('paste').open = true;
          document.getElementById('pasted-name').value = name;
          document.getElementById('paste').open = false;
        }, typed);
        let shown = await pasteOnPage(page, text);
        sameFiles(linkFiles(shown.links), expected, typed + ' typed, Ctrl-V');
        assert.strictEqual(await liveText(page), 'MAVO wrote 4 files from DISC.TOC');
        shown = await dropText(page, text);
        sameFiles(linkFiles(shown.links), expected, typed + ' typed, text dropped');
      }
      // Open, the box names the listing again.
      await page.evaluate(() => {
        document.getElementById('paste').open = true;
        document.getElementById('pasted-name').value = 'OTHER.TOC';
      });
      const shown = await pasteOnPage(page, text);
      sameFiles(linkFiles(shown.links), commandLineOutputs(mavo, asFile(ctx), 'OTHER.TOC'),
                'the box open, Ctrl-V');
      assert.deepStrictEqual(await problemsOf(page), [], 'the page made requests or errors');
    });
  });
}

runChecks('batch_paste_test.js', {
  batch: { needs: ['page', 'mavo', 'listing', 'noTracks', 'other', 'third'], run: batch },
  paste: { needs: ['page', 'mavo', 'listing'], run: paste },
});
