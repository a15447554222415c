// What the lab tells a learner about programs that go wrong, with the lab's own compiler (npm
// @yowasp/clang, run in node) and its run worker: each bad program gets a true, plain message;
// each one-click try does what its sentence says; the usual first-year errors get a plain
// sentence beside clang's.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import test from 'node:test';
import { readDiagnostics } from '../lab/diagnostics.js';
import { COMPILE_FLAGS, OUTPUT_LIMIT } from '../lab/flags.js';
import { compileFailure, outcome, plainWords } from '../lab/messages.js';
import { applyTry, labOriginal, TRIES } from '../lab/tries.js';
import { runModule } from '../lab/workers/run-worker.js';
import { bytesAt, memoryMap, parseReport } from '../common/report-model.js';

const LIMIT = { timeout: 1_200_000 };
const example = readFileSync(new URL('../../examples/report.cpp', import.meta.url), 'utf8');

let clang = null;
// The program compiled as the lab compiles it: { wasm, diagnostics } (wasm null when it failed).
async function compile(source) {
  clang = clang || (await import('@yowasp/clang')).runClang;
  const printed = [];
  const keep = (bytes) => bytes && printed.push(bytes);
  let files = null;
  try {
    files = await clang(['clang++', ...COMPILE_FLAGS, 'main.cpp', '-o', 'main.wasm'], { 'main.cpp': source },
      { fetchProgress() {}, stdout: keep, stderr: keep });
  } catch (error) {
    if (!('code' in error)) {
      throw error;
    }
  }
  return { wasm: files && files['main.wasm'], diagnostics: printed.map((bytes) => new TextDecoder().decode(bytes)).join('') };
}

async function run(source) {
  const { wasm, diagnostics } = await compile(source);
  assert.ok(wasm, `compiles:\n${diagnostics}`);
  return runModule(new WebAssembly.Module(wasm));
}

test('programs that do what the lab cannot follow get a true message, and their output is cut at the limit', LIMIT, async () => {
  const cases = [
    // [what, source, check of the run, what the learner is told]
    ['a file opened', '#include <cstdio>\n#include <cerrno>\n#include <cstring>\nint main() {\n' +
      '    FILE* f = std::fopen("scores.txt", "r");\n    std::printf("%s %s\\n", f ? "open" : "NULL", std::strerror(errno));\n}\n',
    (r) => assert.equal(r.stdout, 'NULL Not supported\n', 'fopen gives NULL and the program goes on'),
    /^Exit status 0 .*asked to open "scores\.txt": a program in the browser has no files/],
    ['a stream opened', '#include <fstream>\n#include <iostream>\nint main() {\n    std::ifstream in("data.txt");\n' +
      '    std::cout << (in ? "open" : "closed") << "\\n";\n}\n',
    (r) => assert.equal(r.stdout, 'closed\n'),
    /asked to open "data\.txt"/],
    ['a printing loop that never ends', '#include <cstdio>\nint main() {\n    for (;;) {\n        std::puts("again");\n    }\n}\n',
      (r) => {
        assert.equal(r.stoppedFor, 'output');
        assert.ok(r.stdout.length <= OUTPUT_LIMIT && r.stdout.length > OUTPUT_LIMIT - 10, `${r.stdout.length} bytes kept`);
      },
      /^Stopped: your program wrote more than 1,048,576 bytes \(1 MB\), the most the lab keeps, so the lab ended it there, whether or not it would have ended by itself\./],
    ['100,000 short lines, which would end', '#include <cstdio>\nint main() {\n    for (int i = 0; i < 100000; i++) {\n' +
      '        std::printf("line %d\\n", i);\n    }\n}\n',
    (r) => assert.equal(r.stoppedFor, 'output'),
    /whether or not it would have ended by itself/],
    ['one 20 MB write to standard error', '#include <cstdio>\n#include <vector>\nint main() {\n    std::vector<char> big(20 << 20, \'x\');\n' +
      '    std::fwrite(big.data(), 1, big.size(), stderr);\n}\n',
    (r) => {
      assert.equal(r.stderr.length, OUTPUT_LIMIT, 'standard error kept to the limit');
      assert.equal(r.stoppedFor, 'output');
    },
    /^Stopped: your program wrote more than 1,048,576 bytes/],
    ['main with argc and argv', '#include <cstdio>\nint main(int argc, char* argv[]) {\n    std::printf("%d\\n", argc);\n    return argv == nullptr;\n}\n',
      (r) => assert.equal(r.stdout, '0\n'),
      /^Exit status 0 \(0: the program ended normally\)\.$/],
  ];
  for (const [what, source, check, said] of cases) {
    const result = await run(source);
    check(result);
    assert.match(outcome(result), said, what);
  }
  assert.match(outcome({ stoppedFor: 'time', stdout: '', stderr: '' }), /still running after 5 seconds.* It wrote nothing before that\.$/,
    'a loop that wrote nothing is not told its output is shown');
});

test('a program that throws is told the lab has no exceptions, at its line; std::vector, which could throw, links', LIMIT, async () => {
  const thrown = await compile('#include <stdexcept>\nint main() {\n    throw std::runtime_error("no");\n}\n');
  assert.equal(thrown.wasm, null);
  const atLines = readDiagnostics(thrown.diagnostics, 'main.cpp');
  assert.deepEqual(atLines.map((d) => d.line), [3], 'the throw is an error at its line');
  assert.match(plainWords(atLines[0].message), /has no exceptions/);
  assert.match(compileFailure(thrown.diagnostics, atLines.length), /has no exceptions/);
  const pushed = await run('#include <vector>\n#include <cstdio>\nint main() {\n    std::vector<int> v;\n    v.push_back(3);\n' +
    '    std::printf("%d\\n", v[0]);\n}\n');
  assert.equal(pushed.stdout, '3\n');
  assert.match(compileFailure('wasm-ld: error: something else\n', 0), /the linker.*names no line of your program/);
  assert.match(compileFailure('main.cpp:3:5: error: x\n', 1), /clang's messages are listed under the editor/);
});

test('each one-click try, compiled and run, does what its sentence says', LIMIT, async () => {
  const original = labOriginal(example);
  const values = async (source) => parseReport((await run(source)).stdout);
  const before = await values(original);
  const checks = {
    'potty = &number;': (after) => assert.equal(after.values[8][0], after.values[1][0], 'line 9 prints line 2\'s address'),
    'tommy pointing at the copy': (after) => {
      assert.equal(after.values[5][1], after.values[8][0], 'line 6 ends with line 9\'s address');
      assert.equal(after.values[0][0], before.values[0][0], 'number itself unchanged');
    },
    '*tommy = 7;': (after) => assert.equal(after.values[0][0], 7, 'line 1 says 7'),
    'reading through a null pointer': (after) => assert.ok(!after.complete && /Read through a null pointer: /.test(after.lines.join('\n'))),
  };
  assert.deepEqual(Object.keys(checks).sort(), TRIES.map((attempt) => attempt.name).sort(), 'every try is checked');
  for (const attempt of TRIES) {
    checks[attempt.name](await values(applyTry(original, attempt)));
  }
});

test('the memory drawn is copied as line 13 is written, not after main goes on', LIMIT, async () => {
  // number changes after the report is written: the map must show what line 13 saw.
  const source = labOriginal(example).replace(/\}\s*$/, '    number = 7;\n    return number - 7;\n}\n');
  assert.match(source, /number = 7;/);
  const result = await run(source);
  const report = parseReport(result.stdout);
  const number = memoryMap(report.values, 4).objects.find((object) => object.name === 'number');
  assert.deepEqual(bytesAt(result.memory, number.address, 4), [42, 0, 0, 0]);
});

test('the usual first-year errors get a plain sentence beside clang\'s, in clang\'s own words', LIMIT, async () => {
  const cases = [
    ['a missing ;', 'int main() {\n    int x = 3\n    return x;\n}\n', /a statement ends with a semicolon/],
    ['a missing &', 'int main() {\n    int x = 3;\n    int* p = x;\n    return *p;\n}\n', /holds an address.*give the pointer its address with &/],
    ['a brace too many', 'int main() {\n    return 0;\n}\n}\n', /one \} too many/],
    ['an undeclared name', 'int main() {\n    int number = 3;\n    return numbr;\n}\n', /numbr is used, but nothing named numbr was declared/],
    ['a wrong type', 'int main() {\n    int x = "three";\n    return x;\n}\n', /another type than the variable/],
  ];
  for (const [what, source, plain] of cases) {
    const { diagnostics } = await compile(source);
    const errors = readDiagnostics(diagnostics, 'main.cpp').filter((d) => d.kind === 'error');
    assert.ok(errors.length > 0, `${what}: clang names an error`);
    assert.match(plainWords(errors[0].message) || '', plain, `${what}: ${errors[0].message}`);
  }
  assert.equal(plainWords('unused variable \'x\' [-Wunused-variable]'), null, 'a message with no plain sentence gets none');
});
