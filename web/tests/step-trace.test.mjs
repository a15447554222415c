// The stepping copies on the real modules: they print what the modules print, and main's stores
// up to its first write are the ones each build makes, in order, at the addresses the report prints.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import test from 'node:test';
import { hex, parseReport, valueOfBytes } from '../common/report-model.js';
import { bytesAfter, mainStores, recordStores, steps, storeLines } from '../common/step-trace.js';
import { makeWasi } from '../common/wasi.js';

const files = {
  module: process.env.POINTER_REPORT_MODULE,
  debugModule: process.env.POINTER_REPORT_DEBUG_MODULE,
  optimised: process.env.POINTER_REPORT_STEPPING_OPTIMISED,
  debug: process.env.POINTER_REPORT_STEPPING_DEBUG,
};
const missing = Object.entries(files).filter(([, file]) => !file).map(([name]) => name);
const needsModules = { skip: missing.length > 0 && `no module given for ${missing.join(', ')}`, timeout: 300_000 };
const compile = (file) => new WebAssembly.Module(readFileSync(file));
const main = readFileSync(new URL('../../src/main.cpp', import.meta.url), 'utf8').split('\n');

async function trace(file) {
  const steppingModule = compile(file);
  const recording = await recordStores(steppingModule);
  return { recording, ...mainStores(recording, storeLines(steppingModule)) };
}

// The report's own numbers: number's value, where number and tommy are, and what potty and
// hotty hold (the addresses of the ints they point at).
function printed(report) {
  const at = (line) => report.values[line - 1][0];
  return { number: at(1), numberAddress: at(2), tommyAddress: at(5), potty: at(9), hotty: at(12) };
}

const valueOf = (store) => valueOfBytes(store.bytes, 'little', true);

test('each stepping copy writes the same bytes and status as its module', needsModules, async () => {
  for (const [name, moduleFile, copyFile] of [['size-optimised', files.module, files.optimised],
    ['-O0', files.debugModule, files.debug]]) {
    const wasi = makeWasi();
    const status = wasi.start(new WebAssembly.Instance(compile(moduleFile), wasi.imports));
    const { recording } = await trace(copyFile);
    assert.equal(status, 0, name);
    assert.equal(recording.status, status, name);
    assert.deepEqual(Buffer.from(recording.stdout), Buffer.from(wasi.stdout()), `${name}: the same report, byte for byte`);
    assert.equal(recording.stderr, '', name);
    assert.equal(parseReport(recording.report).complete, true, name);
  }
});

test('the size-optimised build stores 42, -7, 42 and &number into the printed objects, and never stores potty or hotty', needsModules, async () => {
  const run = await trace(files.optimised);
  const p = printed(run.report);
  const intoObjects = run.stores.filter((store) => store.object);
  assert.deepEqual(intoObjects.map((store) => [store.object, hex(store.address), store.size, valueOf(store)]), [
    ['number', hex(p.numberAddress), 4, p.number],
    ['hotty-target', hex(p.hotty), 4, -7],
    ['potty-target', hex(p.potty), 4, 42],
    ['tommy', hex(p.tommyAddress), 4, p.numberAddress],
  ]);
  assert.equal(p.number, 42);
  assert.deepEqual(intoObjects.map((store) => store.by), ['main', 'main', 'main', 'main']);
  assert.deepEqual(intoObjects.map((store) => store.statement),
    ['int number = 42;', 'int hotty_target = -7;', '*potty = number;', 'tommy = &number;']);
  assert.deepEqual(run.inMemory, { potty: false, hotty: false });
  assert.deepEqual(run.objects.map((object) => object.name).sort(), ['hotty-target', 'number', 'potty-target', 'tommy']);
  assert.ok(run.stores.every((store) => store.line === null), 'this build carries no line table');
});

test('the -O0 build stores all eight statements in source order, tied to their lines by the line table', needsModules, async () => {
  const run = await trace(files.debug);
  const p = printed(run.report);
  const potty = run.objects.find((object) => object.name === 'potty');
  const hotty = run.objects.find((object) => object.name === 'hotty');
  assert.ok(potty && hotty, 'potty and hotty have cells of their own');
  const expected = [
    [12, 'number', p.numberAddress, 42],
    [13, 'potty-target', p.potty, 0],
    [14, 'hotty-target', p.hotty, -7],
    [15, 'tommy', p.tommyAddress, 0],
    [16, 'potty', potty.address, p.potty],
    [17, 'hotty', hotty.address, p.hotty],
    [19, 'tommy', p.tommyAddress, p.numberAddress],
    [20, 'potty-target', p.potty, p.number],
  ];
  const intoObjects = run.stores.filter((store) => store.object);
  assert.deepEqual(intoObjects.map((store) => [store.line.line, store.object, hex(store.address), valueOf(store)]),
    expected.map(([line, object, address, value]) => [line, object, hex(address), value]));
  for (const store of intoObjects) {
    const source = main[store.line.line - 1];
    assert.equal(store.line.text, source.replace(/\/\/.*$/, '').trim(), `line ${store.line.line} as written`);
    assert.equal(store.statement, store.line.text, `line ${store.line.line}: the address-and-value rule agrees`);
  }
  assert.deepEqual(run.inMemory, { potty: true, hotty: true });
  for (const pointer of [potty, hotty]) {
    assert.ok(pointer.address >= run.mainStackPointer && pointer.address + 4 <= run.stackTop, `${pointer.name} is in main's frame`);
  }
});

test('stores into the rest of main\'s frame are kept and labelled, and the stack pointer tells main\'s own', needsModules, async () => {
  for (const file of [files.optimised, files.debug]) {
    const run = await trace(file);
    assert.equal(run.before, 0, 'no store before main\'s first');
    assert.ok(run.stores.every((store) => store.address >= run.mainStackPointer && store.address + store.size <= run.stackTop),
      'every kept store lies in main\'s frame');
    assert.equal(run.stores.length + run.elsewhere, run.recording.stores.length, 'every store up to the first write is counted');
    const rest = run.stores.filter((store) => !store.object);
    assert.ok(rest.length > 0 && rest.every((store) => store.statement === null));
    assert.ok(rest.some((store) => store.by === 'callee'), 'a function main called fills the report in main\'s frame');
  }
  // The -O0 build's line table covers main's own code only: it must name exactly the stores the
  // stack pointer says are main's.
  const run = await trace(files.debug);
  assert.deepEqual(run.stores.map((store) => store.by === 'main'), run.stores.map((store) => store.line !== null));
  assert.deepEqual(run.stores.filter((store) => store.by === 'main' && !store.object).map((store) => store.line.line),
    [11, 27, 28], 'main\'s return value, write_errno and the lambda\'s captured pointer');
});

test('steps group what called functions store outside the drawn objects, and the map holds only bytes stored so far', () => {
  const objects = [
    { name: 'tommy', address: 100, size: 4 },
    { name: 'number', address: 104, size: 4 },
  ];
  const store = (address, bytes, by, object = null) => ({ address, size: bytes.length, bytes, by, object });
  const trace = {
    objects,
    stores: [
      store(104, [42, 0, 0, 0], 'main', 'number'),
      store(200, [1], 'callee'),
      store(201, [2], 'callee'),
      store(100, [7], 'callee', 'tommy'),
      store(202, [3, 4], 'callee'),
      store(300, [9, 9, 9, 9], 'main'),
      store(101, [104, 0, 0], 'main', 'tommy'),
    ],
  };
  const list = steps(trace);
  assert.deepEqual(list.map((step) => step.stores.map((s) => s.address)), [[104], [200, 201], [100], [202], [300], [101]]);
  const cases = [
    [0, { tommy: [null, null, null, null], number: [null, null, null, null] }],
    [1, { tommy: [null, null, null, null], number: [42, 0, 0, 0] }],
    [3, { tommy: [7, null, null, null], number: [42, 0, 0, 0] }],
    [6, { tommy: [7, 104, 0, 0], number: [42, 0, 0, 0] }],
  ];
  for (const [count, bytes] of cases) {
    assert.deepEqual(bytesAfter(trace, list, count), bytes, `after ${count} steps`);
  }
});
