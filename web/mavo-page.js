// The page's side of MAVO: it hands the chosen listing to a worker that runs
// the tool's main on it, exactly as `mavo NAME` runs, and shows what the run
// left: the banner, the console's output, every file written as a download
// link with its bytes and a preview, and one zip of them all.  A new worker
// for each listing: the tool never runs on the page's own thread, and a
// listing chosen while another is read takes over at once.
'use strict';

(function () {
  const OUTPUT_EXTENSIONS = ['TRC', 'AUD', 'CUE', 'BAT'];
  const LISTING_SUFFIX_LENGTH = 4;
  const EXIT_READ_ERROR = 1;
  const EXIT_WRITE_FAILED = 2;

  const chooser = document.getElementById('listing');
  const results = document.getElementById('results');
  const status = document.getElementById('status');
  const working = document.getElementById('working');
  const problem = document.getElementById('page-problem');
  const decoder = new TextDecoder('utf-8');
  let latestRun = 0;
  let worker = null;
  let blobUrls = [];
  let previews = [];

  document.getElementById('starting').remove();

  function pageProblem(text) {
    problem.textContent = text;
    problem.hidden = false;
    chooser.disabled = true;
  }

  // The scripts beside index.html: without them the page cannot run.
  const missing = [];
  if (typeof self.mavoWorkerSource !== 'string') missing.push('mavo.js');
  if (typeof self.fflate !== 'object' || self.fflate === null) missing.push('fflate.js');
  if (missing.length > 0) {
    pageProblem(missing.join(' and ') + ' could not be loaded, so MAVO cannot run here: ' +
                'keep index.html together with the other files of its folder.');
    return;
  }
  const workerUrl = URL.createObjectURL(
      new Blob([self.mavoWorkerSource], { type: 'text/javascript' }));
  // A worker serves one listing; the next one is started beforehand, so
  // that its module is ready when a listing comes.
  const startWorker = () => {
    const started = new Worker(workerUrl);
    // An error before the worker has a listing is told when it gets one.
    started.onerror = (event) => {
      event.preventDefault();
      started.failure = event.message || 'the worker did not start';
    };
    return started;
  };
  // The first one once the page has loaded: a worker started while it
  // loads can keep firefox from ever finishing the load.
  let spare = null;
  window.addEventListener('load', () => {
    if (spare === null) spare = startWorker();
  });

  function element(tag, attributes, text) {
    const e = document.createElement(tag);
    for (const [key, value] of Object.entries(attributes || {})) {
      e.setAttribute(key, value);
    }
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // The tool's own naming: the listing's name less its last four characters,
  // a dot and the extension.
  function outputName(listing, extension) {
    const kept = listing.length >= LISTING_SUFFIX_LENGTH
        ? listing.length - LISTING_SUFFIX_LENGTH : listing.length;
    return listing.slice(0, kept) + '.' + extension;
  }

  // The zip is named like the outputs, unless that leaves only the dot.
  function zipName(listing) {
    const stem = outputName(listing, 'zip').slice(0, -'.zip'.length);
    return (stem === '' ? listing : stem) + '.zip';
  }

  // A name that browsers do not save as it is: a leading or trailing dot or
  // blank, or a character that some file systems refuse.
  function browserMayRename(name) {
    return /^[.\s]|[.\s]$|[\\/:*?"<>|\x00-\x1f\x7f]/.test(name);
  }

  // Text for the screen: DOS line ends become line breaks.
  function screenText(bytes) {
    return decoder.decode(bytes).replace(/\r\n/g, '\n').replace(/\n$/, '');
  }

  // Appends TEXT to PARENT with its ECMA-48 SGR sequences (ESC [ ... m)
  // rendered as classes: bold (1, off with 22), the eight colours (30-37,
  // 90-97, default 39) and reset (0 or none).  Other sequences are dropped.
  function appendSgrText(parent, text) {
    const sequence = /\x1b\[([0-9;?]*)([@-~])/g;
    let bold = false;
    let colour = null;
    let at = 0;
    const emit = (part) => {
      if (!part) return;
      const span = element('span', {}, part);
      if (bold) span.classList.add('sgr-bold');
      if (colour !== null) span.classList.add('sgr-fg-' + colour);
      parent.appendChild(span);
    };
    let match;
    while ((match = sequence.exec(text)) !== null) {
      emit(text.slice(at, match.index));
      at = sequence.lastIndex;
      if (match[2] !== 'm') continue;
      for (const field of match[1].split(';')) {
        const code = field === '' ? 0 : Number(field);
        if (code === 0) {
          bold = false;
          colour = null;
        } else if (code === 1) {
          bold = true;
        } else if (code === 22) {
          bold = false;
        } else if (code >= 30 && code <= 37) {
          colour = code - 30;
        } else if (code >= 90 && code <= 97) {
          colour = code - 90;
        } else if (code === 39) {
          colour = null;
        }
      }
    }
    emit(text.slice(at));
  }

  function blobUrl(bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    blobUrls.push(url);
    return url;
  }

  function clearResults() {
    for (const url of blobUrls) URL.revokeObjectURL(url);
    blobUrls = [];
    previews = [];
    results.replaceChildren();
  }

  // Why a listing could not be read, from its first bytes, and what one holds.
  const SNIFFED = {
    'empty': 'The file is empty.',
    'utf-16': 'The file is UTF-16 text; MAVO reads plain text of one byte a ' +
              'character (ASCII, as a DOS editor saves it).',
    'binary': 'The file is not text: it holds bytes that no listing holds ' +
              '(a disc image, a picture or a program, perhaps).',
  };

  function readErrorHelp(sniffed) {
    const help = element('div', { id: 'read-help' });
    if (SNIFFED[sniffed]) help.appendChild(element('p', {}, SNIFFED[sniffed]));
    const what = element('p');
    what.append('A listing is the text of a CD\'s table of contents: a header line ' +
                'that begins ', element('code', {}, 'Trk  Typ'), ', a line for each ' +
                'track (number, type, time and sector), and a ', element('code', {}, 'Leadout:'),
                ' line. ');
    const sample = element('a', { href: 'examples/GAME.TOC', type: 'text/plain' },
                           'examples/GAME.TOC');
    what.append('The page\'s folder holds a sample: ', sample, '.');
    help.appendChild(what);
    return help;
  }

  // Marks each preview that is wider than its box, and shows that it scrolls.
  function markScrolling() {
    for (const { pre, hint } of previews) {
      const scrolls = pre.scrollWidth > pre.clientWidth + 1;
      pre.classList.toggle('scrolls', scrolls);
      hint.hidden = !scrolls;
    }
  }
  window.addEventListener('resize', markScrolling);

  function announce(text) {
    // Emptied first, so that the same sentence twice is read twice.
    status.textContent = '';
    setTimeout(() => { status.textContent = text; }, 50);
  }

  function showRun(name, run, ignored) {
    clearResults();
    if (ignored.length > 0) {
      results.appendChild(element('p', { id: 'ignored', class: 'note' },
          'Only the first file, ' + name + ', was read; ' + ignored.join(', ') +
          (ignored.length > 1 ? ' were' : ' was') + ' ignored.'));
    }
    const banner = element('pre', { id: 'banner', class: 'console' });
    appendSgrText(banner, screenText(run.stderr));
    results.appendChild(banner);
    results.appendChild(element('p', { id: 'run-of' }, 'mavo ' + name));
    if (run.stdout.length > 0) {
      results.appendChild(element('pre', { id: 'console-out', class: 'console' },
                                  screenText(run.stdout)));
    }
    if (run.status === EXIT_READ_ERROR) {
      results.appendChild(readErrorHelp(run.sniff));
      announce(screenText(run.stdout));
      return;
    }
    for (const extension of OUTPUT_EXTENSIONS) {
      if (name.length >= LISTING_SUFFIX_LENGTH && outputName(name, extension) === name) {
        results.appendChild(element('p', { id: 'skipped', class: 'note' },
            name + ' was not written: the listing itself bears that name, and MAVO ' +
            'never writes over its listing.'));
      }
    }
    const count = run.outputs.length;
    let sentence = 'MAVO wrote ' + count + (count === 1 ? ' file' : ' files') + ' from ' + name;
    if (run.status === EXIT_WRITE_FAILED) sentence += '; a file could not be written';
    announce(sentence);
    if (count === 0) {
      if (run.stdout.length === 0) {
        results.appendChild(element('p', { id: 'no-outputs' }, 'No file was written.'));
      }
      return;
    }

    const list = element('ul', { id: 'downloads' });
    const files = {};
    for (const output of run.outputs) {
      files[output.name] = output.bytes;
      const item = element('li');
      item.append(element('a', { href: blobUrl(output.bytes, 'application/octet-stream'),
                                 download: output.name }, output.name),
                  ' (' + output.bytes.length + ' bytes)');
      if (browserMayRename(output.name)) {
        item.append(' ', element('span', { class: 'rename-note' },
            'Your browser may save this one under another name; the zip holds it as ' +
            output.name + '.'));
      }
      list.appendChild(item);
    }
    const zip = zipName(name);
    const all = element('a', { id: 'download-all', class: 'button', download: zip,
                               href: blobUrl(self.fflate.zipSync(files), 'application/zip') },
                        'Download all ' + count + (count === 1 ? ' file' : ' files') +
                        ' (' + zip + ')');
    const allLine = element('p', { id: 'all-files' });
    allLine.appendChild(all);
    results.append(element('h2', {}, 'Files written'), list, allLine);

    for (const [i, output] of run.outputs.entries()) {
      const preview = element('section', { class: 'preview' });
      const hint = element('p', { class: 'scroll-hint', hidden: '' },
                           'Wider than the screen: scroll sideways for every column.');
      const pre = element('pre', { 'data-name': output.name, tabindex: '0', role: 'region',
                                   'aria-label': output.name + ', preview',
                                   id: 'preview-' + i },
                          screenText(output.bytes));
      preview.append(element('h3', {}, output.name), hint, pre);
      results.appendChild(preview);
      previews.push({ pre, hint });
    }
    markScrolling();
  }

  function showFailure(name, message) {
    clearResults();
    results.appendChild(element('p', { id: 'failure', role: 'alert' },
                                'MAVO could not run on ' + name + ': ' + message));
  }

  function take(file, ignored) {
    if (!file) return;
    if (worker !== null) worker.terminate();
    const run = ++latestRun;
    const own = spare !== null ? spare : startWorker();
    spare = startWorker();
    worker = own;
    const done = () => {
      own.terminate();
      if (run !== latestRun) return false;
      worker = null;
      working.hidden = true;
      results.removeAttribute('aria-busy');
      return true;
    };
    own.onmessage = (event) => {
      if (!done()) return;
      if (event.data.error !== undefined) showFailure(file.name, event.data.error);
      else showRun(file.name, event.data.result, ignored);
    };
    own.onerror = (event) => {
      event.preventDefault();
      if (done()) showFailure(file.name, event.message || 'the worker stopped');
    };
    if (own.failure !== undefined) {
      done();
      showFailure(file.name, own.failure);
      return;
    }
    working.textContent = 'MAVO is reading ' + file.name + '\u2026';
    working.hidden = false;
    results.setAttribute('aria-busy', 'true');
    own.postMessage({ file });
  }

  // The chooser is emptied once its file is taken: the same file chosen
  // again, perhaps edited meanwhile, is a new change and a new run.
  chooser.addEventListener('change', () => {
    const file = chooser.files[0];
    chooser.value = '';
    take(file, []);
  });

  // A file dropped anywhere on the page is taken, not opened by the browser.
  const dropZone = document.getElementById('drop');
  for (const type of ['dragenter', 'dragover']) {
    document.addEventListener(type, (event) => {
      event.preventDefault();
      dropZone.classList.add('dragging');
    });
  }
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) dropZone.classList.remove('dragging');
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    dropZone.classList.remove('dragging');
    const files = event.dataTransfer ? Array.from(event.dataTransfer.files) : [];
    if (files.length > 0) take(files[0], files.slice(1).map((f) => f.name));
  });
})();
