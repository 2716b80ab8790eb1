// Flows: a person's ways through the page, from the first screen to the
// files: choosing, dropping, the sample, a page copied without its files.
//
//   page (--page --mavo --listing --no-tracks)
//     the page's own behaviour against the command line's run: labels
//     and keyboard, the links' order, names and bytes, the zip, the previews,
//     the banner's colours, what the live region says, the read error
//     explained, the same file chosen again after an edit, names a browser
//     would change, a listing named like an output, files dropped.
//   sample (--page --mavo --listing)
//     "Try the sample" on the first screen of a 320 x 568 phone runs the
//     bundled sample in the page; the guide to the files and the manual.
//   folder (--page --mavo --listing)
//     a folder dropped with a listing: the folder is skipped, and says so;
//     the listing is read.
//
// Each check is a set of named cases under one browser; harness.js says how
// to run one, and with which fixtures.
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { test } = require('node:test');
const { fileURLToPath, pathToFileURL } = require('url');
const {
  launch, openPage, problemsOf, chooseListing, markResults, waitForResults, scratchDir,
  sameFiles, commandLineOutputs, SMALL_PHONE, screenText, pageResults, linkFiles, liveText,
  suite, copyAs, dropFiles, runChecks,
} = require('./harness');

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

runChecks('flows_test.js', {
  page: { needs: ['page', 'mavo', 'listing', 'noTracks'], run: behaviour },
  sample: { needs: ['page', 'mavo', 'listing'], run: sample },
  folder: { needs: ['page', 'mavo', 'listing'], run: folder },
});
