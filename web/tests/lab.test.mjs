// The page's lab without a browser: predict mode's questions, answers read as learners type
// them, checked against the run shown; and the code beside the report, against the real source
// and the worksheet.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import test from 'node:test';
import { LINE_CODE, MAIN_STATEMENTS } from '../code.js';
import { check, questionsFor, readAddress, readBytes, readLines } from '../predict.js';
import { parseReport } from '../report-model.js';

const root = new URL('../../', import.meta.url);

const report = (lines, end = '\n') => lines.map((line) => line + end).join('');
// The WebAssembly layout: 4-byte pointers, little-endian, &tommy + 1 at potty's int.
const LITTLE_4 = {
  text: report(['The value of number is42', 'The value of &number is0x1120c', '0x11210', 'The value of *tommy is 42',
    'The value of &tommy is 0x11200', '0x11204The value of tommy is 0x1120c', '', 'The value of *potty is 42',
    'The value of potty is 0x11208', '', 'The value of *hotty is -7', 'The value of hotty is 0x11204', 'Hello world!']),
  pointerSize: 4,
  byteOrder: 'little',
  bytes: { number: [0x2a, 0, 0, 0], tommy: [0x0c, 0x12, 0x01, 0], 'potty-target': [0x2a, 0, 0, 0], 'hotty-target': [0xf9, 0xff, 0xff, 0xff] },
  nextRun: { changed: [], why: 'Nothing moves it.' },
};
// An s390x-like layout: 8-byte pointers, big-endian, &number + 1 at potty's int, CR LF ends
// (no real s390x writes those; they show that the line ends do not matter to the questions).
const BIG_8 = {
  text: report(['The value of number is42', 'The value of &number is0x40028081e4', '0x40028081e8', 'The value of *tommy is 42',
    'The value of &tommy is 0x40028081f0', '0x40028081f8The value of tommy is 0x40028081e4', '', 'The value of *potty is 42',
    'The value of potty is 0x40028081e8', '', 'The value of *hotty is -7', 'The value of hotty is 0x40028081ec', 'Hello world!'], '\r\n'),
  pointerSize: 8,
  byteOrder: 'big',
  bytes: { number: [0, 0, 0, 0x2a], tommy: [0, 0, 0, 0x40, 0x02, 0x80, 0x81, 0xe4], 'potty-target': [0, 0, 0, 0x2a], 'hotty-target': [0xff, 0xff, 0xff, 0xf9] },
  nextRun: { changed: [2, 3, 5, 6, 9, 12], why: 'The stack moves.' },
};

const questions = (run) => {
  const parsed = parseReport(run.text);
  assert.ok(parsed.complete, 'the fixture is a whole report');
  return Object.fromEntries(questionsFor({ ...run, values: parsed.values }).map((question) => [question.id, question]));
};

test('answers are read as learners write them', () => {
  const cases = [
    [readAddress, '0x1120C', 0x1120c], [readAddress, ' 1120c ', 0x1120c], [readAddress, '0X40028081E8', 0x40028081e8],
    [readAddress, 'g12', null], [readAddress, '', null],
    [readBytes, '2a 00 00 00', [42, 0, 0, 0]], [readBytes, '2A,0,0,0', [42, 0, 0, 0]], [readBytes, '0x2a 0x00 0x00 0x00', [42, 0, 0, 0]],
    [readBytes, '2a000000', [42, 0, 0, 0]], [readBytes, '2a 100', null], [readBytes, 'forty-two', null],
    [readLines, '2, 3, 5', [2, 3, 5]], [readLines, '5 3 2 3', [2, 3, 5]], [readLines, '2 and 3', [2, 3]], [readLines, 'none', []],
    [readLines, '14', null], [readLines, 'two', null],
  ];
  for (const [read, text, expected] of cases) {
    assert.deepEqual(read(text), expected, `${read.name}(${JSON.stringify(text)})`);
  }
});

test('each question takes the right answer and explains a wrong one by its rule, on either layout', () => {
  const table = [
    // [run, question, right answer as typed, wrong answer, what the reason must say]
    [LITTLE_4, 'line-3', '0x11210', '0x1120d', /an int is 4 bytes here: add 4 to line 2's address/],
    [BIG_8, 'line-3', '40028081E8', '0x40028081e5', /an int is 4 bytes here/],
    [LITTLE_4, 'line-6', '11204', '0x11208', /4 bytes in this build: add 4 to line 5's address/],
    [BIG_8, 'line-6', '0x40028081F8', '0x40028081f4', /8 bytes in this build: add 8 to line 5's address/],
    [LITTLE_4, 'lines-4-8', '42', '0', /both show line 1's value/],
    [LITTLE_4, 'bytes-number', '2a 00 00 00', '00 00 00 2a', /stores the least significant byte first/],
    [BIG_8, 'bytes-number', '00 00 00 2a', '2a 00 00 00', /stores the most significant byte first/],
    [LITTLE_4, 'bytes-tommy', '0c 12 01 00', '00 01 12 0c', /address written in 4 bytes, .* least significant/],
    [BIG_8, 'bytes-tommy', '00 00 00 40 02 80 81 e4', '0x40028081e4', /address written in 8 bytes, .* most significant/],
    [LITTLE_4, 'line-3-is-line-9', 'no', 'yes', /^No: .* 0x11210, is not potty's 0x11208/],
    [BIG_8, 'line-3-is-line-9', 'Yes', 'no', /^Yes: /],
    [LITTLE_4, 'next-run', 'none', '2, 3', /^Nothing moves it\.$/],
    [BIG_8, 'next-run', '2 3 5 6 9 12', '2, 3', /^The stack moves\.$/],
  ];
  for (const [run, id, right, wrong, reason] of table) {
    const question = questions(run)[id];
    const name = `${id} on the ${run.pointerSize}-byte ${run.byteOrder}-endian run`;
    assert.deepEqual(check(question, right), { right: true, reason: '' }, `${name}: ${right}`);
    const verdict = check(question, wrong);
    assert.equal(verdict.right, false, `${name}: ${wrong}`);
    assert.match(verdict.reason, reason, name);
    if (!/yes|no/.test(right)) {
      assert.ok(!verdict.reason.includes(right.toLowerCase().replace(/^0x/, '')), `${name}: the reason does not give the answer away`);
    }
  }
});

test('questions that need bytes or a second run are not asked of a run without them', () => {
  const asked = Object.keys(questions({ ...LITTLE_4, bytes: null, nextRun: null }));
  assert.deepEqual(asked, ['line-3', 'line-6', 'lines-4-8', 'line-3-is-line-9']);
  assert.equal(check(questions(LITTLE_4)['line-3'], 'the next one').unreadable, true);
});

test('the statements beside the report are main\'s own, in order, and each line names real statements', () => {
  const source = readFileSync(new URL('src/main.cpp', root), 'utf8');
  let from = 0;
  for (const { code } of MAIN_STATEMENTS) {
    const at = source.indexOf(code, from);
    assert.ok(at >= 0, `src/main.cpp has ${code} after the statements before it`);
    from = at + code.length;
  }
  assert.equal(LINE_CODE.length, 13);
  for (const line of LINE_CODE) {
    assert.ok(line.statements.every((index) => MAIN_STATEMENTS[index]), line.expression);
  }
});

test('the worksheet asks the page\'s questions, word for word', () => {
  const worksheet = readFileSync(new URL('docs/worksheet.md', root), 'utf8').replace(/\s+/g, ' ');
  for (const question of Object.values(questions(LITTLE_4))) {
    assert.ok(worksheet.includes(question.prompt), `docs/worksheet.md asks: ${question.prompt}`);
  }
});
