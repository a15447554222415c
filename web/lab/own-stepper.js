// "Step through your main": the stores a learner's main made, one step at a time, with main's
// variables drawn as the page's Step through main draws the program's (stepper.js).
import { hex, hexByte } from '../common/report-model.js';
import { bytesAfter, steps } from '../common/step-trace.js';
import { drawMemory, stepControls, valueText } from '../common/stepper.js';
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

// Where in an object a store falls: "a[1]" or "a[0] and a[1]" in an array, else the object's name;
// and the part written, as an object of its own (for its value), when it is one whole element.
function partOf(object, store) {
  const array = /^(.*)\[(\d+)\]$/.exec(object.type || '');
  if (!array) {
    return { name: object.label, whole: store.address === object.address && store.size === object.size ? object : null };
  }
  const size = object.size / Number(array[2]);
  const first = (store.address - object.address) / size;
  const last = (store.address + store.size - object.address) / size - 1;
  if (!Number.isInteger(first) || !Number.isInteger(last)) {
    return { name: object.label, whole: null };
  }
  const names = Array.from({ length: last - first + 1 }, (_, i) => `${object.label}[${first + i}]`);
  const elements = names.map((label) => ({ label, type: array[1].trim(), size }));
  return { name: inWords(names), whole: names.length === 1 ? elements[0] : null, elements };
}

const inWords = (items) => (items.length === 1 ? items[0] : `${items.slice(0, -1).join(', ')} and ${items.at(-1)}`);
const count = (n, one, many = `${one}s`) => `${n} ${n === 1 ? one : many}`;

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
  const bytes = store.bytes.map(hexByte).join(' ');
  const object = trace.objects.find((o) => o.name === store.object);
  const { name, whole, elements } = partOf(object, store);
  const value = whole ? valueText(whole, store.bytes) : null;
  const target = value !== null && trace.objects.find((o) => hex(o.address) === value && o !== object);
  let meaning = '';
  if (value !== null && /\*$/.test(whole.type)) {
    meaning = value === '0' ? ', the address 0: a null pointer (nullptr), which points at nothing'
      : `, the address ${value}${target ? `, where ${target.label} lies` : ''}`;
  } else if (value !== null) {
    meaning = `, the ${whole.type} ${value}`;
    if (/^(const )?(double|float)$/.test(whole.type)) {
      meaning += ` (a ${whole.type} keeps its sign, its exponent and its digits in binary, so its bytes do not spell ${value})`;
    }
  } else if (elements && elements.length > 1) {
    const size = elements[0].size;
    const values = elements.map((element, i) => valueText(element, store.bytes.slice(i * size, (i + 1) * size)));
    if (values.every((v) => v !== null)) {
      meaning = `, the ${elements[0].type}s ${inWords(values)} (the compiler may fill several elements in one store, ` +
        'and in any order)';
    }
  }
  const line = lineText(store.line);
  if (store.by === 'main') {
    return `${where} main stores ${count(store.size, 'byte')} at ${hex(store.address)}, into ${name}: ${bytes}${meaning}.${line ? ` ${line}` : ''}`;
  }
  if (store.line) {
    return `${where} ${store.line.function}, a function of your program that main called, stores ${count(store.size, 'byte')} ` +
      `at ${hex(store.address)}, into main's ${name}: ${bytes}${meaning}. main gave it the address to store at. ${line}`;
  }
  return `${where} A function main called, from the C++ library rather than your program (so no line is lit), stores ` +
    `${count(store.size, 'byte')} at ${hex(store.address)}, into main's ${name}: ${bytes}${meaning}. main gave it the address to store at.`;
}

function summaryOf(trace, stepList) {
  const byMain = trace.stores.filter((store) => store.by === 'main').length;
  const sentences = [`While your main ran, ${count(byMain, 'store')} of its own went into its variables, and functions ` +
    `it called made ${count(trace.stores.length - byMain, 'store')} into main's frame. They make ${count(stepList.length, 'step')}.`];
  if (trace.hidden > 0) {
    sentences.push(`main also made ${count(trace.hidden, 'store')} into places in its frame that the compiler keeps for ` +
      'itself (the value main returns, say): not shown.');
  }
  sentences.push(`The ${count(trace.elsewhere, 'other store')} made while main ran went into the memory the functions ` +
    'it called use for their own variables, or into the C++ library\'s own data: not shown.');
  if (trace.more > 0) {
    sentences.push(`Only the first ${STORE_LIMIT} stores are kept; ${trace.more} more came after them.`);
  }
  sentences.push(trace.named
    ? 'How the lab knows names and lines: the compiler was asked (with -g) to write debug information beside the ' +
      'program, which says where each variable of main lies in its frame and which line of your program each ' +
      'instruction comes from (its line table).'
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
  stepControls({ panel, previous, next, count }, stepList.length, (shown) => {
    const step = stepList[shown - 1];
    description.textContent = describeStep(trace, step, shown, stepList.length);
    onLine(step && step.stores[0].line ? step.stores[0].line.line : null);
    map.replaceChildren(trace.objects.length > 0
      ? drawMemory(trace, bytesAfter(trace, stepList, shown), 'own', shown, step)
      : html('p', {}, 'Your main has no variables in memory to draw.'));
  });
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
