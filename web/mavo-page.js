// The page's side of MAVO: it hands the chosen listings to a worker that
// runs the tool's main on each, exactly as `mavo NAME` runs, and shows what
// each run left: the banner, the console's output, every file written as a
// download link with its bytes and a preview, and one zip of them all.
// The tool never runs on the page's own thread; a listing chosen while
// another is read takes over at once, and a long read can be cancelled.
'use strict';

(function () {
  const OUTPUT_EXTENSIONS = ['TRC', 'AUD', 'CUE', 'BAT'];
  const LISTING_SUFFIX_LENGTH = 4;
  const EXIT_READ_ERROR = 1;
  const EXIT_WRITE_FAILED = 2;
  // Far larger than any listing: the page says so, and offers Cancel.
  const LARGE_BYTES = 1024 * 1024;
  const PASTED_NAME = 'DISC.TOC';
  const NAME_MAX_BYTES = 255;
  const BATCH_ZIP = 'listings.zip';
  // The first column of each row of a report, kept in view while its
  // preview scrolls sideways: the .TRC's track and type, the .AUD's track.
  const STICKY_FIELDS = { TRC: 2, AUD: 1 };

  const chooser = document.getElementById('listing');
  const results = document.getElementById('results');
  const status = document.getElementById('status');
  const working = document.getElementById('working');
  const workingText = document.getElementById('working-text');
  const large = document.getElementById('large');
  const progress = document.getElementById('progress');
  const progressText = document.getElementById('progress-text');
  const cancel = document.getElementById('cancel');
  const problem = document.getElementById('page-problem');
  const sampleButton = document.getElementById('sample');
  const pasteBox = document.getElementById('paste');
  const pasted = document.getElementById('pasted');
  const pastedName = document.getElementById('pasted-name');
  const pastedNameProblem = document.getElementById('pasted-name-problem');
  const runPasted = document.getElementById('run-pasted');
  const decoder = new TextDecoder('utf-8');
  let latestRun = 0;
  let worker = null;
  let busy = false;
  let compiled = null;
  let blobUrls = [];
  let scrollWatch = null;

  document.getElementById('starting').remove();

  function pageProblem(text) {
    problem.textContent = text;
    problem.hidden = false;
    for (const control of [chooser, sampleButton, runPasted]) control.disabled = true;
  }

  // The script beside index.html: without it the page cannot run.
  if (typeof self.mavoWorkerSource !== 'string') {
    pageProblem('mavo.js could not be loaded, so MAVO cannot run here: ' +
                'keep index.html together with the other files of its folder.');
    return;
  }
  // Firefox makes a tab's source of random bytes at the tab's first draw.
  // When that draw is a worker's, which waits for the main thread to make
  // it, a draw on the main thread meanwhile waits for the worker's: neither
  // ends, and the tab never answers again.  The tool draws in its worker
  // (the names of the files it writes), and other scripts in the tab (an
  // extension's) may draw on the main thread, so the page draws once here,
  // before it starts a worker.
  crypto.getRandomValues(new Uint8Array(1));

  const workerUrl = URL.createObjectURL(
      new Blob([self.mavoWorkerSource], { type: 'text/javascript' }));

  // One worker serves run after run, a new instance of the tool for each
  // listing.  The first one compiles the WebAssembly and hands it back;
  // a worker started after it (once one was stopped) is given it.
  function startWorker() {
    const started = new Worker(workerUrl);
    // Its first message: the compiled module, or null to compile it now;
    // then it sends the module it compiled, kept for the workers after it.
    started.postMessage({ compiled });
    started.addEventListener('message', (event) => {
      if (event.data.compiled !== undefined) compiled = event.data.compiled;
    });
    started.onerror = (event) => {
      event.preventDefault();
      started.failure = event.message || 'the worker stopped';
      if (started === worker && started.onfailure) started.onfailure(started.failure);
    };
    return started;
  }
  // The first one once the page has loaded: a worker started while it
  // loads can keep firefox from ever finishing the load.  Then, in idle
  // time, it runs the sample a few times, its results dropped, so that the
  // first listing a person chooses finds the tool's code ready and as fast
  // as the ones after it.
  window.addEventListener('load', () => {
    if (worker === null) worker = startWorker();
    const idle = self.requestIdleCallback || ((callback) => setTimeout(callback, 0));
    idle(() => {
      if (latestRun === 0 && worker !== null) worker.postMessage({ warmUp: sampleFile() });
    });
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
  // blank, a character that some file systems refuse, or a name that
  // Windows keeps for a device, in any case and with any extension.
  function browserMayRename(name) {
    return /^[.\s]|[.\s]$|[\\/:*?"<>|\x00-\x1f\x7f]/.test(name) ||
        /^(con|prn|aux|nul|com[1-9\u00b9\u00b2\u00b3]|lpt[1-9\u00b9\u00b2\u00b3])(\.|$)/i.test(name);
  }

  function renameNote(name, what) {
    return element('span', { class: 'rename-note' },
        'Your browser may save this one under another name; ' + what + ' ' + name + '.');
  }

  // A size as the system's file managers show it: in units of 1000.
  function sizeText(bytes) {
    if (bytes < 1000) return bytes + (bytes === 1 ? ' byte' : ' bytes');
    if (Math.round(bytes / 1e3) < 1000) return Math.round(bytes / 1e3) + ' kB';
    if (Math.round(bytes / 1e6) < 1000) return Math.round(bytes / 1e6) + ' MB';
    return (bytes / 1e9).toFixed(1) + ' GB';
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

  // A preview's text, each row's first column in a box of its own that
  // stays in view while the rest scrolls sideways.  The text is the file's.
  function appendPreviewText(pre, text, name) {
    const fields = STICKY_FIELDS[name.slice(name.lastIndexOf('.') + 1)];
    if (fields === undefined) {
      pre.textContent = text;
      return;
    }
    const first = new RegExp('^\\s*(?:\\S+\\s+){' + (fields - 1) + '}\\S+\\s*');
    const lines = text.split('\n');
    const parts = [];
    for (const [i, line] of lines.entries()) {
      const head = line.match(first);
      if (head !== null) {
        parts.push(element('span', { class: 'first-column' }, head[0]));
        parts.push(line.slice(head[0].length));
      } else {
        parts.push(line);
      }
      if (i < lines.length - 1) parts.push('\n');
    }
    pre.append(...parts);
  }

  function blobUrl(bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    blobUrls.push(url);
    return url;
  }

  function clearResults() {
    for (const url of blobUrls) URL.revokeObjectURL(url);
    blobUrls = [];
    if (scrollWatch !== null) scrollWatch.disconnect();
    scrollWatch = null;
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

  function readErrorHelp(sniffed, id) {
    const help = element('div', { id: 'read-help' + id, class: 'read-help' });
    if (SNIFFED[sniffed]) help.appendChild(element('p', {}, SNIFFED[sniffed]));
    const what = element('p');
    what.append('A listing is the text of a CD\'s table of contents: a header line ' +
                'that begins ', element('code', {}, 'Trk  Typ'), ', a line for each ' +
                'track (number, type, time and sector), and a ', element('code', {}, 'Leadout:'),
                ' line. ');
    const sample = element('a', { href: 'examples/GAME.TOC', type: 'text/plain',
                                  download: 'GAME.TOC' }, 'examples/GAME.TOC');
    what.append('The page\'s folder holds a sample: ', sample,
                '; "Try the sample" runs it here.');
    help.appendChild(what);
    return help;
  }

  // Each preview wider than its box is marked, says that it scrolls, and
  // is a Tab stop, so that the keyboard scrolls it; the others are not.
  // Measured when the browser lays the results out anyway (before it
  // first paints them, and whenever they change size), never by asking
  // for a layout.  Only what changes is written: a write that changes
  // nothing still costs the browser a frame.
  function watchScrolling(previews) {
    scrollWatch = new ResizeObserver(() => {
      for (const { pre, hint } of previews) {
        const scrolls = pre.scrollWidth > pre.clientWidth + 1;
        if (scrolls === pre.classList.contains('scrolls')) continue;
        pre.classList.toggle('scrolls', scrolls);
        hint.hidden = !scrolls;
        if (scrolls) pre.setAttribute('tabindex', '0');
        else pre.removeAttribute('tabindex');
      }
    });
    for (const { pre } of previews) scrollWatch.observe(pre);
  }

  function say(text) {
    status.textContent = text;
  }

  // The plain words for a run that ended in a read error.
  function readErrorSentence(name) {
    return 'MAVO could not read ' + name + ' as a listing.';
  }
  const SNIFFED_SHORT = { 'empty': 'the file is empty', 'utf-16': 'UTF-16 text',
                          'binary': 'not text' };

  // The results of one listing into PARENT; ID tells the elements of the
  // second and later listings of a batch from the first's, and FOLDER, in
  // a batch, its section's heading.  The sentence for the status line.
  function showRun(parent, name, run, id, folder, previews) {
    const inBatch = folder !== null;
    const banner = element('pre', { id: 'banner' + id, class: 'console banner' });
    appendSgrText(banner, screenText(run.stderr));
    parent.appendChild(banner);
    parent.appendChild(element('p', { id: 'run-of' + id, class: 'run-of' }, 'mavo ' + name));
    if (run.stdout.length > 0) {
      parent.appendChild(element('pre', { id: 'console-out' + id, class: 'console console-out' },
                                 screenText(run.stdout)));
    }
    if (run.status === EXIT_READ_ERROR) {
      parent.appendChild(readErrorHelp(run.sniff, id));
      return readErrorSentence(name);
    }
    for (const extension of OUTPUT_EXTENSIONS) {
      if (name.length >= LISTING_SUFFIX_LENGTH && outputName(name, extension) === name) {
        parent.appendChild(element('p', { id: 'skipped' + id, class: 'note skipped' },
            name + ' was not written: the listing itself bears that name, and MAVO ' +
            'never writes over its listing.'));
      }
    }
    const count = run.outputs.length;
    let sentence = 'MAVO wrote ' + count + (count === 1 ? ' file' : ' files') + ' from ' + name;
    if (run.status === EXIT_WRITE_FAILED) sentence += '; a file could not be written';
    if (count === 0) {
      if (run.stdout.length === 0) {
        parent.appendChild(element('p', { id: 'no-outputs' + id }, 'No file was written.'));
      }
      return sentence;
    }

    const list = element('ul', { id: 'downloads' + id, class: 'downloads' });
    for (const output of run.outputs) {
      const item = element('li');
      item.append(element('a', { href: blobUrl(output.bytes, 'application/octet-stream'),
                                 download: output.name }, output.name),
                  ' (' + output.bytes.length + ' bytes)');
      if (browserMayRename(output.name)) item.append(' ', renameNote(output.name, 'the zip holds it as'));
      list.appendChild(item);
    }
    const heading = inBatch ? 'h4' : 'h3';
    parent.append(element(inBatch ? 'h3' : 'h2', {}, 'Files written'), list);
    if (!inBatch) parent.appendChild(element('p', { id: 'all-files' }));

    for (const [i, output] of run.outputs.entries()) {
      const preview = element('section', { class: 'preview' });
      const hint = element('p', { class: 'scroll-hint', hidden: '' },
                           'Wider than the screen: scroll sideways for every column.');
      const pre = element('pre', { 'data-name': output.name, role: 'region',
                                   'aria-label': output.name + (inBatch ? ' of ' + folder : '') +
                                                 ', preview',
                                   id: 'preview' + id + '-' + i });
      appendPreviewText(pre, screenText(output.bytes), output.name);
      const copy = element('button', { type: 'button', class: 'copy',
                                       'aria-label': 'Copy ' + output.name }, 'Copy');
      copy.addEventListener('click', () => copyOutput(output));
      const head = element('div', { class: 'preview-head' });
      head.append(element(heading, {}, output.name), copy);
      preview.append(head, hint, pre);
      parent.appendChild(preview);
      previews.push({ pre, hint });
    }
    return sentence;
  }

  // The file's exact text onto the clipboard, DOS line ends and all: the
  // bytes as UTF-8, which is what the preview shows, or nothing when they
  // are not UTF-8 (the clipboard holds text, not bytes).
  const exactText = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
  function copyOutput(output) {
    let text;
    try {
      text = exactText.decode(output.bytes);
    } catch (e) {
      say(output.name + ' is not UTF-8 text, so it was not copied: download it instead.');
      return;
    }
    if (!navigator.clipboard || typeof navigator.clipboard.writeText !== 'function') {
      say('The page cannot reach the clipboard here (a page served over plain http ' +
          'cannot): download ' + output.name + ' instead.');
      return;
    }
    navigator.clipboard.writeText(text).then(
        () => say('Copied ' + output.name + ': its exact text is on the clipboard.'),
        () => say('The browser did not let the page copy ' + output.name +
                  ': download it instead.'));
  }

  // The headings of a batch's sections, in the order the listings come:
  // a listing that was read is headed with its folder in the zip (its name,
  // or for a name given before, the name and " (2)", " (3)"..., as the
  // worker names them); one that was not, with its name, and where the
  // batch holds that name more than once, "(not read)" after it.
  function batchHeadings(names) {
    const folders = new Set();
    const others = new Set();
    const twins = new Set(names.filter((name, i) => names.indexOf(name) !== i));
    const free = (heading) => !folders.has(heading) && !others.has(heading);
    return {
      next(name, read) {
        let heading = name;
        if (read) {
          for (let n = 2; folders.has(heading); n++) heading = name + ' (' + n + ')';
          folders.add(heading);
          return heading;
        }
        if (twins.has(name)) heading = name + ' (not read)';
        for (let n = 2; !free(heading); n++) heading = name + ' (not read, ' + n + ')';
        others.add(heading);
        return heading;
      },
    };
  }

  function showFailure(parent, name, message, id) {
    const sentence = 'MAVO could not run on ' + name + ': ' + message;
    parent.appendChild(element('p', { id: 'failure' + id, class: 'failure' }, sentence));
    return sentence;
  }

  // "Download all": the zip that the worker made, for one listing its
  // files, for several a folder each.
  function downloadAll(line, zip, name, count) {
    const all = element('a', { id: 'download-all', class: 'button', download: name,
                               href: blobUrl(zip, 'application/zip') },
                        'Download all ' + count + (count === 1 ? ' file' : ' files') +
                        ' (' + name + ')');
    line.appendChild(all);
    if (browserMayRename(name)) line.append(' ', renameNote(name, 'it holds the files of'));
  }

  function stopWorker() {
    if (worker !== null) worker.terminate();
    worker = startWorker();
    busy = false;
  }

  // Runs the tool on each of FILES, one after the other, as the command
  // line would run them; NOTES are shown above the results.
  function take(files, notes) {
    if (files.length === 0) {
      if (notes.length > 0) {
        clearResults();
        for (const note of notes) results.appendChild(element('p', { class: 'note dropped' }, note));
        say(notes.join(' '));
      }
      return;
    }
    // A run still going is stopped: the new listings take over.
    if (busy || worker === null || worker.failure !== undefined) stopWorker();
    const run = ++latestRun;
    const own = worker;
    busy = true;
    clearResults();
    results.setAttribute('aria-busy', 'true');
    const batch = files.length > 1;
    const total = files.reduce((sum, f) => sum + f.size, 0);
    const first = files[0];
    say(batch ? 'Reading ' + files.length + ' listings (' + sizeText(total) + ')\u2026'
              : 'Reading ' + first.name + ' (' + sizeText(first.size) + ')\u2026');
    workingText.textContent = batch
        ? 'MAVO is reading ' + files.length + ' listings\u2026'
        : 'MAVO is reading ' + first.name + '\u2026';
    const big = files.some((f) => f.size > LARGE_BYTES);
    large.hidden = !big;
    if (big) {
      const biggest = files.reduce((a, b) => (b.size > a.size ? b : a));
      progress.max = total;
      progress.value = 0;
      progressText.textContent = biggest.name + ' is ' + sizeText(biggest.size) +
          ', far larger than any listing: MAVO reads it all the same.';
    }
    working.hidden = false;

    const sections = [];
    const sentences = [];
    const failed = [];
    const previews = [];
    for (const note of notes) results.appendChild(element('p', { class: 'note dropped' }, note));
    let summary = null;
    if (batch) {
      summary = element('section', { id: 'batch', 'aria-labelledby': 'batch-heading' });
      summary.append(element('h2', { id: 'batch-heading' }, files.length + ' listings'));
      results.appendChild(summary);
    }
    const holder = element('div', { class: 'runs' });
    const heads = batch ? batchHeadings(files.map((f) => f.name)) : null;
    let shown = 0;
    const done = (zip) => {
      busy = false;
      working.hidden = true;
      let sentence;
      if (batch) {
        const read = files.length - failed.length;
        sentence = 'MAVO read ' + read + ' of ' + files.length + ' listings';
        if (failed.length > 0) {
          sentence += '; ' + failed.length + (failed.length === 1 ? ' was' : ' were') +
                      ' not read';
          const list = element('ul', { id: 'not-read' });
          for (const { name, why } of failed) list.appendChild(element('li', {}, name + ': ' + why));
          summary.append(element('p', {}, 'Not read, and not in the zip:'), list);
        }
        if (zip !== null) {
          const line = element('p', { id: 'all-files' });
          const count = sections.reduce((sum, s) => sum + s.count, 0);
          downloadAll(line, zip, BATCH_ZIP, count);
          summary.appendChild(line);
        }
      } else {
        sentence = sentences[0];
        if (zip !== null) downloadAll(holder.querySelector('#all-files'), zip,
                                      zipName(first.name), sections[0].count);
      }
      results.appendChild(holder);
      if (previews.length > 0) watchScrolling(previews);
      results.removeAttribute('aria-busy');
      say(sentence);
      // Once laid out for its first paint: no layout asked for here.
      requestAnimationFrame(() => status.scrollIntoView({ block: 'nearest' }));
    };
    // The worker stopped: a run still going is told; an idle one is
    // replaced when the next listing comes.
    own.onfailure = (message) => {
      if (run !== latestRun || !busy) return;
      stopWorker();
      working.hidden = true;
      results.removeAttribute('aria-busy');
      say(showFailure(results, first.name, message, ''));
    };
    own.onmessage = (event) => {
      const message = event.data;
      if (message.id !== run || run !== latestRun) return;
      if (message.progress !== undefined) {
        const before = files.slice(0, message.index).reduce((sum, f) => sum + f.size, 0);
        progress.value = before + message.progress.position;
        return;
      }
      showListing(message);
      if (message.done) done(message.zip);
    };
    // One listing's results, into the results section for a batch, or
    // held until its zip has come for a single listing.
    const showListing = (message) => {
      const file = files[message.index];
      const id = shown === 0 ? '' : '-' + (shown + 1);
      shown++;
      const parent = batch ? element('section', { class: 'listing',
                                                  'aria-labelledby': 'listing-heading' + id })
                           : holder;
      const read = message.error === undefined && message.result.status !== EXIT_READ_ERROR;
      const folder = batch ? heads.next(file.name, read) : null;
      if (batch) parent.appendChild(element('h2', { id: 'listing-heading' + id }, folder));
      let sentence;
      let count = 0;
      if (message.error !== undefined) {
        sentence = showFailure(parent, file.name, message.error, id);
        failed.push({ name: file.name, why: message.error });
      } else {
        sentence = showRun(parent, file.name, message.result, id, folder, previews);
        count = message.result.outputs.length;
        if (message.result.status === EXIT_READ_ERROR) {
          failed.push({ name: file.name,
                        why: SNIFFED_SHORT[message.result.sniff] || 'not a listing' });
        }
      }
      sentences.push(sentence);
      sections.push({ count });
      if (batch) holder.appendChild(parent);
    };
    if (own.failure !== undefined) {
      own.onfailure(own.failure);
      return;
    }
    own.postMessage({ id: run, files });
  }

  cancel.addEventListener('click', () => {
    if (!busy) return;
    latestRun++;
    stopWorker();
    working.hidden = true;
    clearResults();
    say('Cancelled: MAVO stopped reading.');
    // The button is gone: the keyboard goes on from the chooser.
    chooser.focus();
  });

  // The chooser is emptied when it is opened, not once its file is taken:
  // it shows the name chosen, and the same file chosen again, perhaps
  // edited meanwhile, is still a new change and a new run.
  chooser.addEventListener('click', () => { chooser.value = ''; });
  chooser.addEventListener('change', () => take(Array.from(chooser.files), []));

  function sampleFile() {
    const hex = self.mavoSample.hex;
    const bytes = new Uint8Array(hex.length / 2);
    for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.substr(i * 2, 2), 16);
    return new File([bytes], self.mavoSample.name);
  }

  sampleButton.addEventListener('click', () => take([sampleFile()], []));

  // A pasted listing's name, checked as the command line would see it: one
  // file name in the folder where it runs.  The problem, or null.
  function nameProblem(name) {
    if (name === '.' || name === '..') return name + ' names a folder, not a file.';
    if (name.includes('/')) return 'A file name has no "/": ' + name + ' would name a folder.';
    if (name.includes('\0')) return 'A file name holds no NUL character.';
    if (new TextEncoder().encode(name).length > NAME_MAX_BYTES) {
      return 'A file name is at most ' + NAME_MAX_BYTES + ' bytes long.';
    }
    return null;
  }

  // A pasted listing's name is the one beside the box while the box is
  // open; a closed box names nothing, and its field is left as it is.
  function takeText(text) {
    let name = PASTED_NAME;
    if (pasteBox.open) {
      if (pastedName.value !== '') name = pastedName.value;
      const wrong = nameProblem(name);
      pastedNameProblem.hidden = wrong === null;
      pastedNameProblem.textContent = wrong === null ? '' : wrong;
      if (wrong !== null) {
        pastedName.setAttribute('aria-invalid', 'true');
        say(wrong);
        return;
      }
      pastedName.removeAttribute('aria-invalid');
    }
    take([new File([new TextEncoder().encode(text)], name)], []);
  }

  runPasted.addEventListener('click', () => takeText(pasted.value));

  // Ctrl-V anywhere but in a field runs the text pasted.
  document.addEventListener('paste', (event) => {
    const target = event.target;
    if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) return;
    const text = event.clipboardData ? event.clipboardData.getData('text/plain') : '';
    if (text === '') return;
    event.preventDefault();
    pasted.value = text;
    takeText(text);
  });

  // Listings that the folder's own script hands over (mavo-offline.js:
  // files the system opened with the installed page, or shared to it) run
  // as the chooser runs what it is given.
  document.addEventListener('mavo-listings', (event) => {
    take(Array.from(event.detail.files), event.detail.notes || []);
  });

  // Files dropped anywhere on the page are taken, not opened by the
  // browser; a folder is skipped, and text dropped runs as a pasted one.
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
    const transfer = event.dataTransfer;
    if (!transfer) return;
    const files = [];
    const notes = [];
    const items = Array.from(transfer.items || []).filter((item) => item.kind === 'file');
    if (items.length > 0) {
      for (const item of items) {
        const entry = typeof item.webkitGetAsEntry === 'function' ? item.webkitGetAsEntry() : null;
        const file = item.getAsFile();
        if (entry !== null && entry.isDirectory) {
          notes.push('That is a folder: drop the listing file itself. ' +
                     entry.name + ' was skipped.');
        } else if (file !== null) {
          files.push(file);
        }
      }
    } else {
      files.push(...Array.from(transfer.files || []));
    }
    if (files.length === 0 && notes.length === 0) {
      const text = transfer.getData('text/plain');
      if (text !== '') {
        pasted.value = text;
        takeText(text);
      }
      return;
    }
    take(files, notes);
  });
})();
