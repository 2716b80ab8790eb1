// The page on a phone, and printed.
//
//   phone (--page --listing)
//     390 px wide: the page never scrolls sideways; each preview wider than
//     its box scrolls inside it, says so, the keyboard scrolls it, and each
//     row's first column stays in view; a preview that does not scroll is no
//     Tab stop.  Printed (chromium alone can lay a page out for print), every
//     preview shows all its columns.
//
// Each check is a set of named cases under one browser; harness.js says how
// to run one, and with which fixtures.
'use strict';

const assert = require('assert');
const { test } = require('node:test');
const {
  problemsOf, chooseListing, PHONE, PRINTED, settled, suite, runChecks,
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

runChecks('phone_print_test.js', {
  phone: { needs: ['page', 'listing'], run: phone },
});
