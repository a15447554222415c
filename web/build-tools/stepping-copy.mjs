// Makes a stepping copy of a program module for the page's "Step through main": binaryen's
// wasm-opt --instrument-memory rewrites every load and store to call a function the page
// provides first (env.store_ptr and env.store_val_* with the store's number, size, address and
// value), and changes nothing else. Then this script adds two things that change no behaviour:
//   - an export of the module's one global, the stack pointer, so that the page can tell a
//     store main makes from one a function it called makes (a callee runs with a lower one);
//   - with --lines, a custom section naming the source line of each store in main's own code,
//     read from the module's line table by llvm-objdump before debug information is stripped.
// Where each section lies is llvm-readobj's answer; the rest of the module is copied as it is.
// Usage: node stepping-copy.mjs --module IN --output OUT --wasm-opt PATH --readobj PATH
//        [--lines --objdump PATH --source FILE]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { argv, exit } from 'node:process';
import { LINES_SECTION, STACK_POINTER_EXPORT } from '../common/step-trace.js';

const options = Object.fromEntries(argv.slice(2).flatMap((word, i, words) => {
  if (!word.startsWith('--')) {
    return [];
  }
  const value = words[i + 1];
  return [[word.slice(2), value === undefined || value.startsWith('--') ? true : value]];
}));

function fail(message) {
  console.error(`stepping-copy: ${message}`);
  exit(1);
}

function leb(value) {
  const out = [];
  do {
    let byte = value % 128;
    value = Math.floor(value / 128);
    if (value > 0) {
      byte |= 0x80;
    }
    out.push(byte);
  } while (value > 0);
  return out;
}

const name = (text) => [...leb(Buffer.byteLength(text)), ...Buffer.from(text)];
const section = (id, payload) => [id, ...leb(payload.length), ...payload];

// The module's sections as [id, payload] in their order, from llvm-readobj's id, size and
// offset of each. LLVM 14 gives where a section's header begins (the contents are then its last
// bytes before the next section), later versions where its contents begin; a module's first
// section begins right after the 8 bytes of its preamble, which tells the two apart.
function sections(bytes, file) {
  const listing = execFileSync(options.readobj, ['--sections', file]).toString();
  const found = [...listing.matchAll(/Type: \S+ \(0x([0-9A-F]+)\)\s+Size: (\d+)\s+Offset: (\d+)/g)]
    .map(([, id, size, offset]) => ({ id: parseInt(id, 16), size: Number(size), offset: Number(offset) }));
  const headers = found.length > 0 && found[0].offset === 8;
  return found.map(({ id, size, offset }, i) => {
    const start = headers ? (i + 1 < found.length ? found[i + 1].offset : bytes.length) - size : offset;
    return [id, bytes.subarray(start, start + size)];
  });
}

const EXPORT = 7;
const CUSTOM = 0;
const GLOBAL_KIND = 3;

// The export of global 0 and, when given, the custom section of lines, added to the module.
async function withStackPointerAndLines(file, lines) {
  const bytes = readFileSync(file);
  // wasm-ld's only global here is __stack_pointer: a mutable i32, as the check below demands.
  const { default: binaryen } = await import('binaryen');
  const module = binaryen.readBinary(bytes);
  const globals = Array.from({ length: module.getNumGlobals() }, (_, i) => binaryen.getGlobalInfo(module.getGlobalByIndex(i)));
  module.dispose();
  if (globals.length !== 1 || !globals[0].mutable || globals[0].type !== binaryen.i32) {
    fail('the module should have exactly one global, a mutable i32 (the stack pointer)');
  }
  const count = WebAssembly.Module.exports(new WebAssembly.Module(bytes)).length;
  const rebuilt = sections(bytes, file).map(([id, payload]) => {
    if (id !== EXPORT) {
      return section(id, [...payload]);
    }
    const counted = leb(count);
    if (!counted.every((byte, i) => payload[i] === byte)) {
      fail('the export section does not begin with its count of exports');
    }
    return section(id, [...leb(count + 1), ...payload.subarray(counted.length), ...name(STACK_POINTER_EXPORT), GLOBAL_KIND, 0]);
  });
  if (lines) {
    rebuilt.push(section(CUSTOM, [...name(LINES_SECTION), ...Buffer.from(JSON.stringify(lines))]));
  }
  return Buffer.from([...bytes.subarray(0, 8), ...rebuilt.flat()]);
}

// The source line of each store instruction in main's own code, keyed by the number wasm-opt
// gave the store. In the instrumented code every store reads
//   i32.const ID, ..., call store_ptr, i32.const ID, VALUE, call store_val_*, *.store
// and at -O0 VALUE is one instruction (a local or a constant); anything else stops the build
// rather than guess.
function mainStoreLines(file, objdump, sourceFile) {
  const moduleImports = WebAssembly.Module.imports(new WebAssembly.Module(readFileSync(file)))
    .filter(({ kind }) => kind === 'function');
  const storeValueCalls = new Set(moduleImports.flatMap(({ module, name: importName }, index) =>
    module === 'env' && importName.startsWith('store_val_') ? [index] : []));
  const listing = execFileSync(objdump, ['-d', '-l', '--no-show-raw-insn', file], { maxBuffer: 64 << 20 }).toString();
  const source = readFileSync(sourceFile, 'utf8').split('\n');
  const lines = {};
  let inMain = false;
  let line = null;
  let recent = [];
  for (const text of listing.split('\n')) {
    const header = /^[0-9a-f]+ <(.*)>:$/.exec(text);
    if (header) {
      inMain = header[1] === '__original_main';
      continue;
    }
    if (!inMain) {
      continue;
    }
    const marker = /^; (.+):(\d+)$/.exec(text);
    if (marker) {
      line = basename(marker[1]) === basename(sourceFile) ? Number(marker[2]) : null;
      continue;
    }
    const instruction = /^\s+[0-9a-f]+:\s+(\S+)\s*(\S*)/.exec(text);
    if (!instruction) {
      continue;
    }
    const [, opcode, operand] = instruction;
    if (/^[if](32|64)\.store/.test(opcode)) {
      const [id, value, call] = recent.slice(-3);
      if (!id || id[0] !== 'i32.const' || !/^(local\.get|[if](32|64)\.const)$/.test(value[0]) ||
          call[0] !== 'call' || !storeValueCalls.has(Number(call[1]))) {
        fail(`cannot read the number of the store at "${text.trim()}" in main`);
      }
      if (line === null) {
        fail(`the store at "${text.trim()}" in main has no line in ${sourceFile}`);
      }
      lines[id[1]] = [line, source[line - 1].replace(/\/\/.*$/, '').trim()];
    }
    recent = [...recent.slice(-3), [opcode, operand]];
  }
  if (Object.keys(lines).length === 0) {
    fail('found no store in main: is __original_main in the listing?');
  }
  return lines;
}

const scratch = mkdtempSync(join(tmpdir(), 'stepping-copy-'));
try {
  const instrumented = join(scratch, 'instrumented.wasm');
  const stripped = join(scratch, 'stripped.wasm');
  // -g keeps the line table (binaryen moves it with the code) and the names until stripped.
  execFileSync(options['wasm-opt'], [options.module, '--instrument-memory', ...(options.lines ? ['-g'] : []),
    '-o', instrumented]);
  const lines = options.lines ? mainStoreLines(instrumented, options.objdump, options.source) : null;
  execFileSync(options['wasm-opt'], [instrumented, '--strip-debug', '--strip-producers', '--strip-target-features',
    '-o', stripped]);
  writeFileSync(options.output, await withStackPointerAndLines(stripped, lines));
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
