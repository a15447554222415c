// The page's lab without a browser: predict mode's questions, answers read as learners type
// them, checked against the run shown; and the code beside the report, against the real source
// and the worksheet.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import test from 'node:test';
import { LINE_CODE, MAIN_STATEMENTS } from '../common/code.js';
import { check, howMade, KIND_WORDS, questionsFor, readAddress, readBytes, readInteger, readLines, readValues, readYesNo } from '../page/predict.js';
import { parseReport } from '../common/report-model.js';

const root = new URL('../../', import.meta.url);
const recordings = JSON.parse(readFileSync(new URL('web/recordings.json', root), 'utf8'));
// What a second run of each run the page offers printed: the recordings', and the live run's
// (the page runs its module again to show it: tests/browser.mjs).
const SECOND_RUNS = [{ made: 'wasm', changed: [] },
  ...recordings.filter((recording) => recording.nextRun).map((recording) => ({ made: howMade(recording.ran), changed: recording.nextRun.changed }))];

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
  secondRuns: SECOND_RUNS,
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
  made: 'native',
  secondRuns: SECOND_RUNS,
};
// The same layout, as an emulated run under qemu-user whose second run printed the same addresses.
const EMULATED = { ...BIG_8, nextRun: { changed: [], why: 'Nothing moved it.' }, made: 'qemu', platform: 'Linux s390x' };

const questions = (run) => {
  const parsed = parseReport(run.text);
  assert.ok(parsed.complete, 'the fixture is a whole report');
  return Object.fromEntries(questionsFor({ ...run, values: parsed.values }).map((question) => [question.id, question]));
};

test('answers are read as learners write them', () => {
  const cases = [
    [readAddress, '0x1120C', 0x1120c], [readAddress, ' 1120c. ', 0x1120c], [readAddress, '0X40028081E8', 0x40028081e8],
    [readAddress, 'g12', null], [readAddress, '', null],
    [readBytes, '2a 00 00 00', [42, 0, 0, 0]], [readBytes, '2A,0,0,0.', [42, 0, 0, 0]], [readBytes, '0x2a 0x00 0x00 0x00', [42, 0, 0, 0]],
    [readBytes, '2a000000', [42, 0, 0, 0]], [readBytes, '0x2a000000', null], [readBytes, '2a 100', null], [readBytes, 'forty-two', null],
    [readInteger, '42', 42], [readInteger, '0x2a', 42], [readInteger, '-7.', -7], [readInteger, '2a', null],
    [readValues, '42, 42', 42], [readValues, '42 and 0', [42, 0]], [readValues, '42', 42], [readValues, '42 and x', null],
    [readYesNo, 'No.', 'no'], [readYesNo, 'n', 'no'], [readYesNo, 'Yes!', 'yes'], [readYesNo, 'maybe', null],
    [readLines, '2, 3, 5', [2, 3, 5]], [readLines, '5 3 2 3', [2, 3, 5]], [readLines, 'lines 2 and 3.', [2, 3]], [readLines, 'none', []],
    [readLines, 'Nothing.', []], [readLines, 'None of them.', []], [readLines, 'no lines', []], [readLines, 'No line', []],
    [readLines, 'all', Array.from({ length: 13 }, (_, i) => i + 1)],
    [readLines, '14', null], [readLines, 'two', null], [readLines, '0', null], [readLines, '0, 2', null],
  ];
  for (const [read, text, expected] of cases) {
    assert.deepEqual(read(text), expected, `${read.name}(${JSON.stringify(text)})`);
  }
});

// Each usual mistake, on the layout where it shows, and the reply it must get: one that names
// the mistake and never gives the answer away.
test('each question takes the right answer and names the mistake in a usual wrong one, on either layout', () => {
  const table = [
    // [run, question, right answer as typed, wrong answer, what the reply must say]
    [LITTLE_4, 'line-3', '0x11210', '0x1120d', /^That adds 1 byte: .* one whole int, which is 4 bytes here\.$/],
    [LITTLE_4, 'line-3', '0x11210', '0x11214', /^That adds 8: an int is 4 bytes here/],
    [LITTLE_4, 'line-3', '0x11210', '70160', /^That is the right address written in decimal: addresses are written in hexadecimal/],
    [LITTLE_4, 'line-3', '0x11210', '0x1120c', /^That is line 2's address itself/],
    [BIG_8, 'line-3', '40028081E8', '0x40028081f0', /^That is line 5's address, tommy's own address\. Line 3 is &number \+ 1/],
    // The carry forgotten; on this layout the result is also tommy's address, but the slip is the carry.
    [LITTLE_4, 'line-3', '0x11210', '0x11200', /^c is 12, and 12 \+ 4 = 16 = 0x10: write 0 and carry 1 into the next digit\.$/],
    [LITTLE_4, 'line-6', '11204', '0x11210', /^That starts from the address tommy holds \(printed second on line 6, as on line 2\), not tommy's own \(line 5\)/],
    [LITTLE_4, 'line-6', '11204', '0x1120c', /^That is the address tommy holds \(printed second on line 6, as on line 2\)/],
    [BIG_8, 'line-6', '0x40028081F8', '0x40028081ec', /^That starts from the address tommy holds/],
    [LITTLE_4, 'line-3', '0x11210', '42', /^42 is number's value \(line 1\), not an address/],
    [BIG_8, 'line-3', '40028081E8', '0x40028081ec', /^That adds 8: an int is 4 bytes here/],
    [BIG_8, 'line-3', '40028081E8', '0x40028081d0', /an int is 4 bytes here: add 4 to line 2's address, in hexadecimal/],
    [LITTLE_4, 'line-6', '11204', '0x11208', /^That adds 8, as for an 8-byte pointer: a pointer is 4 bytes in this build/],
    [BIG_8, 'line-6', '0x40028081F8', '0x40028081f4', /^That adds 4, as for a 4-byte pointer or an int: a pointer is 8 bytes in this build/],
    [BIG_8, 'line-6', '0x40028081F8', '0x40028081e8', /^That goes down/],
    [LITTLE_4, 'lines-4-8', '42', '0', /^0 is what copy_of_number held at first, but \*potty = number; changed it/],
    [LITTLE_4, 'lines-4-8', '42, 42', '0x2a', /^Right number, in hexadecimal: the report writes ints in decimal/],
    [BIG_8, 'lines-4-8', '42 42', '42 and 0', /^Line 8 does not show 0: \*potty = number; changed potty's int/],
    [LITTLE_4, 'lines-4-8', '42 and 42', '42, -7', /^Lines 4 and 8 show the same number\. tommy holds number's address/],
    [LITTLE_4, 'lines-4-8', '42', '-7', /^-7 is the int hotty points at \(line 11\)/],
    [LITTLE_4, 'lines-4-8', '42.', '0x1120c', /^That is an address: lines 4 and 8 show the int/],
    [LITTLE_4, 'lines-4-8', '42', '2a', /^2a looks like hexadecimal: write 0x2a then, or the number in decimal/],
    [LITTLE_4, 'bytes-number', '2a 00 00 00', '00 00 00 2a', /^The right bytes, in the wrong order: this build stores the least significant byte first/],
    [BIG_8, 'bytes-number', '00 00 00 2a', '2a 00 00 00', /^The right bytes, in the wrong order: this build stores the most significant byte first/],
    [LITTLE_4, 'bytes-number', '2a 00 00 00', '2a', /^That is 1 byte, but an int is 4 bytes here: write every one, the 00 bytes too\.$/],
    [LITTLE_4, 'bytes-number', '2a 00 00 00', '2a 00 00 00 00 00 00 00', /^That is 8 bytes, but an int is 4 bytes here/],
    [LITTLE_4, 'bytes-number', '2a 00 00 00', 'a2 00 00 00', /^The two digits inside a byte are swapped/],
    [LITTLE_4, 'bytes-number', '2a 00 00 00', '42 00 00 00', /^42 is decimal: a byte is written in hexadecimal/],
    [LITTLE_4, 'bytes-number', '2a 00 00 00', '0x2a000000', /^0x2a000000 is one number, not separate bytes/],
    [LITTLE_4, 'bytes-tommy', '0c 12 01 00', '00 01 12 0c', /^The right bytes, in the wrong order: .* least significant/],
    [LITTLE_4, 'bytes-tommy', '0c 12 01 00', '00 12 01 00', /^Those are the bytes of tommy's own address \(line 5\)/],
    [BIG_8, 'bytes-tommy', '00 00 00 40 02 80 81 e4', '40 02 80 81 e4', /^That is 5 bytes, but a pointer is 8 bytes here/],
    [BIG_8, 'bytes-tommy', '00 00 00 40 02 80 81 e4', '00 00 00 2a 00 00 00 00', /address written in 8 bytes, .* most significant/],
    [LITTLE_4, 'bytes-tommy', '0c 12 01 00', '0c 20 11 00', /^Digits paired from the wrong end: write all 8 digits first, 0x0001120c \(00 01 12 0c, most significant first\), then use this build's order\.$/],
    [LITTLE_4, 'bytes-tommy', '0c 12 01 00', '00 0c 12 01', /^The 00 bytes are at the wrong end: .* least significant byte first/],
    [BIG_8, 'bytes-tommy', '00 00 00 40 02 80 81 e4', '40 02 80 81 e4 00 00 00', /^The 00 bytes are at the wrong end: they are the address's most significant, .* most significant byte first/],
    [{ ...BIG_8, text: BIG_8.text.replace(/40028081e4/g, '4002808e4').replace('40028081e8', '4002808e8').replace('40028081ec', '4002808ec'), bytes: { ...BIG_8.bytes, tommy: [0, 0, 0, 0x04, 0x00, 0x28, 0x08, 0xe4] } },
      'bytes-tommy', '00 00 00 04 00 28 08 e4', '00 00 00 40 02 80 8e 04', /^Digits paired from the wrong end: write all 16 digits first, 0x00000004002808e4, then use/],
    [BIG_8, 'line-3-is-line-9', 'Y', 'n', /^Two addresses are the same only when/],
    [LITTLE_4, 'line-3-is-line-9', 'no.', 'Yes', /^One past number is just past its last byte; another variable lies there only if the compiler put it there/],
    [LITTLE_4, 'line-3', '0x11210', '0x11216', /^c is 12, and 12 \+ 4 = 16 = 0x10: write 0 and carry 1 into the next digit\.$/],
    [LITTLE_4, 'line-3', '0x11210', '0x1120c10', /^c is 12, and 12 \+ 4 = 16 = 0x10: write 0 and carry 1/],
    [LITTLE_4, 'line-3', '0x11210', '0x112010', /^c is 12, and 12 \+ 4 = 16 = 0x10: write 0 and carry 1/],
    [LITTLE_4, 'next-run', 'none', '2, 3', /^The addresses of lines 2, 3, 5, 6, 9 and 12 all lie in the stack, so they all change together, or none does\. Addresses change only if the stack \(the block of memory where main's variables lie\) is placed elsewhere/],
    [LITTLE_4, 'next-run', 'none', '1', /^Line 1 is number's value, not an address: a value is the same in every run\. Addresses change only if/],
    [LITTLE_4, 'next-run', 'none', '2 3 5 6 9 12', /^Lines 2, 3, 5, 6, 9 and 12 print addresses; the others print values or text, which are the same in every run\. .*placed elsewhere at the next start\. Run a second time the same way, .* The line above the questions says which kind this run is\.$/],
    [BIG_8, 'next-run', '2 3 5 6 9 12', '2, 3', /^The addresses of lines 2, 3, 5, 6, 9 and 12 all lie in the stack, so they all change together, or none does\./],
    [BIG_8, 'next-run', '2 3 5 6 9 12', 'all', /^Lines 1, 4, 7, 8, 10, 11 and 13 print no address .* so they are the same in every run\. Addresses change only if/],
    [BIG_8, 'next-run', '2 3 5 6 9 12', 'nothing', /^None holds only where the stack is placed the same at every start; this run was native, on Linux on a real machine/],
    [EMULATED, 'next-run', 'None.', '2, 3, 5, 6, 9, 12', /^Lines 2, 3, 5, 6, 9 and 12 print addresses; .* The line above the questions says which kind this run is\.$/],
  ];
  for (const [run, id, right, wrong, reply] of table) {
    const question = questions(run)[id];
    const name = `${id} on the ${run.pointerSize}-byte ${run.byteOrder}-endian run, answered ${JSON.stringify(wrong)}`;
    const answered = new Set(['line-3']);
    assert.deepEqual(check(question, right, answered), { right: true, reason: '' }, `${name}: ${right} is right`);
    const verdict = check(question, wrong, answered);
    assert.equal(verdict.right, false, name);
    assert.match(verdict.reason, reply, name);
    const answer = question.shown(question.answer);
    if (!/^(yes|no|none)$/.test(answer) && id !== 'next-run') {
      assert.ok(!verdict.reason.includes(answer.replace(/^0x/, '')), `${name}: the reply does not give the answer away`);
    }
    // Question 7's reply gives the rule, never what this run's second run printed.
    assert.doesNotMatch(verdict.reason, /printed (the same|other) addresses|prints the same addresses|[Nn]othing (there )?moves|does not move|moves the stack|This run was (emulated|made)/,
      `${name}: the reply does not say what this run's second run printed`);
  }
});

// The kind named on the line above the questions is all a learner needs to get from the rule
// to this run's answer; the rule itself tells no run's answer.
test('question 7\'s rule reads the same on every run and says what a second run of each kind printed, as the runs on offer show', () => {
  const replies = [LITTLE_4, BIG_8, EMULATED].map((run) => check(questions(run)['next-run'], '1, 13').reason);
  assert.equal(new Set(replies).size, 1, `the same words whichever run is shown: ${replies.join(' | ')}`);
  const [, said] = replies[0].match(/ Run a second time the same way, (.*)\. The line above the questions says which kind this run is\.$/);
  for (const { made, changed } of SECOND_RUNS) {
    const kind = KIND_WORDS[made];
    const clause = said.split('; ').find((part) => part.split(' runs printed ')[0].split(/, | and /).includes(kind));
    assert.match(clause || '', changed.length > 0 ? / runs printed new addresses$/ : / runs printed the same ones$/, `${made} (${kind}): ${said}`);
  }
});

test('question 7, answered right or shown, says why this run\'s second run printed what it did', () => {
  for (const [run, why] of [
    [EMULATED, /^This run was emulated on a PC by qemu, which places the emulated program's stack at the same address every time \(Linux on a real s390x machine would place it at a random address\): a second run printed the same addresses\.$/],
    // A native run says why Linux moves the stack, not only that it does.
    [BIG_8, /^The stack moves\. Linux does so on purpose: an attacker who cannot know where a program's stack lies finds it harder to take the program over\.$/],
  ]) {
    assert.match(questions(run)['next-run'].explain(), why, run.made);
  }
});

test('an answer that cannot be read gets the form its question wants; question 6 waits for question 1', () => {
  const asked = questions(LITTLE_4);
  for (const [id, form] of [['line-3', /^an address in hexadecimal, written like line 2's$/], ['lines-4-8', /^a whole number in decimal/],
    ['bytes-number', /^bytes written apart/], ['line-3-is-line-9', /^yes or no$/], ['next-run', /^line numbers, like 1, 13, or the word none$/]]) {
    const verdict = check(asked[id], 'the next one', new Set(['line-3']));
    assert.equal(verdict.unreadable, true, id);
    assert.match(verdict.form, form, id);
  }
  // 0 is no line's number, so it is not read as "none".
  const zero = check(asked['next-run'], '0');
  assert.equal(zero.unreadable, true, '0 is not read');
  assert.match(zero.reason, /^lines are numbered 1 to 13, so 0 is none of them/);
  const early = check(asked['line-3-is-line-9'], 'no');
  assert.equal(early.right, false, 'not checked before line 3 is known');
  assert.match(early.reason, /^Answer question 1 first/);
});

test('questions that need bytes or a second run are not asked of a run without them', () => {
  const asked = Object.keys(questions({ ...LITTLE_4, bytes: null, nextRun: null }));
  assert.deepEqual(asked, ['line-3', 'line-6', 'lines-4-8', 'line-3-is-line-9']);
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
