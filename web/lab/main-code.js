// What the compiler's own tools say about a learner's program, read in the compiler's thread
// from the -O0 build with its debug information: which functions are the learner's own, where
// each of their loads and stores lies in the source (the line table, through llvm-symbolizer),
// and where each of main's variables lies in its frame (the same tool's FRAME query). The
// stepping copy (own-copy.js) numbers the same loads and stores in the same order, so the two
// are paired by their place in each function.

// A C++ main is one of these functions in a WebAssembly module linked for WASI: without
// parameters clang renames it; with argc and argv it keeps its name (the C library calls it
// through an alias). A program without one links, with main left undefined.
export const MAIN_FUNCTIONS = ['__original_main', 'main', '__main_argc_argv'];
const CODE_SECTION = 10;
const IMPORT_SECTION = 2;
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

// The names the module's "name" section gives its functions (defined and imported alike), by index.
export function functionNames(bytes) {
  const names = new Map();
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
          let index;
          let name;
          [index, next] = readLeb(bytes, next);
          [name, next] = readName(next);
          names.set(index, name);
        }
      }
      at = contents + size;
    }
  }
  return names;
}

export function mainFunctionOf(bytes) {
  const names = new Set(functionNames(bytes).values());
  return MAIN_FUNCTIONS.find((name) => names.has(name)) || null;
}

// Each function the module defines, { index, start, end }: its index among all functions
// (imported ones come first) and where its body lies in the file.
export function functionBodies(bytes) {
  let imported = 0;
  const bodies = [];
  for (const { id, start } of sections(bytes)) {
    let [count, at] = readLeb(bytes, start);
    if (id === IMPORT_SECTION) {
      for (; count > 0; count -= 1) {
        for (let name = 0; name < 2; name += 1) {
          const [length, next] = readLeb(bytes, at);
          at = next + length;
        }
        const kind = bytes[at];
        at += 1;
        // What follows each kind: a type index; a table's element type and limits; a memory's
        // limits; a global's type and mutability; a tag's attribute and type index.
        const skipLimits = () => {
          const flags = bytes[at];
          [, at] = readLeb(bytes, at + 1);
          if (flags & 1) {
            [, at] = readLeb(bytes, at);
          }
        };
        if (kind === 0) {
          imported += 1;
          [, at] = readLeb(bytes, at);
        } else if (kind === 1) {
          at += 1;
          skipLimits();
        } else if (kind === 2) {
          skipLimits();
        } else if (kind === 3) {
          at += 2;
        } else {
          [, at] = readLeb(bytes, at + 1);
        }
      }
    } else if (id === CODE_SECTION) {
      for (let index = imported; count > 0; count -= 1, index += 1) {
        const [size, body] = readLeb(bytes, at);
        bodies.push({ index, start: body, end: body + size });
        at = body + size;
      }
    }
  }
  return bodies;
}

// The loads and stores in llvm-objdump's listing, each with its offset in the file.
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
  const places = answers.filter((answer) => !answer.Frame).map(({ Symbol: [place] = [] }) =>
    (place && place.FileName.split('/').pop() === sourceName && place.Line > 0 ? { line: place.Line, column: place.Column } : null));
  const frame = answers.find((answer) => answer.Frame);
  const variables = (frame ? frame.Frame : []).filter((variable) => variable.FrameOffset !== '' && variable.FrameOffset !== undefined)
    .map((variable) => ({ name: variable.Name, line: variable.DeclLine, frameOffset: Number(variable.FrameOffset), size: Number(variable.Size) }));
  return { places, variables };
}

// The learner's own functions are in the object file compiled from their source, which the
// linker puts first after the C library's start-up code: among the first functions, ahead of
// the library's thousands. Only these many are asked about.
const FIRST_FUNCTIONS = 400;

// run(args) runs one of the compiler's tools on the module, named main.wasm, and returns what it
// printed. The answer: null where the module has no main of the learner's; else { mainFunction,
// mainIndex, functions, variables }: functions are the learner's own (those the line table
// places in their source), each { index, name, loads, stores } with each load's and store's
// { line, column } in the order the code runs them; variables are main's, with their places.
export async function describeProgram(bytes, run, sourceName) {
  const mainFunction = mainFunctionOf(bytes);
  if (!mainFunction) {
    return null;
  }
  const names = functionBodiesNamed(bytes);
  const main = names.find((body) => body.name === mainFunction);
  const base = codeStart(bytes);
  const address = (offset) => `0x${(offset - base).toString(16)}`;
  const firstOnes = names.slice(0, FIRST_FUNCTIONS).filter((body) => body !== main);
  const found = readSymbolizer(await run(['llvm-symbolizer', '--output-style=JSON', '--obj=main.wasm',
    ...[main, ...firstOnes].map((body) => address(body.start))]), sourceName);
  const own = [main, ...firstOnes.filter((body, i) => found.places[i + 1] !== null)].sort((a, b) => a.start - b.start);

  const listing = await run(['llvm-objdump', '-d', '--no-show-raw-insn', `--start-address=0x${own[0].start.toString(16)}`,
    `--stop-address=0x${own.at(-1).end.toString(16)}`, 'main.wasm']);
  const accesses = memoryAccesses(listing);
  const within = (body, list) => list.filter(({ offset }) => offset >= body.start && offset < body.end);
  const perFunction = own.map((body) => ({ body, loads: within(body, accesses.loads), stores: within(body, accesses.stores) }));
  const asked = perFunction.flatMap(({ loads, stores }) => [...loads, ...stores]).map(({ offset }) => address(offset));
  const mainAccess = perFunction.find(({ body }) => body === main);
  const frameAt = [...mainAccess.loads, ...mainAccess.stores].length > 0
    ? [`FRAME ${address([...mainAccess.loads, ...mainAccess.stores][0].offset)}`] : [];
  const { places, variables } = readSymbolizer(
    await run(['llvm-symbolizer', '--output-style=JSON', '--obj=main.wasm', ...asked, ...frameAt]), sourceName);
  let next = 0;
  const functions = perFunction.map(({ body, loads, stores }) => {
    const taken = places.slice(next, next + loads.length + stores.length);
    next += loads.length + stores.length;
    return { index: body.index, name: body.name, loads: taken.slice(0, loads.length), stores: taken.slice(loads.length) };
  });
  return { mainFunction, mainIndex: main.index, functions, variables };
}

// The defined functions' bodies with their names, in the order the module holds them.
function functionBodiesNamed(bytes) {
  const names = functionNames(bytes);
  return functionBodies(bytes).map((body) => ({ ...body, name: names.get(body.index) || `function ${body.index}` }));
}
