// Accessibility: contrast in the dark scheme, and axe-core over every state
// of the page.
//
//   dark (--page --listing --no-tracks)
//     the system's dark scheme: dark page, light text, the banner readable,
//     every text at least 4.5:1 against its ground, the scroll shade seen.
//   axe (--page --listing --no-tracks --axe)
//     axe-core at 1280, 390 and 320 px, before and after a run, with the
//     paste box open, during a large file's run and with the results of two
//     listings, one a read error, light and dark: no violation of any impact.
//     Then every state in turn (a pasted name refused, a read error, Cancel,
//     listings of one name, the sample too) and the manual beside the page:
//     no violation, and nothing left to review.
//
// Each check is a set of named cases under one browser; harness.js says how
// to run one, and with which fixtures.
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { test } = require('node:test');
const {
  openPage, problemsOf, chooseListing, pickFiles, markResults, waitForResults, LARGE_FILE_BYTES,
  PHONE, SMALL_PHONE, DESKTOP, suite, copyAs, zeros, loadAxe, axeViolations, axeFindings, runChecks,
} = require('./harness');

const MIN_CONTRAST = 4.5;

// The colours of the page, measured in it: the contrast of every text
// against the ground it is drawn on (the nearest ancestor with a
// background colour), [[where, ratio], ...]; the luminance of the page and
// of its text; and the contrast of the scroll shade of the first preview
// that scrolls, laid over the box, against the box (null without one).
function colours() {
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
  const contrast = (one, other) => {
    const a = luminance(one);
    const b = luminance(other);
    return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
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
    found.push([e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + ' ' +
                n.textContent.trim().slice(0, 30),
                contrast(rgb(getComputedStyle(e).color), ground(e))]);
  }
  let shade = null;
  const pre = document.querySelector('#results pre.scrolls');
  if (pre !== null) {
    const shadow = rgb(getComputedStyle(pre).boxShadow.match(/rgba?\([^)]*\)/)[0]);
    const box = rgb(getComputedStyle(pre).backgroundColor);
    const over = {};
    for (const c of ['r', 'g', 'b']) over[c] = shadow[c] * shadow.a + box[c] * (1 - shadow.a);
    shade = contrast(over, box);
  }
  return { found, body: luminance(rgb(getComputedStyle(document.body).backgroundColor)),
           ink: luminance(rgb(getComputedStyle(document.body).color)), shade };
}

function dark(kind, pageFile, listing, noTracksListing) {
  const ctx = suite('the dark scheme', kind, pageFile, { dark: true }, () => {
    const check = async (when) => {
      const seen = await ctx.page.evaluate(colours);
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
      const ratio = (await ctx.page.evaluate(colours)).shade;
      assert.ok(ratio !== null, 'a preview scrolls at 390 px');
      assert.ok(ratio >= 1.5, 'the shade against the box: ' + ratio.toFixed(2) + ':1');
      assert.deepStrictEqual(await problemsOf(ctx.page), [], 'the page made requests or errors');
    });
  });
}

function axe(kind, pageFile, listing, noTracks, axeFile) {
  const axeSource = fs.readFileSync(axeFile, 'utf8');
  for (const scheme of ['light', 'dark']) {
    const ctx = suite('axe-core, ' + scheme, kind, pageFile, { dark: scheme === 'dark', tab: false }, () => {
      for (const size of [DESKTOP, PHONE, SMALL_PHONE]) {
        test(`${size.width} px: before a run, after one, the paste box open, a large file ` +
             'read, several listings',
             async () => {
               const { page } = await openPage(ctx.session, pageFile, size);
               try {
                 await loadAxe(page, axeSource);
                 const found = [];
                 const look = async (when) => {
                   for (const v of await axeViolations(page)) found.push(when + ': ' + v);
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

        // Every state the page can be in, each after the one before: no
        // violation, and nothing that axe-core leaves to review.
        test(`${size.width} px: every state, no violation and nothing to review`, async () => {
          const twins = [listing, listing].map((from) => {
            const file = copyAs(from, 'GAME.TOC');
            ctx.scratch.push(path.dirname(file));
            return file;
          });
          const states = [
            ['before a run', async () => {}],
            ['a pasted name refused', (page) => page.evaluate(() => {
              document.getElementById('paste').open = true;
              document.getElementById('pasted').value = 'Trk  Typ';
              document.getElementById('pasted-name').value = 'CD/DISC.TOC';
              document.getElementById('run-pasted').click();
            })],
            ['after a run', (page) => chooseListing(page, listing)],
            ['a read error', (page) => chooseListing(page, noTracks)],
            ['a large file read', async (page) => {
              await pickFiles(page, zeros(ctx, 'DISC.IMG', LARGE_FILE_BYTES));
              await page.waitForFunction(() => !document.getElementById('large').hidden,
                                         { polling: 20, timeout: 5000 });
            }],
            ['cancelled', async (page) => {
              await page.click('#cancel');
              await page.waitForFunction(() => document.getElementById('working').hidden,
                                         { polling: 20, timeout: 5000 });
            }],
            ['several listings, one a read error', (page) => chooseListing(page, [listing, noTracks])],
            ['listings of one name', (page) => chooseListing(page, twins)],
            ['the sample', async (page) => {
              await markResults(page);
              await page.click('#sample');
              await waitForResults(page);
            }],
          ];
          const { page } = await openPage(ctx.session, pageFile, size);
          try {
            await loadAxe(page, axeSource);
            const found = [];
            for (const [when, reach] of states) {
              await reach(page);
              for (const f of await axeFindings(page)) found.push(when + ': ' + f);
            }
            assert.deepStrictEqual(found, [], 'axe-core\'s findings');
            assert.deepStrictEqual(await problemsOf(page), [], 'the page made requests or errors');
          } finally {
            await page.close();
          }
        });

        test(`${size.width} px: the manual beside the page, no violation and nothing to review`,
             async () => {
               const { page } = await openPage(ctx.session,
                                               path.join(path.dirname(pageFile), 'mavo.1.html'), size);
               try {
                 await loadAxe(page, axeSource);
                 assert.deepStrictEqual(await axeFindings(page), [], 'axe-core\'s findings');
                 assert.deepStrictEqual(await problemsOf(page), [], 'the page made requests or errors');
               } finally {
                 await page.close();
               }
             });
      }
    });
  }
}

runChecks('accessibility_test.js', {
  dark: { needs: ['page', 'listing', 'noTracks'], run: dark },
  axe: { needs: ['page', 'listing', 'noTracks', 'axe'], run: axe },
});
