// The lab page: an editor holding the program written plainly (examples/report.cpp), a real
// C++ compiler in a worker, and each compiled program run in a thread of its own; when what it
// writes has the report's form, the memory it describes is drawn as on the one-file page. This
// module wires the buttons: editor.js is the editor, threads.js the workers, run-view.js what a
// run or a compile is told as, own-steps.js and own-stepper.js the steps of the learner's main.
import example from '../../examples/report.cpp';
import { html } from '../common/map-view.js';
import { readDiagnostics } from './diagnostics.js';
import { lightSourceLine, makeEditor, markMistakes, showDiagnostics } from './editor.js';
import { SOURCE_NAME } from './flags.js';
import { nullReadNote, ownStepPanel } from './own-stepper.js';
import { leakSentence, mistakeSentence, programTrace } from './program-trace.js';
import { compileFailure, stepsFailure } from './messages.js';
import { clearRun, showRun } from './run-view.js';
import { compiler, loadScript, runProgram, stepping } from './threads.js';
import { GALLERY } from './gallery.js';
import { applyTry, labOriginal, TRIES, tryNote, tryRan } from './tries.js';

const original = labOriginal(example);

// Filled in by the build: the scripts carrying the compiler's files (by the file each carries)
// and binaryen's, and the workers' sources.
/* global LAB_TOOLCHAIN, LAB_BINARYEN */
const TOOLCHAIN_SCRIPTS = LAB_TOOLCHAIN;
const BINARYEN_SCRIPT = LAB_BINARYEN;
const WORKERS_SCRIPT = 'workers.js';
const SOURCE_LIMIT = 256 * 1024;

const $ = (id) => document.getElementById(id);

// One press of Compile is one job: its compile, its run and its steps. Only the newest job's
// results reach the page; Stop ends whatever the newest job is doing.
const job = { id: 0, phase: 'idle', run: null };
// The compiler's files, once loaded: handed to its worker again after a Stop during a compile.
let toolchainFiles = null;
// The learner's program is kept in this browser between visits (the tab's reload too).
const KEPT_SOURCE = 'pointer-report-lab-source';

function keptSource() {
  try {
    return localStorage.getItem(KEPT_SOURCE);
  } catch {
    return null;
  }
}

function keepSource(text) {
  try {
    if (text === original) {
      localStorage.removeItem(KEPT_SOURCE);
    } else {
      localStorage.setItem(KEPT_SOURCE, text);
    }
  } catch {
    // A browser that keeps nothing for this page: the program lives as long as the tab.
  }
}

// The editor, Reset and the tries: each try puts a changed program in the editor.
function wireEditor() {
  const kept = keptSource();
  $('kept').hidden = kept === null || kept === original;
  // Steps shown are of the program as it ran: said so once the text changes, lest their lines mislead.
  const changed = (text) => {
    keepSource(text);
    if ($('own-steps').childElementCount > 0 && !$('steps-status').textContent.startsWith('You have changed')) {
      $('steps-status').textContent = 'You have changed the program since it ran: the steps below are of the program as it ran. ' +
        'Press "Compile and run" for steps of the new one.';
    }
  };
  const view = makeEditor($('editor'), kept ?? original, changed);
  const setSource = (text) => {
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
    $('kept').hidden = true;
  };
  $('reset').addEventListener('click', () => setSource(original));
  $('tries').replaceChildren(...TRIES.map((attempt) => {
    const button = html('button', { type: 'button' }, `Try ${attempt.name}`);
    button.addEventListener('click', () => setSource(applyTry(original, attempt)));
    return html('li', {}, button, ' ', attempt.look);
  }));
  $('gallery').replaceChildren(...GALLERY.map((program) => {
    const button = html('button', { type: 'button' }, program.name);
    button.addEventListener('click', () => setSource(program.source));
    return html('li', {}, button, ' ', program.look);
  }));
  return view;
}

// The buttons as the phase of the newest job allows: one compile at a time (a Compile pressed
// while a program runs ends that run first), Stop while anything runs.
function setPhase(phase) {
  job.phase = phase;
  $('compile').disabled = phase === 'compiling' || phase === 'loading';
  $('stop').disabled = !['compiling', 'running', 'steps'].includes(phase);
}

// The compiler's files loaded and handed to its worker, once the page itself has loaded, so
// that the editor is usable while the compiler loads.
function loadCompiler() {
  const toolchainStatus = $('toolchain-status');
  const started = performance.now();
  setPhase('loading');
  // Once the page is drawn, so that the learner sees it (its editor usable) while the compiler
  // loads; not waiting for the page's load event, which came 0.3 to 0.4 s later. A tab opened in
  // the background draws nothing: there the load event starts it.
  const loaded = document.readyState === 'complete' ? Promise.resolve() : Promise.race([
    new Promise((resolve) => window.addEventListener('load', resolve, { once: true })),
    new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))),
  ]);
  toolchainStatus.textContent = 'The compiler is loading (about 44 MB, from this folder).';
  return loaded.then(() => loadScript(WORKERS_SCRIPT))
    .then(() => {
      // Each script adds its file here.
      self.labFiles = self.labFiles || {};
      toolchainFiles = self.labFiles;
      // Each file goes to the compiler as soon as its script has loaded.
      return compiler.start(Object.entries(TOOLCHAIN_SCRIPTS).map(([name, src]) => loadScript(src).then(() => [name, self.labFiles[name]])));
    })
    .then(compilerReady, compilerFailed);
}

function compilerReady() {
  performance.measure('lab-toolchain-ready');
  $('toolchain-status').textContent = 'The compiler is ready.';
  setPhase('idle');
  compiler.warm(original);
  // Wanted only for the steps: loaded alongside the compiler's files, it made them slower to load.
  stepping.load(BINARYEN_SCRIPT);
}

function compilerFailed(error) {
  // A page saved from the browser keeps lab.js but not the compiler's files beside it.
  const copy = /could not be loaded/.test(error.message) ? ' If this is a saved copy of the lab\'s page, open lab.html ' +
    'in the lab folder itself: the compiler\'s files are there.' : '';
  $('toolchain-status').textContent = `The compiler could not be loaded: ${error.message}.${copy}`;
}

// Stop: a compile is abandoned (the compiler starts again, which takes a few seconds), a run
// is ended, step preparation is dropped.
function stop() {
  const { phase } = job;
  if (phase === 'running') {
    job.run.stop();
    return;
  }
  job.id += 1;
  setPhase('loading');
  if (phase === 'compiling') {
    $('status').textContent = 'Stopped: you pressed Stop during the compile. The compiler is starting again.';
  } else {
    $('steps-status').textContent = 'Stopped: you pressed Stop while the steps were being prepared.';
  }
  $('toolchain-status').textContent = 'The compiler is starting again after Stop.';
  compiler.cancel(toolchainFiles).then(compilerReady, compilerFailed);
}

// The steps of main, prepared after the run has been shown: they wait for the compiler's tools
// and binaryen, and for a second run, of the stepping copy. Dropped if a newer job began.
async function prepareSteps(view, source, id) {
  const current = () => id === job.id;
  const status = $('steps-status');
  status.textContent = 'Preparing the steps of your program…';
  setPhase('steps');
  // binaryen starts in its own worker while the compiler makes the steps' build.
  const release = stepping.hold();
  try {
    await stepsOf(view, source, current, status);
  } finally {
    release();
  }
}

async function stepsOf(view, source, current, status) {
  const described = await compiler.describe(source);
  if (!current() || described.cancelled) {
    return;
  }
  const program = described.main;
  const unread = program ? program.failed : 'the compiler\'s tools found no main';
  const copy = unread ? {} : await stepping.copy(described.wasm, program.functions.map((f) => f.index));
  if (!current()) {
    return;
  }
  const failed = unread || copy.failed;
  if (failed) {
    status.textContent = `The steps could not be prepared (${stepsFailure(failed)}).`;
    setPhase('idle');
    return;
  }
  const run = runProgram(copy.wasm, { plan: stepPlan(program, copy) });
  const ran = await run.result;
  if (!current()) {
    return;
  }
  setPhase('idle');
  if (!ran.steps) {
    status.textContent = 'The steps could not be prepared: the stepping copy of your program did not run to its end.';
    return;
  }
  const trace = programTrace(ran.steps, program, copy, source);
  // main's own return alone is nothing to step through.
  if (trace.steps.every((step) => step.kind === 'return' && trace.frames.get(step.frame).caller === null)) {
    status.textContent = 'No steps: your program has no statement that stores a value into its variables and calls none of ' +
      'its own functions, so there is nothing to step through.';
    return;
  }
  // Lit only while the editor still holds the program that ran.
  $('own-steps').replaceChildren(ownStepPanel(trace, (line) => {
    if (view.state.doc.toString() === source && (line === null || line <= view.state.doc.lines)) {
      lightSourceLine(view, line);
    }
  }));
  markMistakes(view, source, [
    ...trace.mistakes.map(({ step, event, line }) => {
      const at = trace.steps[step - 1].line ?? line;
      return { line: at && at.line, kind: 'error', message: `A memory mistake. ${mistakeSentence(trace, event, at)}` };
    }),
    ...trace.leaks.map((block) => ({ line: block.line && block.line.line, kind: 'warning', message: leakSentence(block) }))]);
  status.textContent = trace.record.more > 0
    ? `Your program's steps, one at a time: press Next. It made more stores than the lab keeps (${trace.record.more.toLocaleString('en')} ` +
      'more after the first 20,000), so the steps end there.'
    : 'Your program\'s steps, one at a time: press Next.';
  $('status').textContent += nullReadNote(trace);
  // Its fonts are now the steps' own.
  document.querySelector('.font-primer')?.remove();
  performance.mark('lab-steps-ready');
}

// What the run worker's recorder needs of a program and its stepping copy (own-steps.js).
function stepPlan(program, copy) {
  return {
    mainIndex: program.mainIndex,
    functions: copy.functions,
    watched: copy.watched,
    variables: Object.fromEntries(program.functions.map((one) => [one.index,
      [...one.parameters, ...one.locals].map((variable) => [variable.frameOffset, variable.size])])),
    globals: program.globals.map((global) => [global.address, global.size]),
  };
}

// One press of Compile: the program compiled, run and shown, then its steps prepared.
async function compileAndRun(view) {
  const id = ++job.id;
  const current = () => id === job.id;
  job.run?.stop();
  $('own-steps').replaceChildren();
  $('steps-status').textContent = 'The steps are shown once your program has compiled and run.';
  const source = view.state.doc.toString();
  const bytes = new TextEncoder().encode(source).length;
  if (bytes > SOURCE_LIMIT) {
    $('status').textContent = `Not compiled: your program is ${Math.ceil(bytes / 1024)} KB long, more than the ` +
      `${SOURCE_LIMIT / 1024} KB the lab takes. Make it shorter, then press "Compile and run" again.`;
    return;
  }
  setPhase('compiling');
  $('status').textContent = 'Compiling…';
  clearRun();
  const compileStart = performance.now();
  const result = await compiler.compile(source).catch((error) => ({ ok: false, diagnostics: `${error.message}\n` }));
  if (!current() || result.cancelled) {
    return;
  }
  performance.measure('lab-compile', { start: compileStart });
  setPhase('idle');
  const diagnostics = readDiagnostics(result.diagnostics, SOURCE_NAME);
  showDiagnostics(view, diagnostics, source, result.ok ? '' : result.diagnostics);
  if (!result.ok) {
    $('status').textContent = compileFailure(result.diagnostics, diagnostics.length);
    return;
  }
  if (!result.mainFunction) {
    $('status').textContent = 'Your program has no main function: a C++ program starts at main, so there is nothing to run.';
    return;
  }
  $('status').textContent = 'Running… (Stop ends it.)';
  setPhase('running');
  const runStart = performance.now();
  job.run = runProgram(result.wasm);
  const run = await job.run.result;
  job.run = null;
  if (!current()) {
    return;
  }
  setPhase('idle');
  const drawn = showRun(run);
  // A try that ran to its end is explained with its result, not once its steps are ready.
  const attempt = run.stoppedFor || run.missing || run.trap ? null : tryRan(original, source);
  if (attempt) {
    $('status').textContent += tryNote(attempt);
  }
  performance.measure('lab-run', { start: runStart });
  await drawn;
  if (!current()) {
    return;
  }
  if (!run.stoppedFor && !run.missing) {
    prepareSteps(view, source, id);
  } else {
    $('steps-status').textContent = 'No steps this time: your program was ended before it finished.';
  }
}

function main() {
  // A saved copy of the page holds the output and status it had: none of it is this visit's.
  clearRun();
  $('status').textContent = 'Your program has not run yet.';
  const view = wireEditor();
  loadCompiler();
  $('compile').addEventListener('click', () => compileAndRun(view));
  $('stop').addEventListener('click', stop);
}

main();
