// Takes the page's picture for the documentation: the page opened from the
// file system with a listing's results, the whole length of it.
//
//   node tests/web/screenshot.js PAGE LISTING PNG
//   (for doc/web-page.png: build/wasm/web/index.html examples/GAME.TOC)
'use strict';

const { launch, openPage, chooseListing } = require('./browser');

async function main() {
  const [pageFile, listing, png] = process.argv.slice(2);
  if (!png) {
    console.error('usage: screenshot.js PAGE LISTING PNG');
    process.exit(2);
  }
  const { browser, close } = await launch();
  try {
    const { page, problems } = await openPage(browser, pageFile);
    await page.setViewport({ width: 1000, height: 800 });
    await chooseListing(page, listing);
    await page.screenshot({ path: png, fullPage: true });
    if (problems.length > 0) throw new Error(problems.join('\n'));
  } finally {
    await close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
