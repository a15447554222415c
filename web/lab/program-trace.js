// The steps through a learner's whole program, worked out from what its stepping copy recorded
// (own-steps.js) and what the compiler's tools said of it (main-code.js): each step a statement
// that stored into the program's variables, a call, a return, a block of the heap given or
// taken back, or a memory mistake; and, for any step, the state of every frame, global and heap
// block after it, with each value read as its type. No DOM here.
import { hex, hexByte } from '../common/report-model.js';
import { GIVEN_BACK_BY, withoutComment } from './own-steps.js';

const strip = (type) => {
  let at = type;
  while (at && ['const', 'volatile', 'typedef', 'restrict', 'atomic'].includes(at.kind)) {
    at = at.to;
  }
  return at;
};
export const typeName = (type) => (type ? type.name : '?');
const count = (n, one, many = `${one}s`) => `${n.toLocaleString('en')} ${n === 1 ? one : many}`;

// The name of what lies `offset` bytes into an object of this type, `size` bytes of it:
// "[2]", ".next", "[1].x", "" for the whole; null where it falls between parts.
export function partName(type, offset, size) {
  const bare = strip(type);
  if (!bare || (offset === 0 && size === bare.size)) {
    return '';
  }
  if (bare.kind === 'array' && bare.element) {
    const elementSize = bare.size / bare.counts.reduce((a, b) => a * (b || 1), 1) || strip(bare.element).size;
    const index = Math.floor(offset / elementSize);
    const inner = bare.counts.length > 1 ? { ...bare, counts: bare.counts.slice(1), size: elementSize } : bare.element;
    const rest = partName(inner, offset - index * elementSize, size);
    return rest === null ? null : `[${index}]${rest}`;
  }
  if (['struct', 'class', 'union'].includes(bare.kind)) {
    const member = bare.members.find((one) => one.type && offset >= one.offset && offset + size <= one.offset + strip(one.type).size);
    if (member) {
      const rest = partName(member.type, offset - member.offset, size);
      return rest === null ? null : `.${member.name}${rest}`;
    }
  }
  return null;
}

// The value of `bytes` read as `type`, as a learner would write it; null for a type not read here.
export function valueOf(type, bytes) {
  const bare = strip(type);
  if (!bare || bytes.length !== bare.size || bytes.some((byte) => byte === null)) {
    return null;
  }
  const view = new DataView(Uint8Array.from(bytes).buffer);
  if (bare.kind === 'pointer') {
    return hex(view.getUint32(0, true));
  }
  if (bare.kind === 'enum') {
    return String(view.getInt32(0, true));
  }
  if (bare.kind !== 'base') {
    return null;
  }
  const signed = /signed|char/.test(bare.encoding || '') && !/unsigned/.test(bare.encoding || '');
  if (bare.encoding === 'boolean') {
    return bytes[0] ? 'true' : 'false';
  }
  if (bare.encoding === 'float') {
    return String(bare.size === 4 ? view.getFloat32(0, true) : view.getFloat64(0, true));
  }
  if (/char/.test(bare.name) && bare.size === 1) {
    const code = bytes[0];
    if (code === 0) {
      return "'\\0'";
    }
    return code >= 32 && code < 127 ? `'${String.fromCharCode(code)}'` : String(signed ? view.getInt8(0) : code);
  }
  const readers = { 1: ['getInt8', 'getUint8'], 2: ['getInt16', 'getUint16'], 4: ['getInt32', 'getUint32'], 8: ['getBigInt64', 'getBigUint64'] };
  const reader = readers[bare.size];
  return reader ? String(view[reader[signed ? 0 : 1]](0, true)) : null;
}

// record: from the recorder; program: from describeProgram; copy: the stepping copy's numbers
// (own-copy.js); source: the program's text.
export function programTrace(record, program, copy, source) {
  const lines = source.split('\n');
  const functions = new Map(program.functions.map((one) => [one.index, one]));
  const placeOf = new Map();
  let paired = true;
  for (const described of program.functions) {
    const ids = copy.functions[described.index];
    const name = described.title || described.name.replace(/\(.*$/, '');
    const at = (place) => (place ? { line: place.line, text: withoutComment(lines[place.line - 1] || ''), function: name } : null);
    if (ids && ids.storeIds.length === described.stores.length) {
      ids.storeIds.forEach((id, i) => placeOf.set(id, at(described.stores[i])));
    } else {
      paired = false;
    }
    if (ids && ids.loadIds.length === described.loads.length) {
      ids.loadIds.forEach((id, i) => placeOf.set(id, at(described.loads[i])));
    } else {
      paired = false;
    }
  }
  const lineOf = (id) => (id === null || id === undefined ? null : placeOf.get(id) || null);
  // Where each own access lies in the code, to find the call a frame made next after it.
  const offsetOf = new Map();
  for (const described of program.functions) {
    const ids = copy.functions[described.index];
    if (ids && described.storeOffsets && ids.storeIds.length === described.storeOffsets.length) {
      ids.storeIds.forEach((id, i) => offsetOf.set(id, described.storeOffsets[i]));
    }
    if (ids && described.loadOffsets && ids.loadIds.length === described.loadOffsets.length) {
      ids.loadIds.forEach((id, i) => offsetOf.set(id, described.loadOffsets[i]));
    }
  }
  // The line of a call a frame of `index` made to `callee`: the first call to it in the code
  // after the frame's last access (or the function's first, before any access). A call made for
  // a store's value (`within`: int* p = f();) lies before that store, whose address was taken
  // first: the last call to it before that store.
  const callLine = (index, callee, after, within = null) => {
    const described = functions.get(index);
    if (!described || !described.calls || callee === undefined) {
      return null;
    }
    const sites = described.calls.filter((call) => call.callee === callee);
    const before = within !== null && offsetOf.has(within) ? sites.filter((call) => call.offset < offsetOf.get(within)).at(-1) : null;
    const from = within !== null && offsetOf.has(within) ? -1 : offsetOf.get(after) ?? -1;
    const site = before || sites.find((call) => call.offset > from) || (sites.length === 1 ? sites[0] : null);
    return site && site.place ? { line: site.place.line, text: withoutComment(lines[site.place.line - 1] || ''),
      function: described.title || described.name } : null;
  };

  const frames = new Map();
  const blocks = new Map();
  record.events.forEach((event, at) => {
    if (event.kind === 'call') {
      const described = functions.get(event.index);
      frames.set(event.frame, {
        id: event.frame, index: event.index, caller: event.caller, base: record.bases[event.frame] ?? null, called: at,
        title: described ? described.title : `function ${event.index}`,
        variables: described ? [...described.parameters.map((one) => ({ ...one, parameter: true })), ...described.locals] : [],
        line: described ? described.line : null,
      });
    } else if (event.kind === 'alloc') {
      blocks.set(event.block, { id: event.block, address: event.address, size: event.size, how: event.how,
        line: (program.library && callLine(frames.get(event.frame)?.index, program.library[event.name], event.after, event.within)) || lineOf(event.accessId), type: null,
        given: at });
    }
  });
  // A block's type: that of the pointer variable first given its address.
  const globals = program.globals.map((global) => ({ ...global, title: global.name }));
  const state = stateAfter(record, frames, blocks, globals, record.events.length);
  for (const block of blocks.values()) {
    block.type = typeOfBlock(record, frames, globals, block);
  }

  const steps = [];
  const mistakes = [];
  let hidden = 0;
  const replay = replayer(record, frames, blocks, globals);
  // Whether a store falls into something the learner can name (a variable, a global, a block):
  // the compiler's own places in a frame (the value main returns, say) are counted, not shown.
  // The objects change only at a call, a return or a block given or taken back: kept between.
  let known = { version: -1, state: null, objects: null };
  const named = (event, at) => {
    replay.to(at);
    if (known.version !== replay.version()) {
      const state = replay.state();
      known = { version: replay.version(), state, objects: objectsOf(state) };
    }
    const found = nameOfAddress(known.state, event.address, [], known.objects);
    return found && found.kind !== 'past' && found.kind !== 'null';
  };
  const frameIndex = (id) => (frames.get(id) ? frames.get(id).index : null);
  const lineOfEvent = (event) => {
    if (event.kind === 'call' && event.caller !== null) {
      return callLine(frameIndex(event.caller), event.index, event.after, event.within) || lineOf(event.accessId);
    }
    if (event.name && program.library) {
      return callLine(frameIndex(event.frame), program.library[event.name], event.after, event.within) || lineOf(event.accessId);
    }
    return lineOf(event.accessId ?? event.id);
  };
  record.events.forEach((event, at) => {
    const last = steps.at(-1);
    if (event.kind === 'store' && !named(event, at)) {
      hidden += 1;
      return;
    }
    const line = lineOfEvent(event);
    // One statement's stores make one step: those of one line, until one stores again where the
    // step has stored already (the next time round a loop written on one line).
    if (event.kind === 'store' && event.own && last && last.kind === 'store' && last.own && last.frame === event.frame &&
      last.line && line && last.line.line === line.line &&
      !last.events.some((earlier) => record.events[earlier].address === event.address)) {
      last.events.push(at);
      return;
    }
    if (event.kind === 'store' && !event.own && last && last.kind === 'store' && !last.own && last.frame === event.frame &&
      last.library === event.library) {
      last.events.push(at);
      return;
    }
    if (event.kind === 'call' && event.caller === null) {
      return;
    }
    const step = { kind: event.kind, events: [at], frame: event.frame, own: event.own, library: event.library, line };
    if (event.kind === 'return') {
      step.line = null;
    }
    if (event.kind === 'mistake') {
      step.mistake = event;
      mistakes.push({ step: steps.length + 1, event, line });
    }
    steps.push(step);
  });
  const leaks = (record.leaks || []).map((id) => blocks.get(id));
  return {
    record, frames, blocks, globals, steps, mistakes, leaks, paired, lineOf, lineOfEvent, functions, hidden,
    final: state, trap: record.trap ? { ...record.trap, line: record.trap.at ? lineOf(record.trap.at.id) : null } : null,
  };
}

// The type a block is read as: the pointee of the first pointer variable that held its start.
function typeOfBlock(record, frames, globals, block) {
  for (const event of record.events.slice(block.given)) {
    if (event.kind === 'free' && event.block === block.id) {
      break;
    }
    if (event.kind !== 'store' || event.size !== 4) {
      continue;
    }
    const value = event.bytes[0] | (event.bytes[1] << 8) | (event.bytes[2] << 16) | (event.bytes[3] << 24);
    if ((value >>> 0) !== block.address) {
      continue;
    }
    for (const frame of frames.values()) {
      const variable = frame.base !== null && frame.variables.find((one) => frame.base + one.frameOffset === event.address);
      const pointee = variable && strip(variable.type) && strip(variable.type).kind === 'pointer' ? strip(variable.type).to : null;
      if (pointee && strip(pointee) && strip(pointee).size) {
        return pointee;
      }
    }
  }
  return null;
}

// Everything the program holds after the first `upTo` events: each live frame (innermost
// last), the globals, the heap's blocks, and the bytes of each (null for a byte not stored yet).
export function stateAfter(record, frames, blocks, globals, upTo) {
  const replay = replayer(record, frames, blocks, globals);
  replay.to(upTo);
  return replay.state();
}

// The events applied one at a time, forward only: to(n) applies the first n.
function replayer(record, frames, blocks, globals) {
  const bytes = new Map();
  // The event that last stored each byte (-1: before main).
  const storedAt = new Map();
  let at = -1;
  const put = (address, values) => values.forEach((value, i) => {
    bytes.set(address + i, value);
    storedAt.set(address + i, at);
  });
  for (const global of record.globals) {
    put(global.address, global.bytes);
  }
  const live = [];
  const gone = [];
  const blockState = new Map();
  let applied = 0;
  let version = 0;
  const apply = (event) => {
    version += ['call', 'return', 'alloc', 'free'].includes(event.kind) ? 1 : 0;
    if (event.kind === 'call') {
      live.push(event.frame);
      const frame = frames.get(event.frame);
      // A frame's variables hold nothing of theirs until stored: what an earlier call left there is not theirs.
      if (frame && frame.base !== null) {
        for (const variable of frame.variables) {
          for (let i = 0; i < variable.size; i += 1) {
            bytes.delete(frame.base + variable.frameOffset + i);
          }
        }
      }
    } else if (event.kind === 'return') {
      live.splice(live.lastIndexOf(event.frame), 1);
      gone.push(event.frame);
    } else if (event.kind === 'store' || event.kind === 'fill') {
      put(event.address, event.bytes);
    } else if (event.kind === 'alloc') {
      for (let i = 0; i < event.size; i += 1) {
        bytes.delete(event.address + i);
      }
      if (event.bytes) {
        put(event.address, event.bytes);
      }
      // A freed block whose bytes a new one is given is gone for good.
      for (const [id, one] of blockState) {
        const old = blocks.get(id);
        if (one.freed && event.address < old.address + old.size && event.address + event.size > old.address) {
          blockState.delete(id);
        }
      }
      blockState.set(event.block, { freed: false, freedBy: null });
    } else if (event.kind === 'free' && event.block !== null) {
      blockState.set(event.block, { freed: true, freedBy: event });
    }
  };
  return {
    to(upTo) {
      for (; applied < upTo; applied += 1) {
        at = applied;
        apply(record.events[applied]);
      }
    },
    version: () => version,
    state: () => ({
      live: live.map((id) => frames.get(id)), gone: gone.map((id) => frames.get(id)),
      blocks: [...blockState].map(([id, one]) => ({ ...blocks.get(id), ...one })),
      globals, bytes, storedAt,
    }),
  };
}

// The objects one can name at a state: globals, live frames' variables, the heap's blocks.
export function objectsOf(state) {
  const objects = [];
  for (const global of state.globals) {
    objects.push({ name: global.name, type: global.type, address: global.address, size: global.size, where: 'global' });
  }
  for (const frame of state.live) {
    for (const variable of frame.base === null ? [] : frame.variables) {
      // Two variables of one name in one function (two loops' i) are told apart by the line that declares each.
      const twin = variable.line && frame.variables.some((other) => other !== variable && other.name === variable.name);
      objects.push({ name: twin ? `${variable.name} (line ${variable.line})` : variable.name, type: variable.type,
        address: frame.base + variable.frameOffset, size: variable.size, where: frame.title, frame });
    }
  }
  for (const block of state.blocks) {
    objects.push({ name: `block ${block.id}`, type: block.type && block.size > strip(block.type).size
      ? { kind: 'array', element: block.type, counts: [Math.floor(block.size / strip(block.type).size)], size: block.size,
        name: `${block.type.name}[${Math.floor(block.size / strip(block.type).size)}]` } : block.type,
    address: block.address, size: block.size, where: 'heap', block });
  }
  return objects;
}

// What an address is, in a learner's words: "scores[1]", "one past the end of scores",
// "block 2 (freed)", "x, in a function that has returned"... or null.
export function nameOfAddress(state, address, goneFrames = [], objects = objectsOf(state)) {
  if (address === 0) {
    return { text: 'nothing (a null pointer)', kind: 'null' };
  }
  for (const object of objects) {
    if (address >= object.address && address < object.address + object.size) {
      const inner = object.type ? elementStart(object.type, address - object.address) : null;
      const text = `${object.name}${inner ?? ''}`;
      if (object.block && object.block.freed) {
        return { text: `${text}, ${inner ? `in ${object.name} ` : ''}that was freed (a dangling pointer)`, kind: 'dangling', object };
      }
      return { text, kind: 'object', object };
    }
  }
  for (const object of objects) {
    if (address === object.address + object.size && object.size > 0) {
      return { text: `one past the end of ${object.name}`, kind: 'past', object };
    }
  }
  // The frame that returned last: where two calls' frames lay in the same place, a pointer kept
  // from the later one is the likelier.
  for (const frame of [...goneFrames].reverse()) {
    for (const variable of frame.base === null ? [] : frame.variables) {
      const start = frame.base + variable.frameOffset;
      if (address >= start && address < start + variable.size) {
        return { text: `${frame.title}'s ${variable.name}, gone since ${frame.title} returned (a dangling pointer)`, kind: 'dangling',
          object: { name: variable.name, type: variable.type, address: start, size: variable.size } };
      }
    }
  }
  return null;
}

// "[2]" or ".next" for the element or field an address starts within, "" for the object's start.
function elementStart(type, offset) {
  const bare = strip(type);
  if (!bare || offset === 0 && !['array', 'struct', 'class'].includes(bare.kind)) {
    return '';
  }
  if (bare.kind === 'array' && bare.element) {
    const elementSize = strip(bare.element).size * (bare.counts.length > 1 ? bare.counts.slice(1).reduce((a, b) => a * b, 1) : 1);
    const index = Math.floor(offset / elementSize);
    const inner = bare.counts.length > 1 ? { ...bare, counts: bare.counts.slice(1), size: elementSize } : bare.element;
    if (offset % elementSize === 0 && (!inner || strip(inner).kind !== 'struct')) {
      return `[${index}]`;
    }
    const rest = elementStart(inner, offset - index * elementSize);
    return `[${index}]${rest ?? ''}`;
  }
  // A pointer to a struct's start is a pointer to the struct (a Node*), not to its first field.
  if (['struct', 'class'].includes(bare.kind) && offset > 0) {
    const member = bare.members.find((one) => one.type && offset >= one.offset && offset < one.offset + strip(one.type).size);
    if (member) {
      return `.${member.name}${elementStart(member.type, offset - member.offset) ?? ''}`;
    }
  }
  return offset === 0 ? '' : null;
}

export const bytesText = (values) => values.map((value) => (value === null ? '??' : hexByte(value))).join(' ');
export { count, hex };

const UB = 'C++ calls this undefined behaviour: the language promises nothing about what the program does next.';
// What a wrong read read: its bytes, and their value where the place has a type.
const readWords = (event, named) => {
  if (!event.load || !event.bytes) {
    return '';
  }
  const type = named && named.object && named.object.type && strip(named.object.type) && strip(named.object.type).size === event.bytes.length
    && event.address === named.object.address ? named.object.type : null;
  const value = type ? valueOf(type, event.bytes) : null;
  return ` The bytes it read there: ${bytesText(event.bytes)}${value !== null ? ` (as ${typeName(type)}, ${value})` : ''}.`;
};
const where = (line) => (line ? `Line ${line.line}${line.function && line.function !== 'main' ? ` (in ${line.function})` : ''}` : 'A line the lab could not tell');
const verb = (event) => (event.load ? 'read' : 'wrote');

// What the program holds after step `number` (0: before the first).
export function stateAtStep(trace, number) {
  const upTo = number === 0 ? firstEvent(trace) : trace.steps[number - 1].events.at(-1) + 1;
  return stateAfter(trace.record, trace.frames, trace.blocks, trace.globals, upTo);
}
const firstEvent = (trace) => (trace.steps.length > 0 ? trace.steps[0].events[0] : trace.record.events.length);

// The sentence for one memory mistake.
export function mistakeSentence(trace, event, line) {
  const before = stateAfter(trace.record, trace.frames, trace.blocks, trace.globals, trace.record.events.indexOf(event));
  const named = event.address !== undefined ? nameOfAddress(before, event.address, before.gone) : null;
  const bytes = event.size ? bytesText(Array.from({ length: event.size }, (_, i) => before.bytes.get(event.address + i) ?? null)) : '';
  const block = event.block ? trace.blocks.get(event.block) : null;
  const blockWords = block ? `block ${block.id} (${count(block.size, 'byte')} from ${block.how}${block.line ? ` at line ${block.line.line}` : ''})` : '';
  const freedAt = block && before.blocks.find((one) => one.id === block.id);
  const freedLine = freedAt && freedAt.freedBy ? trace.lineOfEvent(freedAt.freedBy) : null;
  switch (event.what) {
    case 'out_of_bounds': {
      const inside = named && named.kind === 'object' ? ` Those bytes are ${named.text}'s${bytes ? ` (${bytes})` : ''}.` : '';
      // Just past an array's last element: the element the index asked for, and the ones there are.
      const array = named && named.kind === 'past' ? named.object : null;
      const bare = array && array.type ? strip(array.type) : null;
      const length = bare && bare.kind === 'array' && bare.counts.length === 1 ? bare.counts[0] : null;
      const nextTo = 'On a PC the same mistake usually reads or changes whatever lies next to the array (another variable, or ' +
        'bytes that no variable uses), with no message at all.';
      if (length) {
        return `${where(line)}: your program ${verb(event)} ${array.name}[${length}], one past the end of ${array.name}, at ` +
          `${hex(event.address)}: its elements are ${array.name}[0] to ${array.name}[${length - 1}], as an index must be from 0 ` +
          `to the array's length minus 1.${readWords(event, null)} ${UB} ${nextTo}`;
      }
      return `${where(line)}: your program ${verb(event)} past the end (or before the start) of an array${array ? `, ${array.name}` : ''}, ` +
        `at ${hex(event.address)}: an index must be from 0 to the array's length minus 1.${inside}${inside ? '' : readWords(event, null)} ${UB} ${nextTo}`;
    }
    case 'null': {
      // Through a pointer just read before it was given a value, which held 0 by chance.
      const previous = trace.mistakes[trace.mistakes.findIndex((one) => one.event === event) - 1];
      if (previous && previous.event.what === 'unset' && previous.line && line && previous.line.line === line.line &&
        previous.event.bytes && previous.event.bytes.every((byte) => byte === 0)) {
        const unsetBefore = stateAfter(trace.record, trace.frames, trace.blocks, trace.globals, trace.record.events.indexOf(previous.event));
        const pointer = nameOfAddress(unsetBefore, previous.event.address, unsetBefore.gone);
        return `${where(line)}: your program ${verb(event)} memory through ${pointer ? pointer.text : 'a pointer'}, which was never given ` +
          `a value: here its bytes happened to be 0, so it went to the address ${hex(event.address)}, as through a null pointer. ` +
          'WebAssembly reads and writes address 0 like any other, so the program went on; on a PC such a pointer holds whatever ' +
          `bytes were left in it, so the program may read or change anything, or crash. ${UB}`;
      }
      return `${where(line)}: your program ${verb(event)} memory through a null pointer (the address ${hex(event.address)}). ` +
        `WebAssembly reads and writes address 0 like any other, so the program went on; on a PC this stops it with a segmentation fault. ${UB}`;
    }
    case 'freed':
      return `${where(line)}: your program ${verb(event)} ${blockWords} after it was freed${freedLine ? ` at line ${freedLine.line}` : ''}: ` +
        `a dangling pointer. The block's bytes are no longer the program's.${readWords(event, null)} ${UB} On a PC the heap may already have given those ` +
        `bytes to something else, so ${event.load ? 'the value read may be another object\'s, or the heap\'s own record of which bytes are in use'
          : 'the program may change another object, or the heap\'s own record of which bytes are in use and crash later'}.`;
    case 'reused': {
      const old = trace.blocks.get(event.freedBlock);
      const oldFreed = old && trace.record.events.find((one) => one.kind === 'free' && one.block === old.id);
      const oldLine = oldFreed ? trace.lineOfEvent(oldFreed) : null;
      const pointer = event.pointerAt !== undefined ? nameOfAddress(before, event.pointerAt, before.gone) : null;
      const through = pointer && pointer.kind === 'object' ? pointer.text : 'a pointer';
      return `${where(line)}: your program ${verb(event)} ${named ? named.text : hex(event.address)} through ${through}, which was ` +
        `given the address of block ${event.freedBlock} (given back${oldLine ? ` at line ${oldLine.line}` : ''}): a dangling pointer. The ` +
        `heap then gave that address to ${blockWords}, so ${through} now reaches another block.${readWords(event, named)} ` +
        `${UB} On a PC too the heap often gives freed bytes again, and the program reads or changes another block with no message.`;
    }
    case 'returned':
      return `${where(line)}: your program ${verb(event)} memory at ${hex(event.address)}${named ? `, ${named.text}` : ', in the frame of a function that has returned'}: ` +
        `a pointer to a local variable was used after its function returned.${readWords(event, named)} ${UB} Here as on a PC the ` +
        'value read may be anything: other calls (the C++ library\'s too, which the steps do not show) put their own variables ' +
        'there; and some compilers make such a function return a null pointer instead, so that the program crashes.';
    case 'unset':
      return `${where(line)}: your program read ${named ? named.text : `memory at ${hex(event.address)}`} before giving it a value. ` +
        `Its bytes are whatever was left there${event.bytes ? ` (${bytesText(event.bytes)} here)` : ''}. ${UB} On a PC the value may change from run to run.`;
    case 'past-block': {
      const given = trace.blocks.get(event.block);
      const element = given && given.type ? strip(given.type).size : null;
      const index = element ? ` ([${(event.address - given.address) / element}], where its elements are [0] to [${given.size / element - 1}])` : '';
      return `${where(line)}: your program ${verb(event)} past the end of ${blockWords}, at ${hex(event.address)}${Number.isInteger(
        element && (event.address - given.address) / element) ? index : ''}: ` +
        `only its ${count(given ? given.size : 0, 'byte')} are the program's.${readWords(event, null)} ${UB} On a PC the same mistake may ` +
        'change the heap\'s own record of which bytes are in use, or another block, and the program may fail later, far from this line, ' +
        'or seem to work.';
    }
    case 'twice':
      return `${where(line)}: ${event.how} of ${blockWords} a second time${freedLine ? ` (it was freed at line ${freedLine.line})` : ''}. ` +
        `${UB} On a PC this usually crashes the program or breaks the heap for later blocks.`;
    case 'not-given':
      return `${where(line)}: ${event.how} of the address ${hex(event.address)}${named ? ` (${named.text})` : ''}, which ` +
        `${event.how === 'free' ? 'malloc' : 'new'} did not give. Only what new gave may be deleted (and only what malloc gave freed). ` +
        `${UB} On a PC this usually crashes the program.`;
    case 'mismatch':
      return `${where(line)}: ${blockWords} was made with ${event.given} but given back with ${event.how}: what ${event.given} gives ` +
        `is given back with ${GIVEN_BACK_BY[event.given]}. ${UB}`;
    default:
      return `${where(line)}: clang's check "${event.what.replace(/_/g, ' ')}" failed here. ${UB}`;
  }
}

// Said after a mistake's sentence when the same instruction made it again later in the run.
export const againSentence = (event) => (event.again ? ` The same line made this mistake ${event.again === 1 ? 'once more'
  : count(event.again, 'more time')} later in this run (in a loop's later rounds, say): only the first time is a step.` : '');

// The sentence for a leak: each block never freed.
export function leakSentence(block) {
  return `Block ${block.id}, ${count(block.size, 'byte')} from ${block.how}${block.line ? ` at line ${block.line.line}` : ''}, ` +
    `was never given back with ${GIVEN_BACK_BY[block.how]}: a memory leak. A program that ends gives all its memory back, ` +
    'but one that runs for long and leaks in a loop uses more and more.';
}

function storeWords(trace, state, event) {
  const named = nameOfAddress(state, event.address, []);
  const object = named && named.kind === 'object' ? named.object : null;
  const inFrame = object && object.frame ? (object.frame.title === 'main' ? "main's " : `${object.frame.title}'s `) : '';
  const part = object && object.type ? partName(object.type, event.address - object.address, event.size) : null;
  const partType = part !== null && object ? typeAt(object.type, event.address - object.address, event.size) : null;
  const value = partType ? valueOf(partType, event.bytes) : null;
  const target = partType && strip(partType).kind === 'pointer' && value !== null
    ? nameOfAddress(state, Number.parseInt(value, 16), state.gone) : null;
  let range = part ?? '';
  let values = '';
  if (part === null && object && strip(object.type) && strip(object.type).kind === 'array') {
    const element = strip(object.type).element;
    const size = strip(element).size;
    const first = Math.floor((event.address - object.address) / size);
    const last = Math.floor((event.address + event.size - 1 - object.address) / size);
    range = first === last ? `[${first}]` : `[${first}] to [${last}]`;
    // Several whole elements in one store (the compiler fills an array's start so): each one's value.
    const whole = (event.address - object.address) % size === 0 && event.size % size === 0;
    const each = whole ? Array.from({ length: event.size / size }, (_, i) => valueOf(element, event.bytes.slice(i * size, (i + 1) * size))) : [];
    if (each.length > 1 && each.every((value) => value !== null)) {
      values = `, the ${typeName(element)}s ${each.slice(0, -1).join(', ')} and ${each.at(-1)}`;
    }
  }
  const what = object ? `${inFrame}${object.name}${range}` : hex(event.address);
  const meaning = value === null ? '' : strip(partType).kind === 'pointer'
    ? `, the address ${value}${target ? `: it points to ${target.text}` : ''}` : `, the ${typeName(partType)} ${value}`;
  return `${what}: ${bytesText(event.bytes)}${meaning}${values}`;
}

// The type of the part `offset` bytes into an object of this type, `size` bytes long.
function typeAt(type, offset, size) {
  const bare = strip(type);
  if (!bare) {
    return null;
  }
  if (offset === 0 && size === bare.size) {
    return type;
  }
  if (bare.kind === 'array' && bare.element) {
    const elementSize = strip(bare.element).size * (bare.counts.length > 1 ? bare.counts.slice(1).reduce((a, b) => a * b, 1) : 1);
    const inner = bare.counts.length > 1 ? { ...bare, counts: bare.counts.slice(1), size: elementSize, name: null } : bare.element;
    return typeAt(inner, offset % elementSize, size);
  }
  if (['struct', 'class', 'union'].includes(bare.kind)) {
    const member = bare.members.find((one) => one.type && offset >= one.offset && offset + size <= one.offset + strip(one.type).size);
    return member ? typeAt(member.type, offset - member.offset, size) : null;
  }
  return null;
}

// The sentence for step `number` (1-based) of `total`.
export function stepSentence(trace, number) {
  const total = trace.steps.length;
  const head = `Step ${number} of ${total}.`;
  const step = trace.steps[number - 1];
  if (!step) {
    return `${head} The program has not stored anything yet: a variable not stored into yet says "not given a value yet".`;
  }
  const event = trace.record.events[step.events[0]];
  const before = stateAfter(trace.record, trace.frames, trace.blocks, trace.globals, step.events[0]);
  const frame = trace.frames.get(step.frame);
  const fn = frame ? frame.title : 'the program';
  const line = step.line ? ` Line ${step.line.line}: ${step.line.text}` : '';
  switch (step.kind) {
    case 'store': {
      const after = stateAfter(trace.record, trace.frames, trace.blocks, trace.globals, step.events.at(-1) + 1);
      const words = step.events.slice(0, 3).map((at) => storeWords(trace, after, trace.record.events[at]));
      const more = step.events.length > 3 ? `, and ${count(step.events.length - 3, 'more store')}` : '';
      const who = step.own ? `${fn} stores into` : `The C++ library's ${step.library ? `${step.library.replace(/\(.*$/, '')} ` : ''}code, called by ${fn}, stores into`;
      return `${head} ${who} ${words.join('; ')}${more}.${line}`;
    }
    case 'fill': {
      const named = nameOfAddress(before, event.address, []);
      return `${head} ${fn} calls ${event.how}, which ${event.how === 'memset' ? 'fills' : 'copies into'} ${count(event.size, 'byte')} at ` +
        `${hex(event.address)}${named ? `, from ${named.text}` : ''}.${line}`;
    }
    case 'call': {
      const caller = trace.frames.get(event.caller);
      const names = frame && frame.variables.length > 0 ? ` Its variables (${frame.variables.map((one) => one.name).join(', ')}) get a frame of their own` +
        `${frame.base !== null ? `, at ${hex(frame.base)}` : ''}.` : '';
      return `${head} ${caller ? caller.title : 'The program'} calls ${fn}.${names}${line}`;
    }
    case 'return': {
      if (frame && frame.caller === null) {
        const leaks = trace.leaks.length > 0 ? ` ${count(trace.leaks.length, 'block')} of the heap ${trace.leaks.length === 1 ? 'was' : 'were'} never given back: see the list of mistakes above the steps.` : '';
        return `${head} main returns: the program ends.${leaks}`;
      }
      const caller = trace.frames.get(frame && frame.caller);
      const after = stateAtStep(trace, number);
      // A pointer left dangling by this return was given its address while this call ran: one
      // aimed at an earlier call's frame in the same place was left dangling by that one.
      const called = frame ? frame.called : -1;
      const aimed = objectsOf(after).flatMap((object) => objectRows(after, object)
        .filter((row) => / gone since .* returned/.test(row.points) && row.points.includes(`${fn}'s`) &&
          row.address !== null && (after.storedAt.get(row.address) ?? -1) > called).map((row) => `${object.name}${row.label}`));
      return `${head} ${fn} returns to ${caller ? caller.title : 'its caller'}: its frame${frame && frame.variables.length > 0
        ? ` (${frame.variables.map((one) => one.name).join(', ')})` : ''} is gone.${aimed.length > 0
        ? ` ${aimed.join(' and ')} still ${aimed.length === 1 ? 'holds an address' : 'hold addresses'} in it: a dangling pointer.` : ''}`;
    }
    case 'alloc':
      return `${head} ${event.how} gives ${fn} a block of ${count(event.size, 'byte')} on the heap (memory that stays until it is given back), ` +
        `at ${hex(event.address)}: block ${event.block}.${line}`;
    case 'free': {
      if (event.block === null) {
        return `${head} ${event.how} of a null pointer: it does nothing.${line}`;
      }
      return `${head} ${event.how} gives block ${event.block} back: its bytes are no longer the program's, and every pointer still holding ` +
        `its address is left dangling.${line}`;
    }
    case 'mistake':
      return `${head} A memory mistake. ${mistakeSentence(trace, event, step.line)}`;
    default:
      return head;
  }
}

// A one-line summary of an object's value for the frame tables: a value, elements, or fields.
const SHOWN_ELEMENTS = 8;
export function objectRows(state, object, changed = new Set()) {
  const bare = strip(object.type);
  const byteValues = (address, size) => Array.from({ length: size }, (_, i) => state.bytes.get(address + i) ?? null);
  const leaf = (label, type, address, size) => {
    const values = byteValues(address, size);
    const value = type ? valueOf(type, values) : null;
    let points = '';
    if (type && strip(type) && strip(type).kind === 'pointer' && value !== null) {
      const target = nameOfAddress(state, Number.parseInt(value, 16), state.gone);
      points = target ? target.text : Number.parseInt(value, 16) === 0 ? 'nothing (null)' : 'an address the lab cannot name';
      // A pointer given its address before the block there was given held a block since freed:
      // the heap gave the same bytes again, and the pointer is still dangling.
      const stored = state.storedAt ? Math.max(...values.map((one, i) => state.storedAt.get(address + i) ?? -1)) : Infinity;
      if (target && target.kind === 'object' && target.object.block && stored < target.object.block.given) {
        points = `${target.text}: this pointer was given the address of a block since freed, and the heap gave that address again ` +
          `to block ${target.object.block.id} (a dangling pointer)`;
      }
      // The same for a frame: a later call's frame lies where the one it pointed into was.
      const frame = target && target.kind === 'object' ? target.object.frame : null;
      if (frame && frame.called !== undefined && stored < frame.called) {
        points = `${frame.title}'s ${target.text} now, but this pointer got the address in an earlier call of a function, whose ` +
          'frame lay here and is gone (a dangling pointer)';
      }
    }
    return { label, type: type ? typeName(type) : '', address, bytes: values, value: values.every((one) => one === null) ? 'not given a value yet' : value ?? bytesText(values), points, changed: values.some((one, i) => changed.has(address + i)) };
  };
  if (bare && bare.kind === 'array' && bare.element && strip(bare.element).size) {
    const elementSize = bare.counts.length > 1 ? bare.size / bare.counts[0] : strip(bare.element).size;
    const total = Math.floor(object.size / elementSize);
    const inner = bare.counts.length > 1 ? { ...bare, counts: bare.counts.slice(1), size: elementSize, name: null } : bare.element;
    const indices = new Set();
    for (let i = 0; i < Math.min(total, SHOWN_ELEMENTS); i += 1) {
      indices.add(i);
    }
    indices.add(total - 1);
    for (const address of changed) {
      if (address >= object.address && address < object.address + object.size) {
        indices.add(Math.floor((address - object.address) / elementSize));
      }
    }
    const rows = [];
    let previous = -1;
    for (const i of [...indices].sort((a, b) => a - b)) {
      if (i > previous + 1) {
        rows.push({ label: count(i - previous - 1, 'more element'), type: '', address: null, bytes: [], value: '…', points: '', changed: false, skipped: true });
      }
      const row = strip(inner) && ['struct', 'class'].includes(strip(inner).kind)
        ? objectRows(state, { ...object, type: inner, address: object.address + i * elementSize, size: elementSize }, changed)
          .map((one) => ({ ...one, label: `[${i}]${one.label}` }))
        : [leaf(`[${i}]`, inner, object.address + i * elementSize, elementSize)];
      rows.push(...row);
      previous = i;
    }
    return rows;
  }
  if (bare && ['struct', 'class'].includes(bare.kind) && bare.members.length > 0) {
    return bare.members.filter((member) => member.type && strip(member.type) && strip(member.type).size)
      .flatMap((member) => (['struct', 'class', 'array'].includes(strip(member.type).kind)
        ? objectRows(state, { ...object, type: member.type, address: object.address + member.offset, size: strip(member.type).size }, changed)
          .map((one) => ({ ...one, label: `.${member.name}${one.label}` }))
        : [leaf(`.${member.name}`, member.type, object.address + member.offset, strip(member.type).size)]));
  }
  return [leaf('', object.type, object.address, object.size)];
}

// The addresses a step stored into.
export function changedBy(trace, number) {
  const changed = new Set();
  const step = trace.steps[number - 1];
  for (const at of step ? step.events : []) {
    const event = trace.record.events[at];
    if (event.kind === 'store' || event.kind === 'fill') {
      for (let i = 0; i < event.bytes.length; i += 1) {
        changed.add(event.address + i);
      }
    }
  }
  return changed;
}
