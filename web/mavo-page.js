// The page's side of MAVO: it puts the chosen listing into the module's
// in-memory file system under the listing's own name, runs the tool's main
// on it, exactly as `mavo NAME` runs, and shows what the run left: the
// banner, the console's output, and every file written, as a download link
// with its bytes and a preview.  Each listing gets a fresh module instance.
'use strict';

(function () {
  const WORK_DIR = '/listing';
  const chooser = document.getElementById('listing');
  const dropZone = document.getElementById('drop');
  const results = document.getElementById('results');
  const decoder = new TextDecoder('utf-8');
  let latestRun = 0;
  let blobUrls = [];

  // Runs the tool on one listing.  Console bytes are taken one by one from
  // the module's stdout and stderr devices, so nothing is lost or added.
  async function runTool(name, bytes) {
    const stdout = [];
    const stderr = [];
    let status = null;
    const mavo = await createMavo({
      stdout: (c) => stdout.push(c & 0xff),
      stderr: (c) => stderr.push(c & 0xff),
      onExit: (code) => { status = code; },
    });
    const fs = mavo.FS;
    fs.mkdir(WORK_DIR);
    fs.chdir(WORK_DIR);
    fs.writeFile(name, bytes);
    const returned = mavo.callMain([name]);
    const outputs = [];
    for (const entry of fs.readdir(WORK_DIR)) {
      if (entry === '.' || entry === '..') continue;
      const path = WORK_DIR + '/' + entry;
      const stat = fs.stat(path);
      if (!fs.isFile(stat.mode)) continue;
      const written = fs.readFile(path);
      if (entry === name && sameBytes(written, bytes)) continue;  // the listing
      outputs.push({ name: entry, bytes: written, order: stat.ino });
    }
    // Inode numbers grow as files are made: this is the order of writing.
    outputs.sort((a, b) => a.order - b.order);
    return {
      status: status === null ? returned : status,
      stdout: Uint8Array.from(stdout),
      stderr: Uint8Array.from(stderr),
      outputs,
    };
  }

  function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) {
      if (a[i] !== b[i]) return false;
    }
    return true;
  }

  function element(tag, attributes, text) {
    const e = document.createElement(tag);
    for (const [key, value] of Object.entries(attributes || {})) {
      e.setAttribute(key, value);
    }
    if (text !== undefined) e.textContent = text;
    return e;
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

  function clearResults() {
    for (const url of blobUrls) URL.revokeObjectURL(url);
    blobUrls = [];
    results.replaceChildren();
  }

  function showRun(name, run) {
    clearResults();
    const banner = element('h2', { id: 'banner', class: 'console' });
    appendSgrText(banner, screenText(run.stderr));
    results.appendChild(banner);
    results.appendChild(element('p', { id: 'run-of' }, 'mavo ' + name));
    if (run.stdout.length > 0) {
      results.appendChild(element('pre', { id: 'console-out', class: 'console', role: 'status' },
                                  screenText(run.stdout)));
    }
    if (run.outputs.length === 0) {
      if (run.stdout.length === 0) {
        results.appendChild(element('p', { id: 'no-outputs' }, 'No file was written.'));
      }
      return;
    }

    const list = element('ul', { id: 'downloads' });
    const links = [];
    for (const output of run.outputs) {
      const url = URL.createObjectURL(new Blob([output.bytes], { type: 'application/octet-stream' }));
      blobUrls.push(url);
      const link = element('a', { href: url, download: output.name }, output.name);
      links.push(link);
      const item = element('li');
      item.append(link, ' (' + output.bytes.length + ' bytes)');
      list.appendChild(item);
    }
    const all = element('button', { type: 'button', id: 'download-all' },
                        'Download all ' + links.length + ' files');
    // One download after another, as if each link were clicked in turn.
    all.addEventListener('click', () => {
      links.forEach((link, i) => setTimeout(() => link.click(), i * 250));
    });
    results.append(element('h2', {}, 'Files written'), list, all);

    for (const output of run.outputs) {
      const preview = element('section', { class: 'preview' });
      preview.append(element('h3', {}, output.name),
                     element('pre', { 'data-name': output.name }, screenText(output.bytes)));
      results.appendChild(preview);
    }
  }

  async function take(file) {
    if (!file) return;
    const run = ++latestRun;
    results.setAttribute('aria-busy', 'true');
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      const outcome = await runTool(file.name, bytes);
      if (run === latestRun) showRun(file.name, outcome);
    } catch (error) {
      if (run === latestRun) {
        clearResults();
        results.appendChild(element('p', { id: 'failure', role: 'alert' },
                                    'MAVO could not run on ' + file.name + ': ' + error));
      }
    } finally {
      if (run === latestRun) results.removeAttribute('aria-busy');
    }
  }

  chooser.addEventListener('change', () => take(chooser.files[0]));

  // A file dropped anywhere on the page is taken, not opened by the browser.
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
    const files = event.dataTransfer && event.dataTransfer.files;
    if (files && files.length > 0) take(files[0]);
  });
})();
