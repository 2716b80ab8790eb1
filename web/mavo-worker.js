// The worker's own code, after the module in the same source text: it runs
// MAVO on one chosen file, exactly as `mavo NAME` runs, and posts back what
// the run left.  The page uses each worker for one listing only, so each
// listing gets a fresh module, and a run that takes long never holds up the
// page.
//
// The file is not copied into memory: it is mounted read-only (WORKERFS,
// read in pieces as the tool asks), and the tool's folder, in memory, holds
// a link to it under the listing's own name.  The outputs are written there,
// beside it, as on a disk.
'use strict';

const INPUT_DIR = '/chosen';
const WORK_DIR = '/listing';
const SNIFF_BYTES = 4096;

// What the first bytes of FILE say about it, for the page's explanation
// of a read error: 'empty', 'utf-16' (a byte order mark, or every other
// byte zero), 'binary' (a zero byte, or mostly control bytes), or ''.
function sniff(file) {
  if (file.size === 0) return 'empty';
  const head = new Uint8Array(new FileReaderSync().readAsArrayBuffer(file.slice(0, SNIFF_BYTES)));
  if (head.length >= 2 && ((head[0] === 0xff && head[1] === 0xfe) ||
                           (head[0] === 0xfe && head[1] === 0xff))) {
    return 'utf-16';
  }
  let zerosEven = 0;
  let zerosOdd = 0;
  let control = 0;
  for (let i = 0; i < head.length; i++) {
    const b = head[i];
    if (b === 0) {
      if (i % 2 === 0) zerosEven++;
      else zerosOdd++;
    } else if (b < 0x20 && b !== 0x09 && b !== 0x0a && b !== 0x0d && b !== 0x1a) {
      control++;
    }
  }
  const half = Math.floor(head.length / 2);
  if (half >= 2 && (zerosEven >= half * 0.9 || zerosOdd >= half * 0.9) &&
      zerosEven + zerosOdd < head.length * 0.9) {
    return 'utf-16';
  }
  if (zerosEven + zerosOdd > 0 || control > head.length / 10) return 'binary';
  return '';
}

// WORKERFS reads the file piece by piece as the tool asks, each piece a
// read of its own; the tool asks for a few kilobytes at a time, and seeks
// back.  Pieces of PIECE_BYTES are read instead, and the last one is kept.
const PIECE_BYTES = 4 * 1024 * 1024;

function readInPieces(workerfs) {
  const reader = new FileReaderSync();
  let kept = { node: null, start: 0, bytes: new Uint8Array(0) };
  workerfs.stream_ops.read = (stream, buffer, offset, length, position) => {
    const node = stream.node;
    if (position >= node.size) return 0;
    const end = Math.min(position + length, node.size);
    if (kept.node !== node || position < kept.start || end > kept.start + kept.bytes.length) {
      const start = position;
      const piece = node.contents.slice(start, Math.min(start + Math.max(PIECE_BYTES, length),
                                                        node.size));
      kept = { node, start, bytes: new Uint8Array(reader.readAsArrayBuffer(piece)) };
    }
    buffer.set(kept.bytes.subarray(position - kept.start, end - kept.start), offset);
    return end - position;
  };
}

// The module is made as soon as the worker starts, before any listing
// comes: the page keeps one worker ready.
const stdout = [];
const stderr = [];
let status = null;
const ready = createMavo({
  stdout: (c) => stdout.push(c & 0xff),
  stderr: (c) => stderr.push(c & 0xff),
  onExit: (code) => { status = code; },
});

async function run(file) {
  const mavo = await ready;
  const fs = mavo.FS;
  readInPieces(fs.filesystems.WORKERFS);
  fs.mkdir(INPUT_DIR);
  fs.mount(fs.filesystems.WORKERFS, { files: [file] }, INPUT_DIR);
  fs.mkdir(WORK_DIR);
  fs.chdir(WORK_DIR);
  fs.symlink(INPUT_DIR + '/' + file.name, file.name);
  const returned = mavo.callMain([file.name]);

  const outputs = [];
  for (const entry of fs.readdir(WORK_DIR)) {
    if (entry === '.' || entry === '..') continue;
    const stat = fs.lstat(WORK_DIR + '/' + entry);
    if (!fs.isFile(stat.mode)) continue;  // the listing is the link
    outputs.push({ name: entry, bytes: fs.readFile(WORK_DIR + '/' + entry), order: stat.ino });
  }
  // Inode numbers grow as files are made: this is the order of writing.
  outputs.sort((a, b) => a.order - b.order);
  return {
    status: status === null ? returned : status,
    stdout: Uint8Array.from(stdout),
    stderr: Uint8Array.from(stderr),
    outputs: outputs.map((o) => ({ name: o.name, bytes: o.bytes })),
    sniff: sniff(file),
  };
}

self.onmessage = async (event) => {
  const file = event.data.file;
  try {
    const result = await run(file);
    const buffers = [result.stdout.buffer, result.stderr.buffer,
                     ...result.outputs.map((o) => o.bytes.buffer)];
    self.postMessage({ result }, buffers);
  } catch (error) {
    self.postMessage({ error: String(error && error.message ? error.message : error) });
  }
};
