// The manual as a web page, beside the page: doc/mavo.1 through groff's
// HTML output, with what that output lacks for a manual whose samples are
// columns of fixed width.
//
//   node manual.js GROFF MANUAL OUTPUT
//
// groff's HTML sets every example (.EX to .EE) as proportional text with its
// spaces collapsed, and runs of spaces in a quoted argument (.B "Trk  Typ")
// as one.  So, before groff, each example becomes one <pre class="sample">
// that groff passes through untouched, its lines exactly as the source
// gives them ("\-" read as "-"), a Tab stop so that the keyboard scrolls
// it; and a run of spaces in a quoted argument becomes as many unbreakable
// spaces.  After groff, the <pre> is taken out of the paragraph groff wraps
// it in, the text is marked as English and as the page's main part, and the
// head gets a viewport, the page's colours light and dark, and samples that
// scroll sideways inside their own box on a narrow screen, never the whole
// page.  The date in groff's header is fixed: the same bytes from every
// build.
'use strict';

const { execFileSync } = require('child_process');
const fs = require('fs');

function fail(message) {
  console.error('manual.js: ' + message);
  process.exit(1);
}

// The text of a line of an example, from the escapes the manual uses.
const ESCAPES = { '\\-': '-', '\\e': '\\', "\\(aq": "'", '\\(en': '\u2013', '\\(em': '\u2014' };

function exampleText(line, where) {
  const text = line.replace(/^\\&/, '');
  return text.replace(/\\(\(..|.)/g, (escape) => {
    if (!(escape in ESCAPES)) fail(where + ': ' + escape + ' in an example: say what it stands for');
    return ESCAPES[escape];
  });
}

// TEXT as characters that groff passes through as they are, inside
// \X'...': everything but plain printable ASCII as a character reference,
// and the line breaks too, since a pass-through is one input line.
function passThrough(text) {
  return text.replace(/[^ -~]|[&<>"'\\]/g, (c) => '&#' + c.codePointAt(0) + ';');
}

function prepare(source) {
  const out = [];
  let example = null;
  for (const [i, line] of source.split('\n').entries()) {
    const where = 'line ' + (i + 1);
    if (example !== null) {
      if (/^\.EE\b/.test(line)) {
        out.push('.if "\\*[.T]"html" \\X\'html:<pre class="sample" tabindex="0"><code>' +
                 passThrough(example.join('\n')) + '</code></pre>\'');
        example = null;
      } else {
        example.push(exampleText(line, where));
      }
    } else if (/^\.EX\b/.test(line)) {
      example = [];
    } else if (/^\.[A-Z]/.test(line)) {
      // A macro's quoted arguments keep their runs of spaces.
      out.push(line.replace(/"[^"]*"/g, (quoted) => quoted.replace(/ {2,}/g, (run) => '\\~'.repeat(run.length))));
    } else {
      out.push(line);
    }
  }
  if (example !== null) fail('an example (.EX) without its end (.EE)');
  return out.join('\n');
}

// The page's colours, light and dark, as the tool's page has them.
const HEAD = `<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="color-scheme" content="light dark">
<style type="text/css">
       html        { color: #1d1d1f; background: #fbfbf8 }
       a           { color: #0b5cad }
       body        { max-width: 52em; margin: 0 auto; padding: 0 0.5em; overflow-wrap: break-word }
       pre.sample  { margin: 1em 0 0 11%; padding: 0.4em 0.6em; overflow-x: auto; max-width: 100%;
                     background: #ffffff; border: 1px solid #8c8c84; border-radius: 4px }
       pre.sample:focus-visible { outline: 2px solid; outline-offset: 2px }
       @media (max-width: 40em) { pre.sample { margin-left: 0 } }
       @media (prefers-color-scheme: dark) {
         html      { color: #e8e8e6; background: #16171a }
         a         { color: #8ab8ff }
         pre.sample { background: #1f2125; border-color: #6b6b66 }
       }
</style>
`;

function finish(html, examples) {
  // Each sample before the paragraph that groff opened for it, which then
  // holds what groff set after the sample, if anything.
  let samples = 0;
  html = html.replace(/<p([^>]*)>(<pre class="sample"[^>]*><code>[^<]*<\/code><\/pre>)\s*/g, (all, attributes, pre) => {
    samples++;
    return pre + '\n<p' + attributes + '>';
  }).replace(/<p[^>]*><\/p>\n?/g, '');
  if (samples !== examples) fail(`${examples} examples, but ${samples} samples in groff's output`);
  // In English, the text as the page's main part.
  for (const tag of ['<html>', '</head>', '<body>', '</body>']) {
    if (html.split(tag).length !== 2) fail('not one ' + tag + ' in groff\'s output');
  }
  return html.replace('<html>', '<html lang="en">').replace('</head>', HEAD + '</head>')
      .replace('<body>', '<body>\n<main>').replace('</body>', '</main>\n</body>');
}

const [groff, manual, output] = process.argv.slice(2);
if (!output) {
  console.error('usage: manual.js GROFF MANUAL OUTPUT');
  process.exit(2);
}
const source = fs.readFileSync(manual, 'latin1');
const examples = (source.match(/^\.EX\b/gm) || []).length;
const html = execFileSync(groff, ['-man', '-Thtml', '-P-l', '-P-r'], {
  input: prepare(source), encoding: 'latin1', env: { ...process.env, SOURCE_DATE_EPOCH: '0' },
});
fs.writeFileSync(output + '.part', finish(html, examples), 'latin1');
fs.renameSync(output + '.part', output);
