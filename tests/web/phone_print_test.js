// The page on a phone, and printed; the manual on a phone.
//
//   phone (--page --listing)
//     390 px wide: the page never scrolls sideways; each preview wider than
//     its box scrolls inside it, says so, the keyboard scrolls it, and each
//     row's first column stays in view; a preview that does not scroll is no
//     Tab stop.  Printed (chromium alone can lay a page out for print), every
//     preview shows all its columns.
//   manual (--page --single --mavo --listing)
//     the manual at 390 px, beside the page (mavo.1.html) and in the single
//     file: laid out as wide as the phone, the page never scrolls sideways,
//     lines wider than the phone scroll inside their box; beside the page,
//     the listing and the four files written from it each whole as a
//     sample, and "Trk  Typ" in the prose with its two spaces.
//
// Each check is a set of named cases under one browser; harness.js says how
// to run one, and with which fixtures.
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { test } = require('node:test');
const {
  openPage, problemsOf, chooseListing, commandLineOutputs, PHONE, PRINTED, settled, suite,
  runChecks,
} = require('./harness');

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
      // A smooth scroll takes frames: the box has scrolled once its scroll
      // position has moved and stayed put for two frames.
      await settled(page, () => {
        const pre = document.activeElement;
        const seen = window.mavoTestScroll || (window.mavoTestScroll = { at: 0, still: 0 });
        seen.still = pre.scrollLeft > 0 && pre.scrollLeft === seen.at ? seen.still + 1 : 0;
        seen.at = pre.scrollLeft;
        return seen.still >= 2;
      });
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

// The manual at 390 px, beside the page and in the single file; chromium
// as a phone's browser, which lays out a page without a viewport 980 px
// wide.  The page itself never scrolls sideways: lines wider than the
// phone scroll inside their own box, with every space kept.
function manual(kind, pageFile, singleHtml, mavo, listing) {
  const phone = kind === 'chromium' ? { ...PHONE, isMobile: true } : PHONE;
  const ctx = suite('the manual at 390 px', kind, pageFile, { tab: false }, () => {
    const layout = (page, boxes) => page.evaluate((selector) => ({
      pageWidth: document.documentElement.scrollWidth,
      viewport: document.documentElement.clientWidth,
      laidOut: window.innerWidth,
      boxes: Array.from(document.querySelectorAll(selector), (box) => ({
        right: box.getBoundingClientRect().right, scrolls: box.scrollWidth > box.clientWidth,
      })),
    }), boxes);
    const fits = (seen, what) => {
      assert.strictEqual(seen.laidOut, PHONE.width, what + ': laid out as wide as the phone');
      assert.ok(seen.pageWidth <= seen.viewport,
                `${what}: the page scrolls sideways: ${seen.pageWidth} px in ${seen.viewport} px`);
      assert.ok(seen.boxes.some((b) => b.scrolls), what + ': a box wider than the phone scrolls');
      assert.ok(seen.boxes.every((b) => b.right <= seen.viewport), what + ': every box fits the screen');
    };
    let besideThePage;

    test('beside the page: the page never scrolls sideways; wide samples scroll in their box',
         async () => {
           besideThePage = (await openPage(ctx.session, path.join(path.dirname(pageFile), 'mavo.1.html'),
                                           phone)).page;
           fits(await layout(besideThePage, 'pre.sample'), 'mavo.1.html');
         });

    // The listing and the four files written from it, each whole as one
    // sample; the prose's "exactly Trk  Typ (two spaces)" with its two.
    test('beside the page: the samples are the tool\'s bytes, and two spaces stay two', async () => {
      const page = besideThePage;
      const samples = await page.evaluate(() => Array.from(document.querySelectorAll('pre.sample'),
                                                           (pre) => pre.textContent + '\n'));
      const files = [[path.basename(listing), fs.readFileSync(listing)],
                     ...commandLineOutputs(mavo, listing)];
      for (const [name, bytes] of files) {
        assert.ok(samples.includes(bytes.toString('latin1').replace(/\r/g, '')), name + ': a sample');
      }
      assert.match(await page.evaluate(() => document.body.innerText),
                   /exactly Trk[\u00a0 ]{2}Typ \(two spaces/, 'the two spaces of "Trk  Typ"');
      assert.deepStrictEqual(await problemsOf(page), [], 'the page made requests or errors');
    });

    test('in the single file: the manual\'s lines scroll in its box, never the page', async () => {
      const { page } = await openPage(ctx.session, singleHtml, phone);
      await page.click('a[href="#manual-text"]');
      fits(await layout(page, '#manual-text'), 'mavo.html');
      assert.match(await page.evaluate(() => document.getElementById('manual-text').textContent),
                   /^ +Trk {2}Typ {5}MM:SS:FF {7}LBA$/m, 'the listing\'s header line as it is');
      assert.deepStrictEqual(await problemsOf(page), [], 'the page made requests or errors');
    });
  });
}

runChecks('phone_print_test.js', {
  phone: { needs: ['page', 'listing'], run: phone },
  manual: { needs: ['page', 'single', 'mavo', 'listing'], run: manual },
});
