// What the stepping copy of a learner's program recorded while it ran (the recorder below, in
// the run worker): every call and return of the learner's own functions, every store into their
// variables, the program's globals and its heap blocks, every block given and taken back, and
// the memory mistakes that can be seen from the loads and stores themselves. No DOM here.
import { STACK_POINTER_EXPORT } from '../common/step-trace.js';

const VALUE_TYPES = ['i32', 'i64', 'f32', 'f64'];
// Enough for any program of this kind; a loop that stores for ever is cut here.
export const STORE_LIMIT = 20000;
// Mistakes of one kind at one place are told once; at most this many in all.
const MISTAKE_LIMIT = 200;
// No variable of a working program lies below this address: the linker puts the program's data
// above it, and the stack, which grows down toward it, starts 64 KB up. An access there is an
// access through a null pointer (or a small offset from one).
export const NULL_PAGE = 1024;
// The stack the linker gives a program: 64 KB below where it starts.
const STACK_SIZE = 64 * 1024;
// How far past a heap block's end an access is still told as one past that block: the heap
// keeps its own few bytes between blocks.
const HEAP_SLACK = 64;
// The most bytes one fill or copy by the library is recorded with.
const FILL_LIMIT = 1 << 20;

// What each watched library function does, by its name.
const LIBRARY = {
  'operator new(unsigned long)': { gives: 'new' },
  'operator new[](unsigned long)': { gives: 'new[]' },
  'operator delete(void*)': { takes: 'delete' },
  'operator delete[](void*)': { takes: 'delete[]' },
  'operator delete(void*, unsigned long)': { takes: 'delete' },
  'operator delete[](void*, unsigned long)': { takes: 'delete[]' },
  malloc: { gives: 'malloc' },
  calloc: { gives: 'calloc' },
  realloc: { gives: 'realloc', takes: 'realloc' },
  free: { takes: 'free' },
  memset: { fills: true },
  memcpy: { fills: true },
  memmove: { fills: true },
};
// How each way of giving a block is given back.
export const GIVEN_BACK_BY = { new: 'delete', 'new[]': 'delete[]', malloc: 'free', calloc: 'free', realloc: 'free' };

// The bytes a store writes, lowest address first (WebAssembly is little-endian).
function bytesOf(type, value, size) {
  const view = new DataView(new ArrayBuffer(8));
  ({ i32: () => view.setInt32(0, value, true), i64: () => view.setBigInt64(0, value, true),
    f32: () => view.setFloat32(0, value, true), f64: () => view.setFloat64(0, value, true) })[type]();
  return Array.from(new Uint8Array(view.buffer, 0, size));
}

// Byte states in the recorder's shadow of memory: not followed, followed but never given a
// value since its object began, given a value.
const UNTRACKED = 0;
const UNSET = 1;
const SET = 2;

// plan: { mainIndex, functions: { index: { storeIds, loadIds } } (the copy's numbers),
//   variables: { index: [[frameOffset, size], ...] } (each function's parameters and locals),
//   globals: [[address, size], ...], watched: the copy's WATCHED names in order }.
// getStackPointer and getMemory read the running copy's stack pointer and memory.
// Returns { imports, record }; record fills as the program runs (see the end of this file's
// recorder for its fields), and end(trap) closes it.
export function stepRecorder(plan, getStackPointer, getMemory) {
  const functionOf = { store: new Map(), load: new Map() };
  for (const [index, ids] of Object.entries(plan.functions)) {
    ids.storeIds.forEach((id) => functionOf.store.set(id, Number(index)));
    ids.loadIds.forEach((id) => functionOf.load.set(id, Number(index)));
  }
  const record = {
    events: [], more: 0, returned: false, status: null, mainEntered: false, stackTop: null,
    bases: {}, globals: [], lastAccess: null, leaks: [], mistakeCount: 0, elsewhere: 0,
  };
  const frames = [];
  let nextFrame = 1;
  let nextBlock = 1;
  const blocks = [];
  const library = [];
  let shadow = new Uint8Array(0);
  let stores = 0;
  const told = new Map();
  let waitingMistakes = [];
  // When each 4-byte word was last stored into (a count of stores and blocks given), and the
  // pointer-sized values the learner's functions loaded lately with where each came from: a
  // pointer read from a variable stored before the block it now points into was given still
  // holds a freed block's address, whose bytes the heap gave again.
  let clock = 0;
  const storedWhen = new Map();
  const loading = new Map();
  const RECENT_LOADS = 4;

  const grow = (end) => {
    if (end > shadow.length) {
      const bigger = new Uint8Array(Math.max(end, shadow.length * 2, 1 << 17));
      bigger.set(shadow);
      shadow = bigger;
    }
  };
  const mark = (address, size, state) => {
    grow(address + size);
    shadow.fill(state, address, address + size);
  };
  const push = (event) => {
    record.events.push(event);
    return event;
  };
  const top = () => frames.at(-1) || null;
  // The store of a frame whose value is being worked out now, if any.
  const storingNow = (frame) => (frame.storing.length > 0 ? frame.storing.at(-1) : null);
  const blockAt = (address) => {
    for (let i = blocks.length - 1; i >= 0; i -= 1) {
      const block = blocks[i];
      if (address >= block.address && address < block.address + Math.max(block.size, 1)) {
        return block;
      }
    }
    return null;
  };
  const inGlobals = (address, size) => plan.globals.some(([start, length]) => address < start + length && address + size > start);
  const inLiveFrame = (address, size) => frames.some((frame) => frame.base !== null &&
    address < frame.callerStackPointer && address + size > frame.base);
  const mistake = (what, details) => {
    // Each mistake is a step once; the same instruction making it again (a loop's later rounds)
    // is counted on the first, so that the learner is told it happened more than once.
    const key = `${what} ${details.accessId ?? ''} ${details.block ?? ''}`;
    const first = told.get(key);
    if (first) {
      first.again = (first.again || 0) + 1;
      return;
    }
    record.mistakeCount += 1;
    // What a wrong read reads: the bytes there as the load is made.
    if (details.load && details.size && details.bytes === undefined && details.address + details.size <= getMemory().buffer.byteLength) {
      details.bytes = Array.from(new Uint8Array(getMemory().buffer, details.address, details.size));
    }
    if (record.mistakeCount <= MISTAKE_LIMIT) {
      told.set(key, push({ kind: 'mistake', what, frame: top() && top().id, ...details }));
    } else {
      told.set(key, {});
    }
  };
  // Where a frame lies is known at its function's first own access: with the red zone off, the
  // stack pointer then is the frame's base, where the debug information counts its variables
  // from.
  const frameSeen = (frame) => {
    if (frame.base === null) {
      frame.base = getStackPointer();
      record.bases[frame.id] = frame.base;
      for (const [offset, size] of plan.variables[frame.index] || []) {
        mark(frame.base + offset, size, UNSET);
      }
    }
  };
  // Each own access of a learner's function: its frame found, and the mistakes an access shows.
  // pointer: the address the code worked out, before the instruction's own offset; a variable
  // of the frame is reached from the frame's base, an array's element or what a pointer points
  // at from an address worked out.
  const ownAccess = (id, index, pointer, offset, size, load) => {
    const frame = top();
    const address = (pointer + offset) >>> 0;
    if (!frame || frame.index !== index) {
      return;
    }
    frameSeen(frame);
    record.lastAccess = { id, frame: frame.id, index };
    frame.lastAccess = id;
    for (const waiting of frame.waiting.splice(0)) {
      waiting.accessId = id;
    }
    // A check clang made is for the access it guards: the next one through an address worked
    // out (the statement's own variables, reached from the frame's base, may come between).
    if (waitingMistakes.length > 0 && pointer !== frame.base) {
      for (const waiting of waitingMistakes.splice(0)) {
        mistake(waiting.what, { accessId: id, address, size, load });
      }
    }
    if (address < NULL_PAGE) {
      mistake('null', { accessId: id, address, size, load });
      return;
    }
    const block = blockAt(address);
    if (block && block.freed) {
      mistake('freed', { accessId: id, address, size, load, block: block.id });
      return;
    }
    if (block && block.reused && pointer !== frame.base) {
      const end = block.address + Math.max(block.size, 1);
      // The pointer used is the one loaded last that lies in the block (at -O0 each use reads its variable again).
      const used = frame.loaded.findLast((one) => one.value >= block.address && one.value < end);
      if (used && (storedWhen.get(used.from) ?? -1) < block.givenAt) {
        mistake('reused', { accessId: id, address, size, load, block: block.id, freedBlock: block.reused, pointerAt: used.from });
        return;
      }
    }
    // Just past a block of the heap, where no other block lies: its last element and beyond.
    const before = !block && pointer !== frame.base && blocks.filter((one) => !one.freed && one.address <= address &&
      address < one.address + one.size + HEAP_SLACK).at(-1);
    if (before) {
      mistake('past-block', { accessId: id, address, size, load, block: before.id });
      return;
    }
    const stackPointer = getStackPointer();
    if (!block && address < stackPointer && address >= record.stackTop - STACK_SIZE) {
      mistake('returned', { accessId: id, address, size, load });
      return;
    }
    if (load) {
      grow(address + size);
      let unset = true;
      for (let at = address; at < address + size; at += 1) {
        unset = unset && shadow[at] === UNSET;
      }
      if (unset) {
        const memory = new Uint8Array(getMemory().buffer);
        mistake('unset', { accessId: id, address, size, load, block: block && block.id, bytes: Array.from(memory.subarray(address, address + size)) });
      }
    }
  };

  const pending = new Map();
  const env = {
    store_ptr(id, size, offset, pointer) {
      const address = (pointer + offset) >>> 0;
      if (record.mainEntered && !record.returned) {
        const index = functionOf.store.get(id);
        if (index !== undefined) {
          ownAccess(id, index, pointer, offset, size, false);
        }
        pending.set(id, [...(pending.get(id) || []), { id, size, address, own: index !== undefined }]);
        if (index !== undefined && top()) {
          top().storing.push(id);
        }
      }
      return pointer;
    },
    load_ptr(id, size, offset, pointer) {
      const index = functionOf.load.get(id);
      if (index !== undefined && record.mainEntered && !record.returned) {
        ownAccess(id, index, pointer, offset, size, true);
        if (size === 4) {
          loading.set(id, (pointer + offset) >>> 0);
        }
      }
      return pointer;
    },
    memory_grow_pre: (id, delta) => delta,
    memory_grow_post: (id, result) => result,
  };
  for (const type of VALUE_TYPES) {
    env[`store_val_${type}`] = (id, value) => {
      const waiting = pending.get(id);
      const store = waiting && waiting.pop();
      if (!store) {
        return value;
      }
      mark(store.address, store.size, SET);
      clock += 1;
      for (let word = store.address & ~3; word < store.address + store.size; word += 4) {
        storedWhen.set(word, clock);
      }
      if (store.own && top() && top().storing.at(-1) === id) {
        top().storing.pop();
      }
      const filling = library.some((call) => call.fills);
      const inBlock = blockAt(store.address);
      // What the heap's own code writes into a block it takes back or gives (its bookkeeping) is not the program's.
      const heapsOwn = !store.own && (library.some((call) => call.takes || call.gives) || (inBlock && inBlock.freed));
      const followed = !heapsOwn && (inLiveFrame(store.address, store.size) || inGlobals(store.address, store.size) || inBlock);
      if (filling || !followed) {
        record.elsewhere += followed ? 0 : 1;
      } else if (stores < STORE_LIMIT) {
        stores += 1;
        const frame = top();
        push({ kind: 'store', id, own: store.own, frame: frame && frame.id, address: store.address, size: store.size,
          bytes: bytesOf(type, value, store.size), library: library.length > 0 ? library[0].name : null });
      } else {
        record.more += 1;
      }
      return value;
    };
    env[`load_val_${type}`] = (id, value) => {
      const from = loading.get(id);
      if (from !== undefined && type === 'i32' && top()) {
        loading.delete(id);
        const { loaded } = top();
        loaded.push({ value: value >>> 0, from });
        if (loaded.length > RECENT_LOADS) {
          loaded.shift();
        }
      }
      return value;
    };
  }

  const enter = (index) => {
    if (!record.mainEntered) {
      if (index !== plan.mainIndex) {
        return;
      }
      record.mainEntered = true;
      record.stackTop = getStackPointer();
      const memory = new Uint8Array(getMemory().buffer);
      record.globals = plan.globals.map(([address, size]) => ({ address, bytes: Array.from(memory.subarray(address, address + size)) }));
    }
    if (record.returned) {
      return;
    }
    const caller = top();
    const frame = { id: nextFrame, index, callerStackPointer: getStackPointer(), base: null, lastAccess: null, waiting: [], storing: [], loaded: [] };
    nextFrame += 1;
    frames.push(frame);
    // A call in the value of a store whose address is worked out (int* p = f();) comes after
    // that store's address was taken, but lies before the store in the code: `within` names it.
    push({ kind: 'call', frame: frame.id, index, caller: caller && caller.id, accessId: caller && caller.lastAccess, after: caller && caller.lastAccess,
      within: caller ? storingNow(caller) : null });
  };
  const leave = (index, value) => {
    const frame = top();
    if (!frame || frame.index !== index || record.returned) {
      return value;
    }
    frames.pop();
    for (const [offset, size] of frame.base === null ? [] : plan.variables[index] || []) {
      mark(frame.base + offset, size, UNTRACKED);
    }
    push({ kind: 'return', frame: frame.id, index });
    if (frames.length === 0) {
      record.returned = true;
      record.status = typeof value === 'number' ? value : null;
      record.leaks = blocks.filter((block) => !block.freed).map((block) => block.id);
    }
    return value;
  };

  // The heap: a block counts as the learner's when it is given by the outermost watched call,
  // made while one of the learner's functions runs.
  const libraryEnter = (number, first, second, third) => {
    const name = plan.watched[number];
    const call = { name, ...LIBRARY[name], args: [first >>> 0, second >>> 0, third >>> 0], outermost: library.length === 0 };
    library.push(call);
    const frame = top();
    call.after = frame ? frame.lastAccess : null;
    call.within = frame ? storingNow(frame) : null;
    if (!call.outermost || !frame || record.returned) {
      return;
    }
    if (call.takes && (call.takes !== 'realloc' || call.args[0] !== 0)) {
      const address = call.args[0];
      const block = blockAt(address);
      const event = { kind: 'free', how: call.takes, address, frame: frame.id, accessId: frame.lastAccess, block: null, name, after: call.after, within: call.within };
      if (address === 0) {
        push(event);
      } else if (block && block.address === address && !block.freed) {
        event.block = block.id;
        block.freed = true;
        if (call.takes !== 'realloc' && GIVEN_BACK_BY[block.how] !== call.takes) {
          mistake('mismatch', { accessId: frame.lastAccess, name, after: call.after, within: call.within, address, block: block.id, how: call.takes, given: block.how });
        }
        push(event);
      } else if (block && block.address === address) {
        mistake('twice', { accessId: frame.lastAccess, name, after: call.after, within: call.within, address, block: block.id, how: call.takes });
      } else {
        mistake('not-given', { accessId: frame.lastAccess, name, after: call.after, within: call.within, address, how: call.takes, block: block && block.id });
      }
    }
  };
  const libraryLeave = (number, value) => {
    const call = library.pop();
    const frame = top();
    if (!call || !call.outermost || !frame || record.returned) {
      return value;
    }
    if (call.gives && value !== 0) {
      const size = call.gives === 'calloc' ? call.args[0] * call.args[1] : call.gives === 'realloc' ? call.args[1] : call.args[0];
      const address = value >>> 0;
      clock += 1;
      const block = { id: nextBlock, address, size, how: call.gives, freed: false, givenAt: clock, reused: null };
      nextBlock += 1;
      // A block given at an address a freed one had: the freed one is gone for good.
      for (const old of blocks) {
        if (old.freed && address < old.address + old.size && address + size > old.address) {
          old.address = -1;
          block.reused = old.id;
        }
      }
      blocks.push(block);
      mark(address, size, call.gives === 'calloc' ? SET : UNSET);
      const event = push({ kind: 'alloc', block: block.id, address, size, how: call.gives, frame: frame.id, accessId: null, name: call.name, after: call.after, within: call.within });
      const memory = new Uint8Array(getMemory().buffer);
      if (call.gives === 'realloc' || call.gives === 'calloc') {
        event.bytes = Array.from(memory.subarray(address, address + Math.min(size, FILL_LIMIT)));
        mark(address, size, SET);
      }
      // The line that asked for the block: that of the store waiting for it (int* p = new int;),
      // else of the learner's next access in the frame (the block's first value, say).
      if (frame.storing.length > 0) {
        event.accessId = frame.storing.at(-1);
      } else {
        frame.waiting.push(event);
      }
    } else if (call.fills) {
      const [to, fill, size] = call.args;
      // The library may fill with one instruction the copy does not see: the bytes are read here.
      mark(to, size, SET);
      if (inLiveFrame(to, size) || inGlobals(to, size) || blockAt(to)) {
        const memory = new Uint8Array(getMemory().buffer);
        push({ kind: 'fill', how: call.name, address: to, size, frame: frame.id, accessId: frame.lastAccess, name: call.name, after: call.after, within: call.within,
          bytes: Array.from(memory.subarray(to, to + Math.min(size, FILL_LIMIT))), value: fill });
      }
      const block = blockAt(to);
      if (block && block.freed) {
        mistake('freed', { accessId: frame.lastAccess, address: to, size, load: false, block: block.id });
      }
    }
    return value;
  };

  const lab = {
    enter,
    leave_none: (index) => leave(index),
    library_enter: libraryEnter,
    library_leave_none: (number) => libraryLeave(number),
  };
  for (const type of VALUE_TYPES) {
    lab[`leave_${type}`] = (index, value) => leave(index, value);
    lab[`library_leave_${type}`] = (number, value) => libraryLeave(number, value);
  }
  // clang's checks for undefined behaviour (compiled in for the steps) call these instead of a
  // library that would stop the program: the mistake is told at the learner's next access (the
  // one the check was made for), and the program goes on as WebAssembly would.
  const checks = new Proxy({}, {
    get: (target, name) => () => {
      if (record.mainEntered && !record.returned) {
        waitingMistakes.push({ what: String(name).replace(/^__ubsan_handle_|_minimal(_abort)?$/g, '') });
      }
    },
  });
  // A trap: the access it came at, or after.
  const end = (trap) => {
    record.trap = trap ? { message: trap, at: record.lastAccess } : null;
    record.frames = frames.map((frame) => frame.id);
    waitingMistakes = [];
    return record;
  };
  return { imports: { env, lab }, checks, record, end };
}

export const stackPointerOf = (instance) => instance.exports[STACK_POINTER_EXPORT];
export const isCheck = (module, name) => module === 'env' && name.startsWith('__ubsan_handle_');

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

