// The page: runs the program's module, shows what it wrote beside the code behind each line,
// draws the memory it printed, offers recorded runs of other platforms in the same form, and
// asks the learner to predict values before they are shown.
import { LINE_CODE, MAIN_STATEMENTS } from './code.js';
import { drawMap, html, mapTable } from './map-view.js';
import { check, questionsFor } from './predict.js';
import recordings from './recordings.json';
import { bytesAt, memoryMap, parseReport } from './report-model.js';
import { makeWasi, missingImports } from './wasi.js';
import { showStepper } from './stepper.js';

const REPORT_LINES = 13;
const $ = (id) => document.getElementById(id);

async function compileProgram() {
  const base64 = $('program-module').textContent.trim();
  const bytes = Uint8Array.from(atob(base64), (character) => character.charCodeAt(0));
  const started = performance.now();
  // Compiled at once, in this task: the module is small, and an asynchronous compile waits
  // behind the browser's first layout and paint, which holds back the report. A browser that
  // refuses to compile on the main thread gets the asynchronous way.
  let programModule;
  try {
    programModule = new WebAssembly.Module(bytes);
  } catch (error) {
    if (!(error instanceof RangeError)) {
      throw error;
    }
    programModule = await WebAssembly.compile(bytes);
  }
  performance.measure('module-compile', { start: started });
  const missing = missingImports(programModule);
  if (missing.length > 0) {
    throw new Error(`the module needs ${missing.join(', ')}, which this page does not provide`);
  }
  return programModule;
}

// One run in a new instance. The memory is copied while the last line is being written:
// main's variables are live then, on the module's stack in linear memory.
async function runProgram(programModule, failAfterLine) {
  let linesWritten = 0;
  let memory = null;
  const wasi = makeWasi({
    failAfterLine,
    onWrite(fd, bytes, liveMemory) {
      if (fd !== 1) {
        return;
      }
      linesWritten += bytes.filter((byte) => byte === 10).length;
      if (linesWritten === REPORT_LINES && memory === null) {
        memory = liveMemory.slice();
      }
    },
  });
  const instance = new WebAssembly.Instance(programModule, wasi.imports);
  const status = wasi.start(instance);
  const text = new TextDecoder();
  const stdout = text.decode(wasi.stdout());
  const report = parseReport(stdout);
  let bytes = null;
  if (report.complete && memory) {
    bytes = Object.fromEntries(memoryMap(report.values, 4).objects
      .map((object) => [object.name, bytesAt(memory, object.address, object.size)]));
  }
  return {
    live: true, stdout, stderr: text.decode(wasi.stderr()), status, failAfterLine, report, bytes,
    pointerSize: 4, byteOrder: 'little',
    about: 'The program ran just now in this browser: the page\'s WebAssembly build, optimised for size. ' +
      'Its pointers are 4 bytes, and it stores the least significant byte of a value first. ' +
      'The bytes were copied from its memory while it wrote its last line.',
    nextRun: {
      changed: [],
      why: 'WebAssembly\'s memory starts at address 0 for every new instance and nothing moves it, so a new run prints the same addresses.',
    },
  };
}

function recordedRun(recording) {
  const report = parseReport(recording.stdout);
  const bytes = recording.bytes && Object.fromEntries(Object.entries(recording.bytes)
    .map(([name, text]) => [name, text.split(' ').map((byte) => parseInt(byte, 16))]));
  return {
    live: false, stdout: recording.stdout, stderr: '', status: null, report, bytes,
    pointerSize: recording.pointerSize, byteOrder: recording.byteOrder,
    about: `${recording.platform}, ${recording.build}, ${recording.ran}, on ${recording.recorded}. ` +
      `Its pointers are ${recording.pointerSize} bytes, and it stores the ${recording.byteOrder === 'big'
        ? 'most significant byte of a value first (big-endian)' : 'least significant byte of a value first (little-endian)'}. ` +
      recording.bytesNote,
    nextRun: recording.nextRun || null,
  };
}

// What the page shows now, and what the learner has done with it.
const state = {
  run: null,
  predicting: false,
  answered: new Set(),
  questions: [],
  views: { lines: [], expressions: [], statements: [], cells: new Map(), rows: new Map() },
};

function hiddenParts() {
  if (!state.predicting) {
    return new Set();
  }
  return new Set(state.questions.filter((question) => !state.answered.has(question.id)).flatMap((question) => question.hides));
}

// A report line as shown: predict mode replaces what it keeps back with '?'.
function shownLine(index, text, hidden) {
  const keepBack = {
    2: hidden.has('line-3') && /^0x[0-9a-f]+/,
    3: hidden.has('line-4') && /-?\d+$/,
    5: hidden.has('line-6') && /^0x[0-9a-f]+/,
    7: hidden.has('line-8') && /-?\d+$/,
  }[index];
  const match = keepBack && keepBack.exec(text);
  if (!match) {
    return [text];
  }
  return [text.slice(0, match.index), html('span', { class: 'unknown', title: 'kept back: predict it first' }, '?'),
    text.slice(match.index + match[0].length)];
}

// The report's lines, as the run wrote them.
function showReport(run) {
  const report = $('report');
  const { lines, lineEnd } = run.report;
  const hidden = hiddenParts();
  report.className = `report ${lineEnd === 'CR LF' ? 'crlf' : 'lf'}`;
  state.views.lines = lines.map((text, index) => {
    const code = LINE_CODE[index];
    const attributes = { class: 'line', 'aria-describedby': `expression-${index + 1}` };
    if (code && code.names.length > 0) {
      attributes.tabindex = '0';
    }
    return html('span', attributes, ...shownLine(index, text, hidden));
  });
  report.replaceChildren(...state.views.lines.flatMap((line) => [line, '\n']));
  report.setAttribute('tabindex', '0');
}

// The run's outcome: its line ends, standard error and status.
function showOutcome(run) {
  const { lineEnd } = run.report;
  $('line-ends').textContent = lineEnd === 'CR LF'
    ? 'Each line ends in a carriage return and a line feed (CR LF), as a Windows program writes it; the page marks them at each line end.'
    : 'Each line ends in a line feed (LF), marked at each line end.';

  const stderr = $('stderr');
  stderr.hidden = run.stderr === '';
  $('stderr-text').textContent = run.stderr.replace(/\n$/, '');
  if (!run.live) {
    setStatus('A recorded run, not this browser\'s: it is shown exactly as that platform wrote it.');
    return;
  }
  const failure = run.failAfterLine == null ? '' : ` Standard output was made to fail ${run.failAfterLine === 0
    ? 'at the first line' : `after line ${run.failAfterLine}`}, as on a full disk.`;
  const outcome = run.status === 0
    ? 'The whole report was written.'
    : 'The program stopped at the failed write, said why on standard error and reported the failure in its exit status.';
  setStatus(`Exit status ${run.status}. ${outcome}${failure}`);
}

function setStatus(text) {
  $('status').textContent = text;
}

function showExpressions(run) {
  state.views.expressions = LINE_CODE.map((code, index) => html('li', { id: `expression-${index + 1}` },
    code.expression ? html('code', {}, code.expression) : '', html('span', { class: 'says' }, code.expression ? ` ${code.says}` : code.says)));
  $('expressions').replaceChildren(...state.views.expressions.slice(0, run.report.lines.length));
}

function showMap(run) {
  const picture = $('map');
  const table = $('table');
  const { report } = run;
  state.views.cells = new Map();
  state.views.rows = new Map();
  if (!report.complete) {
    picture.replaceChildren(html('p', {}, 'No map: the report is not complete, so not every address is known.'));
    picture.removeAttribute('tabindex');
    table.replaceChildren();
    table.removeAttribute('tabindex');
    $('table-block').hidden = true;
    return;
  }
  const map = memoryMap(report.values, run.pointerSize);
  const hidden = hiddenParts();
  const drawn = drawMap(map, run.bytes, hidden);
  const tabulated = mapTable(map, run.bytes, hidden);
  picture.replaceChildren(drawn.element);
  table.replaceChildren(tabulated.element);
  picture.setAttribute('tabindex', '0');
  table.setAttribute('tabindex', '0');
  $('table-block').hidden = false;
  state.views.cells = drawn.elements;
  state.views.rows = tabulated.elements;
  for (const [name, element] of drawn.elements) {
    for (const type of ['mouseenter', 'focus']) {
      element.addEventListener(type, () => light({ object: name }));
    }
    for (const type of ['mouseleave', 'blur']) {
      element.addEventListener(type, () => light(null));
    }
  }
}

// Lights up one report line with its expression, the statements behind it and the objects it
// names; or one object with the lines that name it.
function light(what) {
  for (const element of document.querySelectorAll('.lit')) {
    element.classList.remove('lit');
  }
  if (!what) {
    return;
  }
  const lines = what.line != null ? [what.line]
    : LINE_CODE.flatMap((code, index) => (code.names.includes(what.object) ? [index] : []));
  const names = what.line != null ? LINE_CODE[what.line].names : [what.object];
  const { views } = state;
  for (const line of lines) {
    views.lines[line]?.classList.add('lit');
    views.expressions[line]?.classList.add('lit');
    for (const statement of LINE_CODE[line].statements) {
      views.statements[statement].classList.add('lit');
    }
  }
  for (const name of names) {
    views.cells.get(name)?.classList.add('lit');
    views.rows.get(name)?.classList.add('lit');
  }
}

function showPredictions() {
  const panel = $('questions');
  if (!state.predicting || !state.run.report.complete) {
    panel.replaceChildren();
    panel.hidden = true;
    return;
  }
  panel.hidden = false;
  const { lines } = state.run.report;
  panel.replaceChildren(...state.questions.map((question, index) => {
    const id = `answer-${question.id}`;
    const result = html('p', { class: 'result', 'aria-live': 'polite' });
    const input = html('input', { type: 'text', id, autocomplete: 'off', spellcheck: 'false' });
    const given = question.given.map((line) => html('li', {}, `Line ${line}: `, html('code', {}, lines[line - 1])));
    const done = state.answered.has(question.id);
    const reveal = (text) => {
      state.answered.add(question.id);
      rerender();
      $(`result-${question.id}`).textContent = text;
    };
    const checkButton = html('button', { type: 'button' }, 'Check');
    checkButton.addEventListener('click', () => {
      const verdict = check(question, input.value);
      if (verdict.unreadable) {
        result.textContent = 'That answer could not be read: write an address in hexadecimal, a number, bytes like 2a 00, yes or no, or line numbers, as the question asks.';
      } else if (verdict.right) {
        reveal(`Right: ${question.shown(question.answer)}.`);
      } else {
        result.textContent = `Not yet: ${verdict.reason}`;
      }
    });
    const showButton = html('button', { type: 'button', class: 'secondary' }, 'Show the answer');
    showButton.addEventListener('click', () => reveal(`The answer: ${question.shown(question.answer)}. ${question.reason()}`));
    input.addEventListener('keydown', (event) => event.key === 'Enter' && checkButton.click());
    result.id = `result-${question.id}`;
    return html('li', { class: done ? 'question done' : 'question' },
      html('label', { for: id }, `${index + 1}. ${question.prompt}`),
      given.length ? html('ul', { class: 'given' }, ...given) : '',
      html('div', { class: 'answer' }, input, checkButton, showButton), result);
  }));
}

// Draws everything from the state; keeps the learner's results where they were.
function rerender() {
  const results = Object.fromEntries([...document.querySelectorAll('#questions .result')].map((p) => [p.id, p.textContent]));
  const answers = Object.fromEntries([...document.querySelectorAll('#questions input')].map((input) => [input.id, input.value]));
  showReport(state.run);
  showOutcome(state.run);
  showExpressions(state.run);
  showMap(state.run);
  showPredictions();
  for (const [id, text] of Object.entries(results)) {
    if ($(id)) {
      $(id).textContent = text;
    }
  }
  for (const [id, value] of Object.entries(answers)) {
    if ($(id)) {
      $(id).value = value;
    }
  }
  $('run-about').textContent = state.run.about;
  $('copy').disabled = false;
}

function show(run) {
  state.run = run;
  state.answered = new Set();
  state.questions = run.report.complete ? questionsFor({ ...run, values: run.report.values }) : [];
  $('live-controls').hidden = !run.live;
  $('shown-kind').textContent = run.live ? 'Live in this browser:' : 'Recorded, not live:';
  $('shown').className = run.live ? 'shown live' : 'shown recorded';
  $('shown').hidden = false;
  for (const element of document.querySelectorAll('#questions .result')) {
    element.textContent = '';
  }
  $('questions').replaceChildren();
  $('copy-status').textContent = '';
  rerender();
}

function failAfterLine() {
  const choice = $('fail-after').selectedIndex;
  return choice <= 0 ? null : choice - 1;
}

async function copyReport() {
  const { stdout } = state.run;
  let copied = true;
  try {
    await navigator.clipboard.writeText(stdout);
  } catch {
    // Without the clipboard API (some browsers, for pages opened from disk): the copy command,
    // handed the report as written rather than as shown (predict mode shows "?" for some of it).
    let handed = false;
    const hand = (event) => {
      event.clipboardData.setData('text/plain', stdout);
      event.preventDefault();
      handed = true;
    };
    document.addEventListener('copy', hand);
    try {
      copied = document.execCommand('copy') && handed;
    } finally {
      document.removeEventListener('copy', hand);
    }
  }
  const lines = stdout.split('\n').length - 1;
  $('copy-status').textContent = copied ? `Copied the ${lines} lines the program wrote, exactly as written.`
    : 'This browser did not let the page copy the report: select its lines and copy them yourself.';
}

function wire(programModule) {
  const runChoice = $('run-choice');
  runChoice.replaceChildren(html('option', {}, 'Live, in this browser (WebAssembly)'),
    ...recordings.map((recording) => html('option', {}, `Recorded: ${recording.platform}, ${recording.build.split(' ')[0]} build, ${
      recording.ran.match(/^(natively|under [\w-]+|by \w+)/)[1]}`)));
  const failSelect = $('fail-after');
  failSelect.replaceChildren(html('option', {}, 'never (a normal run)'),
    ...Array.from({ length: REPORT_LINES }, (_, line) => html('option', {}, line === 0 ? 'at the first line' : `after line ${line}`)));
  state.views.statements = MAIN_STATEMENTS.map((statement) => html('code', { class: 'statement' }, statement.code,
    statement.note ? html('span', { class: 'note' }, `  // ${statement.note}`) : ''));
  $('statements').replaceChildren(...state.views.statements.flatMap((element) => [element, '\n']));
  // A box that scrolls sideways on a narrow screen is reached by keyboard too.
  $('statements').setAttribute('tabindex', '0');

  let live = null;
  setStatus('Running the program…');
  const runLive = async () => {
    try {
      programModule = programModule || await compileProgram();
      const first = live === null;
      live = await runProgram(programModule, failAfterLine());
      if (first) {
        // The first report alone in a frame, painted before the map and the rest are built.
        state.run = live;
        showReport(live);
        await Promise.resolve();
        await new Promise((resolve) => { requestAnimationFrame(() => setTimeout(resolve)); });
      }
      // A recorded run chosen while this one ran (or was being painted) stays shown.
      if (runChoice.selectedIndex === 0) {
        show(live);
      }
    } catch (error) {
      setStatus(`The program could not run: ${error.message}`);
      $('report').replaceChildren();
      $('map').replaceChildren();
      $('table').replaceChildren();
      $('table-block').hidden = true;
    }
    performance.mark('report-shown');
  };
  runChoice.addEventListener('change', () => {
    const index = runChoice.selectedIndex;
    if (index === 0) {
      return live ? show(live) : runLive();
    }
    return show(recordedRun(recordings[index - 1]));
  });
  $('run-again').addEventListener('click', runLive);
  failSelect.addEventListener('change', runLive);
  $('predict').addEventListener('change', (event) => {
    state.predicting = event.target.checked;
    state.answered = new Set();
    rerender();
  });
  $('copy').addEventListener('click', copyReport);
  $('report').addEventListener('focusin', (event) => lightLine(event.target));
  $('report').addEventListener('mouseover', (event) => lightLine(event.target));
  $('report').addEventListener('click', (event) => lightLine(event.target));
  $('report').addEventListener('focusout', () => light(null));
  $('report').addEventListener('mouseleave', () => light(null));
  for (const control of [runChoice, failSelect, $('run-again'), $('predict')]) {
    control.disabled = false;
  }
  return runLive();
}

function lightLine(target) {
  const line = state.views.lines.indexOf(target.closest && target.closest('.line'));
  if (line >= 0 && LINE_CODE[line].names.length > 0) {
    light({ line });
  }
}

$('controls').hidden = false;
// The stepping copies run once the report is on screen, so that they never delay it.
// The stepper runs two more modules: only once the report is on screen, so that it never
// holds back the first thing a learner reads.
wire(null).then(() => requestAnimationFrame(() => setTimeout(() => showStepper($('step-through')))));
