// The lab's logic that needs no browser: clang's diagnostics read back to their lines, each
// one-click try made in the original, a compiled program run as the lab's run worker runs it,
// and the steps of a learner's main: its stepping copy, what the compiler's tools say of it,
// and the two tied together.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import test from 'node:test';
import { readDiagnostics } from '../lab/diagnostics.js';
import { usesPch } from '../lab/flags.js';
import { mainFunctionOf, memoryAccesses, readSymbolizer, readSymbols } from '../lab/main-code.js';
import { makeOwnCopy } from '../lab/own-copy.js';
import { withoutComment } from '../lab/own-steps.js';
import { programTrace, stepSentence } from '../lab/program-trace.js';
import { gatherPrinted } from '../lab/workers/printed.js';
import { runModule } from '../lab/workers/run-worker.js';
import { applyTry, TRIES, tryRan } from '../lab/tries.js';
import { bytesAt, memoryMap, parseReport } from '../common/report-model.js';

// clang 22's own words for a missing semicolon and an unused variable, with what follows them.
const CLANG_OUTPUT = `main.cpp:7:20: error: expected ';' at end of declaration
    7 |     int number = 42
      |                    ^
      |                    ;
main.cpp:12:10: warning: unused variable 'spare' [-Wunused-variable]
   12 |     int* spare = nullptr;
      |          ^~~~~
In file included from main.cpp:1:
/usr/include/c++/v1/vector:10:2: note: from a header
wasm-ld: error: /tmp/main-1.o: undefined symbol: main
1 error generated.
`;

test('clang\'s diagnostics are read with their line, column and kind; other files and the linker are left out', () => {
  assert.deepEqual(readDiagnostics(CLANG_OUTPUT, 'main.cpp'), [
    { line: 7, column: 20, kind: 'error', message: 'expected \';\' at end of declaration' },
    { line: 12, column: 10, kind: 'warning', message: 'unused variable \'spare\' [-Wunused-variable]' },
  ]);
  assert.deepEqual(readDiagnostics('main.cpp:3:1: fatal error: \'nothing\' file not found\n', 'main.cpp'),
    [{ line: 3, column: 1, kind: 'error', message: '\'nothing\' file not found' }]);
});

test('each one-click try changes the original where it says, and only there', () => {
  const original = readFileSync(new URL('../../examples/report.cpp', import.meta.url), 'utf8');
  for (const attempt of TRIES) {
    const changed = applyTry(original, attempt);
    assert.notEqual(changed, original, attempt.name);
    assert.equal(changed.replace(attempt.to, attempt.from), original, `${attempt.name}: one statement replaced`);
  }
  assert.throws(() => applyTry('int main() {}', TRIES[0]), /has no statement/);
});

test('a program is told as a try only when it is that try\'s program exactly', () => {
  const original = readFileSync(new URL('../../examples/report.cpp', import.meta.url), 'utf8');
  const nullRead = TRIES.find((attempt) => attempt.name === 'reading through a null pointer');
  const cases = [
    ...TRIES.map((attempt) => [attempt.name, applyTry(original, attempt), attempt]),
    ['the original', original, null],
    ['a try changed after its button', applyTry(original, nullRead).replace('nullptr;\n', '&number;\n'), null],
    ['a try with a line added at its end', `${applyTry(original, nullRead)}// mine\n`, null],
    ['a try\'s change made twice', applyTry(applyTry(original, nullRead), nullRead), null],
    ['another program', 'int main() {}\n', null],
  ];
  for (const [what, source, expected] of cases) {
    assert.equal(tryRan(original, source), expected, what);
  }
});

// The -O0 build, as the lab compiles: after main returns, its frame is written over.
const modulePath = process.env.POINTER_REPORT_DEBUG_MODULE;
test('the run worker runs the program, and copies its memory while main\'s variables are live', {
  skip: !modulePath && 'POINTER_REPORT_DEBUG_MODULE names no module', timeout: 600_000,
}, () => {
  const run = runModule(new WebAssembly.Module(readFileSync(modulePath)));
  assert.equal(run.status, 0);
  assert.equal(run.trap, null);
  const report = parseReport(run.stdout);
  assert.ok(report.complete, run.stdout);
  const number = memoryMap(report.values, 4).objects.find((object) => object.name === 'number');
  assert.deepEqual(bytesAt(run.memory, number.address, 4), [42, 0, 0, 0], 'number\'s bytes as it was written');
});

// The page's own runs stop after a thousand writes; a learner's program is bounded by its output
// and its time instead.
const manyLinesPath = process.env.POINTER_REPORT_MANY_LINES;
test('a learner\'s program that writes two thousand lines, one write each, runs to its end', {
  skip: !manyLinesPath && 'POINTER_REPORT_MANY_LINES names no module', timeout: 600_000,
}, () => {
  const run = runModule(new WebAssembly.Module(readFileSync(manyLinesPath)));
  assert.equal(run.trap, null);
  assert.equal(run.status, 0);
  const lines = run.stdout.split('\n');
  assert.equal(lines.length, 2001);
  assert.equal(lines[1999], '2000');
});

test('the precompiled header is read only for a program that includes <iostream> itself', () => {
  for (const [source, expected] of [
    ['#include <iostream>\nint main() {}\n', true],
    ['  #  include  <iostream>\n', true],
    ['#include <cstdio>\nint main() { std::puts("hi"); }\n', false],
    ['// #include <iostream> is left out here\nint main() {}\n', false],
  ]) {
    assert.equal(usesPch(source), expected, source);
  }
});

// The learner's main stepped: the stepping copy made by binaryen as the lab makes it in the
// browser, here from the program's own -O0 build (built by Debian's clang, not the lab's).
test('the stepping copy records main\'s own stores in order, and what the functions it calls store into its frame', {
  skip: !modulePath && 'POINTER_REPORT_DEBUG_MODULE names no module', timeout: 600_000,
}, async () => {
  const { default: binaryen } = await import('binaryen');
  const wasm = readFileSync(modulePath);
  assert.equal(mainFunctionOf(wasm), '__original_main');
  const module = binaryen.readBinary(wasm);
  const mainIndex = Array.from({ length: module.getNumFunctions() }, (_, index) =>
    binaryen.getFunctionInfo(module.getFunctionByIndex(index)).name).indexOf('__original_main');
  module.dispose();
  const copy = makeOwnCopy(binaryen, wasm, [mainIndex]);
  const plan = { mainIndex, functions: copy.functions, watched: copy.watched, variables: {}, globals: [] };
  const run = runModule(new WebAssembly.Module(copy.wasm), { plan });
  assert.equal(run.status, 0);
  assert.equal(run.stdout, runModule(new WebAssembly.Module(wasm)).stdout, 'the copy prints what the program prints');
  const report = parseReport(run.stdout);
  const { events, bases } = run.steps;
  const stores = events.filter((event) => event.kind === 'store');
  const [number, numberAddress, potty, hotty] = [report.values[0][0], report.values[1][0], report.values[8][0], report.values[11][0]];
  const valueOf = ({ bytes }) => bytes.reduceRight((value, byte) => value * 256 + byte, 0);
  // main's statements, in order: its return value's slot first, then the six variables and the two assignments.
  assert.deepEqual(stores.filter((store) => store.own).slice(0, 9).map(valueOf),
    [0, number, 0, -7 >>> 0, 0, potty, hotty, numberAddress, number]);
  // make_report's lines are copied into main's frame by memcpy, whose bytes the steps read on its return.
  const callees = events.filter((event) => (event.kind === 'store' && !event.own) || event.kind === 'fill');
  assert.ok(callees.length > 0, 'make_report writes the report into main\'s frame');
  assert.ok(callees.every((store) => store.address >= bases[1] && store.address < run.steps.stackTop),
    'what callees store is kept only where it falls into main\'s frame');
  assert.ok(run.steps.elsewhere > 0 && run.steps.returned, 'stores elsewhere counted, and main seen returning');
  assert.deepEqual(events.filter((event) => event.kind === 'mistake'), []);
  assert.deepEqual(events.filter((event) => event.kind === 'call').map((event) => event.index), [mainIndex]);
});

test('a learner\'s main read from the compiler\'s tools: loads and stores in order, lines, variables', () => {
  const listing = `
00000e24 <__original_main>:
        .local i32, i32
     e3c:      	local.get	0
     e3e:      	i32.const	42
     e40:      	i32.store	28
     e76:      	local.get	0
     e78:      	i32.load	28
     e84:      	i64.store32	0
     e88:      	call	48
     e90:      	f64.load	8
     e98:      	call_indirect	0
`;
  assert.deepEqual(memoryAccesses(listing), {
    loads: [{ offset: 0xe78, instruction: 'i32.load' }, { offset: 0xe90, instruction: 'f64.load' }],
    stores: [{ offset: 0xe40, instruction: 'i32.store' }, { offset: 0xe84, instruction: 'i64.store32' }],
    calls: [{ offset: 0xe88, callee: 48 }],
  });
  // llvm-symbolizer's own JSON (LLVM 22), for two code addresses, one outside the program's source, and FRAME.
  const json = JSON.stringify([
    { Address: '0x7f', ModuleName: 'main.wasm', Symbol: [{ Column: 9, FileName: '/main.cpp', FunctionName: 'main', Line: 7 }] },
    { Address: '0x90', ModuleName: 'main.wasm', Symbol: [{ Column: 0, FileName: '/usr/include/c++/v1/ostream', FunctionName: 'main', Line: 80 }] },
    { Address: '0x7f', ModuleName: 'main.wasm', Frame: [
      { DeclFile: '/main.cpp', DeclLine: 7, FrameOffset: 28, FunctionName: 'main', Name: 'number', Size: '0x4', TagOffset: '' },
      { DeclFile: '/main.cpp', DeclLine: 9, FrameOffset: 8, FunctionName: 'main', Name: 'ratio', Size: '0x8', TagOffset: '' }] },
  ]);
  // llvm-objdump -h --syms (LLVM 22): a function's index counts the imported ones first; its
  // place runs from its body's size field to its end.
  const symbols = `
Sections:
Idx Name            Size     VMA      Type
  8 CODE            00051e6d 00000dc1 TEXT

SYMBOL TABLE:
00000000       F *UND*\t00000000 __imported_wasi_snapshot_preview1_fd_write
00000dc3 l     F CODE\t00000009 __wasm_call_ctors
00000dcc g     F CODE\t00000058 _start
00000e24 l     F CODE\t00000269 __original_main
00013a00 l     O DATA\t00000004 counter
`;
  assert.deepEqual(readSymbols(symbols), { codeStart: 0xdc1, functions: [
    { index: 0, name: '__imported_wasi_snapshot_preview1_fd_write', start: null, end: null },
    { index: 1, name: '__wasm_call_ctors', start: 0xdc3, end: 0xdcc },
    { index: 2, name: '_start', start: 0xdcc, end: 0xe24 },
    { index: 3, name: '__original_main', start: 0xe24, end: 0x108d },
  ] });
  assert.throws(() => readSymbols(symbols.replace('00000e24 l', '00000e30 l')), /gap before __original_main/,
    'a function without a name would put every later index off by one');
  assert.deepEqual(readSymbolizer(json, 'main.cpp'), {
    places: [{ line: 7, column: 9 }, null],
    variables: [{ name: 'number', line: 7, frameOffset: 28, size: 4 }, { name: 'ratio', line: 9, frameOffset: 8, size: 8 }],
  });
});

test('a line of code is shown without its comment', () => {
  for (const [line, code] of [
    ['    tommy = &number;  // tommy now holds number\'s address', 'tommy = &number;'],
    ['    std::cout << "http://x" << 1;  // a link', 'std::cout << "http://x" << 1;'],
    ['    char slash = \'/\'; // one', 'char slash = \'/\';'],
  ]) {
    assert.equal(withoutComment(line), code);
  }
});

// A recording as the run worker makes it: main's frame from 0xff00, set's below it from 0xfef0.
const RECORDED = {
  events: [
    { kind: 'call', frame: 1, index: 14, caller: null, accessId: null },
    { kind: 'store', id: 5, own: true, frame: 1, address: 0xff1c, size: 4, bytes: [42, 0, 0, 0] },
    { kind: 'store', id: 6, own: true, frame: 1, address: 0xff18, size: 4, bytes: [0x1c, 0xff, 0, 0] },
    { kind: 'call', frame: 2, index: 12, caller: 1, accessId: 6, after: 6 },
    { kind: 'store', id: 89, own: true, frame: 2, address: 0xfefc, size: 4, bytes: [0x1c, 0xff, 0, 0] },
    { kind: 'store', id: 90, own: true, frame: 2, address: 0xff1c, size: 4, bytes: [7, 0, 0, 0] },
    { kind: 'return', frame: 2, index: 12 },
    { kind: 'store', id: 8, own: true, frame: 1, address: 0xff04, size: 4, bytes: [1, 0, 0, 0] },
    { kind: 'mistake', what: 'null', frame: 1, accessId: 12, address: 0, size: 4, load: true },
    { kind: 'return', frame: 1, index: 14 },
  ],
  bases: { 1: 0xff00, 2: 0xfef0 },
  globals: [],
  leaks: [],
  more: 0,
  stackTop: 0xff20,
  trap: null,
};
const SOURCE = 'void set(int* q) { *q = 7; }\n    int number = 42;\n    int* p = &number;  // p points at number\n    set(p);\n    int spare = 1;\n    return *(int*)nullptr;\n}\n';
const INT = { kind: 'base', name: 'int', size: 4, encoding: 'signed' };
const INT_POINTER = { kind: 'pointer', name: 'int*', size: 4, to: INT };
const DESCRIBED = {
  mainFunction: '__original_main',
  mainIndex: 14,
  globals: [],
  library: {},
  functions: [
    { index: 12, name: 'set(int*)', title: 'set', line: 1, stores: [{ line: 1, column: 25 }, { line: 1, column: 29 }], loads: [],
      storeOffsets: [0x10, 0x20], loadOffsets: [], calls: [], parameters: [{ name: 'q', type: INT_POINTER, frameOffset: 12, size: 4 }], locals: [] },
    { index: 14, name: '__original_main', title: 'main', line: 2, stores: [{ line: 2, column: 9 }, { line: 3, column: 10 }, { line: 5, column: 9 }],
      loads: [{ line: 6, column: 12 }], storeOffsets: [0x40, 0x48, 0x60], loadOffsets: [0x68],
      calls: [{ offset: 0x50, callee: 12, place: { line: 4, column: 5 } }], parameters: [],
      locals: [{ name: 'number', type: INT, frameOffset: 0x1c, size: 4 }, { name: 'p', type: INT_POINTER, frameOffset: 0x18, size: 4 }] },
  ],
};
const NUMBERED = { functions: { 12: { storeIds: [89, 90], loadIds: [] }, 14: { storeIds: [5, 6, 8], loadIds: [12] } } };

test('the steps of a learner\'s program: each store tied to its line and variable, calls and returns, a mistake at its line', () => {
  const trace = programTrace(RECORDED, DESCRIBED, NUMBERED, SOURCE);
  assert.deepEqual(trace.steps.map((step, i) => stepSentence(trace, i + 1).replace(/ C\+\+ calls this.*$/, '')), [
    'Step 1 of 7. main stores into main\'s number: 2a 00 00 00, the int 42. Line 2: int number = 42;',
    'Step 2 of 7. main stores into main\'s p: 1c ff 00 00, the address 0xff1c: it points to number. Line 3: int* p = &number;',
    'Step 3 of 7. main calls set. Its variables (q) get a frame of their own, at 0xfef0. Line 4: set(p);',
    'Step 4 of 7. set stores into set\'s q: 1c ff 00 00, the address 0xff1c: it points to number; main\'s number: 07 00 00 00, the int 7. ' +
      'Line 1: void set(int* q) { *q = 7; }',
    'Step 5 of 7. set returns to main: its frame (q) is gone.',
    'Step 6 of 7. A memory mistake. Line 6: your program read memory through a null pointer (the address 0). WebAssembly reads and ' +
      'writes address 0 like any other, so the program went on; on a PC this stops it with a segmentation fault.',
    'Step 7 of 7. main returns: the program ends.',
  ]);
  assert.equal(trace.hidden, 1, 'main\'s store outside its variables (spare has no place in the debug information here) is counted, not shown');
  assert.ok(trace.paired);
  // Where the copy's accesses and the listing's do not pair up, no line is named rather than a wrong one.
  const unpaired = programTrace(RECORDED, DESCRIBED, { functions: { ...NUMBERED.functions, 14: { storeIds: [5, 6], loadIds: [12] } } }, SOURCE);
  assert.ok(!unpaired.paired);
  assert.equal(unpaired.steps[0].line, null);
  assert.equal(unpaired.steps[3].line.line, 1, 'set\'s own lines still named');
});

// clang writes a message a few bytes at a time: the text read back is every byte in order, past
// the first room's end, with a character whose bytes two writes share read whole.
test('what clang prints is read back whole, however it was split into writes', () => {
  const message = `main.cpp:2:9: error: ${'x'.repeat(5000)} "café"\n`;
  const encoded = new TextEncoder().encode(message);
  const printed = gatherPrinted();
  const cut = encoded.indexOf(0xa9);
  printed.keep(encoded.subarray(0, 3000));
  printed.keep(null);
  printed.keep(encoded.subarray(3000, cut));
  printed.keep(encoded.subarray(cut));
  printed.add('1 error generated.\n');
  assert.equal(printed.text(), `${message}1 error generated.\n`);
});

// The lab's own compiler, run in node as the compiler's thread runs it: a program whose types
// a reading of the source line got wrong (two declarations on one line, a const pointer, an
// array, a struct, two loops' i of two types), described by the tools. About a minute on a
// loaded machine; the timeout only catches a hang.
test('the compiler\'s tools describe a learner\'s main: its functions, lines and typed variables', { timeout: 600_000 }, async () => {
  const { runClang, runLLVM } = await import('@yowasp/clang');
  const { describeProgram } = await import('../lab/main-code.js');
  const { COMPILE_FLAGS, DEBUG_FLAGS } = await import('../lab/flags.js');
  const source = `struct Point { int x; int y; };
int twice(int v) { return 2 * v; }
int main() {
    int a = 1, *p = &a;
    const int* c = &a;
    int arr[3] = {1, 2, 3};
    Point pt{3, 4};
    for (int i = 0; i < 2; i++) { arr[i] = twice(i); }
    for (double i = 0; i < 1; i++) { a += 1; }
    return *p + *c + arr[0] + pt.x;
}
`;
  const quiet = { fetchProgress() {} };
  const printed = async (running) => {
    const out = [];
    await running({ ...quiet, stdout: (bytes) => bytes && out.push(bytes), stderr: () => {} });
    return out.map((bytes) => new TextDecoder().decode(bytes)).join('');
  };
  const { 'main.wasm': wasm } = await runClang(['clang++', ...COMPILE_FLAGS, ...DEBUG_FLAGS, 'main.cpp', '-o', 'main.wasm'],
    { 'main.cpp': source }, quiet);
  assert.equal(mainFunctionOf(wasm), '__original_main');
  const run = (args) => printed((options) => runLLVM(args, { 'main.wasm': wasm }, options));
  const program = await describeProgram(run, 'main.cpp', wasm);
  assert.equal(program.mainFunction, '__original_main');
  assert.deepEqual(program.functions.map(({ name }) => name), ['twice(int)', '__original_main'], 'the learner\'s own, in order');
  const main = program.functions.find(({ index }) => index === program.mainIndex);
  // main's first store, its return value's slot, is placed on its opening line.
  assert.deepEqual([...new Set(main.stores.map((place) => place && place.line))].slice(0, 5), [3, 4, 5, 6, 7]);
  assert.deepEqual(program.variables.map(({ name, type, line, size }) => [name, type, line, size]), [
    ['a', 'int', 4, 4], ['p', 'int*', 4, 4], ['c', 'const int*', 5, 4], ['arr', 'int[3]', 6, 12], ['pt', 'Point', 7, 8],
    ['i', 'int', 8, 4], ['i', 'double', 9, 8],
  ]);
  assert.equal(new Set(program.variables.map(({ frameOffset }) => frameOffset)).size, 7, 'each in a place of its own');
  // Debug information that cannot be read leaves the variables untyped, not the steps unshown.
  const untyped = await describeProgram(run, 'main.cpp', new Uint8Array([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]));
  assert.deepEqual(untyped.variables.map(({ name, type }) => [name, type]), program.variables.map(({ name }) => [name, null]));
});
