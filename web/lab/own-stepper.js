// "Step through your main": the stores a learner's main made, one step at a time, with main's
// variables drawn as the page's Step through main draws the program's (stepper.js).
import { hex, hexByte } from '../report-model.js';
import { bytesAfter, steps } from '../step-trace.js';
import { drawMemory, valueText } from '../stepper.js';
import { STORE_LIMIT } from './own-steps.js';

function html(name, attributes = {}, ...children) {
  const node = document.createElement(name);
  for (const [key, value] of Object.entries(attributes)) {
    node.setAttribute(key, String(value));
  }
  node.append(...children);
  return node;
}

// "Line 7, int number = 42;" for a store the line table ties to a line.
const lineText = (line) => (line ? `Line ${line.line}: ${line.text}` : null);

function describeStep(trace, step, number, total) {
  const where = `Step ${number} of ${total}.`;
  if (!step) {
    return `${where} Your main has not stored anything yet: every byte drawn shows --.`;
  }
  const [store] = step.stores;
  if (step.grouped) {
    const start = Math.min(...step.stores.map((s) => s.address));
    const end = Math.max(...step.stores.map((s) => s.address + s.size)) - 1;
    return `${where} Functions your main called make ${step.stores.length} stores into main's frame between ` +
      `${hex(start)} and ${hex(end)}, outside the variables drawn here.`;
  }
  const who = store.by === 'main' ? 'main stores' : 'A function main called stores';
  const bytes = store.bytes.map(hexByte).join(' ');
  const line = lineText(store.line);
  const said = line ? ` ${line}` : '';
  if (!store.object) {
    return `${where} ${who} ${store.size} bytes at ${hex(store.address)}, in main's frame but not in one of its ` +
      `variables: ${bytes}.${said}`;
  }
  const object = trace.objects.find((o) => o.name === store.object);
  const whole = store.address === object.address && store.size === object.size;
  const value = whole ? valueText(object, store.bytes) : null;
  const target = value !== null && trace.objects.find((o) => hex(o.address) === value && o !== object);
  let meaning = '';
  if (value !== null) {
    meaning = /\*$/.test(object.type) ? `, the address ${value}${target ? ` (${target.label}'s)` : ''}` : `, the ${object.type} ${value}`;
  }
  return `${where} ${who} ${store.size} bytes at ${hex(store.address)}, into ${object.label}: ${bytes}${meaning}.${said}`;
}

function summaryOf(trace, stepList) {
  const byMain = trace.stores.filter((store) => store.by === 'main').length;
  const sentences = [`While your main ran, ${trace.stores.length} stores went into its frame or were made by main itself: ` +
    `${byMain} by main, ${trace.stores.length - byMain} by functions it called. They make ${stepList.length} steps. ` +
    `${trace.elsewhere} more stores went elsewhere (into the frames of the functions main called, or the C++ ` +
    'library\'s own data) and are not shown.'];
  if (trace.more > 0) {
    sentences.push(`Only the first ${STORE_LIMIT} stores are kept; ${trace.more} more came after them.`);
  }
  sentences.push(trace.named
    ? 'The variables\' names and places come from the debug information the compiler wrote (-g); each store\'s line from its line table.'
    : 'The debug information names no variable here, so each place main stored into is drawn by its address.');
  if (!trace.paired) {
    sentences.push('The stores could not be matched to their lines this time, so no line is named.');
  }
  return sentences.join(' ');
}

// The panel for one run of a learner's stepping copy. onLine(line) is told the source line of
// each step shown (null for none).
export function ownStepPanel(trace, onLine = () => {}) {
  const stepList = steps(trace);
  const previous = html('button', { type: 'button' }, 'Previous');
  const next = html('button', { type: 'button' }, 'Next');
  const count = html('span', { class: 'step-count' });
  const description = html('p', { class: 'step-description', 'aria-live': 'polite' });
  const map = html('div', { class: 'step-map', role: 'region', tabindex: 0, 'aria-label': 'Your main\'s variables after each step' });
  const panel = html('div', { class: 'stepper', role: 'group', 'aria-label': 'Step through your main' },
    html('div', { class: 'controls' }, previous, next, count),
    description,
    html('p', { class: 'step-keys' }, 'With the map or a button focused, the arrow keys step too; Home and End go to the first and last step.'),
    map,
    html('details', {}, html('summary', {}, 'More about these steps'), html('p', {}, summaryOf(trace, stepList))));
  let shown = 0;
  const show = (number) => {
    shown = Math.max(0, Math.min(stepList.length, number));
    count.textContent = `Step ${shown} of ${stepList.length}`;
    previous.setAttribute('aria-disabled', String(shown === 0));
    next.setAttribute('aria-disabled', String(shown === stepList.length));
    description.textContent = describeStep(trace, stepList[shown - 1], shown, stepList.length);
    const line = stepList[shown - 1]?.stores[0].line;
    onLine(line ? line.line : null);
    map.replaceChildren(trace.objects.length > 0
      ? drawMemory(trace, bytesAfter(trace, stepList, shown), 'own', shown, stepList[shown - 1])
      : html('p', {}, 'Your main has no variables in memory to draw.'));
  };
  previous.addEventListener('click', () => show(shown - 1));
  next.addEventListener('click', () => show(shown + 1));
  const keys = { ArrowLeft: () => shown - 1, ArrowRight: () => shown + 1, Home: () => 0, End: () => stepList.length };
  panel.addEventListener('keydown', (event) => {
    if (keys[event.key] && !event.altKey && !event.ctrlKey && !event.metaKey) {
      event.preventDefault();
      show(keys[event.key]());
    }
  });
  show(0);
  return panel;
}

// What a learner needs told about reads through a null pointer, or '' when there were none.
export function nullReadNote(trace) {
  if (trace.nullReads.length === 0) {
    return '';
  }
  const [read] = trace.nullReads;
  const where = read.line ? ` (line ${read.line.line}: ${read.line.text})` : '';
  return ` Your program read memory at address ${hex(read.address)} through a null pointer${where}. WebAssembly reads ` +
    'address 0 like any other address, so the program went on; on a PC the same read stops it with a segmentation ' +
    'fault. Reading through a null pointer is undefined behaviour: C++ promises nothing about what happens.';
}
