// "Step through main": for each build, the stores main makes from its start to its first write,
// replayed one step at a time with the memory as it stands after each. The page calls
// showStepper once with the section to fill; the stepping copies are in the page as base64.
import { MAIN_STATEMENTS } from './code.js';
import { unpacked } from './packed.js';
import { hex, hexByte } from './report-model.js';
import { bytesAfter, mainStores, recordStores, steps, storeLines } from './step-trace.js';

const SVG_NS = 'http://www.w3.org/2000/svg';
const NOT_STORED = '--';
// The debug build first: its stores follow main's statements one by one. The optimised one,
// the module that ran above, comes after, closed until asked for.
const BUILDS = [
  {
    key: 'optimised',
    open: 'The same steps in the optimised build that ran above (-Os)',
    title: 'Optimised for size (-Os): the module that ran above',
    tie: 'This build keeps no list of which statement each instruction comes from, so a store is tied to a statement ' +
      'by the object it fills and the value it stores.',
  },
  {
    key: 'debug',
    // On a narrow screen its map alone is taller than the screen: closed until asked for there.
    openNarrow: 'Step through the debug build (-O0), statement by statement',
    title: 'Not optimised (-O0): a debug build of the same source',
    tie: 'Each store main makes is tied to its statement by the line table the compiler wrote for this build: its list ' +
      'of which statement each instruction comes from (read when the page was built, then removed to keep the page small).',
  },
];

function element(namespace, name, attributes = {}, ...children) {
  const node = namespace ? document.createElementNS(namespace, name) : document.createElement(name);
  for (const [key, value] of Object.entries(attributes)) {
    node.setAttribute(key, String(value));
  }
  node.append(...children);
  return node;
}
const html = (name, attributes, ...children) => element(null, name, attributes, ...children);
const svg = (name, attributes, ...children) => element(SVG_NS, name, attributes, ...children);

// The stepping copies are gzipped in the page.
async function decodeModule(id) {
  return WebAssembly.compile(await unpacked(id));
}

const objectAtAddress = (trace, address) => trace.objects.find((object) => object.address === address) || null;

// What 4 stored bytes mean in an object of this type.
function meaning(trace, type, store) {
  if (store.size !== 4) {
    return '';
  }
  if (type === 'int') {
    return `, the int ${store.value}`;
  }
  const address = store.value >>> 0;
  if (address === 0) {
    return ', 0: a null pointer, which points at nothing';
  }
  const target = objectAtAddress(trace, address);
  return `, the address ${hex(address)}${target ? ` (that of ${target.label})` : ''}`;
}

// Code of main the page does not show, in plain words: what it does, not how it is written.
const UNSHOWN = [
  [/^int main\b/, 'main\'s start, where main sets up its frame before its first statement'],
  [/make_report\b/, 'main\'s call of the function that puts the report\'s text together'],
  [/setvbuf\b/, 'the code where main sets how standard output is written: one write for each report line'],
  [/write_errno\s*=\s*0/, 'the code where main makes a place to note why a write fails, if one does'],
  [/write_report\b/, 'main\'s call of the function that writes the report\'s lines'],
];
function unshownCode(text) {
  const found = UNSHOWN.find(([pattern]) => pattern.test(text.trim()));
  return found ? found[1] : 'code of main that the page does not show';
}

// The statement a store carries out, as the page numbers main's statements ("statement 4"; the
// report's lines are "line 9"). How it is known is said under "How this works".
function statementOf(store) {
  const text = store.line ? store.line.text : store.statement;
  if (!text) {
    return '';
  }
  const index = MAIN_STATEMENTS.findIndex((statement) => text.trim().startsWith(statement.code));
  return index >= 0 ? ` It carries out statement ${index + 1} of main, ${MAIN_STATEMENTS[index].code}` : ` It belongs to ${unshownCode(text)}.`;
}

function describeStep(trace, step, number, total) {
  const where = `Step ${number} of ${total}.`;
  if (!step) {
    return `${where} main has not stored anything yet: every byte drawn shows ${NOT_STORED}.`;
  }
  const [store] = step.stores;
  if (step.grouped) {
    const end = Math.max(...step.stores.map((s) => s.address + s.size)) - 1;
    const start = Math.min(...step.stores.map((s) => s.address));
    return `${where} main calls a function that writes the report's text into main's frame, from ${hex(start)} to ${hex(end)}: ` +
      'none of it into the objects drawn here.';
  }
  const who = store.by === 'main' ? 'main stores' : 'A function main called stores';
  const bytes = store.bytes.map(hexByte).join(' ');
  if (!store.object) {
    return `${where} ${who} ${store.size} bytes at ${hex(store.address)}, in main's frame but not one of the ` +
      `objects drawn here: ${bytes}.${statementOf(store)}`;
  }
  const object = trace.objects.find((o) => o.name === store.object);
  return `${where} ${who} ${store.size} bytes at ${hex(store.address)}, into ${object.label}: ${bytes}` +
    `${meaning(trace, object.type, store)}.${statementOf(store)}`;
}

// The objects in address order, each with its bytes so far (eight to a row), and an arrow
// from each pointer whose four bytes are all stored and hold the address of an object drawn.
export function drawMemory(trace, bytes, key, number, current) {
  const x = 56;
  const widest = Math.min(BYTES_PER_ROW, Math.max(...trace.objects.map((object) => object.size)));
  const width = Math.max(330, 24 + 36 * widest + 130);
  const top = 10;
  let y = top;
  const rows = trace.objects.map((object) => {
    const placed = { object, y, height: 58 + 34 * (Math.ceil(object.size / BYTES_PER_ROW) - 1) };
    y += placed.height + 8;
    return placed;
  });
  const arrowId = `step-arrowhead-${key}`;
  const summary = rows.map(({ object }) => {
    const known = bytes[object.name];
    return `${object.label} at ${hex(object.address)}: ` +
      (known.every((byte) => byte === null) ? 'not stored yet' : known.map((byte) => (byte === null ? NOT_STORED : hexByte(byte))).join(' '));
  }).join('; ');
  const picture = svg('svg', {
    viewBox: `0 0 ${x + width + 10} ${y}`, role: 'img',
    'aria-labelledby': `step-map-title-${key} step-map-description-${key}`, class: 'step-picture',
  },
  svg('title', { id: `step-map-title-${key}` }, `Memory after step ${number}`),
  svg('desc', { id: `step-map-description-${key}` }, `${summary}.`),
  svg('defs', {}, svg('marker', {
    id: arrowId, viewBox: '0 0 10 10', refX: 9, refY: 5, markerWidth: 8, markerHeight: 8, orient: 'auto-start-reverse',
  }, svg('path', { d: 'M0,0 L10,5 L0,10 z', class: 'arrowhead' }))));

  for (const { object, y: rowY, height } of rows) {
    const known = bytes[object.name];
    const complete = known.every((byte) => byte !== null);
    const value = complete ? valueText(object, known) : 'not stored yet';
    const touched = current && current.stores.some((store) =>
      store.address < object.address + object.size && store.address + store.size > object.address);
    const group = svg('g', { class: touched ? 'step-cell step-current' : 'step-cell', 'data-name': object.name, 'data-address': hex(object.address) },
      svg('rect', { x, y: rowY, width, height, rx: 4, class: isPointer(object) ? 'pointer' : 'object' }),
      svg('text', { x: x + 8, y: rowY + 17, class: 'address' }, hex(object.address)),
      svg('text', { x: x + width - 8, y: rowY + 17, class: 'name' }, object.type ? `${object.label} (${object.type})` : object.label));
    known.forEach((byte, index) => {
      const left = x + 8 + 36 * (index % BYTES_PER_ROW);
      const top = rowY + 24 + 34 * Math.floor(index / BYTES_PER_ROW);
      group.append(
        svg('rect', { x: left, y: top, width: 32, height: 28, class: byte === null ? 'byte unknown' : 'byte' }),
        svg('text', { x: left + 16, y: top + 19, class: 'byte-text' }, byte === null ? NOT_STORED : hexByte(byte)));
    });
    const last = Math.min(object.size, BYTES_PER_ROW);
    if (value !== null) {
      group.append(svg('text', { x: x + 16 + 36 * last, y: rowY + 43, class: 'value' }, complete ? `= ${value}` : value));
    }
    picture.append(group);
  }

  for (const { object, y: rowY } of rows) {
    const known = bytes[object.name];
    if (!isPointer(object) || known.some((byte) => byte === null)) {
      continue;
    }
    const target = rows.find((other) => other.object.address === pointerOf(known));
    if (!target) {
      continue;
    }
    const fromY = rowY + 29;
    const toY = target.y + 29;
    const bend = x - 20 - Math.min(30, Math.abs(toY - fromY) / 3);
    picture.append(svg('path', {
      d: `M${x},${fromY} C${bend},${fromY} ${bend},${toY} ${x},${toY}`, class: 'arrow', 'marker-end': `url(#${arrowId})`,
      'data-from': object.name, 'data-to': target.object.name,
    }));
  }
  return picture;
}

const BYTES_PER_ROW = 8;
const pointerOf = (bytes) => bytes.reduceRight((value, byte) => value * 256 + byte, 0);
// A pointer is 4 bytes in WebAssembly; its type, as written in the source, ends in *.
const isPointer = (object) => object.size === 4 && /\*$/.test(object.type || '');

// The value the bytes hold, read as the object's type: null where the type is not one read here.
export function valueText(object, bytes) {
  const view = new DataView(Uint8Array.from(bytes).buffer);
  const type = (object.type || '').replace(/^const\s+/, '');
  if (isPointer(object)) {
    return hex(pointerOf(bytes));
  }
  const readers = {
    int: [4, () => String(view.getInt32(0, true))],
    unsigned: [4, () => String(view.getUint32(0, true))],
    'unsigned int': [4, () => String(view.getUint32(0, true))],
    long: [4, () => String(view.getInt32(0, true))],
    'long long': [8, () => String(view.getBigInt64(0, true))],
    short: [2, () => String(view.getInt16(0, true))],
    float: [4, () => String(view.getFloat32(0, true))],
    double: [8, () => String(view.getFloat64(0, true))],
    bool: [1, () => (bytes[0] ? 'true' : 'false')],
    char: [1, () => (bytes[0] >= 32 && bytes[0] < 127 ? `'${String.fromCharCode(bytes[0])}'` : String(view.getInt8(0)))],
  };
  const reader = readers[type];
  return reader && reader[0] === bytes.length ? reader[1]() : null;
}

function pointerNote(trace) {
  const report = trace.report.values;
  const values = { potty: report[8][0], hotty: report[11][0] };
  const cells = ['potty', 'hotty'].map((name) => trace.objects.find((object) => object.name === name)).filter(Boolean);
  const absent = ['potty', 'hotty'].filter((name) => !trace.inMemory[name]);
  const sentences = cells.map((cell) => `${cell.name} has 4 bytes of its own in main's frame, at ${hex(cell.address)}: ` +
    'main stores its value there, though the report never prints that address.');
  if (absent.length > 0) {
    const them = absent.length > 1 ? 'them' : 'it';
    sentences.push(`${absent.join(' and ')} never ${absent.length > 1 ? 'reach' : 'reaches'} memory in this build: ` +
      `no store from main's start to its first write holds ${absent.length > 1 ? 'their values' : 'its value'}, ` +
      `${absent.map((name) => hex(values[name])).join(' and ')}. The compiled code keeps ${them} only as ` +
      `${absent.length > 1 ? 'values' : 'a value'} inside the running functions (WebAssembly locals and arguments), ` +
      `which have no address, so ${absent.length > 1 ? 'they have no cells' : 'it has no cell'} here.`);
  }
  const elsewhere = ['potty', 'hotty'].filter((name) => trace.inMemory[name] && !cells.some((cell) => cell.name === name));
  for (const name of elsewhere) {
    sentences.push(`${name}'s value is stored, but not by main into its own frame, so it has no cell here.`);
  }
  return sentences.join(' ');
}

function summaryOf(trace, stepList) {
  const drawn = trace.stores.filter((store) => store.object).length;
  const byMain = trace.stores.filter((store) => store.by === 'main').length;
  return `From main's start to its first write, ${trace.stores.length} stores went into main's frame: ` +
    `${byMain} made by main itself and ${trace.stores.length - byMain} by functions it called; ${drawn} of them ` +
    `into the objects drawn here. They make ${stepList.length} steps. ${trace.elsewhere} more stores in that time ` +
    'went elsewhere (into the frames of the functions main called, below main\'s, or into the C library\'s own ' +
    'data) and are not shown.' + stepList.filter((step) => step.grouped).map((step) => ` One step holds the ${step.stores.length} ` +
    'stores of make_report, the function that puts the report\'s text together in main\'s variable report.').join('');
}

function buildPanel(build, trace) {
  const stepList = steps(trace);
  const headingId = `stepper-${build.key}-heading`;
  const previous = html('button', { type: 'button', class: 'step-previous' }, 'Previous');
  const next = html('button', { type: 'button', class: 'step-next' }, 'Next');
  const count = html('span', { class: 'step-count' });
  const description = html('p', { class: 'step-description', 'aria-live': 'polite' });
  const map = html('div', {
    class: 'step-map', role: 'region', tabindex: 0, 'aria-label': `Memory after each step, ${build.key === 'debug' ? '-O0' : '-Os'} build`,
  });
  const panel = html('div', { class: 'stepper', 'data-build': build.key, role: 'group', 'aria-labelledby': headingId },
    html('h3', { id: headingId }, build.title),
    html('div', { class: 'controls' }, previous, next, count),
    description,
    html('p', { class: 'step-keys' }, 'With the map or a button focused, the arrow keys step too; Home and End go to the first and last step.'),
    map,
    html('details', {}, html('summary', {}, 'How this works'), html('p', { class: 'step-pointers' }, pointerNote(trace)),
      html('p', {}, summaryOf(trace, stepList), ' ', build.tie)),
    html('details', {}, html('summary', {}, 'The report this build wrote'),
      html('pre', {}, trace.report.lines.join('\n'))));

  stepControls({ panel, previous, next, count }, stepList.length, (shown) => {
    panel.dataset.step = String(shown);
    description.textContent = describeStep(trace, stepList[shown - 1], shown, stepList.length);
    map.replaceChildren(drawMemory(trace, bytesAfter(trace, stepList, shown), build.key, shown, stepList[shown - 1]));
  });
  return panel;
}

// Previous, Next, the arrow keys, Home and End move through `total` steps; show(n) draws step n
// (0: before the first). Starts at step 0. Returns go(n), which shows step n.
export function stepControls({ panel, previous, next, count }, total, show) {
  let shown = 0;
  const go = (number) => {
    shown = Math.max(0, Math.min(total, number));
    count.textContent = `Step ${shown} of ${total}`;
    previous.setAttribute('aria-disabled', String(shown === 0));
    next.setAttribute('aria-disabled', String(shown === total));
    show(shown);
  };
  previous.addEventListener('click', () => go(shown - 1));
  next.addEventListener('click', () => go(shown + 1));
  const keys = { ArrowLeft: () => shown - 1, ArrowRight: () => shown + 1, Home: () => 0, End: () => total };
  panel.addEventListener('keydown', (event) => {
    if (keys[event.key] && !event.altKey && !event.ctrlKey && !event.metaKey) {
      event.preventDefault();
      go(keys[event.key]());
    }
  });
  go(0);
  return go;
}

// container: the element to fill, emptied first (a copy of the page saved after a run holds
// the panels it showed then).
export async function showStepper(container) {
  const status = html('p', { role: 'status' }, 'Preparing the stepping copies…');
  container.replaceChildren(status);
  try {
    const panels = [];
    const narrow = matchMedia('(max-width: 50rem)').matches;
    for (const build of BUILDS) {
      const steppingModule = await decodeModule(`stepping-${build.key}`);
      const trace = mainStores(await recordStores(steppingModule), storeLines(steppingModule));
      const panel = buildPanel(build, trace);
      const summary = build.open || (narrow && build.openNarrow);
      panels.push(summary ? html('details', { class: 'stepper-more' }, html('summary', {}, summary), panel) : panel);
    }
    status.remove();
    container.append(html('div', { class: 'steppers' }, ...panels.reverse()));
    container.dataset.ready = 'true';
  } catch (error) {
    status.textContent = typeof WebAssembly === 'object'
      ? `The stepping copies could not run (the browser said: ${error.message.replace(/\.$/, '')}).`
      : 'The steps need WebAssembly too, which this browser does not run here.';
    container.dataset.failed = 'true';
  }
}
