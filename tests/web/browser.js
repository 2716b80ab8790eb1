// The system's chromium or firefox, headless and driven by puppeteer-core,
// with the page opened from the file system and everything it loads
// recorded.  Under the page's checks (harness.js), and under the scripts
// that take its screenshots and time it.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { pathToFileURL, fileURLToPath } = require('url');

const SKIPPED = 77;

// MAVO_CHROMIUM or MAVO_FIREFOX names the browser; without it, the first
// of its usual names on PATH.
const BROWSERS = {
  chromium: { variable: 'MAVO_CHROMIUM', debian: 'chromium',
              names: ['chromium', 'chromium-browser', 'google-chrome', 'google-chrome-stable'] },
  firefox: { variable: 'MAVO_FIREFOX', debian: 'firefox-esr',
             names: ['firefox-esr', 'firefox'] },
};

function executable(file) {
  try {
    fs.accessSync(file, fs.constants.X_OK);
    return fs.statSync(file).isFile();
  } catch (e) {
    return false;
  }
}

function findBrowser(kind) {
  const { variable, names } = BROWSERS[kind];
  if (process.env[variable]) return executable(process.env[variable]) ? process.env[variable] : null;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(dir, name);
      if (executable(candidate)) return candidate;
    }
  }
  return null;
}

// Takes `--browser chromium|firefox` out of ARGS (chromium without it).
function browserOption(args) {
  const at = args.indexOf('--browser');
  if (at < 0) return 'chromium';
  const kind = args[at + 1];
  args.splice(at, 2);
  if (!BROWSERS[kind]) {
    console.error('--browser: chromium or firefox, not ' + kind);
    process.exit(2);
  }
  return kind;
}

// Exits with SKIPPED when the browser or puppeteer-core is missing.
function needBrowser(kind) {
  const executablePath = findBrowser(kind);
  if (!executablePath) {
    const { variable, debian } = BROWSERS[kind];
    console.log(`skipped: no ${kind}: none on PATH (Debian: ${debian}), or ${variable} is not a program`);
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

// A browser that has not answered its start, or its first navigation, in
// this long is taken never to have started (firefox has been seen to hang
// so, now and then, on a busy machine, until the test's own time ran out):
// the browser is killed and one fresh one started instead.
const START_BOUND_MS = 30000;

class NotStarted extends Error {}

// PROMISE, or NotStarted once START_BOUND_MS have passed: the browser
// KIND did not answer WHAT.
function withinStartBound(promise, kind, what) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new NotStarted(
        `${kind} did not answer ${what} in ${START_BOUND_MS / 1000} s`)), START_BOUND_MS);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// Kills, by process id, the browser that runs on PROFILE, a folder no other
// process names (its start never returned the process).
function killProfile(profile) {
  for (const pid of fs.readdirSync('/proc').filter((name) => /^[0-9]+$/.test(name))) {
    let command;
    try {
      command = fs.readFileSync(path.join('/proc', pid, 'cmdline'), 'utf8').split('\0');
    } catch (e) {
      continue;  // gone meanwhile
    }
    if (command.includes(profile)) {
      try {
        process.kill(Number(pid), 'SIGKILL');
      } catch (e) {
        // gone meanwhile
      }
    }
  }
}

// A browser of KIND with a profile of its own.  DARK: the system's dark
// scheme; JAVASCRIPT false: none (firefox only: chromium's pages switch it
// off one by one); DOWNLOADS: the folder where downloads are saved, as an ordinary
// profile saves them (no prompt, nothing else changed).  A browser that never
// answers its start or its first navigation (START_BOUND_MS) is started
// again once, and the output says so in one line; a second such browser
// fails the caller.  Nothing else is ever retried.
async function launch(kind, options = {}) {
  try {
    return await launchOnce(kind, options);
  } catch (error) {
    if (!(error instanceof NotStarted)) throw error;
    console.log(`# ${error.message}: started again, with a fresh browser`);
  }
  try {
    return await launchOnce(kind, options);
  } catch (error) {
    if (error instanceof NotStarted) error.message += ', twice';
    throw error;
  }
}

async function launchOnce(kind, { dark = false, downloads = null, javascript = true } = {}) {
  const { puppeteer, executablePath } = needBrowser(kind);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'mavo-' + kind + '-'));
  const cleanup = [profile];
  const removeAll = () => {
    for (const dir of cleanup) fs.rmSync(dir, { recursive: true, force: true });
  };
  let started;
  if (kind === 'chromium') {
    const args = ['--disable-gpu', '--disable-quic', '--no-first-run',
                  '--disable-background-networking', '--disable-component-update',
                  '--disable-sync'];
    // Chromium's sandbox does not start as root; nobody else needs it off.
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    if (downloads !== null) {
      fs.mkdirSync(path.join(profile, 'Default'));
      fs.writeFileSync(path.join(profile, 'Default', 'Preferences'), JSON.stringify({
        download: { default_directory: downloads, prompt_for_download: false },
      }));
    }
    started = puppeteer.launch({
      executablePath, headless: true, userDataDir: profile, args,
    });
  } else {
    const prefs = {
      // Nothing but the page: no update checks, no telemetry, no start page.
      'app.update.enabled': false,
      'browser.shell.checkDefaultBrowser': false,
      'datareporting.policy.dataSubmissionEnabled': false,
      'toolkit.telemetry.enabled': false,
      'network.captive-portal-service.enabled': false,
      'network.connectivity-service.enabled': false,
      'browser.safebrowsing.downloads.enabled': false,
      'browser.safebrowsing.malware.enabled': false,
      'browser.safebrowsing.phishing.enabled': false,
    };
    if (dark) prefs['ui.systemUsesDarkTheme'] = 1;
    if (!javascript) prefs['javascript.enabled'] = false;
    if (downloads !== null) {
      Object.assign(prefs, {
        'browser.download.dir': downloads,
        'browser.download.folderList': 2,
        'browser.download.useDownloadDir': true,
        'browser.download.always_ask_before_handling_new_types': false,
        'browser.download.start_downloads_in_tmp_dir': false,
        'browser.download.alwaysOpenPanel': false,
      });
    }
    // Firefox never starts without a home folder it can write (an ordinary
    // user run with root's HOME): it is given one of its own, beside the profile.
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'mavo-firefox-home-'));
    cleanup.push(home);
    started = puppeteer.launch({
      browser: 'firefox', executablePath, headless: true, userDataDir: profile,
      extraPrefsFirefox: prefs, env: { ...process.env, HOME: home },
    });
  }
  let browser;
  try {
    // The driver's own bound on the start (the browser never said where
    // to connect) is the same failure.
    browser = await withinStartBound(started.catch((error) => {
      throw error.name === 'TimeoutError'
          ? new NotStarted(`${kind} did not answer its start: ${error.message}`) : error;
    }), kind, 'its start');
    // The first navigation of a fresh profile, in the tab it opens with.
    await withinStartBound((async () => {
      const [first] = await browser.pages();
      await first.goto('about:blank', { waitUntil: 'load' });
      if (javascript) await first.evaluate(() => document.readyState);
    })(), kind, 'its first navigation');
  } catch (error) {
    if (error instanceof NotStarted) {
      killProfile(profile);
      started.then((b) => b.close(), () => {});
      removeAll();
    }
    throw error;
  }
  const close = async () => {
    await browser.close();
    removeAll();
  };
  return { kind, dark, browser, close };
}

// Set up in the page before its own scripts: the content security policy's
// refusals, and every download that the page starts by a link (clicked by
// the user or by a script).
function recordInPage() {
  window.mavoTest = { violations: [], downloads: [] };
  document.addEventListener('securitypolicyviolation', (event) => {
    window.mavoTest.violations.push(event.violatedDirective + ' ' + event.blockedURI);
  });
  const record = (a) => {
    if (a instanceof HTMLAnchorElement && a.hasAttribute('download')) {
      window.mavoTest.downloads.push(a.getAttribute('download'));
    }
  };
  const click = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function () {
    if (!this.isConnected) record(this);  // a click on a connected one bubbles below
    return click.call(this);
  };
  document.addEventListener('click', (event) => {
    const a = event.target instanceof Element ? event.target.closest('a') : null;
    if (a !== null) record(a);
  }, true);
}

// Opens PAGE_FILE in a new tab of SESSION (from launch).  `problems`
// collects every request for something other than the page's own files
// (those of its folder, and the blob: URLs it makes), every script error
// and console error, and the content security policy's refusals, which
// problemsOf adds.
async function openPage(session, pageFile, size) {
  const pageDir = path.dirname(path.resolve(pageFile)) + path.sep;
  const own = (url) => url.startsWith('file:') && fileURLToPath(url).startsWith(pageDir);
  return openUrl(session, pathToFileURL(path.resolve(pageFile)).href, { size, own });
}

// Opens URL in a new tab of SESSION, as openPage does; OWN(url) tells the
// page's own files, besides the blob: and data: URLs it makes.  OFFLINE:
// the tab has no network from the start.
// Tabs are opened one at a time: firefox loses a tab now and then when
// several are made at once.
async function openUrl(session, url, options) {
  const opened = (session.opening || Promise.resolve())
      .catch(() => {}).then(() => openUrlNow(session, url, options));
  session.opening = opened;
  return opened;
}

async function openUrlNow(session, url, { size = {}, own = () => false, offline = false } = {}) {
  const page = await session.browser.newPage();
  if (offline) await page.setOfflineMode(true);
  const problems = [];
  // data: URLs leave nothing: firefox reads its own built-in font as one.
  // The page's policy refuses any of the page's own.
  const ownUrl = (u) => u.startsWith('blob:') || u.startsWith('data:') || own(u);
  page.on('request', (request) => {
    if (!ownUrl(request.url())) problems.push('request for ' + request.url());
  });
  page.on('pageerror', (error) => problems.push('script error: ' + error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push('console error: ' + message.text());
  });
  // SIZE: width and height, and for chromium isMobile too (a phone's
  // browser, which lays out a page without a viewport 980 px wide).
  await page.setViewport({ width: 1280, height: 900, ...size });
  if (session.kind === 'chromium' && session.dark) {
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
  }
  await page.evaluateOnNewDocument(recordInPage);
  await page.goto(url, { waitUntil: 'load' });
  page.mavoProblems = problems;
  page.mavoOwn = ownUrl;
  return { page, problems };
}

// The problems so far, with what the page itself saw: the policy's
// refusals, and any resource loaded from outside its folder.
async function problemsOf(page) {
  const seen = await page.evaluate(() => ({
    violations: window.mavoTest.violations,
    resources: performance.getEntriesByType('resource').map((e) => e.name),
  }));
  return [...page.mavoProblems,
          ...seen.violations.map((v) => 'refused by the page\'s policy: ' + v),
          ...seen.resources.filter((url) => !page.mavoOwn(url)).map((url) => 'loaded ' + url)];
}

// Chooses FILE (or a list of files) as a person does: a click on the
// page's file chooser, the files picked in the browser's dialog; and
// waits for the results.
async function chooseListing(page, file, options) {
  await markResults(page);
  await pickFiles(page, file);
  await waitForResults(page, options);
}

async function pickFiles(page, file) {
  const [dialog] = await Promise.all([page.waitForFileChooser({ timeout: 10000 }),
                                      page.click('#listing')]);
  await dialog.accept(Array.isArray(file) ? file : [file]);
}

// Before a listing is given: remembers what the results section shows, so
// that waitForResults can tell the new results from the old.
async function markResults(page) {
  await page.evaluate(() => {
    window.mavoTestOld = document.getElementById('results').firstElementChild;
  });
}

// The results are in once the section is no longer busy; they are seen
// as drawn, with what the page marks while it lays them out, at the frame
// after.
async function waitForResults(page, { timeout = 20000 } = {}) {
  await page.waitForFunction(() => {
    const results = document.getElementById('results');
    const first = results.firstElementChild;
    return first !== null && first !== window.mavoTestOld && !results.hasAttribute('aria-busy');
  }, { polling: 20, timeout });
  await page.evaluate(() => new Promise((resolve) =>
    requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

module.exports = {
  SKIPPED, findBrowser, browserOption, needBrowser, launch, openPage, openUrl, problemsOf, chooseListing,
  pickFiles, markResults, waitForResults,
};
