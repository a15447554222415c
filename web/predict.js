// Predict, then check: the questions whose answers can be worked out from other lines of the
// run shown, the learner's answer read leniently, and a one-sentence reason when it is wrong.
// No DOM here: node's tests run it as it is, and docs/worksheet.md asks the same questions.
import { hex, hexByte } from './report-model.js';

// A hexadecimal address as a learner may type it: with or without 0x, in either case.
export function readAddress(text) {
  const digits = text.trim().replace(/^0x/i, '');
  return /^[0-9a-f]+$/i.test(digits) ? parseInt(digits, 16) : null;
}

// Bytes as a learner may type them: "2a 00 00 00", "2a,0,0,0", "0x2a 0x00 ...", or "2a000000".
export function readBytes(text) {
  let words = text.trim().split(/[\s,]+/).filter(Boolean).map((word) => word.replace(/^0x/i, ''));
  if (words.length === 1 && words[0].length > 2 && words[0].length % 2 === 0) {
    words = words[0].match(/../g);
  }
  return words.length > 0 && words.every((word) => /^[0-9a-f]{1,2}$/i.test(word))
    ? words.map((word) => parseInt(word, 16)) : null;
}

export function readInteger(text) {
  return /^\s*-?\d+\s*$/.test(text) ? Number(text) : null;
}

export function readYesNo(text) {
  const word = text.trim().toLowerCase();
  return word === 'yes' || word === 'no' ? word : null;
}

// Line numbers as a learner may list them: "2, 3, 5", "2 3 5", or "none".
export function readLines(text) {
  if (/^\s*(none|no lines?)\s*$/i.test(text)) {
    return [];
  }
  const words = text.split(/[\s,;]+|\band\b/).filter(Boolean);
  const lines = words.map(Number);
  return words.length > 0 && lines.every((line) => Number.isInteger(line) && line >= 1 && line <= 13)
    ? [...new Set(lines)].sort((a, b) => a - b) : null;
}

const sameList = (a, b) => a.length === b.length && a.every((value, index) => value === b[index]);
const byteText = (bytes) => bytes.map(hexByte).join(' ');
const orderWords = (byteOrder) => (byteOrder === 'big' ? 'most significant byte first (big-endian)'
  : 'least significant byte first (little-endian)');
const lineList = (lines) => (lines.length === 0 ? 'none' : lines.join(', '));

// The questions for one run. run: { values (the report's numbers by line), pointerSize,
// byteOrder, bytes (object name -> bytes, lowest address first, or null), nextRun ({ changed:
// line numbers, why } or null) }. Each question says which shown values it hides until it is
// answered, reads an answer, and checks it against this run.
export function questionsFor(run) {
  const at = (line, index = 0) => run.values[line - 1][index];
  const pointer = run.pointerSize;
  const questions = [
    {
      id: 'line-3',
      prompt: 'Line 2 shows the address of number. What address does line 3 show?',
      given: [2],
      hides: ['line-3'],
      read: readAddress,
      answer: at(3),
      shown: hex,
      reason: () => 'Line 3 is &number + 1, one int past line 2, and an int is 4 bytes here: add 4 to line 2\'s address, in hexadecimal.',
    },
    {
      id: 'line-6',
      prompt: 'Line 5 shows the address of tommy. What address does line 6 start with?',
      given: [5],
      hides: ['line-6'],
      read: readAddress,
      answer: at(6),
      shown: hex,
      reason: () => `Line 6 starts with &tommy + 1, one pointer past line 5, and a pointer is ${pointer} bytes in this build: add ${pointer} to line 5's address, in hexadecimal.`,
    },
    {
      id: 'lines-4-8',
      prompt: 'Line 1 shows the value of number. What number do lines 4 and 8 show?',
      given: [1],
      hides: ['line-4', 'line-8'],
      read: readInteger,
      answer: at(1),
      shown: String,
      reason: () => 'tommy holds number\'s address and potty\'s int holds a copy of number, so lines 4 and 8 both show line 1\'s value.',
    },
  ];
  if (run.bytes) {
    questions.push({
      id: 'bytes-number',
      prompt: 'number holds 42 (0x2a in hexadecimal). Which 4 bytes hold it, lowest address first?',
      given: [1],
      hides: ['bytes-number'],
      read: readBytes,
      answer: run.bytes.number,
      shown: byteText,
      reason: () => `42 is 0x2a: in four bytes its least significant byte is 2a and the other three are 00, and this build stores the ${orderWords(run.byteOrder)}.`,
    }, {
      id: 'bytes-tommy',
      prompt: "tommy holds number's address. Which bytes hold tommy, lowest address first?",
      given: [2, 5],
      hides: ['bytes-tommy'],
      read: readBytes,
      answer: run.bytes.tommy,
      shown: byteText,
      reason: () => `tommy holds line 2's address written in ${pointer} bytes, and this build stores the ${orderWords(run.byteOrder)}.`,
    });
  }
  const same = at(3) === at(9);
  questions.push({
    id: 'line-3-is-line-9',
    prompt: 'Does line 3 show the same address as line 9? Answer yes or no.',
    given: [2, 9],
    // Line 3 stays kept back only until the first question is answered: then this one is
    // answered by looking, which is the point of it.
    hides: [],
    read: readYesNo,
    answer: same ? 'yes' : 'no',
    shown: String,
    reason: () => (same
      ? 'Yes: in this build the int potty points at lies right after number, so one int past number is its address too (the same address, yet not the same object).'
      : `No: in this build the int potty points at does not lie right after number, so one int past number, ${hex(at(3))}, is not potty's ${hex(at(9))}.`),
  });
  if (run.nextRun) {
    questions.push({
      id: 'next-run',
      prompt: 'You run the same program again in the same way. Which lines change? List their numbers, or say none.',
      given: [],
      hides: [],
      read: readLines,
      answer: run.nextRun.changed,
      shown: lineList,
      reason: () => run.nextRun.why,
    });
  }
  return questions;
}

// Whether an answer is right, and if not, why: { right, reason }. The reason gives the rule,
// not the answer, so that the learner can try again. An answer that cannot be read at all
// says what form is expected.
export function check(question, text) {
  const answer = question.read(text);
  if (answer === null) {
    return { right: false, unreadable: true };
  }
  const right = Array.isArray(question.answer) ? sameList(answer, question.answer) : answer === question.answer;
  return { right, reason: right ? '' : question.reason() };
}
