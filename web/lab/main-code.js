// What the compiler's own tools say about a learner's program, read in the compiler's thread
// from the -O0 build with its debug information: which functions are the learner's own, where
// each of their loads and stores lies in the source (the line table, through llvm-symbolizer),
// and where each of main's variables lies in its frame (the same tool's FRAME query); each
// variable's type from the debug information itself (debug-info.js). The
// stepping copy (own-copy.js) numbers the same loads and stores in the same order, so the two
// are paired by their place in each function.
import { readDebugInfo } from './debug-info.js';
import { WATCHED } from './own-copy.js';

// A C++ main is one of these functions in a WebAssembly module linked for WASI: without
// parameters clang renames it; with argc and argv it keeps its name (the C library calls it
// through an alias). A program without one links, with main left undefined.
export const MAIN_FUNCTIONS = ['__original_main', 'main', '__main_argc_argv'];

// Whether the program has a main, and its name, is asked after every compile, before the run
// is shown, so it is read here from the module's "name" section rather than asked of a tool:
// llvm-nm took 250 to 490 ms on the lab's example (llvm-objdump --syms 400 to 540 ms) against
// 5 ms read here, in node, on this 2-core machine. Everything else comes from the tools.
function readLeb(bytes, at) {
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

// The function names in the "name" section (its subsection 1), in the order it holds them.
function functionNames(bytes) {
  const names = [];
  const decoder = new TextDecoder();
  const readName = (at) => {
    const [length, start] = readLeb(bytes, at);
    return [decoder.decode(bytes.subarray(start, start + length)), start + length];
  };
  for (let at = 8; at < bytes.length;) {
    const [size, start] = readLeb(bytes, at + 1);
    const end = start + size;
    if (bytes[at] === 0 && readName(start)[0] === 'name') {
      for (let part = readName(start)[1]; part < end;) {
        const [partSize, contents] = readLeb(bytes, part + 1);
        if (bytes[part] === 1) {
          let [count, next] = readLeb(bytes, contents);
          for (; count > 0; count -= 1) {
            let name;
            [, next] = readLeb(bytes, next);
            [name, next] = readName(next);
            names.push(name);
          }
        }
        part = contents + partSize;
      }
    }
    at = end;
  }
  return names;
}

export function mainFunctionOf(bytes) {
  const names = new Set(functionNames(bytes));
  return MAIN_FUNCTIONS.find((name) => names.has(name)) || null;
}

// llvm-objdump -h --syms: { codeStart, functions }. codeStart is where the code section's
// contents begin (the line table counts its addresses from there); functions are all the
// module's, imported ones first, each { index, name, start, end } with where a defined one's
// body lies in the file (from its size field to its end instruction). A linked module's
// symbols are its "name" section's, which names functions in the order of their indices: a
// function left without a name would leave a gap between two bodies, and stops the reading.
export function readSymbols(listing) {
  const code = /^\s*\d+ CODE\s+[0-9a-f]+ ([0-9a-f]+)/m.exec(listing);
  if (!code) {
    throw new Error('llvm-objdump shows no code section');
  }
  const functions = [];
  for (const [, address, section, size, name] of listing.matchAll(/^([0-9a-f]+) .{6}F (\S+)\t([0-9a-f]+) (.*)$/gm)) {
    const start = parseInt(address, 16);
    const defined = section !== '*UND*';
    const previous = functions.at(-1);
    if (defined && previous && previous.end !== null && previous.end !== start) {
      throw new Error(`llvm-objdump's symbols leave a gap before ${name}`);
    }
    functions.push({ index: functions.length, name, start: defined ? start : null, end: defined ? start + parseInt(size, 16) : null });
  }
  return { codeStart: parseInt(code[1], 16), functions };
}

// The loads and stores in llvm-objdump's listing, each with its offset in the file, and the
// calls, each with the index of the function it calls.
export function memoryAccesses(listing) {
  const accesses = { loads: [], stores: [], calls: [] };
  for (const text of listing.split('\n')) {
    const found = /^\s+([0-9a-f]+):\s+([if](?:32|64)\.(load|store)\S*)/.exec(text);
    const call = /^\s+([0-9a-f]+):\s+call\s+(\d+)/.exec(text);
    if (found) {
      accesses[found[3] === 'load' ? 'loads' : 'stores'].push({ offset: parseInt(found[1], 16), instruction: found[2] });
    } else if (call) {
      accesses.calls.push({ offset: parseInt(call[1], 16), callee: Number(call[2]) });
    }
  }
  return accesses;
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

// run(args) runs one of the compiler's tools on the module, named main.wasm, and returns what
// it printed; wasm, where given, is the module's bytes, whose debug information types main's
// variables. The answer: null where the module has no main of the learner's; else
// { mainFunction, mainIndex, functions, variables }: functions are the learner's own (those the
// line table places in their source), each { index, name, loads, stores } with each load's and
// store's { line, column } in the order the code runs them; variables are main's, each
// { name, type, line, frameOffset, size }, type (as a learner writes it: "int*") null where
// the debug information does not say it.
export async function describeProgram(run, sourceName, wasm = null) {
  const { codeStart, functions: all } = readSymbols(await run(['llvm-objdump', '-h', '--syms', 'main.wasm']));
  const defined = all.filter((body) => body.start !== null);
  const mainFunction = MAIN_FUNCTIONS.find((name) => defined.some((body) => body.name === name));
  if (!mainFunction) {
    return null;
  }
  const main = defined.find((body) => body.name === mainFunction);
  const address = (offset) => `0x${(offset - codeStart).toString(16)}`;
  // Only functions the debug information describes can be the learner's (the library has none):
  // the symbolizer is slow to answer for an address it has no debug information for.
  const debug = wasm ? debugInfoOf(wasm) : null;
  const described = (body) => !debug || debug.functions.some(({ start, end }) => start <= body.end - 1 - codeStart && body.end - 1 - codeStart < end);
  const firstOnes = defined.slice(0, FIRST_FUNCTIONS).filter((body) => body !== main && described(body));
  // Each function is asked about by its last byte, its end instruction: the line table places
  // it on the function's closing brace (the first bytes, the body's size, have no place).
  const found = readSymbolizer(await run(['llvm-symbolizer', '--output-style=JSON', '--obj=main.wasm',
    ...[main, ...firstOnes].map((body) => address(body.end - 1))]), sourceName);
  const own = [main, ...firstOnes.filter((body, i) => found.places[i + 1] !== null)].sort((a, b) => a.start - b.start);

  const listing = await run(['llvm-objdump', '-d', '--no-show-raw-insn', `--start-address=0x${own[0].start.toString(16)}`,
    `--stop-address=0x${own.at(-1).end.toString(16)}`, 'main.wasm']);
  const accesses = memoryAccesses(listing);
  const within = (body, list) => list.filter(({ offset }) => offset >= body.start && offset < body.end);
  const perFunction = own.map((body) => ({ body, loads: within(body, accesses.loads), stores: within(body, accesses.stores),
    calls: within(body, accesses.calls) }));
  const asked = perFunction.flatMap(({ loads, stores, calls }) => [...loads, ...stores, ...calls]).map(({ offset }) => address(offset));
  const mainAccess = perFunction.find(({ body }) => body === main);
  const frameAt = [...mainAccess.loads, ...mainAccess.stores].length > 0
    ? [`FRAME ${address([...mainAccess.loads, ...mainAccess.stores][0].offset)}`] : [];
  // Nothing to ask of a program whose functions load and store nothing (int main() {}): the
  // symbolizer, given no address, would read them from its empty standard input instead.
  const { places, variables } = asked.length + frameAt.length === 0 ? { places: [], variables: [] } : readSymbolizer(
    await run(['llvm-symbolizer', '--output-style=JSON', '--obj=main.wasm', ...asked, ...frameAt]), sourceName);
  let next = 0;
  // Each function's loads, stores and calls with their lines, and where each lies in the code
  // (the calls' places tell a call's line, which the steps cannot see from loads and stores).
  const functions = perFunction.map(({ body, loads, stores, calls }) => {
    const taken = places.slice(next, next + loads.length + stores.length + calls.length);
    next += loads.length + stores.length + calls.length;
    return {
      index: body.index, name: body.name, loads: taken.slice(0, loads.length), stores: taken.slice(loads.length, loads.length + stores.length),
      loadOffsets: loads.map(({ offset }) => offset), storeOffsets: stores.map(({ offset }) => offset),
      calls: calls.map(({ offset, callee }, i) => ({ offset, callee, place: taken[loads.length + stores.length + i] })),
    };
  });
  const declared = debug && variables.length > 0 ? declaredIn(debug, main.end - 1 - codeStart) : [];
  // Every function's parameters and locals, for the steps through the whole program.
  for (const described of functions) {
    const body = own.find((one) => one.index === described.index);
    const found = debug && debug.functions.find(({ start, end }) => start <= body.end - 1 - codeStart && body.end - 1 - codeStart < end);
    described.title = found && found.name ? found.name : described.name.replace(/\(.*$/, '');
    described.line = found ? found.line : null;
    const inFrame = (list) => list.filter((one) => one.name && one.frameOffset !== null && one.type && one.type.size)
      .map(({ name, type, line, frameOffset }) => ({ name, type, line, frameOffset, size: type.size }));
    described.parameters = found ? inFrame(found.parameters) : [];
    described.locals = found ? inFrame(found.locals) : [];
  }
  const globals = debug ? debug.globals.filter(({ name, address, type }) => address !== null && type && type.size &&
    !name.includes('::') && !name.startsWith('_')).map(({ name, type, line, address }) => ({ name, type, line, address, size: type.size })) : [];
  const library = Object.fromEntries(all.filter((body) => WATCHED.includes(body.name)).map((body) => [body.name, body.index]));
  return {
    mainFunction, mainIndex: main.index, functions, globals, library,
    variables: variables.map((variable) => ({ ...variable, type: typeOf(variable, declared) })),
  };
}

// Debug information this reader cannot read leaves the variables unnamed rather than the steps
// unshown.
function debugInfoOf(wasm) {
  try {
    return readDebugInfo(wasm);
  } catch {
    return null;
  }
}

// main's parameters and locals in the module's debug information: those of the function whose
// code holds the given address (as the line table counts it).
function declaredIn(debug, address) {
  const found = debug.functions.find(({ start, end }) => start <= address && address < end);
  return found ? [...found.parameters, ...found.locals] : [];
}

// A variable of llvm-symbolizer's FRAME answer matched to the debug information's: by its
// place in the frame, which no two of main's variables share (two loops' i each have their own).
function typeOf(variable, declared) {
  const match = declared.find(({ name, frameOffset }) => frameOffset === variable.frameOffset && name === variable.name);
  return match && match.type ? match.type.name : null;
}
