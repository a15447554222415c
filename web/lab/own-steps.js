// The steps of a learner's own main: what the stepping copy recorded while main ran (the
// recorder below, in the run worker), tied to the source by what the compiler's tools said of
// main (main-code.js) and to main's variables by their places in its frame. No DOM here.
import { STACK_POINTER_EXPORT } from '../common/step-trace.js';

const VALUE_TYPES = ['i32', 'i64', 'f32', 'f64'];
// Enough for any program of this kind; a loop that stores for ever is cut here.
export const STORE_LIMIT = 2000;
// No variable of a working program lies below this address: the linker puts the program's data
// above it, and the stack, which grows down toward it, starts 64 KB up. A read there is a read
// through a null pointer (or a small offset from one).
const NULL_PAGE = 1024;

// The bytes a store writes, lowest address first (WebAssembly is little-endian).
function bytesOf(type, value, size) {
  const view = new DataView(new ArrayBuffer(8));
  ({ i32: () => view.setInt32(0, value, true), i64: () => view.setBigInt64(0, value, true),
    f32: () => view.setFloat32(0, value, true), f64: () => view.setFloat64(0, value, true) })[type]();
  return Array.from(new Uint8Array(view.buffer, 0, size));
}

// The imports a stepping copy needs, and what they record while main runs: main's own stores
// (by their numbers), stores other code makes into main's frame while main runs, and every read
// through a null pointer. getStackPointer: the running copy's stack pointer, once it runs.
export function stepRecorder(storeIds, getStackPointer) {
  const own = new Set(storeIds);
  const record = { stores: [], elsewhere: 0, more: 0, nullReads: [], mainStackPointer: null, entryStackPointer: null, returned: false };
  const pending = new Map();
  let inMain = false;
  const env = {
    store_ptr(id, size, offset, pointer) {
      if (inMain) {
        const stackPointer = getStackPointer();
        if (own.has(id) && record.mainStackPointer === null) {
          record.mainStackPointer = stackPointer;
        }
        pending.set(id, [...(pending.get(id) || []), { id, size, address: (pointer + offset) >>> 0, stackPointer, own: own.has(id) }]);
      }
      return pointer;
    },
    load_ptr(id, size, offset, pointer) {
      if ((pointer + offset) >>> 0 < NULL_PAGE && record.nullReads.length < 10) {
        record.nullReads.push({ id, address: (pointer + offset) >>> 0, size });
      }
      return pointer;
    },
    memory_grow_pre: (id, delta) => delta,
    memory_grow_post: (id, result) => result,
  };
  const inFrame = (store) => record.mainStackPointer !== null &&
    store.address >= record.mainStackPointer && store.address < record.entryStackPointer;
  for (const type of VALUE_TYPES) {
    env[`store_val_${type}`] = (id, value) => {
      const waiting = pending.get(id);
      const store = waiting && waiting.pop();
      if (!store) {
        return value;
      }
      if (!store.own && !inFrame(store)) {
        record.elsewhere += 1;
      } else if (record.stores.length < STORE_LIMIT) {
        record.stores.push({ ...store, type, value: type === 'i64' ? String(value) : value, bytes: bytesOf(type, value, store.size) });
      } else {
        record.more += 1;
      }
      return value;
    };
    env[`load_val_${type}`] = (id, value) => value;
  }
  const lab = {
    main_entered() {
      inMain = true;
      record.entryStackPointer = getStackPointer();
    },
    main_returned(status) {
      inMain = false;
      record.returned = true;
      return status;
    },
  };
  return { imports: { env, lab }, record };
}

export const stackPointerOf = (instance) => instance.exports[STACK_POINTER_EXPORT];

// A line of code without its // comment (one inside a string is kept) or its indent.
export function withoutComment(line) {
  let quote = null;
  for (let at = 0; at < line.length; at += 1) {
    const character = line[at];
    if (quote) {
      at += character === '\\' ? 1 : 0;
      quote = character === quote ? null : quote;
    } else if (character === '"' || character === "'") {
      quote = character;
    } else if (line.startsWith('//', at)) {
      return line.slice(0, at).trim();
    }
  }
  return line.trim();
}

// record: from stepRecorder; program: from describeProgram; copy: the stepping copy's numbers
// for each function's stores and loads (own-copy.js); source: the program's text.
// Returns { objects, stores, hidden, nullReads, named, paired, more, elsewhere, returned }:
// objects are main's variables (named and typed from the debug information, else each place
// main stored into its frame, by address), stores each { address, size, bytes, value, by, object, line };
// hidden counts main's stores into its frame outside its variables.
export function ownTrace(record, program, copy, source) {
  const lines = source.split('\n');
  const lineOf = (place, name) => (place ? { line: place.line, text: withoutComment(lines[place.line - 1] || ''), function: name } : null);
  // Each of the learner's functions paired on its own: the copy's numbers in order against the
  // listing's accesses in order; a function whose two counts differ gets no lines.
  const storeLine = new Map();
  const loadLine = new Map();
  let paired = true;
  for (const described of program.functions) {
    const ids = copy.functions[described.index];
    const name = described.index === program.mainIndex ? 'main' : described.name.replace(/\(.*$/, '');
    if (!ids || ids.storeIds.length !== described.stores.length) {
      paired = paired && described.index !== program.mainIndex;
    } else {
      ids.storeIds.forEach((id, i) => storeLine.set(id, lineOf(described.stores[i], name)));
    }
    if (ids && ids.loadIds.length === described.loads.length) {
      ids.loadIds.forEach((id, i) => loadLine.set(id, lineOf(described.loads[i], name)));
    }
  }

  const base = record.mainStackPointer;
  const named = base !== null && program.variables.length > 0;
  let objects = named ? program.variables.map((variable) => ({
    name: variable.name,
    label: variable.name,
    type: variable.type ?? null,
    address: base + variable.frameOffset,
    size: variable.size,
  })) : [];
  if (!named) {
    // No names to be read: each place main itself stored into its frame is drawn by its address.
    const places = new Map();
    for (const store of record.stores) {
      if (store.own && store.address >= (base ?? 0) && store.address < record.entryStackPointer && !places.has(store.address)) {
        places.set(store.address, store.size);
      }
    }
    objects = [...places].map(([address, size]) => ({ name: `at ${address}`, label: `0x${address.toString(16)}`, type: null, address, size }));
  }
  objects.sort((a, b) => a.address - b.address);
  const objectAt = (address, size) => objects.find((object) =>
    address < object.address + object.size && address + size > object.address) || null;

  // main's own stores outside its variables go to places the compiler keeps for itself (main's
  // return value, say): counted, not shown.
  let hidden = 0;
  const stores = record.stores.flatMap((store) => {
    const object = objectAt(store.address, store.size);
    if (store.own && !object) {
      hidden += 1;
      return [];
    }
    return [{
      address: store.address,
      size: store.size,
      bytes: store.bytes,
      value: store.value,
      by: store.own ? 'main' : 'callee',
      object: object && object.name,
      line: storeLine.get(store.id) || null,
    }];
  });
  const nullReads = record.nullReads.map((read) => ({ ...read, line: loadLine.get(read.id) || null }));
  return { objects, stores, hidden, nullReads, named, paired, more: record.more, elsewhere: record.elsewhere, returned: record.returned };
}
