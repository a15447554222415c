// What the compiler's own tools say about a learner's main, read in the compiler's thread from
// the -O0 build with its debug information: where each load and store of main lies in the
// source (the line table, through llvm-symbolizer), and where each of main's variables lies in
// its frame (the same tool's FRAME query). The stepping copy (own-copy.js) numbers the same
// loads and stores in the same order, so the two are paired by their place in main.

// A C++ main is one of these functions in a WebAssembly module linked for WASI: without
// parameters clang renames it; with argc and argv it keeps its name (the C library calls it
// through an alias). A program without one links, with main left undefined.
export const MAIN_FUNCTIONS = ['__original_main', 'main', '__main_argc_argv'];
const CODE_SECTION = 10;
const CUSTOM_SECTION = 0;

// An unsigned LEB128 number at `at`: [its value, where the next field begins].
export function readLeb(bytes, at) {
  let value = 0;
  let shift = 0;
  for (;;) {
    const byte = bytes[at];
    at += 1;
    value += (byte & 0x7f) * 2 ** shift;
    shift += 7;
    if (byte < 0x80) {
      return [value, at];
    }
  }
}

// Each section as { id, start, end }: where its contents begin and end in the file.
function sections(bytes) {
  const list = [];
  for (let at = 8; at < bytes.length;) {
    const [size, start] = readLeb(bytes, at + 1);
    list.push({ id: bytes[at], start, end: start + size });
    at = start + size;
  }
  return list;
}

// The names the module's "name" section gives its functions (defined and imported alike).
export function functionNames(bytes) {
  const names = new Set();
  const decoder = new TextDecoder();
  const readName = (at) => {
    const [length, start] = readLeb(bytes, at);
    return [decoder.decode(bytes.subarray(start, start + length)), start + length];
  };
  for (const { id, start, end } of sections(bytes)) {
    if (id !== CUSTOM_SECTION || readName(start)[0] !== 'name') {
      continue;
    }
    for (let at = readName(start)[1]; at < end;) {
      const kind = bytes[at];
      const [size, contents] = readLeb(bytes, at + 1);
      if (kind === 1) {
        let [count, next] = readLeb(bytes, contents);
        for (; count > 0; count -= 1) {
          let name;
          [, next] = readLeb(bytes, next);
          [name, next] = readName(next);
          names.add(name);
        }
      }
      at = contents + size;
    }
  }
  return names;
}

export const mainFunctionOf = (bytes) => MAIN_FUNCTIONS.find((name) => functionNames(bytes).has(name)) || null;

// main's loads and stores, each with its offset in the file, from llvm-objdump's listing of it.
export function memoryAccesses(listing) {
  const accesses = { loads: [], stores: [] };
  for (const text of listing.split('\n')) {
    const found = /^\s+([0-9a-f]+):\s+([if](?:32|64)\.(load|store)\S*)/.exec(text);
    if (found) {
      accesses[found[3] === 'load' ? 'loads' : 'stores'].push({ offset: parseInt(found[1], 16), instruction: found[2] });
    }
  }
  return accesses;
}

// Where the code section's contents begin: the line table counts its addresses from there.
export function codeStart(bytes) {
  const code = sections(bytes).find(({ id }) => id === CODE_SECTION);
  return code ? code.start : 0;
}

// llvm-symbolizer's JSON answer: a { line, column } for each address asked, in order, and main's
// variables from the FRAME query ({ name, line, frameOffset, size }).
export function readSymbolizer(json, sourceName) {
  const answers = JSON.parse(json);
  const places = answers.filter((answer) => answer.Symbol).map(({ Symbol: [place] }) =>
    (place && place.FileName.split('/').pop() === sourceName && place.Line > 0 ? { line: place.Line, column: place.Column } : null));
  const frame = answers.find((answer) => answer.Frame);
  const variables = (frame ? frame.Frame : []).filter((variable) => variable.FrameOffset !== '' && variable.FrameOffset !== undefined)
    .map((variable) => ({ name: variable.Name, line: variable.DeclLine, frameOffset: Number(variable.FrameOffset), size: Number(variable.Size) }));
  return { places, variables };
}

// run(args) runs one of the compiler's tools on the module, named main.wasm, and returns what
// it printed. The answer: null where the module has no main of the learner's.
export async function describeMain(bytes, run, sourceName) {
  const mainFunction = mainFunctionOf(bytes);
  if (!mainFunction) {
    return null;
  }
  const listing = await run(['llvm-objdump', '-d', '--no-show-raw-insn', `--disassemble-symbols=${mainFunction}`, 'main.wasm']);
  const { loads, stores } = memoryAccesses(listing);
  const base = codeStart(bytes);
  const addresses = [...loads, ...stores].map(({ offset }) => `0x${(offset - base).toString(16)}`);
  const frameAt = addresses[0] ? [`FRAME ${addresses[0]}`] : [];
  const { places, variables } = readSymbolizer(
    await run(['llvm-symbolizer', '--output-style=JSON', '--obj=main.wasm', ...addresses, ...frameAt]), sourceName);
  return {
    mainFunction,
    loads: places.slice(0, loads.length),
    stores: places.slice(loads.length),
    variables,
  };
}
