// How long the page takes for one listing, from the file chosen to its
// results shown, against the command line's run on the same listing: the
// median of RUNS runs each.  A measurement, not a test.
//
//   node tests/web/page_time.js [--browser chromium|firefox] PAGE MAVO LISTING [RUNS]
'use strict';

const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { browserOption, launch, openPage, chooseListing } = require('./browser');

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function main() {
  const args = process.argv.slice(2);
  const kind = browserOption(args);
  const [pageFile, mavo, listing, runs = '11'] = args;
  if (!listing) {
    console.error('usage: page_time.js [--browser chromium|firefox] PAGE MAVO LISTING [RUNS]');
    process.exit(2);
  }
  const times = [];
  const session = await launch(kind);
  try {
    const { page } = await openPage(session, pageFile);
    await page.evaluate(() => {
      const input = document.getElementById('listing');
      input.addEventListener('change', () => { window.mavoChosenAt = performance.now(); }, true);
      // Shown: the frame after the results are put in and the page is no longer busy.
      const results = document.getElementById('results');
      new MutationObserver(() => {
        if (results.hasAttribute('aria-busy')) return;
        requestAnimationFrame(() => { window.mavoShownAt = performance.now(); });
      }).observe(results, { attributes: true, attributeFilter: ['aria-busy'] });
    });
    for (let i = 0; i < Number(runs); i++) {
      await chooseListing(page, listing);
      await page.waitForFunction(() => window.mavoShownAt > window.mavoChosenAt);
      times.push(await page.evaluate(() => window.mavoShownAt - window.mavoChosenAt));
    }
  } finally {
    await session.close();
  }
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'mavo-time-'));
  const cli = [];
  try {
    fs.copyFileSync(listing, path.join(scratch, path.basename(listing)));
    for (let i = 0; i < Number(runs); i++) {
      const began = process.hrtime.bigint();
      execFileSync(path.resolve(mavo), [path.basename(listing)], { cwd: scratch, stdio: 'ignore' });
      cli.push(Number(process.hrtime.bigint() - began) / 1e6);
    }
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
  console.log(`${path.basename(listing)} in ${kind}: the page ${median(times).toFixed(1)} ms, ` +
              `the command line ${median(cli).toFixed(1)} ms (medians of ${runs})`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
