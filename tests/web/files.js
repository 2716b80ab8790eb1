// The files that the page's checks compare: the command line's outputs, the
// page's zips, name -> bytes.  Under the page's checks (harness.js).
'use strict';

const assert = require('assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const { SKIPPED } = require('./browser');

let fflate;
try {
  fflate = require('fflate');
} catch (e) {
  console.log('skipped: no fflate: run `npm ci` in ' + __dirname);
  process.exit(SKIPPED);
}

function scratchDir(what) {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'mavo-web-' + what + '-'));
}

// The regular files of DIR, name -> bytes; none when there is no DIR.
function filesOf(dir) {
  const files = new Map();
  if (!fs.existsSync(dir)) return files;
  for (const name of fs.readdirSync(dir)) {
    if (fs.statSync(path.join(dir, name)).isFile()) {
      files.set(name, fs.readFileSync(path.join(dir, name)));
    }
  }
  return files;
}

function unzip(bytes) {
  return new Map(Object.entries(fflate.unzipSync(new Uint8Array(bytes)))
      .map(([name, data]) => [name, Buffer.from(data)]));
}

function sameFiles(actual, expected, what) {
  assert.deepStrictEqual([...actual.keys()].sort(), [...expected.keys()].sort(), what + ': names');
  for (const [name, bytes] of actual) {
    assert.ok(Buffer.from(bytes).equals(expected.get(name)), what + ': ' + name + ': the bytes differ');
  }
}

// The command line's own outputs for LISTING, copied into a scratch folder
// as NAME (its own name when not given).
function commandLineOutputs(mavo, listing, name = path.basename(listing)) {
  const scratch = scratchDir('cli');
  try {
    fs.copyFileSync(listing, path.join(scratch, name));
    try {
      execFileSync(path.resolve(mavo), [name], { cwd: scratch, stdio: 'ignore' });
    } catch (error) {
      if (error.status === undefined) throw error;  // a read error is an outcome too
    }
    const outputs = filesOf(scratch);
    outputs.delete(name);  // the listing, even when it bears an output's name
    return outputs;
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

module.exports = { scratchDir, filesOf, unzip, sameFiles, commandLineOutputs };
