// Runs a stepping copy of the program (made by stepping-copy.mjs) and returns the stores main
// makes from its start to its first write, each tied to the object it fills and, where that
// can be told, to the statement it carries out. No DOM here: node's tests and the page share it.
//
// How main's stores are told from the C library's: by the stack pointer, which the stepping
// copy exports. _start calls main with no frame of its own, so main's frame runs from the stack
// pointer main works with (read at its first store into a printed object: those objects are
// main's own variables) up to the stack's top (the stack pointer before the program starts).
// A store into that range made with main's stack pointer is main's own; one made with a lower
// stack pointer comes from a function main called (its frame lies below main's), writing
// through a pointer into main's frame. Stores outside main's frame go to the frames of the
// functions main called or to the C library's own data: they are counted, not shown.
import { MAIN_STATEMENTS } from './code.js';
import { memoryMap, parseReport } from './report-model.js';
import { makeWasi } from './wasi.js';

export const STACK_POINTER_EXPORT = 'stack_pointer';
export const LINES_SECTION = 'pointer-report.lines';
const VALUE_TYPES = ['i32', 'i64', 'f32', 'f64'];

// The source line of each of main's stores, by the store's number, from the debug build's line
// table (stepping-copy.mjs --lines); an empty table where the copy carries none.
export function storeLines(steppingModule) {
  const [section] = WebAssembly.Module.customSections(steppingModule, LINES_SECTION);
  if (!section) {
    return {};
  }
  const table = JSON.parse(new TextDecoder().decode(section));
  return Object.fromEntries(Object.entries(table).map(([id, [line, text]]) => [id, { line, text }]));
}

// The bytes a store writes, lowest address first, as WebAssembly stores them (little-endian).
function bytesOf(type, value, size) {
  const view = new DataView(new ArrayBuffer(8));
  if (type === 'i32') {
    view.setInt32(0, value, true);
  } else if (type === 'i64') {
    view.setBigInt64(0, value, true);
  } else if (type === 'f32') {
    view.setFloat32(0, value, true);
  } else {
    view.setFloat64(0, value, true);
  }
  return Array.from(new Uint8Array(view.buffer, 0, size));
}

// One run of the stepping copy: every store up to the first write (in order, with the stack
// pointer each was made with), the stack's top, and what the program wrote.
export async function recordStores(steppingModule) {
  const stores = [];
  const pending = new Map();
  let firstWrite = null;
  let stackPointer = null;
  const wasi = makeWasi({
    onWrite() {
      if (firstWrite === null) {
        firstWrite = stores.length;
      }
    },
  });
  const env = {
    // store_ptr comes before the value is worked out, which may store too (a call's result):
    // the address waits, by store number, for its own value.
    store_ptr(id, size, offset, pointer) {
      if (!pending.has(id)) {
        pending.set(id, []);
      }
      pending.get(id).push({ id, size, address: (pointer + offset) >>> 0, stackPointer: stackPointer.value });
      return pointer;
    },
    load_ptr: (id, size, offset, pointer) => pointer,
  };
  for (const type of VALUE_TYPES) {
    env[`store_val_${type}`] = (id, value) => {
      const store = pending.get(id).pop();
      if (firstWrite === null) {
        stores.push({ ...store, type, value, bytes: bytesOf(type, value, store.size) });
      }
      return value;
    };
    env[`load_val_${type}`] = (id, value) => value;
  }
  const instance = await WebAssembly.instantiate(steppingModule, { ...wasi.imports, env });
  stackPointer = instance.exports[STACK_POINTER_EXPORT];
  const stackTop = stackPointer.value;
  const status = wasi.start(instance);
  const text = new TextDecoder();
  return {
    stores: firstWrite === null ? stores : stores.slice(0, firstWrite),
    stackTop,
    status,
    stdout: wasi.stdout(),
    report: text.decode(wasi.stdout()),
    stderr: text.decode(wasi.stderr()),
  };
}

const pointerValue = (store) => (store.type === 'i32' ? store.value >>> 0 : null);
const intValue = (store) => (store.type === 'i32' ? store.value : null);

// What each of main's statements (as code.js lists them) stores, in the report's own numbers: a
// store into this object (or a frame slot) with this value carries out this statement. How -Os stores are tied to
// statements, as that build has no line table; at -O0 the line table must agree (a test checks).
function statementRules(report) {
  const [number] = report.values[0];
  const [numberAddress] = report.values[1];
  const [potty] = report.values[8];
  const [hottyValue] = report.values[10];
  const [hotty] = report.values[11];
  const statement = (index) => MAIN_STATEMENTS[index].code;
  return [
    { object: 'number', value: number, text: statement(0) },
    { object: 'potty-target', value: 0, text: statement(1) },
    { object: 'hotty-target', value: hottyValue, text: statement(2) },
    { object: 'tommy', value: 0, pointer: true, text: statement(3) },
    { object: 'potty', value: potty, pointer: true, text: statement(4) },
    { object: 'hotty', value: hotty, pointer: true, text: statement(5) },
    { object: 'tommy', value: numberAddress, pointer: true, text: statement(6) },
    { object: 'potty-target', value: number, text: statement(7) },
  ];
}

// main's stores from its start to its first write, and what else happened in that time.
//   stores: each { index, id, address, size, bytes, value, by: 'main' | 'callee', object, line, statement }
//     object: the printed object ('number', 'potty-target', 'hotty-target', 'tommy') or pointer
//     ('potty', 'hotty') the store fills, or null for the rest of main's frame; line: { line,
//     text } from the line table; statement: the statement told by address and value.
//   elsewhere: stores outside main's frame; before: stores before main's first.
//   objects: the printed objects and the pointers found in memory, with address, size and type.
//   inMemory: for potty and hotty, whether any store in that time holds its value.
export function mainStores(recording, lines = {}) {
  const report = parseReport(recording.report);
  if (!report.complete) {
    throw new Error('the stepping copy did not print a whole report');
  }
  const map = memoryMap(report.values, 4);
  const objects = map.objects.map(({ name, label, type, address, size }) => ({ name, label, type, address, size }));
  const objectAt = (address, size) => objects.find((object) =>
    address >= object.address && address + size <= object.address + object.size) || null;

  const first = recording.stores.find((store) => objectAt(store.address, store.size));
  if (!first) {
    throw new Error('main stored nothing into the printed objects before its first write');
  }
  const mainStackPointer = first.stackPointer;
  const start = recording.stores.findIndex((store) => store.stackPointer === mainStackPointer);
  const window = recording.stores.slice(start);
  const inFrame = (store) => store.address >= mainStackPointer && store.address + store.size <= recording.stackTop;

  const pointers = { potty: report.values[8][0], hotty: report.values[11][0] };
  const inMemory = Object.fromEntries(Object.entries(pointers).map(([name, value]) =>
    [name, window.some((store) => store.size === 4 && pointerValue(store) === value)]));
  // A pointer has a cell where main itself stores its value, 4 bytes, into its own frame.
  for (const [name, value] of Object.entries(pointers)) {
    const slot = window.find((store) => inFrame(store) && store.stackPointer === mainStackPointer &&
      store.size === 4 && !objectAt(store.address, 4) && pointerValue(store) === value);
    if (slot) {
      objects.push({ name, label: name, type: 'int*', address: slot.address, size: 4 });
    }
  }
  objects.sort((a, b) => a.address - b.address);

  const rules = statementRules(report);
  const stores = [];
  let elsewhere = 0;
  window.forEach((store, index) => {
    if (!inFrame(store)) {
      elsewhere += 1;
      return;
    }
    const object = objectAt(store.address, store.size);
    const by = store.stackPointer === mainStackPointer ? 'main' : 'callee';
    const rule = object && store.size === 4 && store.address === object.address && rules.find((candidate) =>
      candidate.object === object.name &&
      candidate.value === (candidate.pointer ? pointerValue(store) : intValue(store)));
    stores.push({
      index: start + index,
      id: store.id,
      address: store.address,
      size: store.size,
      bytes: store.bytes,
      value: store.value,
      by,
      object: object && object.name,
      line: lines[store.id] || null,
      statement: rule ? rule.text : null,
    });
  });
  return { stores, elsewhere, before: start, mainStackPointer, stackTop: recording.stackTop, objects, inMemory, report };
}

// Steps for the page: one per store main makes and per store into a drawn object; a run of
// stores that functions main called made into the rest of its frame is one step.
export function steps(trace) {
  const list = [];
  for (const store of trace.stores) {
    const previous = list[list.length - 1];
    const grouped = store.by === 'callee' && !store.object;
    if (grouped && previous && previous.grouped) {
      previous.stores.push(store);
    } else {
      list.push({ grouped, stores: [store] });
    }
  }
  return list;
}

// The bytes stored so far into each drawn object after the first `count` steps: for each
// object, its bytes lowest address first, null where main has not stored that byte yet.
export function bytesAfter(trace, stepList, count) {
  const stored = new Map();
  for (const step of stepList.slice(0, count)) {
    for (const store of step.stores) {
      store.bytes.forEach((byte, offset) => stored.set(store.address + offset, byte));
    }
  }
  return Object.fromEntries(trace.objects.map((object) => [object.name,
    Array.from({ length: object.size }, (_, offset) => (stored.has(object.address + offset) ? stored.get(object.address + offset) : null))]));
}
