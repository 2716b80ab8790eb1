// The two forms of the page that people keep, made from the page's folder
// (build/wasm/web) by the build:
//
//   node keep.js single PAGE_DIR OUTPUT [MANUAL_TEXT]
//     one HTML file that needs no other: index.html with its style sheet,
//     its scripts (the worker's source with the module inside, base64, the
//     zip library and the page's own script) written into it, its icon as
//     a data: URL, and a content security policy that lets in exactly those
//     inline parts, by their SHA-256 hashes.  A link to the manual beside
//     the page (mavo.1.html) becomes a link to the manual's text
//     (MANUAL_TEXT, as groff renders it for a terminal), which the file holds
//     at its end, folded.  Whatever index.html marks
//     data-folder-only (the manifest, the service worker's registration) is
//     left out: a file opened from disk has neither.
//   node keep.js service-worker PAGE_DIR TEMPLATE OUTPUT
//     the service worker of the folder form: TEMPLATE with the list of the
//     folder's files and a version made of their bytes, so that a changed
//     page is a changed worker and its files are fetched again.
//
// Both outputs are the same bytes at every build of the same page.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

function fail(message) {
  console.error('keep.js: ' + message);
  process.exit(1);
}

function attribute(tag, name) {
  const found = new RegExp('\\s' + name + '="([^"]*)"').exec(tag);
  return found === null ? null : found[1];
}

function sha256(text) {
  return "'sha256-" + crypto.createHash('sha256').update(text, 'utf8').digest('base64') + "'";
}

// Text that would end or confuse an inline <script> or <style> element.
function inlineable(text, file, closing) {
  for (const bad of ['</' + closing, '<!--', '<' + closing]) {
    if (text.toLowerCase().includes(bad)) fail(file + ' holds "' + bad + '": it cannot be written inline');
  }
  return text;
}

const MIME = { '.svg': 'image/svg+xml', '.png': 'image/png', '.ico': 'image/x-icon' };

const MANUAL_PAGE = 'mavo.1.html';

// The manual's text keeps its lines: it scrolls sideways in its own box.
const MANUAL_STYLE = '#manual-text { overflow-x: auto; max-width: 100%; }';
// A link to the manual unfolds it, in every browser.
const MANUAL_SCRIPT = `'use strict';
document.addEventListener('click', (event) => {
  const link = event.target instanceof Element ? event.target.closest('a[href="#manual-text"]') : null;
  if (link !== null) document.getElementById('manual').open = true;
});`;

function escapeHtml(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

function single(pageDir, output, manualText) {
  const read = (name) => fs.readFileSync(path.join(pageDir, name));
  let html = read('index.html').toString('utf8');
  const scripts = [];
  const styles = [];

  // Left out: what only a folder served over http has.
  html = html.replace(/^[ \t]*<[a-z]+\s[^>]*\bdata-folder-only\b[^>]*>(\s*<\/script>)?[ \t]*\r?\n/gm, '');
  // The scripts, in their order, go to the end of the body: a deferred
  // script runs once the document is parsed, and an inline one placed
  // last does the same.
  html = html.replace(/^[ \t]*<script\s[^>]*>\s*<\/script>[ \t]*\r?\n/gm, (tag) => {
    const src = attribute(tag, 'src');
    if (src === null) fail('a script with no src: ' + tag.trim());
    if (!/\sdefer[\s>]/.test(tag)) fail('a script that is not deferred: ' + tag.trim());
    scripts.push(inlineable(read(src).toString('utf8'), src, 'script'));
    return '';
  });
  html = html.replace(/<link\s[^>]*>/g, (tag) => {
    const rel = attribute(tag, 'rel');
    const href = attribute(tag, 'href');
    if (rel === 'stylesheet') {
      styles.push(inlineable(read(href).toString('utf8'), href, 'style'));
      return '<style>' + styles[styles.length - 1] + '</style>';
    }
    if (rel === 'icon') {
      const type = attribute(tag, 'type') || MIME[path.extname(href)];
      if (!type) fail('no type for the icon ' + href);
      return tag.replace('href="' + href + '"',
                         'href="data:' + type + ';base64,' + read(href).toString('base64') + '"');
    }
    fail('a link that the single file cannot hold: ' + tag);
    return tag;
  });
  if (html.includes('href="' + MANUAL_PAGE + '"')) {
    if (!manualText) fail('the page links to ' + MANUAL_PAGE + ': give the manual\'s text');
    // The link leads into the folded manual, which a browser unfolds for it.
    html = html.split('href="' + MANUAL_PAGE + '"').join('href="#manual-text"');
    const manual = '<details id="manual">\n<summary>The manual: <code>man mavo</code></summary>\n' +
        '<pre id="manual-text" tabindex="0" aria-label="The manual">' +
        escapeHtml(fs.readFileSync(manualText, 'utf8')) + '</pre>\n</details>\n';
    if (!html.includes('</main>')) fail('index.html has no </main>');
    html = html.replace('</main>', () => manual + '</main>');
    styles.push(MANUAL_STYLE);
    html = html.replace('</head>', () => '<style>' + MANUAL_STYLE + '</style>\n</head>');
    scripts.push(MANUAL_SCRIPT);
  }
  if (scripts.length === 0) fail('index.html names no script');
  if (!html.includes('</body>')) fail('index.html has no </body>');
  // (Each replacement is a function: the texts hold "$", which a replacement
  // string would read as a pattern.)
  html = html.replace('</body>', () => scripts.map((s) => '<script>' + s + '</script>\n').join('') +
                      '</body>');

  // The policy: nothing but the inline parts, the worker that the page
  // starts from a blob: URL, and the blob: URLs of its downloads.
  const policy = [
    "default-src 'none'",
    'script-src ' + scripts.map(sha256).join(' ') + " 'wasm-unsafe-eval'",
    'worker-src blob:',
    'style-src ' + styles.map(sha256).join(' '),
    'img-src data:',
    'connect-src blob:',
  ].join('; ');
  const meta = /<meta http-equiv="Content-Security-Policy"\s+content="[^"]*">/;
  if (!meta.test(html)) fail('index.html has no content security policy');
  html = html.replace(meta, () => '<meta http-equiv="Content-Security-Policy"\n      content="' +
                      policy + '">');
  // Nothing of the folder may be left to load.
  const left = /\s(?:src|href)="(?!data:|#|https?:)[^"]+"/.exec(html.replace(/<script>[\s\S]*?<\/script>/g, ''));
  if (left !== null) fail('the single file would still load' + left[0]);
  // Every inline part as the browser will read it is one that the policy names.
  for (const [tag, allowed] of [['script', scripts], ['style', styles]]) {
    const found = [...html.matchAll(new RegExp('<' + tag + '>([\\s\\S]*?)</' + tag + '>', 'g'))];
    const hashes = found.map((m) => sha256(m[1])).sort();
    if (JSON.stringify(hashes) !== JSON.stringify(allowed.map(sha256).sort())) {
      fail('the inline ' + tag + 's differ from those the policy allows');
    }
  }
  fs.writeFileSync(output + '.part', html);
  fs.renameSync(output + '.part', output);
}

// Every file of DIR, relative names with / between folders, sorted.
function filesOf(dir, prefix = '') {
  const names = [];
  for (const entry of fs.readdirSync(path.join(dir, prefix), { withFileTypes: true })) {
    const name = prefix === '' ? entry.name : prefix + '/' + entry.name;
    if (entry.isDirectory()) names.push(...filesOf(dir, name));
    else names.push(name);
  }
  return names.sort();
}

function serviceWorker(pageDir, template, output) {
  const self = path.basename(output);
  const files = filesOf(pageDir).filter((name) => name !== self && !name.endsWith('.part'));
  const digest = crypto.createHash('sha256');
  for (const name of files) {
    digest.update(name + '\0');
    digest.update(fs.readFileSync(path.join(pageDir, name)));
  }
  const version = digest.digest('hex').slice(0, 16);
  let text = fs.readFileSync(template, 'utf8');
  const filled = { "'@VERSION@'": JSON.stringify(version),
                   "['@FILES@']": JSON.stringify(['./', ...files]) };
  for (const [mark, value] of Object.entries(filled)) {
    if (!text.includes(mark)) fail(template + ' has no ' + mark);
    text = text.replace(mark, () => value);
  }
  fs.writeFileSync(output + '.part', text);
  fs.renameSync(output + '.part', output);
}

const [command, ...args] = process.argv.slice(2);
if (command === 'single' && (args.length === 2 || args.length === 3)) single(...args);
else if (command === 'service-worker' && args.length === 3) serviceWorker(...args);
else fail('usage: keep.js single PAGE_DIR OUTPUT [MANUAL_TEXT] | service-worker PAGE_DIR TEMPLATE OUTPUT');
