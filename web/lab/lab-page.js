// The lab page: an editor holding the program written plainly (examples/report.cpp), a real
// C++ compiler in a worker, and each compiled program run in a thread of its own; when what it
// writes has the report's form, the memory it describes is drawn as on the one-file page. This
// module wires the buttons: editor.js is the editor, threads.js the workers, run-view.js what a
// run or a compile is told as, own-steps.js and own-stepper.js the steps of the learner's main.
import example from '../../examples/report.cpp';
import { html } from '../shared/map-view.js';
import { readDiagnostics } from './diagnostics.js';
import { makeEditor, lightLine, showDiagnostics } from './editor.js';
import { SOURCE_NAME } from './flags.js';
import { nullReadNote, ownStepPanel } from './own-stepper.js';
import { ownTrace } from './own-steps.js';
import { clearRun, compileFailure, showRun } from './run-view.js';
import { compiler, loadScript, runProgram, stepping } from './threads.js';
import { applyTry, labOriginal, TRIES } from './tries.js';

const original = labOriginal(example);

// Filled in by the build: the scripts carrying the compiler's files, and the workers' sources.
/* global LAB_TOOLCHAIN */
const TOOLCHAIN_SCRIPTS = LAB_TOOLCHAIN;
const WORKERS_SCRIPT = 'workers.js';
const SOURCE_LIMIT = 256 * 1024;

const $ = (id) => document.getElementById(id);

// Which compile the page is on: a step preparation begun for an older one is dropped.
let stepsFor = 0;
// The compiler's files, once loaded: handed to its worker again after a cancel.
let toolchainFiles = null;

// The editor, Reset and the tries: each try puts a changed program in the editor.
function wireEditor() {
  const view = makeEditor($('editor'), original);
  const setSource = (text) => view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
  $('reset').addEventListener('click', () => setSource(original));
  $('tries').replaceChildren(...TRIES.map((attempt) => {
    const button = html('button', { type: 'button' }, `Try ${attempt.name}`);
    button.addEventListener('click', () => setSource(applyTry(original, attempt)));
    return html('li', {}, button, ' ', attempt.look);
  }));
  return view;
}

// The compiler's files loaded and handed to its worker, once the page itself has loaded, so
// that the editor is usable while the compiler loads. Cancel starts it again.
function loadCompiler() {
  const toolchainStatus = $('toolchain-status');
  const compile = $('compile');
  const cancel = $('cancel');
  const started = performance.now();
  const whenReady = () => {
    performance.measure('lab-toolchain-ready', { start: started });
    toolchainStatus.textContent = 'The compiler is ready.';
    compile.disabled = false;
  };
  const failed = (error) => {
    toolchainStatus.textContent = `The compiler could not be loaded: ${error.message}.`;
  };
  toolchainStatus.textContent = 'The compiler is loading (about 45 MB, from this folder).';
  const loaded = document.readyState === 'complete' ? Promise.resolve()
    : new Promise((resolve) => window.addEventListener('load', resolve, { once: true }));
  loaded.then(() => Promise.all([WORKERS_SCRIPT, ...TOOLCHAIN_SCRIPTS].map(loadScript)))
    .then(() => {
      toolchainFiles = self.labFiles;
      return compiler.start(toolchainFiles);
    })
    .then(whenReady, failed);
  cancel.addEventListener('click', () => {
    cancel.disabled = true;
    compile.disabled = true;
    toolchainStatus.textContent = 'The compiler is starting again after the cancel.';
    compiler.cancel(toolchainFiles).then(whenReady, failed);
  });
}

// The steps of main, prepared after the run has been shown: they wait for the compiler's tools
// and binaryen, and for a second run, of the stepping copy. Dropped if a newer compile began.
async function prepareSteps(view, source) {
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

// One press of Compile: the program compiled, run and shown, then its steps prepared.
async function compileAndRun(view) {
  const compile = $('compile');
  const cancel = $('cancel');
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
    prepareSteps(view, source);
  } else {
    $('steps-status').textContent = 'No steps this time: the lab ended your program before it finished.';
  }
}

function main() {
  const view = wireEditor();
  loadCompiler();
  $('compile').addEventListener('click', () => compileAndRun(view));
}

main();
