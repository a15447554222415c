// The learner's program as its debug information describes it: every function clang compiled
// from their source, its frame base, parameters and locals; the globals; and the types, each
// with a name written as a first-year writes it (int*, const int*, int[3], Node*).
//
// Read by hand, where a tool would be preferred: the compiler package (@yowasp/clang 22) has no
// llvm-dwarfdump, its llvm-objdump --dwarf= dumps only the call frames, and llvm-symbolizer's
// FRAME query gives names and places but no types. The types used to come from clang's AST dump
// of main: on the lab's example, `node bench/lab-tools.mjs` (medians of 3 runs) on this 2-core
// machine gave the dump 2.8 s (2.4 to 2.9 s) against 12 ms (3 to 21 ms) for this reader on the
// same module at load average 5.5 to 6, and 21.4 s (8.7 to 32.7 s) against 126 ms (26 to
// 143 ms) at load average 7 to 10.
//
// It reads the wasm custom sections .debug_info, .debug_abbrev, .debug_str, and, where
// clang writes DWARF 5 (-gdwarf-5), .debug_str_offsets, .debug_addr and .debug_line_str.
// clang 22's -g for wasm32 writes DWARF 4, so both are read. The sections are found by walking
// the module's section headers (0.01 ms on the lab's example), not taken from llvm-objdump -h,
// whose listing gives their sizes but not where they lie in the file.
//
// Addresses of code (a function's start and end) count from the start of the code section's
// contents, as the line table and llvm-symbolizer count them; a global's address is its place
// in linear memory.

const TAG = {
  array: 0x01, class: 0x02, enumeration: 0x04, formalParameter: 0x05, lexicalBlock: 0x0b, member: 0x0d,
  pointer: 0x0f, reference: 0x10, compileUnit: 0x11, structure: 0x13, subroutine: 0x15, typedef: 0x16,
  union: 0x17, subrange: 0x21, baseType: 0x24, constType: 0x26,
  subprogram: 0x2e, variable: 0x34, volatileType: 0x35, restrictType: 0x37, namespace: 0x39,
  rvalueReference: 0x42, atomicType: 0x47,
};

const AT = {
  location: 0x02, name: 0x03, byteSize: 0x0b, lowPc: 0x11, highPc: 0x12, upperBound: 0x2f,
  abstractOrigin: 0x31, count: 0x37, dataMemberLocation: 0x38, declaration: 0x3c, declLine: 0x3b, encoding: 0x3e,
  frameBase: 0x40, specifiedBy: 0x47, type: 0x49, linkageName: 0x6e, strOffsetsBase: 0x72, addrBase: 0x73,
};

const FORM = {
  addr: 0x01, block2: 0x03, block4: 0x04, data2: 0x05, data4: 0x06, data8: 0x07, string: 0x08, block: 0x09,
  block1: 0x0a, data1: 0x0b, flag: 0x0c, sdata: 0x0d, strp: 0x0e, udata: 0x0f, refAddr: 0x10, ref1: 0x11,
  ref2: 0x12, ref4: 0x13, ref8: 0x14, refUdata: 0x15, indirect: 0x16, secOffset: 0x17, exprloc: 0x18,
  flagPresent: 0x19, strx: 0x1a, addrx: 0x1b, refSup4: 0x1c, strpSup: 0x1d, data16: 0x1e, lineStrp: 0x1f,
  refSig8: 0x20, implicitConst: 0x21, loclistx: 0x22, rnglistx: 0x23, refSup8: 0x24, strx1: 0x25,
  strx2: 0x26, strx3: 0x27, strx4: 0x28, addrx1: 0x29, addrx2: 0x2a, addrx3: 0x2b, addrx4: 0x2c,
};

const ENCODINGS = { 1: 'address', 2: 'boolean', 3: 'complex', 4: 'float', 5: 'signed', 6: 'signed char',
  7: 'unsigned', 8: 'unsigned char', 0x10: 'UTF' };

// lld writes this in place of the address of code or data it left out of the module.
const DROPPED = 0xffffffff;

const OP = { addr: 0x03, plusUconst: 0x23, fbreg: 0x91, addrx: 0xa1, wasmLocation: 0xed };
const WASM_PLACES = ['local', 'global', 'stack', 'global'];

// A cursor over one section's bytes: little-endian, as wasm is.
class Reader {
  constructor(bytes, at = 0) {
    this.bytes = bytes;
    this.at = at;
  }

  u8() {
    return this.bytes[this.at++];
  }

  fixed(size) {
    let value = 0;
    for (let i = 0; i < size; i += 1) {
      value += this.bytes[this.at + i] * 2 ** (8 * i);
    }
    this.at += size;
    return value;
  }

  uleb() {
    return this.leb(false);
  }

  sleb() {
    return this.leb(true);
  }

  // A LEB128 number; a signed one takes its sign from the last byte's bit 6.
  leb(signed) {
    let value = 0;
    let scale = 1;
    for (;;) {
      const byte = this.bytes[this.at++];
      value += (byte & 0x7f) * scale;
      scale *= 128;
      if (byte < 0x80) {
        return signed && byte & 0x40 ? value - scale : value;
      }
    }
  }

  cString() {
    const end = this.bytes.indexOf(0, this.at);
    const text = decoder.decode(this.bytes.subarray(this.at, end));
    this.at = end + 1;
    return text;
  }
}

const decoder = new TextDecoder();

// The module's custom sections by name, each the bytes of its contents (a view, not a copy).
export function customSections(bytes) {
  const sections = {};
  const reader = new Reader(bytes, 8);
  while (reader.at < bytes.length) {
    const id = reader.u8();
    const size = reader.uleb();
    const end = reader.at + size;
    if (id === 0) {
      const nameLength = reader.uleb();
      const name = decoder.decode(bytes.subarray(reader.at, reader.at + nameLength));
      sections[name] = bytes.subarray(reader.at + nameLength, end);
    }
    reader.at = end;
  }
  return sections;
}

// .debug_abbrev from offset: code -> { tag, children, attributes: [{ name, form, value }] }.
function readAbbreviations(bytes, offset) {
  const table = new Map();
  const reader = new Reader(bytes, offset);
  for (let code = reader.uleb(); code !== 0; code = reader.uleb()) {
    const tag = reader.uleb();
    const children = reader.u8() === 1;
    const attributes = [];
    for (;;) {
      const name = reader.uleb();
      const form = reader.uleb();
      if (name === 0 && form === 0) {
        break;
      }
      attributes.push({ name, form, value: form === FORM.implicitConst ? reader.sleb() : undefined });
    }
    table.set(code, { tag, children, attributes });
  }
  return table;
}

// One attribute's value as the rest of the reader wants it: numbers for constants, addresses
// and references (a reference as an offset into .debug_info), strings for names, the bytes of
// an expression. Index forms (strx, addrx) are kept as { index } and looked up once the unit's
// bases are known, for the unit's own DIE names its bases after it may use them.
function readValue(reader, form, unit, sections, implicit) {
  switch (form) {
    case FORM.addr: return reader.fixed(unit.addressSize);
    case FORM.data1: case FORM.ref1: case FORM.flag: return (form === FORM.ref1 ? unit.offset : 0) + reader.fixed(1);
    case FORM.data2: case FORM.ref2: return (form === FORM.ref2 ? unit.offset : 0) + reader.fixed(2);
    case FORM.data4: case FORM.ref4: return (form === FORM.ref4 ? unit.offset : 0) + reader.fixed(4);
    case FORM.data8: case FORM.ref8: return (form === FORM.ref8 ? unit.offset : 0) + reader.fixed(8);
    case FORM.refSig8: case FORM.refSup8: reader.at += 8; return null;
    case FORM.data16: reader.at += 16; return null;
    case FORM.udata: return reader.uleb();
    case FORM.refUdata: return unit.offset + reader.uleb();
    case FORM.sdata: return reader.sleb();
    case FORM.implicitConst: return implicit;
    case FORM.flagPresent: return true;
    case FORM.refAddr: case FORM.secOffset: return reader.fixed(unit.offsetSize);
    case FORM.refSup4: reader.at += 4; return null;
    case FORM.strpSup: reader.at += unit.offsetSize; return null;
    case FORM.string: return reader.cString();
    case FORM.strp: return stringAt(sections['.debug_str'], reader.fixed(unit.offsetSize));
    case FORM.lineStrp: return stringAt(sections['.debug_line_str'], reader.fixed(unit.offsetSize));
    case FORM.strx: return { string: reader.uleb() };
    case FORM.strx1: case FORM.strx2: case FORM.strx3: case FORM.strx4:
      return { string: reader.fixed(form - FORM.strx1 + 1) };
    case FORM.addrx: return { address: reader.uleb() };
    case FORM.addrx1: case FORM.addrx2: case FORM.addrx3: case FORM.addrx4:
      return { address: reader.fixed(form - FORM.addrx1 + 1) };
    case FORM.loclistx: case FORM.rnglistx: return reader.uleb();
    case FORM.exprloc: case FORM.block: { const size = reader.uleb(); return block(reader, size); }
    case FORM.block1: return block(reader, reader.fixed(1));
    case FORM.block2: return block(reader, reader.fixed(2));
    case FORM.block4: return block(reader, reader.fixed(4));
    case FORM.indirect: return readValue(reader, reader.uleb(), unit, sections, implicit);
    default: throw new Error(`the debug information uses form 0x${form.toString(16)}, which this reader does not know`);
  }
}

function block(reader, size) {
  const bytes = reader.bytes.subarray(reader.at, reader.at + size);
  reader.at += size;
  return bytes;
}

function stringAt(bytes, offset) {
  if (!bytes) {
    throw new Error('the debug information names a string section the module lacks');
  }
  return new Reader(bytes, offset).cString();
}

// Every unit's DIEs as a tree: { offset, tag, attributes: Map(name -> value), children, parent }.
// Returns { units: [{ addressSize, root }], byOffset: Map }.
function readEntries(sections) {
  const info = sections['.debug_info'];
  const abbrev = sections['.debug_abbrev'];
  if (!info || !abbrev) {
    throw new Error('the module has no debug information');
  }
  const byOffset = new Map();
  const units = [];
  const abbreviationTables = new Map();
  const reader = new Reader(info);
  while (reader.at < info.length) {
    const offset = reader.at;
    let length = reader.fixed(4);
    let offsetSize = 4;
    if (length === 0xffffffff) {
      length = reader.fixed(8);
      offsetSize = 8;
    }
    const end = reader.at + length;
    const version = reader.fixed(2);
    let abbrevOffset;
    let addressSize;
    if (version >= 5) {
      const unitType = reader.u8();
      addressSize = reader.u8();
      abbrevOffset = reader.fixed(offsetSize);
      // A skeleton's or split unit's id, a type unit's signature and type offset.
      reader.at += { 2: 8 + offsetSize, 4: 8, 5: 8, 6: 8 + offsetSize }[unitType] || 0;
    } else if (version >= 2) {
      abbrevOffset = reader.fixed(offsetSize);
      addressSize = reader.u8();
    } else {
      throw new Error(`the debug information is DWARF ${version}, which this reader does not read`);
    }
    if (!abbreviationTables.has(abbrevOffset)) {
      abbreviationTables.set(abbrevOffset, readAbbreviations(abbrev, abbrevOffset));
    }
    const table = abbreviationTables.get(abbrevOffset);
    const unit = { offset, offsetSize, addressSize, version, root: null };
    const open = [];
    while (reader.at < end) {
      const at = reader.at;
      const code = reader.uleb();
      if (code === 0) {
        open.pop();
        continue;
      }
      const abbreviation = table.get(code);
      if (!abbreviation) {
        throw new Error(`the debug information uses abbreviation ${code}, which its table lacks`);
      }
      const attributes = new Map();
      for (const { name, form, value } of abbreviation.attributes) {
        attributes.set(name, readValue(reader, form, unit, sections, value));
      }
      const entry = { offset: at, tag: abbreviation.tag, attributes, children: [], parent: open.at(-1) || null, unit };
      // DWARF 4 and later write a function's high_pc as its length, unless in an address form.
      const high = abbreviation.attributes.find(({ name }) => name === AT.highPc);
      if (high && (high.form === FORM.addr || (high.form >= FORM.addrx1 && high.form <= FORM.addrx4) || high.form === FORM.addrx)) {
        entry.highPcIsAddress = true;
      }
      byOffset.set(at, entry);
      if (entry.parent) {
        entry.parent.children.push(entry);
      } else if (!unit.root) {
        unit.root = entry;
      }
      if (abbreviation.children) {
        open.push(entry);
      }
    }
    reader.at = end;
    if (unit.root) {
      // Only DWARF 5 names strings and addresses by index.
      if (version >= 5) {
        resolveIndices(unit, sections);
      }
      units.push(unit);
    }
  }
  return { units, byOffset };
}

// DWARF 5's strx and addrx forms, looked up through the unit's bases.
function resolveIndices(unit, sections) {
  const strBase = unit.root.attributes.get(AT.strOffsetsBase) ?? 8;
  const addrBase = unit.root.attributes.get(AT.addrBase) ?? 8;
  const visit = (entry) => {
    for (const [name, value] of entry.attributes) {
      if (value && typeof value === 'object' && 'string' in value) {
        const offsets = sections['.debug_str_offsets'];
        const offset = new Reader(offsets, strBase + value.string * unit.offsetSize).fixed(unit.offsetSize);
        entry.attributes.set(name, stringAt(sections['.debug_str'], offset));
      } else if (value && typeof value === 'object' && 'address' in value) {
        entry.attributes.set(name, new Reader(sections['.debug_addr'], addrBase + value.address * unit.addressSize).fixed(unit.addressSize));
      }
    }
    entry.children.forEach(visit);
  };
  visit(unit.root);
}

// A location expression read as far as this program needs: a frame offset (DW_OP_fbreg), an
// address in memory (DW_OP_addr, DW_OP_addrx), or a wasm local, global or operand stack slot
// (DW_OP_WASM_location). Anything else: null.
function readLocation(bytes, unit, sections) {
  if (!(bytes instanceof Uint8Array) || bytes.length === 0) {
    return null;
  }
  const reader = new Reader(bytes);
  const op = reader.u8();
  if (op === OP.fbreg) {
    return { frameOffset: reader.sleb() };
  }
  if (op === OP.addr) {
    return { address: reader.fixed(unit.addressSize) };
  }
  if (op === OP.addrx) {
    const addrBase = unit.root.attributes.get(AT.addrBase) ?? 8;
    return { address: new Reader(sections['.debug_addr'], addrBase + reader.uleb() * unit.addressSize).fixed(unit.addressSize) };
  }
  if (op === OP.wasmLocation) {
    const kind = reader.uleb();
    const index = kind === 3 ? reader.fixed(4) : reader.uleb();
    return WASM_PLACES[kind] ? { wasm: WASM_PLACES[kind], index } : null;
  }
  return null;
}

// The types, each made once per DIE and linked to those it is made of (objects, not ids: a
// struct Node's member next is a pointer whose `to` is that same Node). Each has an id, its
// DIE's offset in .debug_info, and one of these shapes:
//   { kind: 'base', name, size, encoding }
//   { kind: 'pointer' | 'reference' | 'rvalue reference', to, name, size }   (to: null for void*)
//   { kind: 'const' | 'volatile' | 'restrict' | 'atomic', to, name, size }
//   { kind: 'typedef', to, name, size }
//   { kind: 'array', element, counts, name, size }   (counts: one per dimension, null where unknown)
//   { kind: 'struct' | 'class' | 'union', name, size, members: [{ name, type, offset }] }
//   { kind: 'enum', name, size }, { kind: 'function', returns, parameters, name }, { kind: 'other', name, size }
// name is how a learner would write the type: "int*", "const int*", "int* const", "int[2][3]",
// "Node*", "char(*)[4]", "int(*)(int)"; size is in bytes (null where the information lacks it).
function typeReader(byOffset) {
  const made = new Map();
  const list = [];

  const scopeOf = (entry) => {
    const names = [];
    for (let up = entry.parent; up && up.tag !== TAG.compileUnit; up = up.parent) {
      const name = up.attributes.get(AT.name);
      // libc++'s versioned namespace (std::__2) is not written by anyone.
      if ([TAG.namespace, TAG.structure, TAG.class, TAG.union].includes(up.tag) && name && !name.startsWith('__')) {
        names.unshift(name);
      }
    }
    return names.length > 0 ? `${names.join('::')}::` : '';
  };

  const typeAt = (offset) => {
    if (offset === undefined || offset === null) {
      return null;
    }
    if (made.has(offset)) {
      return made.get(offset);
    }
    const entry = byOffset.get(offset);
    if (!entry) {
      return null;
    }
    const type = { id: offset, kind: 'other', name: null, size: entry.attributes.get(AT.byteSize) ?? null };
    // Made before its parts are read: a struct Node holds a Node*, which leads back here.
    made.set(offset, type);
    list.push(type);
    const named = entry.attributes.get(AT.name);
    const to = () => typeAt(entry.attributes.get(AT.type));
    switch (entry.tag) {
      case TAG.baseType:
        Object.assign(type, { kind: 'base', name: named, encoding: ENCODINGS[entry.attributes.get(AT.encoding)] || null });
        break;
      case TAG.pointer: case TAG.reference: case TAG.rvalueReference: {
        const kind = { [TAG.pointer]: 'pointer', [TAG.reference]: 'reference', [TAG.rvalueReference]: 'rvalue reference' }[entry.tag];
        Object.assign(type, { kind, to: to(), size: type.size ?? entry.unit.addressSize });
        break;
      }
      case TAG.constType: case TAG.volatileType: case TAG.restrictType: case TAG.atomicType: {
        const kind = { [TAG.constType]: 'const', [TAG.volatileType]: 'volatile', [TAG.restrictType]: 'restrict', [TAG.atomicType]: 'atomic' }[entry.tag];
        Object.assign(type, { kind, to: to() });
        break;
      }
      case TAG.typedef:
        Object.assign(type, { kind: 'typedef', name: `${scopeOf(entry)}${named}`, to: to() });
        break;
      case TAG.array: {
        const counts = entry.children.filter((child) => child.tag === TAG.subrange).map((child) => {
          const count = child.attributes.get(AT.count);
          const upper = child.attributes.get(AT.upperBound);
          return typeof count === 'number' ? count : typeof upper === 'number' ? upper + 1 : null;
        });
        Object.assign(type, { kind: 'array', element: to(), counts });
        break;
      }
      case TAG.structure: case TAG.class: case TAG.union: {
        const kind = { [TAG.structure]: 'struct', [TAG.class]: 'class', [TAG.union]: 'union' }[entry.tag];
        Object.assign(type, { kind, name: named ? `${scopeOf(entry)}${named}` : `(unnamed ${kind})`, members: [] });
        type.members = entry.children.filter((child) => child.tag === TAG.member && !child.attributes.has(AT.declaration))
          .map((child) => ({
            name: child.attributes.get(AT.name) ?? null,
            type: typeAt(child.attributes.get(AT.type)),
            offset: memberOffset(child.attributes.get(AT.dataMemberLocation)),
          }));
        break;
      }
      case TAG.enumeration:
        Object.assign(type, { kind: 'enum', name: named ? `${scopeOf(entry)}${named}` : '(unnamed enum)' });
        break;
      case TAG.subroutine:
        Object.assign(type, { kind: 'function', returns: to(),
          parameters: entry.children.filter((child) => child.tag === TAG.formalParameter).map((child) => typeAt(child.attributes.get(AT.type))) });
        break;
      default:
        type.name = named ?? null;
    }
    return type;
  };

  return { typeAt, list, made };
}

// A member's offset: a constant, or (older producers) DW_OP_plus_uconst N.
function memberOffset(value) {
  if (typeof value === 'number') {
    return value;
  }
  if (value instanceof Uint8Array && value[0] === OP.plusUconst) {
    return new Reader(value, 1).uleb();
  }
  return value === undefined ? 0 : null;
}

// Names and sizes, once every type is made (a struct's size does not need its members', but an
// array's and a typedef's need what they are made of, which a cycle through a pointer may not
// have finished).
function finishTypes(list) {
  const sizeOf = (type, seen = new Set()) => {
    if (!type) {
      return null;
    }
    if (type.size !== null && type.size !== undefined) {
      return type.size;
    }
    if (seen.has(type)) {
      return null;
    }
    seen.add(type);
    if (type.kind === 'array') {
      const element = sizeOf(type.element, seen);
      return element !== null && type.counts.every((count) => count !== null)
        ? type.counts.reduce((total, count) => total * count, element) : null;
    }
    if (['const', 'volatile', 'restrict', 'atomic', 'typedef'].includes(type.kind)) {
      return sizeOf(type.to, seen);
    }
    return null;
  };
  for (const type of list) {
    type.size = sizeOf(type);
  }
  for (const type of list) {
    type.name = spell(type, '');
  }
}

// A C declarator with nothing declared: the type's name before `inner`, the part written so far
// on the declared name's side ("*", "* const", "(*)[3]"), which always starts with a mark and
// so is written against the name: int*, const char*, int* const, Node**, int[2][3].
function spell(type, inner) {
  if (!type) {
    return `void${inner}`;
  }
  switch (type.kind) {
    case 'pointer': case 'reference': case 'rvalue reference': {
      const mark = { pointer: '*', reference: '&', 'rvalue reference': '&&' }[type.kind];
      const target = strip(type.to);
      return spell(type.to, target && (target.kind === 'array' || target.kind === 'function') ? `(${mark}${inner})` : `${mark}${inner}`);
    }
    case 'const': case 'volatile': case 'restrict': case 'atomic': {
      const word = { const: 'const', volatile: 'volatile', restrict: '__restrict', atomic: '_Atomic' }[type.kind];
      const target = type.to;
      // A qualified pointer is written after its star (int* const), a qualified value before its
      // type (const int), and an array's qualifier is its elements' (const char[4]).
      if (target && ['pointer', 'reference', 'rvalue reference'].includes(target.kind)) {
        return spell(target, ` ${word}${inner}`);
      }
      if (target && target.kind === 'array') {
        return spell({ ...target, element: { kind: type.kind, to: target.element } }, inner);
      }
      return `${word} ${spell(target, inner)}`;
    }
    case 'array':
      return spell(type.element, `${inner}${type.counts.map((count) => `[${count ?? ''}]`).join('')}`);
    case 'function':
      return spell(type.returns, `${inner}(${type.parameters.map((parameter) => spell(parameter, '')).join(', ')})`);
    default:
      return `${type.name ?? '?'}${inner}`;
  }
}

// What a qualifier applies to, through the qualifiers themselves.
function strip(type) {
  let at = type;
  while (at && ['const', 'volatile', 'restrict', 'atomic'].includes(at.kind)) {
    at = at.to;
  }
  return at;
}

// bytes: the module; sections: its custom sections by name (customSections(bytes), the
// default). Returns { functions, globals, types }:
//   functions: those of the module, in the order of their code, each { name, linkageName,
//     start, end, line, frameBase, parameters, locals } where start and end are its code's
//     range (end exclusive), frameBase is { wasm: 'local' | 'global' | 'stack', index } as
//     DW_AT_frame_base states it (or null), and each parameter and local is { name, type,
//     line, frameOffset, address } (frameOffset: DW_OP_fbreg's, from the frame base; address:
//     a static local's; either null). Locals of nested blocks (two loops' i) are all listed.
//     A function the linker left out of the module is not listed.
//   globals: { name, type, line, address } for each named variable outside a function;
//     address null where the linker left it out.
//   types: every type the functions and globals use, and those they are made of (see typeReader).
export function readDebugInfo(bytes, sections = customSections(bytes)) {
  const { units, byOffset } = readEntries(sections);
  const { typeAt, list } = typeReader(byOffset);
  const functions = [];
  const globals = [];
  const nameOf = (entry) => {
    for (let at = entry, depth = 0; at && depth < 4; depth += 1) {
      if (at.attributes.has(AT.name)) {
        return [at.attributes.get(AT.name), at.attributes.get(AT.linkageName) ?? null];
      }
      at = byOffset.get(at.attributes.get(AT.specifiedBy) ?? at.attributes.get(AT.abstractOrigin));
    }
    return [null, null];
  };
  const variable = (entry) => {
    const place = readLocation(entry.attributes.get(AT.location), entry.unit, sections) || {};
    const [name] = nameOf(entry);
    return {
      name,
      type: typeAt(entry.attributes.get(AT.type)),
      line: entry.attributes.get(AT.declLine) ?? null,
      frameOffset: place.frameOffset ?? null,
      address: place.address === undefined || place.address === DROPPED ? null : place.address,
    };
  };
  const visit = (entry, inFunction) => {
    if (entry.tag === TAG.subprogram && entry.attributes.has(AT.lowPc)) {
      const start = entry.attributes.get(AT.lowPc);
      const high = entry.attributes.get(AT.highPc);
      if (start === DROPPED || start === DROPPED - 1) {
        return;
      }
      const [name, linkageName] = nameOf(entry);
      const fn = {
        name,
        linkageName,
        start,
        end: typeof high === 'number' ? (entry.highPcIsAddress ? high : start + high) : null,
        line: entry.attributes.get(AT.declLine) ?? nameLine(entry, byOffset),
        frameBase: readLocation(entry.attributes.get(AT.frameBase), entry.unit, sections),
        parameters: [],
        locals: [],
      };
      const collect = (scope) => {
        for (const child of scope.children) {
          if (child.tag === TAG.formalParameter) {
            fn.parameters.push(variable(child));
          } else if (child.tag === TAG.variable) {
            fn.locals.push(variable(child));
          } else if (child.tag === TAG.lexicalBlock) {
            collect(child);
          }
        }
      };
      collect(entry);
      functions.push(fn);
      return;
    }
    // String literals are unnamed variables too: left out.
    if (entry.tag === TAG.variable && !inFunction && entry.attributes.has(AT.location) && nameOf(entry)[0]) {
      const found = variable(entry);
      globals.push({ name: found.name, type: found.type, line: found.line ?? nameLine(entry, byOffset), address: found.address });
      return;
    }
    if ([TAG.compileUnit, TAG.namespace].includes(entry.tag)) {
      entry.children.forEach((child) => visit(child, inFunction));
    }
  };
  units.forEach((unit) => visit(unit.root, false));
  finishTypes(list);
  functions.sort((a, b) => a.start - b.start);
  return { functions, globals, types: list };
}

// The declaration's line where the definition (an out-of-line member function, a static
// member) leaves it to the declaration it refers to.
function nameLine(entry, byOffset) {
  const declaration = byOffset.get(entry.attributes.get(AT.specifiedBy));
  return declaration ? declaration.attributes.get(AT.declLine) ?? null : null;
}

