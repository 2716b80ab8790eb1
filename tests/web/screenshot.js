// Takes the page's pictures for the documentation, in chromium: the page
// opened from the file system, its first screen as a phone and a desktop
// show it before any listing, then with a listing's results, the whole
// length of it, on a desktop, on a phone and in the dark.
//
//   node tests/web/screenshot.js PAGE LISTING DIR
//   (for doc/: build/wasm/web/index.html examples/GAME.TOC doc)
//   writes DIR/web-page-320.png and DIR/web-page-1280.png (first screens),
//   DIR/web-page.png, DIR/web-page-phone.png, DIR/web-page-dark.png
'use strict';

const path = require('path');
const { launch, openPage, problemsOf, chooseListing } = require('./browser');

const SHOTS = [
  { file: 'web-page-320.png', width: 320, height: 568, dark: false, first: true },
  { file: 'web-page-1280.png', width: 1280, height: 800, dark: false, first: true },
  { file: 'web-page.png', width: 1000, height: 800, dark: false },
  { file: 'web-page-phone.png', width: 390, height: 844, dark: false },
  { file: 'web-page-dark.png', width: 1000, height: 800, dark: true },
];

async function main() {
  const [pageFile, listing, dir] = process.argv.slice(2);
  if (!dir) {
    console.error('usage: screenshot.js PAGE LISTING DIR');
    process.exit(2);
  }
  for (const shot of SHOTS) {
    const session = await launch('chromium', { dark: shot.dark });
    try {
      const { page } = await openPage(session, pageFile, shot);
      if (!shot.first) await chooseListing(page, listing);
      await page.screenshot({ path: path.join(dir, shot.file), fullPage: !shot.first });
      const problems = await problemsOf(page);
      if (problems.length > 0) throw new Error(problems.join('\n'));
    } finally {
      await session.close();
    }
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
