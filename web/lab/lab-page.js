// The lab page: an editor holding the program written plainly (examples/report.cpp), a real
// C++ compiler in a worker, and each compiled program run in a thread of its own; when what it
// writes has the report's form, the memory it describes is drawn as on the one-file page.
import { cpp } from '@codemirror/lang-cpp';
import { lintGutter, setDiagnostics } from '@codemirror/lint';
import { StateEffect, StateField } from '@codemirror/state';
import { Decoration } from '@codemirror/view';
import { basicSetup, EditorView } from 'codemirror';
import example from '../../examples/report.cpp';
import { drawMap, html, mapTable } from '../shared/map-view.js';
import { bytesAt, hex, memoryMap, parseReport } from '../shared/report-model.js';
import { readDiagnostics } from './diagnostics.js';
import { HEADERS, SOURCE_NAME } from './flags.js';
import { nullReadNote, ownStepPanel } from './own-stepper.js';
import { ownTrace } from './own-steps.js';
import { applyTry, labOriginal, TRIES } from './tries.js';

const original = labOriginal(example);

// Filled in by the build: the scripts carrying the compiler's files, and the workers' sources.
/* global LAB_TOOLCHAIN */
const TOOLCHAIN_SCRIPTS = LAB_TOOLCHAIN;
const WORKERS_SCRIPT = 'workers.js';
export const RUN_LIMIT_SECONDS = 5;
const SOURCE_LIMIT = 256 * 1024;

const $ = (id) => document.getElementById(id);

function loadScript(src) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = src;
    script.onload = resolve;
    script.onerror = () => reject(new Error(`${src} could not be loaded`));
    document.head.append(script);
  });
}

function workerFrom(source) {
  return new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
}

// The compiler's files (about 45 MB of base64) handed to its worker in slices, each a message
// of its own copied in a task of its own, and then { files: {} }: copied in one message, they
// held the page's thread for 0.2 to 0.35 s, and a frame waits for that. A slice of a string is
// copied without the rest of it. Between two slices the page draws its frames.
const SLICE = 2 * 1024 * 1024;
async function handOver(worker, files) {
  const nextTask = () => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = resolve;
    channel.port2.postMessage(null);
  });
  for (const [name, base64] of Object.entries(files)) {
    for (let at = 0; at < base64.length; at += SLICE) {
      worker.postMessage({ slice: [name, base64.slice(at, at + SLICE)] });
      await nextTask();
    }
  }
  worker.postMessage({ files: {} });
}

// The compiler in its worker: started once the lab opens, started again after a cancel.
const compiler = {
  worker: null,
  ready: null,
  pending: null,
  describing: new Map(),
  nextId: 1,
  start(files) {
    this.worker = workerFrom(self.labWorkers.compiler);
    this.ready = new Promise((resolve, reject) => {
      this.worker.onmessage = ({ data }) => {
        if (data.ready) {
          resolve(data);
        } else if (data.loadFailed) {
          reject(new Error(data.loadFailed.replace(/\.$/, '')));
        } else if (this.pending && data.id === this.pending.id) {
          this.pending.resolve(data);
          this.pending = null;
        } else if (this.describing.has(data.id)) {
          this.describing.get(data.id)(data);
          this.describing.delete(data.id);
        }
      };
      this.worker.onerror = (event) => {
        const error = new Error(event.message || 'the compiler stopped');
        reject(error);
        this.pending?.reject(error);
        this.endDescribing({ main: { failed: error.message } });
      };
    });
    handOver(this.worker, files);
    return this.ready;
  },
  compile(source) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending = { id, resolve, reject };
      this.worker.postMessage({ id, source });
    });
  },
  // The program compiled again with debug information, and what the compiler's tools say of it
  // (main-code.js): { main, wasm }.
  describe(source) {
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.describing.set(id, resolve);
      this.worker.postMessage({ id, describe: source });
    });
  },
  endDescribing(answer) {
    this.describing.forEach((resolve) => resolve(answer));
    this.describing.clear();
  },
  cancel(files) {
    this.worker.terminate();
    this.pending?.resolve({ cancelled: true });
    this.pending = null;
    this.endDescribing({ cancelled: true });
    return this.start(files);
  },
};

// binaryen in its worker: it makes the stepping copies.
const stepping = {
  ask: null,
  starting: null,
  async start() {
    // Its script stays bytes (UTF-8, as a Blob wants them): turned into a string and back, its
    // 15 MB held the page's thread for a few hundred milliseconds.
    const unpacker = workerFrom(self.labWorkers.unpack);
    const script = await new Promise((resolve, reject) => {
      unpacker.onmessage = ({ data }) => resolve(data);
      unpacker.onerror = (event) => reject(new Error(event.message || 'binaryen could not be unpacked'));
      unpacker.postMessage(self.labBinaryenSource);
    }).finally(() => unpacker.terminate());
    const worker = new Worker(URL.createObjectURL(new Blob([script, '\n;\n', self.labWorkers.stepping], { type: 'text/javascript' })));
    const waiting = new Map();
    let nextId = 1;
    worker.onmessage = ({ data }) => {
      waiting.get(data.id)?.(data);
      waiting.delete(data.id);
    };
    worker.onerror = (event) => {
      waiting.forEach((resolve) => resolve({ failed: event.message || 'binaryen stopped' }));
      waiting.clear();
    };
    this.ask = (message) => new Promise((resolve) => {
      const id = nextId++;
      waiting.set(id, resolve);
      worker.postMessage({ ...message, id });
    });
  },
  // Started when the first steps are wanted, after the first report: started with the compiler,
  // it slowed the first compile and held Firefox's frames for a quarter of a second.
  copy(wasm, mainFunction, indices) {
    this.starting = this.starting || this.start();
    return this.starting.then(() => this.ask({ wasm, mainFunction, indices }), (error) => ({ failed: error.message }));
  },
};

// One run of a compiled program in a new worker, ended RUN_LIMIT_SECONDS after it begins to
// run. The clock starts then, not before its compile: in WebKit, compiling even a small module
// just after the compiler has run took 3 to 10 seconds on a loaded machine, and 0.1 s once the
// browser had been left idle for 30 seconds (WebKit goes on compiling the compiler's own code
// in the background). A stepping copy comes with the numbers of main's stores (storeIds).
function runProgram(wasm, extra = {}) {
  const worker = workerFrom(self.labWorkers.run);
  const sofar = { 1: [], 2: [] };
  const text = (fd) => new TextDecoder().decode(new Uint8Array(sofar[fd].flatMap((bytes) => [...bytes])));
  return new Promise((resolve) => {
    let timer = null;
    const end = (result) => {
      clearTimeout(timer);
      worker.terminate();
      resolve(result);
    };
    worker.onmessage = ({ data }) => {
      if (data.started) {
        timer = setTimeout(() => end({ stoppedFor: 'time', stdout: text(1), stderr: text(2) }), RUN_LIMIT_SECONDS * 1000);
      } else if (data.fd) {
        sofar[data.fd].push(data.bytes);
      } else {
        end(data);
      }
    };
    worker.onerror = (event) => end({ trap: event.message || 'the program could not be run', stdout: '', stderr: '' });
    worker.postMessage({ wasm, ...extra }, [wasm.buffer]);
  });
}

function outcome(run) {
  if (run.stoppedFor === 'time') {
    return `Stopped: your program was still running after ${RUN_LIMIT_SECONDS} seconds, so the lab ended it. ` +
      'A loop whose condition never becomes false runs for ever. What it wrote before that is shown below.';
  }
  if (run.stoppedFor === 'output') {
    return 'Stopped: your program wrote more than 1 MB, so the lab ended it. A loop that prints may never end.';
  }
  if (run.missing) {
    return `Your program could not run: it needs ${run.missing.join(', ')}, which this lab does not provide.`;
  }
  if (run.trap) {
    return `Your program crashed: WebAssembly stopped it ("${run.trap}"). ` +
      'Where a PC would have stopped it with a segmentation fault (the system ending a program that touched memory ' +
      'it may not) or an abort, WebAssembly stops the program like this.';
  }
  const input = run.readsInput ? ' Standard input is empty here: each read your program makes gets end of file ' +
    '(nothing more to read), so std::cin reads nothing and the variable keeps what it held.' : '';
  const meaning = run.status === 0 ? ' (0: the program ended normally)' : ' (not 0: the program says something went wrong)';
  return `Exit status ${run.status}${meaning}.${input}`;
}

// What a failed compile or link needs said beyond the messages at their lines.
function compileFailure(text, atLines) {
  if (/undefined symbol: main\b/.test(text)) {
    return 'Your program has no main function: a C++ program starts at main, so there is nothing to run.';
  }
  const unknown = text.match(/fatal error: '([^']+)' file not found/);
  if (unknown) {
    return `Your program did not compile: the lab has no header <${unknown[1]}>. It holds the C++ standard library's ` +
      `usual headers (${HEADERS.map((header) => `<${header}>`).join(', ')}) and what they include.`;
  }
  const other = atLines ? '' : ` ${text.trim()}`;
  return 'Your program did not compile: clang\'s messages are listed under the editor, and the lines they name are ' +
    `underlined in it.${other}`;
}

function showRun(run) {
  $('report').textContent = run.stdout;
  $('stderr').hidden = run.stderr === '';
  $('stderr-text').textContent = run.stderr.replace(/\n$/, '');
  const report = parseReport(run.stdout);
  let about = '';
  if (report.complete) {
    const map = memoryMap(report.values, 4);
    const memory = new Uint8Array(run.memory);
    const bytes = Object.fromEntries(map.objects.map((object) => [object.name, bytesAt(memory, object.address, object.size)]));
    $('map').replaceChildren(drawMap(map, bytes).element);
    $('table').replaceChildren(mapTable(map, bytes).element);
    $('table-block').hidden = false;
    $('map-note').hidden = false;
    about = ' What it wrote has the report\'s 13-line form, so its memory is drawn below.';
  } else {
    const addresses = [...new Set(run.stdout.match(/0x[0-9a-f]+/g) || [])];
    const said = addresses.length > 0 ? ` The addresses it printed: ${addresses.join(', ')}.` : '';
    $('map').replaceChildren(html('p', {}, `No map: what your program wrote is not in the report's 13-line form.${said}`));
    $('table').replaceChildren();
    $('table-block').hidden = true;
    $('map-note').hidden = true;
  }
  $('status').textContent = `${outcome(run)}${about}`;
}

// What the previous program wrote, cleared when a new compile starts.
function clearRun() {
  $('report').textContent = '';
  $('stderr').hidden = true;
  $('map').replaceChildren();
  $('table').replaceChildren();
  $('table-block').hidden = true;
  $('map-note').hidden = true;
}

function showDiagnostics(view, diagnostics) {
  const doc = view.state.doc;
  const marks = diagnostics.filter((d) => d.kind !== 'note' && d.line <= doc.lines).map((d) => {
    const line = doc.line(d.line);
    // From the column named to the line's end; a column at the end (a missing ";") marks the line.
    let from = Math.min(line.from + d.column - 1, line.to);
    if (from === line.to) {
      from = line.from + line.text.search(/\S|$/);
    }
    return { from, to: line.to, severity: d.kind === 'error' ? 'error' : 'warning', message: d.message };
  });
  view.dispatch(setDiagnostics(view.state, marks));
  if (marks.length > 0) {
    view.dispatch({ effects: EditorView.scrollIntoView(marks[0].from, { y: 'center' }) });
  }
  $('diagnostics').replaceChildren(...diagnostics.map((d) => html('li', { class: d.kind },
    `Line ${d.line}, column ${d.column}, ${d.kind}: ${d.message}`)));
  $('diagnostics-block').hidden = diagnostics.length === 0;
}

// The line the step shown was made by, lit in the editor; cleared by any edit.
const lightLine = StateEffect.define();
const litLine = StateField.define({
  create: () => Decoration.none,
  update(lit, transaction) {
    const effect = transaction.effects.find((e) => e.is(lightLine));
    if (effect) {
      const { value: line } = effect;
      return line ? Decoration.set([Decoration.line({ class: 'cm-stepLine' }).range(transaction.state.doc.line(line).from)]) : Decoration.none;
    }
    return transaction.docChanged ? Decoration.none : lit;
  },
  provide: (field) => EditorView.decorations.from(field),
});
const underline = (colour) => ({ textDecorationLine: 'underline', textDecorationStyle: 'wavy', textDecorationColor: colour });

function main() {
  // In a shadow root, where the editor's own styles are constructed style sheets: the page's
  // policy allows no style element, and such sheets are not one.
  const root = $('editor').attachShadow({ mode: 'open' });
  const view = new EditorView({
    doc: original,
    extensions: [basicSetup, cpp(), lintGutter(), litLine, EditorView.contentAttributes.of({ 'aria-label': 'The program\'s source' }),
      // Underlines drawn by the browser: the editor's own are images in data: URLs, which the page's policy refuses.
      // Written as longhands: WebKit refuses a text-decoration shorthand that names a style or a colour.
      EditorView.theme({
        '&': { fontSize: '0.95rem', maxHeight: '32rem' }, '.cm-scroller': { overflow: 'auto' },
        '.cm-lintRange-error': { backgroundImage: 'none', ...underline('#c00000') },
        '.cm-lintRange-warning': { backgroundImage: 'none', ...underline('#8a5a00') },
        '.cm-stepLine': { backgroundColor: '#fff1c2', outline: '1px solid #8a5a00' },
        // The gutter's marks drawn as text: the editor's own are images in data: URLs too.
        '.cm-lint-marker': { content: 'normal', backgroundImage: 'none', width: 'auto', height: 'auto', fontWeight: 'bold' },
        '.cm-lint-marker-error::before': { content: '"!"', color: '#c00000' },
        '.cm-lint-marker-warning::before': { content: '"?"', color: '#8a5a00' },
      })],
    root,
  });
  root.append(view.dom);
  const setSource = (text) => view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
  $('reset').addEventListener('click', () => setSource(original));
  $('tries').replaceChildren(...TRIES.map((attempt) => {
    const button = html('button', { type: 'button' }, `Try ${attempt.name}`);
    button.addEventListener('click', () => setSource(applyTry(original, attempt)));
    return html('li', {}, button, ' ', attempt.look);
  }));

  const toolchainStatus = $('toolchain-status');
  const compile = $('compile');
  const cancel = $('cancel');
  let files = null;
  const started = performance.now();
  const whenReady = () => {
    performance.measure('lab-toolchain-ready', { start: started });
    toolchainStatus.textContent = 'The compiler is ready.';
    compile.disabled = false;
  };
  toolchainStatus.textContent = 'The compiler is loading (about 45 MB, from this folder).';
  // Once the page itself has loaded, so that the editor is usable while the compiler loads.
  const loaded = document.readyState === 'complete' ? Promise.resolve()
    : new Promise((resolve) => window.addEventListener('load', resolve, { once: true }));
  loaded.then(() => Promise.all([WORKERS_SCRIPT, ...TOOLCHAIN_SCRIPTS].map(loadScript)))
    .then(() => {
      files = self.labFiles;
      return compiler.start(files);
    })
    .then(whenReady)
    .catch((error) => {
      toolchainStatus.textContent = `The compiler could not be loaded: ${error.message}.`;
    });

  let stepsFor = 0;
  // The steps of main, prepared after the run has been shown: they wait for the compiler's tools
  // and binaryen, and for a second run, of the stepping copy. Dropped if a newer compile began.
  async function prepareSteps(source) {
    const generation = stepsFor;
    const status = $('steps-status');
    status.textContent = 'Preparing the steps of your main…';
    const described = await compiler.describe(source);
    if (generation !== stepsFor || described.cancelled) {
      return;
    }
    const program = described.main;
    const unread = program ? program.failed : 'the compiler\'s tools found no main';
    const copy = unread ? {} : await stepping.copy(described.wasm, program.mainFunction, program.functions.map((f) => f.index));
    if (generation !== stepsFor) {
      return;
    }
    const failed = unread || copy.failed;
    if (failed) {
      status.textContent = `The steps could not be prepared (${failed.replace(/\.$/, '')}).`;
      return;
    }
    const run = await runProgram(copy.wasm, { storeIds: copy.storeIds });
    if (generation !== stepsFor) {
      return;
    }
    if (!run.steps) {
      status.textContent = 'The steps could not be prepared: the stepping copy of your program did not run to its end.';
      return;
    }
    const trace = ownTrace(run.steps, program, copy, source);
    // Lit only while the editor still holds the program that ran.
    $('own-steps').replaceChildren(ownStepPanel(trace, (line) => {
      if (view.state.doc.toString() === source && (line === null || line <= view.state.doc.lines)) {
        view.dispatch({ effects: lightLine.of(line) });
      }
    }));
    status.textContent = 'Your main\'s stores, one step at a time: press Next.';
    $('status').textContent += nullReadNote(trace);
    performance.mark('lab-steps-ready');
  }

  compile.addEventListener('click', async () => {
    stepsFor += 1;
    $('own-steps').replaceChildren();
    $('steps-status').textContent = 'The steps are shown once your program has compiled and run.';
    const source = view.state.doc.toString();
    if (source.length > SOURCE_LIMIT) {
      $('status').textContent = `Not compiled: the program is ${Math.round(source.length / 1024)} KB long; the lab takes at most ${SOURCE_LIMIT / 1024} KB.`;
      return;
    }
    compile.disabled = true;
    cancel.disabled = false;
    $('status').textContent = 'Compiling…';
    clearRun();
    const compileStart = performance.now();
    const result = await compiler.compile(source).catch((error) => ({ ok: false, diagnostics: `${error.message}\n` }));
    cancel.disabled = true;
    if (result.cancelled) {
      $('status').textContent = 'Compile cancelled.';
      return;
    }
    performance.measure('lab-compile', { start: compileStart });
    compile.disabled = false;
    showDiagnostics(view, readDiagnostics(result.diagnostics, SOURCE_NAME));
    if (!result.ok) {
      $('status').textContent = compileFailure(result.diagnostics, readDiagnostics(result.diagnostics, SOURCE_NAME).length > 0);
      return;
    }
    if (!result.mainFunction) {
      $('status').textContent = 'Your program has no main function: a C++ program starts at main, so there is nothing to run.';
      return;
    }
    $('status').textContent = 'Running…';
    const runStart = performance.now();
    const run = await runProgram(result.wasm);
    showRun(run);
    performance.measure('lab-run', { start: runStart });
    if (!run.stoppedFor && !run.missing) {
      prepareSteps(source);
    } else {
      $('steps-status').textContent = 'No steps this time: the lab ended your program before it finished.';
    }
  });
  cancel.addEventListener('click', () => {
    cancel.disabled = true;
    compile.disabled = true;
    toolchainStatus.textContent = 'The compiler is starting again after the cancel.';
    compiler.cancel(files).then(whenReady).catch((error) => {
      toolchainStatus.textContent = `The compiler could not be loaded: ${error.message}.`;
    });
  });
}

main();
