// The page: runs the program's module, shows what it wrote beside the code behind each line,
// draws the memory it printed, offers recorded runs of other platforms in the same form, and
// asks the learner to predict values before they are shown.
import { LINE_CODE, MAIN_STATEMENTS } from '../shared/code.js';
import { drawMap, html, mapTable } from '../shared/map-view.js';
import { check, howMade, questionsFor } from './predict.js';
import recordings from '../recordings.json';
import { bytesAt, memoryMap, parseReport } from '../shared/report-model.js';
import { makeWasi, missingImports } from '../shared/wasi.js';
import { showStepper } from '../shared/stepper.js';

const REPORT_LINES = 13;
const $ = (id) => document.getElementById(id);

async function compileProgram() {
  if (typeof WebAssembly !== 'object') {
    throw new Error('this browser runs no WebAssembly here');
  }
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
    live: true, key: 'live', stdout, stderr: text.decode(wasi.stderr()), status, failAfterLine, report, bytes,
    pointerSize: 4, byteOrder: 'little', made: 'wasm', platform: 'WebAssembly',
    about: 'The program ran just now in this browser: the page\'s WebAssembly build, optimised for size.',
    recorded: bytes ? 'The bytes in the map were copied from the program\'s memory as it wrote its last line.'
      : 'The report is not whole, so the page copied no bytes from the program\'s memory.',
    nextRun: {
      changed: [],
      why: 'This browser gives the program its own block of memory, laid out the same way at every start, and nothing moves the stack in it, so a new run prints the same addresses.',
    },
  };
}

// How a run was made, in plain words: for the banner, and shorter for the choice of run.
const MADE = {
  native: ['run natively on a PC', 'natively'],
  qemu: ['emulated on a PC by qemu', 'emulated by qemu'],
  wine: ['run under wine (emulated by qemu on a PC)', 'under wine, emulated by qemu'],
};

function recordedRun(recording, index) {
  const report = parseReport(recording.stdout);
  const bytes = recording.bytes && Object.fromEntries(Object.entries(recording.bytes)
    .map(([name, text]) => [name, text.split(' ').map((byte) => parseInt(byte, 16))]));
  const made = howMade(recording.ran);
  return {
    live: false, key: `recording-${index}`, stdout: recording.stdout, stderr: '', status: null, report, bytes,
    pointerSize: recording.pointerSize, byteOrder: recording.byteOrder, made, platform: recording.platform,
    about: `${recording.platform}, ${recording.build.split(' ')[0]} build, ${MADE[made][0]}, recorded on ${recording.recorded}.`,
    recorded: `Built as ${recording.build}, with ${recording.flags}. It ran ${recording.ran.replace(/this machine/g, 'the PC that made the recordings')}. ` +
      recording.bytesNote,
    nextRun: recording.nextRun || null,
  };
}

// What the page shows now, and what the learner has done with it.
const state = {
  run: null,
  predicting: false,
  // Per run shown (live, or each recording): the questions answered, each result, each answer typed.
  progress: new Map(),
  // Per kind of question, across runs: how many right answers in a row (a wrong answer or a
  // shown one starts again from 0). Kept in this tab only.
  tally: new Map(),
  answered: new Set(),
  questions: [],
  views: { lines: [], expressions: [], statements: [], cells: new Map(), rows: new Map() },
};

function hiddenParts() {
  if (!state.predicting || !state.run) {
    return new Set();
  }
  const open = state.questions.filter((question) => !state.answered.has(question.id));
  const hidden = new Set(open.flatMap((question) => question.hides));
  // The bytes of the other ints show the byte order, which question 4 asks about; number's copy
  // shows number's own bytes.
  if (hidden.has('bytes-number')) {
    ['bytes-potty-target', 'bytes-hotty-target'].forEach((part) => hidden.add(part));
  }
  if (open.length > 0) {
    hidden.add('explanations');
  }
  return hidden;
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

  $('failing').hidden = !run.live;
  $('status-terms').hidden = !run.live;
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
  $('status-terms').textContent = 'A program\'s exit status is the number it hands back as it ends: 0 means it succeeded.' +
    (run.status === 0 ? '' : ' Standard error is where it writes its error messages, apart from its report on standard output.');
  // Said again under the menu that made the write fail, where the learner is.
  const written = run.report.lines.length;
  $('fail-result').textContent = run.failAfterLine == null ? ''
    : `Result: the program wrote ${written === 0 ? 'no line' : `${written} line${written > 1 ? 's' : ''}`} and stopped` +
      `${run.stderr ? `; on standard error it wrote "${run.stderr.trim()}"` : ''}; exit status ${run.status}` +
      `${run.status === 0 ? '' : ' (not 0: it failed)'}.`;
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
    picture.replaceChildren(html('p', {}, 'No map: the program stopped before it wrote all 13 lines, and the page draws the map from a whole report only.'));
    picture.removeAttribute('tabindex');
    table.replaceChildren();
    table.removeAttribute('tabindex');
    $('table-block').hidden = true;
    return;
  }
  const map = memoryMap(report.values, run.pointerSize);
  const hidden = hiddenParts();
  // The wide picture where it fits at the reader's font size, else one column.
  let drawn = drawMap(map, run.bytes, hidden);
  const rem = parseFloat(getComputedStyle(document.documentElement).fontSize);
  state.views.narrow = drawn.width * (rem / 16) > picture.clientWidth;
  if (state.views.narrow) {
    drawn = drawMap(map, run.bytes, hidden, true);
  }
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

// What the learner has done with the run shown: kept per run while other runs are shown.
function progressOf(run) {
  if (!state.progress.has(run.key)) {
    state.progress.set(run.key, { answered: new Set(), results: {}, typed: {} });
  }
  return state.progress.get(run.key);
}

const RESULT = {
  right: ['\u2713 Right: ', 'right'],
  shown: ['Shown: ', 'shown'],
  wrong: ['\u2717 Not yet: ', 'wrong'],
  unread: ['? Could not be read: ', 'wrong'],
};
const STATE_WORDS = { right: 'answered', shown: 'answer shown', wrong: 'not yet right' };

// The questions, built once for each run shown with predict mode on; answering one changes
// only its own result, so the keyboard focus and what was typed stay where they are.
function showPredictions() {
  const panel = $('questions');
  if (!state.predicting || !state.run || !state.run.report.complete) {
    panel.replaceChildren();
    panel.hidden = true;
    $('questions-intro').hidden = true;
    return;
  }
  panel.hidden = false;
  $('questions-intro').hidden = false;
  const { lines } = state.run.report;
  const progress = progressOf(state.run);
  const items = state.questions.map((question, index) => {
    const number = index + 1;
    const id = `answer-${question.id}`;
    const result = html('p', { class: 'result', id: `result-${question.id}` });
    const mark = html('span', { class: 'state' });
    const input = html('input', { type: 'text', id, autocomplete: 'off', spellcheck: 'false', 'aria-describedby': result.id });
    input.value = progress.typed[question.id] || '';
    input.addEventListener('input', () => { progress.typed[question.id] = input.value; });
    const given = question.given.map((line) => html('li', {}, `Line ${line}: `, html('code', {}, lines[line - 1])));
    const item = html('li', { class: 'question' },
      html('label', { for: id }, `${number}. ${question.prompt}`), mark,
      given.length ? html('ul', { class: 'given' }, ...given) : '');
    const say = (kind, text) => {
      progress.results[question.id] = [kind, text];
      const streak = state.tally.get(question.kind) || 0;
      state.tally.set(question.kind, kind === 'right' ? streak + 1 : (kind === 'unread' ? streak : 0));
      showTally();
      paint();
      // Said again in the live region even when the words are the same as before.
      $('question-news').textContent = '';
      requestAnimationFrame(() => { $('question-news').textContent = `Question ${number}: ${RESULT[kind][0]}${text}`; });
    };
    const paint = () => {
      const [kind, text] = progress.results[question.id] || [];
      result.textContent = kind ? `${RESULT[kind][0]}${text}` : '';
      result.className = `result ${kind ? RESULT[kind][1] : ''}`;
      const words = kind && (kind === 'unread' ? 'wrong' : kind);
      item.className = `question ${words || ''}`;
      mark.textContent = words ? ` (${STATE_WORDS[words]})` : '';
    };
    const reveal = (kind, text) => {
      progress.answered.add(question.id);
      state.answered = progress.answered;
      say(kind, text);
      redraw();
    };
    const explained = () => (question.explain ? question.explain() : question.reason());
    const checkAnswer = () => {
      const verdict = check(question, input.value, progress.answered);
      if (verdict.unreadable) {
        say('unread', `write ${verdict.form}.`);
      } else if (verdict.right) {
        reveal('right', `${question.shown(question.answer)}. ${question.explain ? question.explain() : ''}`.trim());
        const next = items.slice(index + 1).concat(items.slice(0, index)).find((other) => !progress.answered.has(other.question.id));
        (next ? next.input : input).focus();
      } else {
        say('wrong', verdict.reason);
        input.focus();
      }
    };
    const checkButton = html('button', { type: 'button', 'aria-label': `Check question ${number}` }, 'Check');
    checkButton.addEventListener('click', checkAnswer);
    const showButton = html('button', { type: 'button', class: 'secondary', 'aria-label': `Show the answer to question ${number}` }, 'Show the answer');
    showButton.addEventListener('click', () => {
      // Question 6's answer would give away line 3 while question 1 is open.
      const waiting = question.needs && !progress.answered.has(question.needs);
      if (waiting) {
        say('wrong', check(question, '', progress.answered).reason);
      } else {
        reveal('shown', `${question.shown(question.answer)}. ${explained()}`);
      }
      input.focus();
    });
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        checkAnswer();
      }
    });
    item.append(html('div', { class: 'answer' }, input, checkButton, showButton), result);
    paint();
    return { question, input, item };
  });
  const another = html('button', { type: 'button', id: 'another-run', 'aria-describedby': 'another-why' }, 'Another run');
  another.addEventListener('click', anotherRun);
  panel.replaceChildren(...items.map(({ item }) => item),
    html('li', { class: 'practice' }, html('p', { id: 'tally' }), html('p', { id: 'another' },
      html('span', { id: 'another-why' }), ' ', another)));
  showTally();
}

const KINDS = {
  address: 'addresses one past', value: 'values read through a pointer', bytes: 'bytes of a value',
  'yes or no': 'the same address or not', lines: 'what a second run changes',
};

// The tally per kind of question, and "Another run" once every question here is answered.
function showTally() {
  const tally = $('tally');
  if (!tally) {
    return;
  }
  const kinds = [...state.tally.keys()];
  tally.textContent = kinds.length === 0 ? '' : `Right in a row: ${kinds.map((kind) => `${KINDS[kind]}: ${state.tally.get(kind)}`).join('; ')}.`;
  const done = state.questions.every((question) => state.answered.has(question.id));
  const next = nextRunToPractise();
  $('another').hidden = !next;
  $('another-run').disabled = !done;
  $('another-why').textContent = done
    ? 'Every question on this run is answered. The same questions on another run, another pointer size or byte order first:'
    : `"Another run" opens once all ${state.questions.length} questions here are answered (or their answers shown): ` +
      'the same questions on another run, another pointer size or byte order first.';
}

// All runs the learner can choose, by their place in the choice of run (0 is the live run).
function practiceRuns() {
  return [{ index: 0, key: 'live', pointerSize: 4, byteOrder: 'little' },
    ...recordings.map((recording, index) => ({ index: index + 1, key: `recording-${index}`, pointerSize: recording.pointerSize, byteOrder: recording.byteOrder }))];
}

// A run whose questions are not all answered yet: first one whose pointer size and byte order
// no answered run had, then one that differs in either, then any.
function nextRunToPractise() {
  const runs = practiceRuns();
  const finished = (run) => state.progress.has(run.key) && state.progress.get(run.key).answered.size > 0 &&
    (run.key !== state.run.key || state.questions.every((question) => state.answered.has(question.id)));
  const done = runs.filter(finished);
  const open = runs.filter((run) => !finished(run) && run.key !== state.run.key);
  const differs = (run, count) => done.every((other) => (other.pointerSize !== run.pointerSize) + (other.byteOrder !== run.byteOrder) >= count);
  return open.find((run) => differs(run, 2)) || open.find((run) => differs(run, 1)) || open[0] || null;
}

function anotherRun() {
  const next = nextRunToPractise();
  if (next) {
    // Chosen as a learner chooses: WebKit compares a later choice with the one the select held
    // when it last took the focus, so it takes the focus here, after the change.
    $('run-choice').selectedIndex = next.index;
    $('run-choice').focus();
    $('run-choice').dispatchEvent(new Event('change'));
    $('questions').querySelector('input')?.focus();
  }
}

// Draws the run, the map and what predict mode keeps back, from the state.
function redraw() {
  const hidden = hiddenParts();
  showReport(state.run);
  showMap(state.run);
  showFacts(state.run, hidden);
  const explaining = !hidden.has('explanations');
  $('explain').hidden = !explaining;
  $('step-body').hidden = !explaining;
  $('step-masked').hidden = explaining;
  $('why').hidden = hidden.has('next-run');
  $('why-masked').hidden = !hidden.has('next-run');
}

// The run's facts before the questions: pointer size, byte order and what a second run printed.
function showFacts(run, hidden) {
  const order = run.byteOrder === 'big'
    ? 'most significant byte first (big-endian): the byte of a value that is worth most lies at its lowest address'
    : 'least significant byte first (little-endian): the byte of a value that is worth least lies at its lowest address';
  let second = '';
  if (run.nextRun) {
    second = hidden.has('next-run') ? ' A second run: kept back until question 7 is answered.'
      : ` A second run of this build, run the same way, printed ${run.nextRun.changed.length > 0 ? 'other' : 'the same'} addresses.`;
  }
  $('run-facts').textContent = `Pointers are ${run.pointerSize} bytes. Byte order: ${order}.${second}`;
  $('how-recorded-text').textContent = run.recorded;
}

function show(run) {
  state.run = run;
  state.questions = run.report.complete
    ? questionsFor({ ...run, values: run.report.values }) : [];
  state.answered = progressOf(run).answered;
  $('run-again').hidden = !run.live;
  $('shown-kind').textContent = run.live ? 'Live in this browser:' : 'Recorded, not live:';
  $('shown').className = run.live ? 'shown live' : 'shown recorded';
  $('shown').hidden = false;
  $('run-about').textContent = run.about;
  showOutcome(run);
  showExpressions(run);
  showPredictions();
  redraw();
  $('copy').disabled = false;
  $('copy-status').textContent = '';
}

// No run to show: the live run could not run, and no recording is chosen.
function showNothing(message) {
  state.run = null;
  setStatus(message);
  $('shown').hidden = true;
  $('questions').replaceChildren();
  $('questions').hidden = true;
  $('report').replaceChildren();
  $('expressions').replaceChildren();
  $('line-ends').textContent = '';
  $('stderr').hidden = true;
  $('map').replaceChildren();
  $('table').replaceChildren();
  $('table-block').hidden = true;
  $('copy').disabled = true;
  $('copy-status').textContent = '';
}

function failAfterLine() {
  const choice = $('fail-after').selectedIndex;
  return choice <= 0 ? null : choice - 1;
}

// The report as the page shows it: predict mode puts '?' where it keeps something back. Null
// when nothing is kept back.
function reportAsShown(run) {
  const hidden = hiddenParts();
  const lines = run.report.lines.map((text, index) => shownLine(index, text, hidden)
    .map((part) => (typeof part === 'string' ? part : part.textContent)).join(''));
  if (lines.every((line, index) => line === run.report.lines[index])) {
    return null;
  }
  const end = run.report.lineEnd === 'CR LF' ? '\r\n' : '\n';
  return lines.map((line) => `${line}${end}`).join('');
}

async function copyReport() {
  const { stdout } = state.run;
  // While questions are open, what they ask is not handed over through the clipboard either.
  const shown = reportAsShown(state.run);
  const text = shown ?? stdout;
  let copied = true;
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    // Without the clipboard API (some browsers, for pages opened from disk): the copy command,
    // handed the text rather than whatever is selected.
    let handed = false;
    const hand = (event) => {
      event.clipboardData.setData('text/plain', text);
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
  let said = 'This browser did not let the page copy the report: select its lines and copy them yourself.';
  if (copied) {
    said = shown === null ? `Copied the ${lines} lines the program wrote, exactly as written.`
      : `Copied the ${lines} lines as shown: what predict mode keeps back is copied as ?, not as the program wrote it.`;
  }
  $('copy-status').textContent = said;
}

function wire(programModule) {
  const runChoice = $('run-choice');
  runChoice.replaceChildren(html('option', {}, 'Live, in this browser (WebAssembly)'),
    ...recordings.map((recording) => html('option', {}, `Recorded: ${recording.platform}, ${recording.build.split(' ')[0]} build, ${
      MADE[howMade(recording.ran)][1]}`)));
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
      showNothing(`The program could not run in this browser: it did not run the program's WebAssembly (the browser said: ${
        error.message.replace(/\.$/, '')}). The recorded runs still work: choose one under "Run shown".`);
    }
    performance.mark('report-shown');
  };
  runChoice.addEventListener('change', () => {
    const index = runChoice.selectedIndex;
    if (index === 0) {
      return live ? show(live) : runLive();
    }
    return show(recordedRun(recordings[index - 1], index - 1));
  });
  $('run-again').addEventListener('click', runLive);
  failSelect.addEventListener('change', runLive);
  // A browser that restores the box's tick on reload gets a page that matches it.
  state.predicting = $('predict').checked;
  $('predict').addEventListener('change', (event) => {
    state.predicting = event.target.checked;
    $('copy-status').textContent = '';
    if (state.run) {
      showPredictions();
      redraw();
    }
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
// Beside the report on a wide screen; under it on a narrow one, closed until asked for.
$('expressions-box').open = !matchMedia('(max-width: 50rem)').matches;
// A narrower window or a larger font may need the other form of the map.
new ResizeObserver(() => {
  if (state.run && state.run.report.complete) {
    const { narrow } = state.views;
    const rem = parseFloat(getComputedStyle(document.documentElement).fontSize);
    const wide = drawMap(memoryMap(state.run.report.values, state.run.pointerSize), null).width * (rem / 16) <= $('map').clientWidth;
    if (wide === narrow) {
      showMap(state.run);
    }
  }
}).observe($('report'));
// The stepping copies run once the report is on screen, so that they never delay it.
// The stepper runs two more modules: only once the report is on screen, so that it never
// holds back the first thing a learner reads.
wire(null).then(() => requestAnimationFrame(() => setTimeout(() => showStepper($('steppers')))));
