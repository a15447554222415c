// The lab's logic that needs no browser: clang's diagnostics read back to their lines, each
// one-click try made in the original, and a compiled program run as the lab's run worker runs it.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import test from 'node:test';
import { readDiagnostics } from '../lab/diagnostics.js';
import { usesPch } from '../lab/flags.js';
import { runModule } from '../lab/run-worker.js';
import { applyTry, TRIES } from '../lab/tries.js';
import { bytesAt, memoryMap, parseReport } from '../report-model.js';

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
