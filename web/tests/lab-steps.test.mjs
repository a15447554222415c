// Step through your program, as the lab prepares it, with the lab's own compiler (npm
// @yowasp/clang, run in node), binaryen and the run worker: the pointer unit's programs (the
// lab's gallery) and each memory mistake the steps name, read as a learner reads them: the
// steps' sentences, the frames and their variables at a step, what each pointer points to, the
// heap's blocks, and the mistakes with their lines. A program with no mistake gets none.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import test from 'node:test';
import { COMPILE_FLAGS, DEBUG_FLAGS } from '../lab/flags.js';
import { GALLERY } from '../lab/gallery.js';
import { describeProgram } from '../lab/main-code.js';
import { makeOwnCopy } from '../lab/own-copy.js';
import { nullReadNote } from '../lab/own-stepper.js';
import { againSentence, leakSentence, mistakeSentence, objectRows, objectsOf, programTrace, stateAtStep, stepSentence } from '../lab/program-trace.js';
import { runModule } from '../lab/workers/run-worker.js';

// Each program is compiled twice over; on a loaded machine a compile takes up to half a minute.
const LIMIT = { timeout: 1_800_000 };
const quiet = { fetchProgress() {} };
const original = readFileSync(new URL('../../examples/report.cpp', import.meta.url), 'utf8');

let tools = null;
// The steps of a program, as the lab prepares them: { trace, run, sentences }.
async function stepsOf(source) {
  tools = tools || await import('@yowasp/clang');
  const { default: binaryen } = await import('binaryen');
  const printed = [];
  const keep = (bytes) => bytes && printed.push(new TextDecoder().decode(bytes));
  const files = await tools.runClang(['clang++', ...COMPILE_FLAGS, ...DEBUG_FLAGS, 'main.cpp', '-o', 'main.wasm'], { 'main.cpp': source },
    { ...quiet, stdout: keep, stderr: keep }).catch((error) => assert.fail(`${error.message}\n${printed.join('')}`));
  const wasm = files['main.wasm'];
  const tool = async (args) => {
    const said = [];
    const hold = (bytes) => bytes && said.push(new TextDecoder().decode(bytes));
    await tools.runLLVM(args, { 'main.wasm': wasm }, { ...quiet, stdout: hold, stderr: hold });
    return said.join('');
  };
  const program = await describeProgram(tool, 'main.cpp', wasm);
  const copy = makeOwnCopy(binaryen, wasm, program.functions.map((one) => one.index));
  const plan = {
    mainIndex: program.mainIndex, functions: copy.functions, watched: copy.watched,
    variables: Object.fromEntries(program.functions.map((one) => [one.index, [...one.parameters, ...one.locals].map((v) => [v.frameOffset, v.size])])),
    globals: program.globals.map((global) => [global.address, global.size]),
  };
  const run = runModule(new WebAssembly.Module(copy.wasm), { plan });
  const trace = programTrace(run.steps, program, copy, source);
  // Each sentence works out the memory anew: a program of thousands of steps gets its first and last ones.
  const numbers = trace.steps.length <= 400 ? trace.steps.map((step, i) => i + 1) : [1, 2, 3, trace.steps.length];
  const sentences = [];
  for (const number of numbers) {
    sentences[number - 1] = stepSentence(trace, number);
  }
  return { trace, run, sentences };
}

// What a learner reads of the memory after step n: "frame: name = value -> target" per row.
function memoryAt(trace, n) {
  const state = stateAtStep(trace, n);
  return objectsOf(state).flatMap((object) => objectRows(state, object).map((row) =>
    `${object.where === 'heap' ? '' : `${object.where}: `}${object.name}${row.label} = ${row.value}${row.points ? ` -> ${row.points}` : ''}`));
}
const mistakesOf = (trace) => [...trace.mistakes.map(({ event, step }) => mistakeSentence(trace, event, trace.steps[step - 1].line)),
  ...trace.leaks.map(leakSentence)];
const stepWhere = (sentences, pattern) => {
  const found = sentences.findIndex((sentence) => sentence && pattern.test(sentence));
  assert.ok(found >= 0, `a step says ${pattern}:\n${sentences.join('\n')}`);
  return found + 1;
};

test('the pointer unit\'s programs step through every frame and the heap, with no mistake where there is none', LIMIT, async () => {
  const byName = Object.fromEntries(GALLERY.map((program) => [program.name, program.source]));
  // [program, check of its steps]
  const cases = [
    ['Swap through pointers', ({ trace, sentences }) => {
      const call = stepWhere(sentences, /^Step \d+ of \d+\. main calls swap\. Its variables \(a, b, temp\) get a frame of their own/);
      const store = stepWhere(sentences, /swap stores into main's x: 09 00 00 00, the int 9\. Line 5: \*a = \*b;$/);
      assert.ok(store > call);
      const memory = memoryAt(trace, store);
      for (const row of ['swap: a = 0x', 'swap: temp = 5', 'main: x = 9', 'main: y = 9']) {
        assert.ok(memory.some((text) => text.startsWith(row)), `${row} in\n${memory.join('\n')}`);
      }
      assert.ok(memory.some((text) => /^swap: a = 0x[0-9a-f]+ -> x$/.test(text)), memory.join('\n'));
      const back = stepWhere(sentences, /swap returns to main: its frame \(a, b, temp\) is gone/);
      assert.ok(!memoryAt(trace, back).some((text) => text.startsWith('swap:')), 'swap\'s frame is gone after it returns');
      assert.ok(memoryAt(trace, back).includes('main: x = 9') && memoryAt(trace, back).includes('main: y = 5'));
    }],
    ['A pointer walking an array', ({ trace }) => {
      const end = memoryAt(trace, trace.steps.length - 1);
      assert.ok(end.some((text) => /^main: p = 0x[0-9a-f]+ -> one past the end of scores$/.test(text)), end.join('\n'));
      assert.ok(end.includes('main: scores[1] = 85') && end.includes('main: sum = 247'), end.join('\n'));
      const first = memoryAt(trace, 2);
      assert.ok(first.some((text) => /^main: p = 0x[0-9a-f]+ -> scores\[0\]$/.test(text)), first.join('\n'));
    }],
    ['A dynamic array with new[] and delete[]', ({ trace, sentences }) => {
      const given = stepWhere(sentences, /new\[\] gives main a block of 16 bytes on the heap/);
      const filled = memoryAt(trace, given + 10);
      assert.ok(filled.some((text) => /^main: squares = 0x[0-9a-f]+ -> block 1\[0\]$/.test(text)), filled.join('\n'));
      stepWhere(sentences, /delete\[\] gives block 1 back/);
      assert.ok(memoryAt(trace, trace.steps.length - 1).some((text) => /^main: squares = 0x[0-9a-f]+ -> block 1\[0\], in block 1 that was freed/.test(text)));
    }],
    ['A linked list of three nodes', ({ trace, sentences }) => {
      const built = stepWhere(sentences, /main's first: [^;]*it points to block 3\. Line 11/);
      const memory = memoryAt(trace, built);
      for (const pattern of [/^block 3\.next = 0x[0-9a-f]+ -> block 2$/, /^block 2\.next = 0x[0-9a-f]+ -> block 1$/, /^block 1\.next = 0 -> nothing \(a null pointer\)$/,
        /^block 1\.value = 3$/]) {
        assert.ok(memory.some((text) => pattern.test(text)), `${pattern} in\n${memory.join('\n')}`);
      }
      assert.equal(sentences.filter((sentence) => /delete gives block \d back/.test(sentence)).length, 3);
    }],
    ['A struct with a pointer field', ({ trace }) => {
      const end = memoryAt(trace, trace.steps.length - 1);
      assert.ok(end.some((text) => /^main: owner\.best = 0x[0-9a-f]+ -> owner\.scores\[1\]$/.test(text)), end.join('\n'));
    }],
    ['A C string walked by char*', ({ trace }) => {
      const end = memoryAt(trace, trace.steps.length - 1);
      for (const row of ["main: word[0] = 'p'", "main: word[3] = '\\0'", 'main: length = 3']) {
        assert.ok(end.includes(row), `${row} in\n${end.join('\n')}`);
      }
    }],
    ['A pointer to a pointer', ({ trace, sentences }) => {
      const through = stepWhere(sentences, /main stores into main's number: 07 00 00 00, the int 7\. Line 7: \*\*pp = 7;$/);
      const memory = memoryAt(trace, through);
      assert.ok(memory.some((text) => /^main: pp = 0x[0-9a-f]+ -> p$/.test(text)) && memory.some((text) => /^main: p = 0x[0-9a-f]+ -> number$/.test(text)));
    }],
    ['the original program', ({ run }) => assert.match(run.stdout, /^The value of number is42\n/)],
  ];
  for (const [name, check] of cases) {
    const found = await stepsOf(byName[name] || original);
    assert.deepEqual(mistakesOf(found.trace), [], `${name}: no mistake`);
    assert.equal(nullReadNote(found.trace), '', `${name}: nothing to add to the run's result`);
    check(found);
  }
});

test('each memory mistake is named at its line, and the program goes on where WebAssembly goes on', LIMIT, async () => {
  const byName = Object.fromEntries(GALLERY.map((program) => [program.name, program.source]));
  const main = (body) => `#include <cstdlib>\nint main() {\n${body}\n}\n`;
  // [what, program, the sentences of the mistakes found, in order]
  const cases = [
    ['past the end', byName['The same walk with <='],
      [/^Line 7: your program read scores\[3\], one past the end of scores, at 0x[0-9a-f]+: its elements are scores\[0\] to scores\[2\]/]],
    ['returned frame', byName['Returning a pointer to a local'],
      [/^Line 10: your program read memory at 0x[0-9a-f]+, make_number's local, gone since make_number returned/]],
    // make_array's frame lay where smallest's did, before it: the dangling read is smallest's.
    ['returned frame, where an earlier call\'s frame also lay', 'int* make_array(int n) {\n    int* a = new int[n];\n' +
      '    for (int i = 0; i < n; i++)\n        a[i] = i + 1;\n    return a;\n}\n\nint* smallest(int* a, int n) {\n    int best = a[0];\n' +
      '    for (int i = 1; i < n; i++)\n        if (a[i] < best) best = a[i];\n    return &best;\n}\n\nint main() {\n' +
      '    int* arr = make_array(4);\n    int* s = smallest(arr, 4);\n    int found = *s;\n    delete[] arr;\n    return found;\n}\n',
    [/^Line 18: your program read memory at 0x[0-9a-f]+, smallest's best, gone since smallest returned/]],
    // Twice round a loop: the second make_array's frame lies where smallest's did, so s's old
    // address falls in it, though s was aimed at smallest's best; the read is one mistake, made twice.
    ['returned frame, read in each round of a loop', 'int* make_array(int n) {\n    int* a = new int[n];\n' +
      '    for (int i = 0; i < n; i++)\n        a[i] = i + 1;\n    return a;\n}\n\nint* smallest(int* a, int n) {\n    int best = a[0];\n' +
      '    for (int i = 1; i < n; i++)\n        if (a[i] < best) best = a[i];\n    return &best;\n}\n\nint main() {\n    int total = 0;\n' +
      '    for (int round = 0; round < 2; round++) {\n        int* arr = make_array(4);\n        int* s = smallest(arr, 4);\n' +
      '        total += *s;\n        delete[] arr;\n    }\n    return total;\n}\n',
    [/^Line 20: your program read memory at 0x[0-9a-f]+, smallest's best, gone since smallest returned/]],
    ['read after delete', main('    int* p = new int(4);\n    delete p;\n    return *p;'),
      [/^Line 5: your program read block 1 \(4 bytes from new at line 3\) after it was freed at line 4: .* so the value read may be another object's/]],
    // The heap gives the freed block's bytes to the next new[]: a read through the old pointer reaches the new block.
    ['through a pointer kept after delete[], once its bytes are another block\'s', main('    int* a = new int[3];\n    a[0] = 7;\n' +
      '    delete[] a;\n    int* b = new int[4];\n    b[0] = 1;\n    int sum = a[0] + b[0];\n    delete[] b;\n    return sum;'),
    [/^Line 8: your program read block 2\[0\] through a, which was given the address of block 1 \(given back at line 5\): a dangling pointer\. The heap then gave that address to block 2 \(16 bytes from new\[\] at line 6\), so a now reaches another block\./]],
    ['leak', byName['A forgotten delete'], [/^Block 1, 4 bytes from new at line 4, was never given back with delete: a memory leak\./]],
    ['null', main('    int* nowhere = nullptr;\n    int value = *nowhere;\n    return value;'),
      [/^Line 4: your program read memory through a null pointer \(the address 0\)\. WebAssembly reads and writes address 0/]],
    ['after delete', main('    int* p = new int;\n    *p = 1;\n    delete p;\n    *p = 2;'),
      [/^Line 6: your program wrote block 1 \(4 bytes from new at line 3\) after it was freed at line 5: a dangling pointer\./]],
    ['twice', main('    int* p = new int(1);\n    delete p;\n    delete p;'),
      [/^Line 5: delete of block 1 \(4 bytes from new at line 3\) a second time \(it was freed at line 4\)\./]],
    ['not from new', main('    int number = 3;\n    int* p = &number;\n    delete p;'),
      [/^Line 5: delete of the address 0x[0-9a-f]+ \(number\), which new did not give\./]],
    ['delete for new[]', main('    int* many = new int[4];\n    delete many;'),
      [/^Line 4: block 1 \(16 bytes from new\[\] at line 3\) was made with new\[\] but given back with delete: what new\[\] gives is given back with delete\[\]\./]],
    ['never given a value', main('    int count;\n    int twice = count * 2;\n    return twice;'),
      [/^Line 4: your program read count before giving it a value\./]],
    ['past a heap block\'s end, and a block read before it was given values', '#include <iostream>\nint main() {\n    int size = 3;\n' +
      '    int* nums = new int[size];\n    for (int i = 1; i <= size; i++) {\n        nums[i] = i;\n    }\n    int total = 0;\n' +
      '    for (int i = 0; i < 3; i++) {\n        total += nums[i];\n    }\n    std::cout << total << "\\n";\n    delete[] nums;\n}\n',
    [/^Line 6: your program wrote past the end of block 1 \(12 bytes from new\[\] at line 4\), at 0x[0-9a-f]+ \(\[3\], where its elements are \[0\] to \[2\]\)/,
      /^Line 10: your program read block 1\[0\] before giving it a value\. Its bytes are whatever was left there \(([0-9a-f]{2} ?){4} here\)/]],
    ['an uninitialised pointer that held 0, read through', main('    int* q;\n    int value = *q;\n    return value;'),
      [/^Line 4: your program read q before giving it a value\./,
        /^Line 4: your program read memory through q, which was never given a value: here its bytes happened to be 0, so it went to the address 0,/]],
    ['an uninitialised pointer', main('    int* wild;\n    int value = 5;\n    wild = wild + 0;\n    return value;'),
      [/^Line 5: your program read wild before giving it a value\./]],
  ];
  for (const [what, source, expected] of cases) {
    const { trace, sentences } = await stepsOf(source);
    if (what === 'after delete') {
      // A pointer to a whole block freed: the block named once.
      const end = memoryAt(trace, trace.steps.length - 1);
      assert.ok(end.some((text) => /^main: p = 0x[0-9a-f]+ -> block 1, that was freed \(a dangling pointer\)$/.test(text)),
        end.join('\n'));
    }
    if (what === 'returned frame, read in each round of a loop') {
      assert.equal(againSentence(trace.mistakes[0].event), ' The same line made this mistake once more later in this run ' +
        '(in a loop\'s later rounds, say): only the first time is a step.');
      const returns = sentences.filter((sentence) => /make_array returns to main/.test(sentence));
      assert.equal(returns.length, 2, sentences.join('\n'));
      assert.ok(returns.every((sentence) => !/still holds/.test(sentence)), returns.join('\n'));
      assert.ok(sentences.some((sentence) => /smallest returns to main/.test(sentence)));
    }
    const said = mistakesOf(trace);
    assert.equal(said.length, expected.length, `${what}:\n${said.join('\n')}`);
    expected.forEach((pattern, i) => assert.match(said[i], pattern, what));
    if (trace.mistakes.length > 0) {
      // The step of the mistake says it, and the steps go on after it.
      const { step } = trace.mistakes[0];
      assert.match(sentences[step - 1], /A memory mistake\./, what);
      assert.match(sentences.at(-1), /main returns: the program ends\./, `${what}: the steps reach main's return`);
    }
  }
});

test('each call and each block is told at its own line when there are several; a pointer kept past its block is dangling in the block given after', LIMIT, async () => {
  // A call made for a store's value (int* first = make_square(3);) is seen after that store's
  // address was taken: it lies before the store, not at the next call to the same function.
  const calls = await stepsOf('#include <iostream>\n\nint* make_square(int x) {\n    int result = x * x;\n    return &result;\n}\n\n' +
    'int main() {\n    int* first = make_square(3);\n    int* second = make_square(4);\n    std::cout << *first << "\\n";\n' +
    '    for (int i = 1; i <= 2; i++) {\n        int* p = make_square(i);\n        std::cout << *p << "\\n";\n    }\n}\n');
  assert.deepEqual(calls.sentences.filter((sentence) => /main calls make_square/.test(sentence)).map((sentence) => /Line (\d+):/.exec(sentence)[1]),
    ['9', '10', '13', '13']);
  // While the second call runs, first points into its frame, laid where the first call's was: still dangling.
  const during = memoryAt(calls.trace, stepWhere(calls.sentences, /make_square stores into make_square's result: 10 00 00 00/));
  assert.ok(during.some((text) => /^main: first = 0x[0-9a-f]+ -> make_square's result now, but this pointer got the address in an earlier call of a function, whose frame lay here and is gone \(a dangling pointer\)$/.test(text)),
    during.join('\n'));
  // The dangling read says what it read: the value the program printed.
  const read = mistakesOf(calls.trace)[0];
  assert.match(read, /^Line 11: your program read memory at 0x[0-9a-f]+, make_square's result, gone since make_square returned/);
  assert.equal(/The bytes it read there: (?:[0-9a-f]{2} ){3}[0-9a-f]{2} \(as int, (-?\d+)\)\./.exec(read)?.[1], calls.run.stdout.split('\n')[0], read);

  // Two loops' i in one function: each named with the line that declares it.
  const loops = await stepsOf('int main() {\n    int total = 0;\n    for (int i = 0; i < 2; i++) {\n        total += i;\n    }\n' +
    '    for (int i = 0; i < 2; i++) {\n        total += 10 * i;\n    }\n    return total;\n}\n');
  stepWhere(loops.sentences, /main stores into main's i \(line 3\): 01 00 00 00, the int 1\. Line 3:/);
  stepWhere(loops.sentences, /main stores into main's i \(line 6\): 01 00 00 00, the int 1\. Line 6:/);

  const blocks = await stepsOf('int main() {\n    int* ages = new int[3];\n    ages[0] = 18;\n    delete[] ages;\n    int* lost = new int[4];\n' +
    '    lost[0] = 1;\n    int* more = new int[2];\n    delete[] more;\n    delete[] lost;\n}\n');
  assert.deepEqual(blocks.sentences.filter((sentence) => /new\[\] gives main a block/.test(sentence)).map((sentence) => /Line (\d+):/.exec(sentence)[1]),
    ['2', '5', '7']);
  // The heap gave block 1's bytes again for block 2: ages still holds them, lost was given them.
  const reused = memoryAt(blocks.trace, stepWhere(blocks.sentences, /main stores into block 2\[0\]/));
  assert.ok(reused.some((text) => /^main: ages = 0x[0-9a-f]+ -> block 2\[0\]: this pointer was given the address of a block since freed, and the heap gave that address again to block 2 \(a dangling pointer\)$/.test(text)), reused.join('\n'));
  assert.ok(reused.some((text) => /^main: lost = 0x[0-9a-f]+ -> block 2\[0\]$/.test(text)), reused.join('\n'));
});

test('a main that calls nothing, or takes argc and argv, has its frame where it is; a crash is said at its line', LIMIT, async () => {
  for (const head of ['int main()', 'int main(int argc, char** argv)']) {
    const { trace, sentences } = await stepsOf(`${head} {\n    int number = 42;\n    int* p = &number;\n    *p = 7;\n    return number;\n}\n`);
    assert.deepEqual(sentences.slice(-4, -1).map((sentence) => sentence.replace(/0x[0-9a-f]+/g, 'ADDRESS').replace(/[0-9a-f]{2} [0-9a-f]{2} 00 00, the address/, 'BYTES, the address')), [
      `Step ${sentences.length - 3} of ${sentences.length}. main stores into main's number: 2a 00 00 00, the int 42. Line 2: int number = 42;`,
      `Step ${sentences.length - 2} of ${sentences.length}. main stores into main's p: BYTES, the address ADDRESS: it points to number. Line 3: int* p = &number;`,
      `Step ${sentences.length - 1} of ${sentences.length}. main stores into main's number: 07 00 00 00, the int 7. Line 4: *p = 7;`,
    ], head);
    const main = [...trace.frames.values()][0];
    assert.ok(main.base + 16 <= trace.record.stackTop, `${head}: main's frame lies below the stack's top`);
  }
  const crash = await stepsOf('#include <cstdio>\nint main() {\n    std::puts("before");\n    int* far = (int*)0x7ffffff0;\n    *far = 1;\n    std::puts("after");\n}\n');
  assert.equal(crash.run.stdout, 'before\n');
  assert.match(nullReadNote(crash.trace), /^ It stopped at line 5 \(\*far = 1;\), or just after it\./);
});

test('library code that fills the learner\'s array counts as stores into it, and a large array steps quickly', LIMIT, async () => {
  const { trace, sentences } = await stepsOf('#include <cstring>\nint main() {\n    char buffer[30000];\n    std::memset(buffer, \'a\', sizeof buffer);\n' +
    '    int squares[4000];\n    for (int i = 0; i < 4000; i++) {\n        squares[i] = i * i;\n    }\n    return buffer[29999] + squares[3];\n}\n');
  assert.deepEqual(mistakesOf(trace), []);
  assert.match(sentences[0], /main calls memset, which fills 30,000 bytes at 0x[0-9a-f]+, from buffer\[0\]\. Line 4:/);
  const after = memoryAt(trace, 1);
  assert.ok(after.includes("main: buffer[0] = 'a'") && after.includes("main: buffer[29999] = 'a'"), after.slice(0, 12).join('\n'));
  assert.ok(after.length < 40, `a large array is summarised: ${after.length} rows`);
});
