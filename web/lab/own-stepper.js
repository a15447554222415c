// "Step through your program": the steps of a learner's whole program (program-trace.js), one at
// a time: what the step did, in words, and after it every function running (its frame, with its
// parameters and locals), the program's globals and the heap's blocks, each value read as its
// type and each pointer named by what it points to. The memory mistakes found are listed above
// the steps, each with a button to its step.
import { hex } from '../common/report-model.js';
import { stepControls } from '../common/stepper.js';
import { againSentence, bytesText, changedBy, count, leakSentence, mistakeSentence, objectRows, objectsOf, stateAtStep, stepSentence } from './program-trace.js';

// "C++" kept on one line: a line may otherwise break between its two plus signs (a narrow
// screen showed "C+" at a line's end). U+2060, the word joiner, forbids a break and is not seen.
const unbroken = (text) => text.replaceAll('C++', 'C\u2060+\u2060+');

function html(name, attributes = {}, ...children) {
  const node = document.createElement(name);
  for (const [key, value] of Object.entries(attributes)) {
    node.setAttribute(key, String(value));
  }
  node.append(...children.filter((child) => child !== null && child !== undefined));
  return node;
}

// One object's rows: its name, type, address and value, and what a pointer points to.
function objectTable(state, objects, changed) {
  const head = html('tr', {}, ...['Name', 'Type', 'Address', 'Value', 'Points to'].map((title) => html('th', { scope: 'col' }, title)));
  const rows = objects.flatMap((object) => objectRows(state, object, changed).map((row) => html('tr', { class: [row.changed ? 'changed' : '', row.skipped ? 'skipped' : ''].join(' ').trim() },
    html('th', { scope: 'row' }, `${object.name}${row.label}`),
    html('td', {}, row.label ? row.type : row.type || (object.type ? object.type.name : '')),
    html('td', {}, row.address === null ? '' : hex(row.address)),
    html('td', {}, row.value),
    html('td', {}, row.points ? `→ ${row.points}` : ''))));
  return html('table', { class: 'state-table' }, html('thead', {}, head), html('tbody', {}, ...rows));
}

function drawState(trace, number) {
  const state = stateAtStep(trace, number);
  const changed = changedBy(trace, number);
  const objects = objectsOf(state);
  const parts = [];
  const frames = [...state.live].reverse();
  parts.push(html('h4', {}, 'The functions running now, the one called last at the top (each with its frame, its own part of the stack)'));
  if (frames.length === 0) {
    parts.push(html('p', {}, 'No function of your program is running.'));
  }
  for (const frame of frames) {
    const mine = objects.filter((object) => object.frame === frame);
    const range = frame.base !== null && mine.length > 0 ? ` — its frame from ${hex(frame.base)}` : '';
    parts.push(html('section', { class: 'frame', 'aria-label': `${frame.title}'s frame` },
      html('h5', {}, `${frame.title}${range}`),
      mine.length > 0 ? objectTable(state, mine, changed) : html('p', {}, frame.base === null && frame.variables.length > 0
        ? 'Its variables are not in memory yet.' : 'No variables in memory.')));
  }
  const step = trace.steps[number - 1];
  if (step && step.kind === 'return') {
    const gone = trace.frames.get(step.frame);
    if (gone && gone.caller !== null) {
      parts.push(html('p', { class: 'gone' }, `${gone.title} has returned: its frame${gone.variables.length > 0
        ? ` (${gone.variables.map((one) => one.name).join(', ')})` : ''} is gone.`));
    }
  }
  const globals = objects.filter((object) => object.where === 'global');
  if (globals.length > 0) {
    parts.push(html('h4', {}, 'Globals (variables outside every function)'), objectTable(state, globals, changed));
  }
  parts.push(html('h4', {}, 'The heap (blocks that new or malloc gave)'));
  const blocks = objects.filter((object) => object.where === 'heap');
  if (blocks.length === 0) {
    parts.push(html('p', {}, 'No blocks on the heap.'));
  }
  // The pointers that hold each block's start, by the names the program uses: arr[2] is block 1[2].
  const rows = objects.filter((object) => !(object.block && object.block.freed)).flatMap((object) => objectRows(state, object).map((row) => ({
    name: `${object.name}${row.label}`, whose: object.frame ? `${object.frame.title}'s ` : '', points: row.points })));
  for (const object of blocks) {
    const { block } = object;
    const many = object.type && object.type.kind === 'array' && object.type.counts[0] > 1;
    const holding = block.freed ? [] : rows.filter((row) => row.points === `block ${block.id}${many ? '[0]' : ''}`);
    // Two functions' variables of one name are told apart by their function.
    const holders = holding.map((row) => (holding.some((other) => other !== row && other.name === row.name) ? `${row.whose}${row.name}` : row.name));
    const named = holders.length === 0 ? '' : `; ${holders.join(' and ')} ${holders.length === 1 ? 'points' : 'point'} to its start` +
      `${many && /^\w+$/.test(holding[0].name) ? `, so ${holders[0]}[1] is block ${block.id}[1]` : ''}`;
    const title = `Block ${block.id}: ${count(block.size, 'byte')} from ${block.how}${block.line ? ` at line ${block.line.line}` : ''}` +
      `${block.freed ? ', freed: no longer the program\'s' : named}`;
    parts.push(html('section', { class: `block${block.freed ? ' freed' : ''}`, 'aria-label': `Block ${block.id}` },
      html('h5', {}, title), block.freed ? freedBytes(state, block) : objectTable(state, [object], changed)));
  }
  return parts;
}

// A freed block's first bytes, as they were left.
function freedBytes(state, block) {
  const text = bytesText(Array.from({ length: Math.min(block.size, 16) }, (_, i) => state.bytes.get(block.address + i) ?? null));
  return html('p', {}, `Its bytes: ${text}${block.size > 16 ? ' …' : ''}${text.includes('??') ? ' (?? for a byte never stored)' : ''}`);
}

// The mistakes the steps found, and the leaks, each with a button to its step; and what the
// lab does not catch.
function mistakeList(trace, goTo) {
  if (trace.mistakes.length === 0 && trace.leaks.length === 0) {
    return html('p', { class: 'no-mistakes' }, 'The lab found no memory mistake in this run.');
  }
  const items = trace.mistakes.map(({ step, event, line }) => {
    const button = html('button', { type: 'button' }, `Go to step ${step}`);
    button.addEventListener('click', () => goTo(step));
    return html('li', {}, unbroken(`${mistakeSentence(trace, event, trace.steps[step - 1].line ?? line)}${againSentence(event)}`), ' ', button);
  });
  // A leak is seen at the end, when main returns: its button goes to the last step.
  for (const block of trace.leaks) {
    const button = html('button', { type: 'button' }, `Go to step ${trace.steps.length}`);
    button.addEventListener('click', () => goTo(trace.steps.length));
    items.push(html('li', {}, leakSentence(block), ' ', button));
  }
  return html('section', { class: 'mistakes', 'aria-label': 'Memory mistakes found' },
    html('h4', {}, `Memory mistakes the lab found: ${trace.mistakes.length + trace.leaks.length}`),
    html('p', {}, 'Their lines are marked in the program above while it is unchanged: ! for a mistake (as for the compiler\'s ' +
      'errors), ? for a block never given back, at the line that asked for it (as for the compiler\'s warnings).'),
    html('ol', {}, ...items));
}

const NOT_CAUGHT = 'What the lab does not catch: a pointer moved past the end of an array while it still lands inside ' +
  'another variable of your program (an index past the end of an array declared with its length is caught; past a heap ' +
  'block\'s end, an access is caught where no other block lies); a pointer kept after its function returned, used once ' +
  'another call\'s frame lies there, and a pointer kept after its block was given back, once new or malloc has given the ' +
  'same bytes to a new block, used inside a function it was passed to (the memory shows such a pointer as dangling); ' +
  'mistakes inside the C++ library\'s own code; and anything this run did not do: only what this run did is checked.';

function summaryOf(trace) {
  const sentences = [`Your program made ${count(trace.steps.length, 'step')}: each a statement that stored into its variables, ` +
    'a call or a return of one of its functions, a block of the heap given or given back, or a mistake.'];
  if (trace.hidden > 0) {
    sentences.push(`It also made ${count(trace.hidden, 'store')} into places in its frames that the compiler keeps for itself ` +
      '(the value main returns, say): not shown.');
  }
  if (trace.record.more > 0) {
    sentences.push(`Only the first stores are kept; ${count(trace.record.more, 'more store')} came after them and are not shown.`);
  }
  sentences.push('How this works: the lab compiles your program a second time with debug information (clang\'s -g), which ' +
    'names every variable, its type and its place in its function\'s frame, and ties each instruction to a line. A copy of ' +
    'that program, changed by binaryen so that every load and store tells the lab first, runs once more; the lab follows each ' +
    'call, each store and each block that new, new[], malloc and calloc give.');
  if (!trace.paired) {
    sentences.push('Some loads and stores could not be matched to their lines this time, so some lines are not named.');
  }
  return sentences.join(' ');
}

// The panel for one run of a learner's stepping copy. onLine(line) is told the source line of
// each step shown (null for none).
export function ownStepPanel(trace, onLine = () => {}) {
  const previous = html('button', { type: 'button' }, 'Previous');
  const next = html('button', { type: 'button' }, 'Next');
  const counter = html('span', { class: 'step-count' });
  const description = html('p', { class: 'step-description', 'aria-live': 'polite' });
  const map = html('div', { class: 'step-state', role: 'region', tabindex: 0, 'aria-label': 'Your program\'s memory after each step' });
  let goTo = () => {};
  const panel = html('div', { class: 'stepper', role: 'group', 'aria-label': 'Step through your program' },
    mistakeList(trace, (step) => goTo(step)),
    html('div', { class: 'controls' }, previous, next, counter),
    description,
    html('p', { class: 'step-keys' }, 'With the memory or a button focused, the arrow keys step too; Home and End go to the first and last step.'),
    map,
    html('details', {}, html('summary', {}, 'More about these steps'), html('p', {}, summaryOf(trace)), html('p', {}, NOT_CAUGHT)));
  goTo = stepControls({ panel, previous, next, count: counter }, trace.steps.length, (shown) => {
    const step = trace.steps[shown - 1];
    description.textContent = unbroken(stepSentence(trace, shown));
    description.classList.toggle('mistake', Boolean(step && step.kind === 'mistake'));
    onLine(step && step.line ? step.line.line : null);
    map.replaceChildren(...drawState(trace, shown));
  });
  return panel;
}

// What a learner needs told with the run's result, once the steps are ready: the crash's line,
// and how many mistakes the steps found; '' when there is nothing to tell.
export function nullReadNote(trace) {
  const sentences = [];
  if (trace.trap && trace.trap.line) {
    sentences.push(` It stopped at line ${trace.trap.line.line}${trace.trap.line.function !== 'main' ? `, in ${trace.trap.line.function}` : ''}` +
      ` (${trace.trap.line.text}), or just after it.`);
  }
  const found = trace.mistakes.length + trace.leaks.length;
  if (found > 0) {
    sentences.push(` Step through your program, below, found ${count(found, 'memory mistake')}, listed at its top.`);
  }
  return sentences.join('');
}
