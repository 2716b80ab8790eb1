// The worker's own code, after the module and the zip library in the same
// source text: it runs MAVO on each listing it is given, exactly as
// `mavo NAME` runs, and posts back what each run left, then one zip of
// them all.  The WebAssembly is compiled once, by the first worker of the
// page, which hands it to the page for the workers after it; every
// listing gets a new instance of it, with its own memory and files.
//
// A file is not copied into memory: it is mounted read-only (WORKERFS,
// read in pieces as the tool asks), and the tool's folder, in memory, holds
// a link to it under the listing's own name.  The outputs are written there,
// beside it, as on a disk.
'use strict';

const INPUT_DIR = '/chosen';
const WORK_DIR = '/listing';
const SNIFF_BYTES = 4096;
const EXIT_READ_ERROR = 1;
const PROGRESS_EVERY_MS = 100;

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
// read of its own; the tool asks for 64 KiB at a time, and seeks back.
// Pieces of PIECE_BYTES are read instead, and the last one is kept; each
// new piece tells PROGRESS how far the tool has come.  Each read of a piece
// costs the browser much beside its bytes (in pieces of 4 MiB a large file
// took twice as long as one read of it whole): a listing is read in one
// piece, and a file larger than PIECE_BYTES as below.
const PIECE_BYTES = 64 * 1024 * 1024;

function readInPieces(workerfs, progress) {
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
      progress(start + kept.bytes.length, node.size);
    }
    buffer.set(kept.bytes.subarray(position - kept.start, end - kept.start), offset);
    return end - position;
  };
}

// A file larger than one piece is read by READERS workers of its own, off
// this worker's thread, each a piece in turn: the browser reads a file
// faster in pieces read side by side than in one read (in Chromium three
// readers took a quarter of the time of one).  The pieces are of
// FIRST_PIECE_BYTES, twice that, and so on up to STREAM_PIECE_BYTES (the
// tool starts soon, and the pieces after cost the browser little beside
// their bytes); each reader reads one more once the tool has taken its
// last, so that the tool scans one piece while the next ones are read.  A
// read of the tool that needs a piece still to come waits for it (its stack
// put aside, this worker's thread free to take the piece in); one behind
// the pieces taken, after a seek back, is read at once.
const FIRST_PIECE_BYTES = 4 * 1024 * 1024;
const STREAM_PIECE_BYTES = 16 * 1024 * 1024;
const READERS = 3;
const READER_SOURCE = `'use strict';
let more = null;
let taken = 0;
self.onmessage = async (event) => {
  if (event.data.more) {
    taken++;
    if (more !== null) more();
    more = null;
    return;
  }
  const { file, pieces } = event.data;
  try {
    const reader = new FileReaderSync();
    for (const [i, [start, size]] of pieces.entries()) {
      while (taken < i) await new Promise((resolve) => { more = resolve; });
      const bytes = reader.readAsArrayBuffer(file.slice(start, start + size));
      const whole = bytes.byteLength === size;
      self.postMessage({ start, bytes }, [bytes]);
      if (!whole) break;
    }
    self.postMessage({ end: true });
  } catch (error) {
    self.postMessage({ error: String(error && error.message ? error.message : error) });
  }
};
`;
let readerUrl = null;

function readAsStream(workerfs, file, mavo, progress) {
  if (readerUrl === null) {
    readerUrl = URL.createObjectURL(new Blob([READER_SOURCE], { type: 'text/javascript' }));
  }
  const pieces = [];
  for (let start = 0, size = FIRST_PIECE_BYTES; start < file.size;
       start += size, size = Math.min(size * 2, STREAM_PIECE_BYTES)) {
    pieces.push([start, Math.min(size, file.size - start)]);
  }
  const readers = [];
  const arrived = new Map();  // by start
  let ended = 0;
  let failure = null;
  let wake = null;
  // The piece the tool reads in, and the one before it (a line may begin there).
  let kept = [];
  let streamed = 0;  // the bytes of the pieces taken so far
  const sync = new FileReaderSync();
  for (let r = 0; r < Math.min(READERS, pieces.length); r++) {
    const reader = new Worker(readerUrl);
    reader.onmessage = (event) => {
      const message = event.data;
      if (message.error !== undefined) failure = new Error(message.error);
      else if (message.end) ended++;
      else arrived.set(message.start, { reader, bytes: new Uint8Array(message.bytes) });
      if (wake !== null) {
        const resume = wake;
        wake = null;
        resume();
      }
    };
    reader.postMessage({ file, pieces: pieces.filter((piece, i) => i % READERS === r) });
    readers.push(reader);
  }
  workerfs.stream_ops.read = (stream, buffer, offset, length, position) => {
    // Taken up again after a wait: the tool's stack is back, the read goes on.
    if (mavo.resuming()) mavo.sleep(null);
    const node = stream.node;
    if (position >= node.size) return 0;
    const within = (piece) => position >= piece.start &&
                              position < piece.start + piece.bytes.length;
    let piece = kept.find(within);
    while (piece === undefined && arrived.has(streamed) && position >= streamed) {
      const { reader, bytes } = arrived.get(streamed);
      arrived.delete(streamed);
      const next = { start: streamed, bytes };
      kept = [kept[kept.length - 1], next].filter((p) => p !== undefined);
      streamed += bytes.length;
      reader.postMessage({ more: true });
      progress(streamed, node.size);
      if (within(next)) piece = next;
    }
    if (piece === undefined && position < streamed) {
      const start = position;
      const end = Math.min(start + Math.max(STREAM_PIECE_BYTES, length), node.size);
      const bytes = sync.readAsArrayBuffer(node.contents.slice(start, end));
      piece = { start, bytes: new Uint8Array(bytes) };
      kept = [piece];
    }
    if (piece === undefined) {
      if (failure !== null) throw failure;
      if (ended === readers.length) throw new Error(file.name + ' changed while it was read');
      mavo.sleep((resume) => { wake = resume; });
      return 0;  // not a read: the tool reads again once the piece is there
    }
    const end = Math.min(position + length, piece.start + piece.bytes.length);
    buffer.set(piece.bytes.subarray(position - piece.start, end - piece.start), offset);
    return end - position;
  };
  return () => {
    for (const reader of readers) reader.terminate();
  };
}

let compiled = null;
// The instance for the next listing, made while the page draws the last
// one's results: new, never used before.
let next = null;

function instance() {
  const made = { stdout: [], stderr: [], status: null };
  const options = {
    stdout: (c) => made.stdout.push(c & 0xff),
    stderr: (c) => made.stderr.push(c & 0xff),
    onExit: (code) => { made.status = code; },
  };
  if (compiled !== null) options.compiled = compiled;
  // The module is compiled inside the first createMavo call, before it
  // returns: a listing that comes meanwhile finds it.
  made.ready = createMavo(options);
  if (compiled === null) {
    compiled = options.compiled;
    self.postMessage({ compiled });
  }
  return made;
}

// One run of the tool on FILE, in a new instance.
async function run(file, progress) {
  const made = next !== null ? next : instance();
  next = null;
  const mavo = await made.ready;
  const fs = mavo.FS;
  let stopReading = null;
  if (file.size > PIECE_BYTES) {
    stopReading = readAsStream(fs.filesystems.WORKERFS, file, mavo, progress);
  } else {
    readInPieces(fs.filesystems.WORKERFS, progress);
  }
  fs.mkdir(INPUT_DIR);
  fs.mount(fs.filesystems.WORKERFS, { files: [file] }, INPUT_DIR);
  fs.mkdir(WORK_DIR);
  fs.chdir(WORK_DIR);
  fs.symlink(INPUT_DIR + '/' + file.name, file.name);
  let returned;
  try {
    returned = mavo.callMain([file.name]);
    // The tool waited for a piece of the file: its run ends later.
    if (mavo.waiting()) returned = await mavo.whenDone();
  } catch (error) {
    if (!(error && error.name === 'ExitStatus')) throw error;
    returned = error.status;
  } finally {
    if (stopReading !== null) stopReading();
  }

  const outputs = [];
  for (const entry of fs.readdir(WORK_DIR)) {
    if (entry === '.' || entry === '..') continue;
    const stat = fs.lstat(WORK_DIR + '/' + entry);
    if (!fs.isFile(stat.mode)) continue;  // the listing is the link
    outputs.push({ name: entry, bytes: fs.readFile(WORK_DIR + '/' + entry), order: stat.ino });
  }
  // Inode numbers grow as files are made: this is the order of writing.
  outputs.sort((a, b) => a.order - b.order);
  const status = made.status === null ? returned : made.status;
  return {
    status,
    stdout: Uint8Array.from(made.stdout),
    stderr: Uint8Array.from(made.stderr),
    outputs: outputs.map((o) => ({ name: o.name, bytes: o.bytes })),
    // What the first bytes say matters for a read error alone.
    sniff: status === EXIT_READ_ERROR ? sniff(file) : '',
  };
}

// Runs FILE a few times, its results dropped: the WebAssembly's code is
// compiled and optimised, and the worker's own, before a listing comes.
const WARM_UP_RUNS = 10;

async function warmUp(file) {
  for (let i = 0; i < WARM_UP_RUNS; i++) {
    const result = await run(file, () => {});
    zipOf([file.name], [result]);
  }
  next = instance();
}

// One zip of every listing's files, stored as they are (a few KB each):
// for one listing its files, for several a folder for each listing that
// was read, named after it.
function zipOf(names, results) {
  const files = {};
  const folders = new Set();
  for (const [i, result] of results.entries()) {
    if (result === null || result.status === EXIT_READ_ERROR) continue;
    let folder = '';
    if (names.length > 1) {
      folder = names[i];
      for (let n = 2; folders.has(folder); n++) folder = names[i] + ' (' + n + ')';
      folders.add(folder);
      folder += '/';
    }
    for (const output of result.outputs) files[folder + output.name] = output.bytes;
  }
  if (Object.keys(files).length === 0) return null;
  return self.fflate.zipSync(files, { level: 0 });
}

self.onmessage = async (event) => {
  const message = event.data;
  // The first message: the page's compiled module, or null: then the
  // worker compiles it at once, before any listing comes.
  if ('compiled' in message) {
    compiled = message.compiled;
    next = instance();
    return;
  }
  if ('warmUp' in message) {
    await warmUp(message.warmUp);
    return;
  }
  const { id, files } = message;
  const results = [];
  const posts = [];
  for (const [index, file] of files.entries()) {
    let last = 0;
    const progress = (position, size) => {
      const now = Date.now();
      if (now - last < PROGRESS_EVERY_MS) return;
      last = now;
      self.postMessage({ id, index, progress: { position, size } });
    };
    let post;
    try {
      const result = await run(file, progress);
      results.push(result);
      post = { id, index, result };
    } catch (error) {
      results.push(null);
      post = { id, index, error: String(error && error.message ? error.message : error) };
    }
    // Each listing's results as soon as they are there; the last one's
    // with the zip of them all.
    if (index < files.length - 1) {
      self.postMessage(post);  // copies: the zip needs the bytes too
    } else {
      posts.push(post);
    }
  }
  const zip = zipOf(files.map((f) => f.name), results);
  self.postMessage({ ...posts[0], done: true, zip }, zip === null ? [] : [zip.buffer]);
  next = instance();
};
