// The system's chromium, headless and driven by puppeteer-core, with the
// page opened from the file system and every request it makes recorded.
// Shared by the page's tests and by the script that takes its screenshot.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { pathToFileURL, fileURLToPath } = require('url');

const SKIPPED = 77;

// MAVO_CHROMIUM names the browser; without it, the first on PATH.
function findChromium() {
  const executable = (file) => {
    try {
      fs.accessSync(file, fs.constants.X_OK);
      return fs.statSync(file).isFile();
    } catch (e) {
      return false;
    }
  };
  if (process.env.MAVO_CHROMIUM) {
    return executable(process.env.MAVO_CHROMIUM) ? process.env.MAVO_CHROMIUM : null;
  }
  const names = ['chromium', 'chromium-browser', 'google-chrome', 'google-chrome-stable'];
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(dir, name);
      if (executable(candidate)) return candidate;
    }
  }
  return null;
}

// Exits with SKIPPED when the browser or puppeteer-core is missing.
function needBrowser() {
  const executablePath = findChromium();
  if (!executablePath) {
    console.log('skipped: no chromium: none on PATH (Debian: chromium), or MAVO_CHROMIUM is not a program');
    process.exit(SKIPPED);
  }
  let puppeteer;
  try {
    puppeteer = require('puppeteer-core');
  } catch (e) {
    console.log('skipped: no puppeteer-core: run `npm ci` in ' + __dirname);
    process.exit(SKIPPED);
  }
  return { puppeteer, executablePath };
}

async function launch() {
  const { puppeteer, executablePath } = needBrowser();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'mavo-chromium-'));
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update',
                '--disable-sync'];
  // Chromium's sandbox does not start as root; nobody else needs it off.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath, headless: true, userDataDir: profile, args,
  });
  const close = async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close };
}

// Opens PAGE_FILE in a new tab.  `problems` collects every request for
// something other than the page's own files (those of its folder, and the
// blob: URLs it makes), every script error and every console error.
async function openPage(browser, pageFile) {
  const pageDir = path.dirname(path.resolve(pageFile)) + path.sep;
  const page = await browser.newPage();
  const problems = [];
  page.on('request', (request) => {
    const url = request.url();
    const own = url.startsWith('blob:') ||
        (url.startsWith('file:') && fileURLToPath(url).startsWith(pageDir));
    if (!own) problems.push('request for ' + url);
  });
  page.on('pageerror', (error) => problems.push('script error: ' + error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push('console error: ' + message.text());
  });
  await page.goto(pathToFileURL(path.resolve(pageFile)).href, { waitUntil: 'load' });
  return { page, problems };
}

// Chooses FILE with the page's file chooser and waits for its results.
async function chooseListing(page, file) {
  await markResults(page);
  const input = await page.$('#listing');
  await input.uploadFile(file);
  await waitForResults(page);
}

// Before a listing is given: remembers what the results section shows, so
// that waitForResults can tell the new results from the old.
async function markResults(page) {
  await page.evaluate(() => {
    window.mavoTestOld = document.getElementById('results').firstElementChild;
  });
}

async function waitForResults(page) {
  await page.waitForFunction(() => {
    const results = document.getElementById('results');
    const first = results.firstElementChild;
    return first !== null && first !== window.mavoTestOld && !results.hasAttribute('aria-busy');
  }, { polling: 20, timeout: 20000 });
}

module.exports = { SKIPPED, launch, openPage, chooseListing, markResults, waitForResults };
