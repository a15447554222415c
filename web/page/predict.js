// Predict, then check: the questions whose answers can be worked out from other lines of the
// run shown, the learner's answer read leniently, and for a wrong one a sentence that names the
// mistake and gives the rule, never the answer. No DOM here: node's tests run it as it is, and
// docs/worksheet.md asks the same questions.
import { hex, hexByte } from '../common/report-model.js';

// What a learner types, without the surrounding blanks and a closing full stop or "!".
const tidy = (text) => text.trim().replace(/[.!]+$/, '').trim().toLowerCase();

// A hexadecimal address as a learner may type it: with or without 0x, in either case.
export function readAddress(text) {
  const digits = tidy(text).replace(/^0x/, '');
  return /^[0-9a-f]+$/.test(digits) ? parseInt(digits, 16) : null;
}

// Bytes as a learner may type them: "2a 00 00 00", "2a,0,0,0", "0x2a 0x00 ...", or "2a000000".
// One word written with 0x and more than two digits ("0x2a000000") is a number, not bytes: null.
export function readBytes(text) {
  let words = tidy(text).split(/[\s,]+/).filter(Boolean);
  if (words.length === 1 && /^0x/.test(words[0]) && words[0].length > 4) {
    return null;
  }
  words = words.map((word) => word.replace(/^0x/, ''));
  if (words.length === 1 && words[0].length > 2 && words[0].length % 2 === 0) {
    words = words[0].match(/../g);
  }
  return words.length > 0 && words.every((word) => /^[0-9a-f]{1,2}$/.test(word))
    ? words.map((word) => parseInt(word, 16)) : null;
}

// A whole number, in decimal as the report writes it, or in hexadecimal with 0x (0x2a is 42).
export function readInteger(text) {
  const word = tidy(text);
  if (/^-?\d+$/.test(word)) {
    return Number(word);
  }
  return /^-?0x[0-9a-f]+$/.test(word) ? (word.startsWith('-') ? -1 : 1) * parseInt(word.replace(/^-?0x/, ''), 16) : null;
}

// Lines 4 and 8 asked together: one number, or one for each ("42 and 0", "42, 42"). The same
// number twice is that number; two different ones are kept as a pair for the reply.
export function readValues(text) {
  const words = tidy(text).split(/\s*(?:,|;|&|\band\b|\s)\s*/).filter(Boolean);
  if (words.length !== 2) {
    return readInteger(text);
  }
  const [first, second] = words.map(readInteger);
  if (first === null || second === null) {
    return null;
  }
  return first === second ? first : [first, second];
}

export function readYesNo(text) {
  const word = tidy(text);
  if (/^(yes|y|yeah|yep|true|same|the same)$/.test(word)) {
    return 'yes';
  }
  return /^(no|n|nope|false|not the same|different)$/.test(word) ? 'no' : null;
}

// Line numbers as a learner may list them: "2, 3, 5", "2 3 5", "lines 2 and 3", "none",
// "none of them", "no lines", "nothing" or "all"; not "0", which is no line's number.
export function readLines(text) {
  const words = tidy(text).replace(/\blines?\b/g, ' ').trim();
  if (/^(none( of them)?|nothing|no)$/.test(words)) {
    return [];
  }
  if (/^(all|all of them|every line|everything)$/.test(words)) {
    return Array.from({ length: 13 }, (_, index) => index + 1);
  }
  const list = words.split(/[\s,;&]+|\band\b/).filter(Boolean);
  const lines = list.map(Number);
  return list.length > 0 && lines.every((line) => Number.isInteger(line) && line >= 1 && line <= 13)
    ? [...new Set(lines)].sort((a, b) => a - b) : null;
}

const sameList = (a, b) => a.length === b.length && a.every((value, index) => value === b[index]);
const byteText = (bytes) => bytes.map(hexByte).join(' ');
const orderWords = (byteOrder) => (byteOrder === 'big' ? 'most significant byte first (big-endian)'
  : 'least significant byte first (little-endian)');
const listWords = (items) => (items.length < 2 ? items.join('') : `${items.slice(0, -1).join(', ')} and ${items[items.length - 1]}`);
const lineList = (lines) => (lines.length === 0 ? 'none' : lines.join(', '));
const linesWord = (lines) => `line${lines.length > 1 ? 's' : ''} ${listWords(lines)}`;
const ADDRESS_LINES = [2, 3, 5, 6, 9, 12];

// How a recorded run was made, from the words of its recording: 'native', 'qemu' (qemu-user on
// a PC), 'wine' (wine, itself run by qemu on a PC), or 'wasm' (the page's own live run).
export function howMade(ran) {
  if (ran == null) {
    return 'wasm';
  }
  if (/\bwine\b/.test(ran)) {
    return 'wine';
  }
  return /\bqemu/.test(ran) ? 'qemu' : 'native';
}

// The bytes of a number in the given size and byte order, lowest address first.
function bytesOf(value, size, byteOrder) {
  const bytes = Array.from({ length: size }, (_, index) => Math.floor(value / 256 ** index) % 256);
  return byteOrder === 'big' ? bytes.reverse() : bytes;
}

// Why a second run prints the same or other addresses, in words fit for how the run was made.
function secondRunWhy(run) {
  const changes = run.nextRun.changed.length > 0;
  const what = changes ? 'a second run printed other addresses, in lines 2, 3, 5, 6, 9 and 12'
    : 'a second run printed the same addresses';
  switch (run.made) {
    case 'qemu':
      return `This run was emulated on a PC by qemu, which places the emulated program's stack at the same address every time ` +
        `(Linux on a real ${run.platform.replace(/^Linux /, '')} machine would place it at a random address): ${what}.`;
    case 'wine':
      return `This run was made under wine, itself emulated by qemu on a PC, and nothing there moves the stack: ${what}.`;
    case 'native':
      return `${run.nextRun.why} Linux does so on purpose: an attacker who cannot know where a program's stack lies finds it harder to take the program over.`;
    default:
      return run.nextRun.why;
  }
}

// The kind of a run, as the line above the questions names it.
export const KIND_WORDS = { native: 'native', qemu: 'emulated', wine: 'emulated', wasm: 'live' };

// What a second run printed, kind by kind, from every run the page offers (run.secondRuns:
// { made, changed }): the same sentence whichever run is shown.
function secondRunsByKind(runs) {
  const moved = (kind) => runs.filter((other) => KIND_WORDS[other.made] === kind).map((other) => other.changed.length > 0);
  const said = [[true, 'new addresses'], [false, 'the same ones']].map(([moves, what]) => {
    const kinds = ['native', 'emulated', 'live'].filter((kind) => moved(kind).includes(moves));
    return kinds.length && `${listWords(kinds)} runs printed ${what}`;
  }).filter(Boolean);
  return `Run a second time the same way, ${said.join('; ')}. The line above the questions says which kind this run is.`;
}

// The rule for question 7, which holds on every run and reads the same on each.
export const STACK_WORDS = 'the stack (the block of memory where main\'s variables lie)';
const secondRunRule = (run) => `Addresses change only if ${STACK_WORDS} is placed elsewhere at the next start. ${secondRunsByKind(run.secondRuns)}`;

// The questions, as a table. Each row says when it is asked of a run (`asked`, every run where
// absent), the lines it gives (`given`), the parts of the page it keeps back until it is
// answered (`hides`), the lines whose values it asks for (`asks`), another question it waits for (`needs`), what to know to
// work it out where its lines do not tell it (`hint`), the form and reader of its
// answer, the answer itself, the rule behind it (`reason`), what a right or shown answer adds
// (`explain`), and its replies: each names one usual mistake, or passes (null) to the next; a
// wrong answer that no reply names gets the rule. A reply is called with
// { run, value (the answer as read), text (as typed), answer, at (a line's number) }.
// run: { values (the report's numbers by line), pointerSize, byteOrder, bytes (object name ->
// bytes, lowest address first, or null), nextRun ({ changed: line numbers, why } or null), made
// (howMade), platform, secondRuns (what a second run of each run the page offers changed:
// [{ made, changed }]) }.

// Addresses a learner can see whatever is kept back, by what they are.
const VISIBLE_ADDRESSES = [[2, "number's address"], [5, "tommy's own address"], [9, 'the address potty holds'],
  [12, 'the address hotty holds']];
const otherVisibleAddress = (at, value, except) => VISIBLE_ADDRESSES.find(([line]) => line !== except && at(line) === value);

// Lines 3 and 6: one element past an address the report shows.
function addressRow({ id, line, prompt, from, element, step }) {
  const wording = { line: line === 3 ? 'Line 3 is &number + 1' : 'Line 6 starts with &tommy + 1' };
  const reason = ({ run, at }) => `${wording.line}, one ${element} past line ${from}, ` +
    `and ${element === 'int' ? 'an int is 4 bytes here' : `a pointer is ${step(run)} bytes in this build`}: ` +
    `add ${step(run)} to line ${from}'s address, in hexadecimal.`;
  return {
    id, prompt, given: [from], asks: [line], hides: [id], kind: 'address',
    form: `an address in hexadecimal, written like line ${from}'s`,
    read: readAddress,
    answer: ({ at }) => at(line),
    shown: hex,
    reason,
    replies: [
      ({ text, value, answer }) => (/^\d+$/.test(tidy(text)) && Number(tidy(text)) === answer
        ? 'That is the right address written in decimal: addresses are written in hexadecimal, as the report does.' : null),
      ({ text, at }) => (/^\d+$/.test(tidy(text)) && Number(tidy(text)) === at(1)
        ? `${tidy(text)} is number's value (line 1), not an address: the question asks where something lies.` : null),
      // Adding within the last digit without carrying: 0x1120c + 4 as 0x11216 (0c + 4 = 16, in
      // decimal) or 0x112010, or the sum put after the address (0x1120c10).
      ({ run, value, at }) => {
        const base16 = hex(at(from)).slice(2);
        const digit = parseInt(base16.slice(-1), 16);
        const sum = digit + step(run);
        const lastTwo = base16.slice(-2).padStart(2, '0');
        // The last also covers the carry written nowhere: 0x1120c + 4 as 0x11200.
        const slips = [`${base16.slice(0, -2)}${parseInt(lastTwo, 16) + step(run)}`, `${base16.slice(0, -2)}${Number(lastTwo) + step(run)}`,
          `${base16.slice(0, -1)}${sum}`, `${base16.slice(0, -1)}${sum.toString(16)}`, `${base16}${sum.toString(16)}`, `${base16}${sum}`,
          `${base16.slice(0, -1)}${(sum % 16).toString(16)}`];
        if (sum < 16 || !slips.filter((digits) => /^[0-9a-f]+$/.test(digits)).some((digits) => parseInt(digits, 16) === value)) {
          return null;
        }
        const name = base16.slice(-1);
        return `${/[a-f]/.test(name) ? `${name} is ${digit}, and ` : ''}${digit} + ${step(run)} = ${sum} = 0x${sum.toString(16)}: ` +
          `write ${(sum % 16).toString(16)} and carry 1 into the next digit.`;
      },
      ({ run, value, at }) => {
        const base16 = hex(at(from)).slice(2);
        return /^\d+$/.test(base16) && value === parseInt(String(Number(base16) + step(run)), 16)
          ? `That adds ${step(run)} as if the digits were decimal: in hexadecimal the digits go on past 9 to a, b, c, d, e, f before carrying.`
          : null;
      },
      // A step of the wrong size, or none.
      ({ run, value, at }) => {
        const size = step(run);
        const sizes = {
          0: `That is line ${from}'s address itself: + 1 moves one ${element} further.`,
          1: `That adds 1 byte: adding 1 to a pointer moves it on by one whole ${element}, which is ${size} bytes here.`,
          [-size]: 'That goes down: adding 1 moves a pointer to a higher address.',
        };
        if (size === 4) {
          sizes[8] = element === 'int' ? 'That adds 8: an int is 4 bytes here, and one int past is 4 bytes on.'
            : 'That adds 8, as for an 8-byte pointer: a pointer is 4 bytes in this build.';
        } else {
          sizes[4] = 'That adds 4, as for a 4-byte pointer or an int: a pointer is 8 bytes in this build.';
        }
        return sizes[value - at(from)] ?? null;
      },
      // Line 6 prints tommy's value second, so the address tommy holds is easy to take for its own.
      ({ run, value, at }) => {
        if (line !== 6) {
          return null;
        }
        const held = at(6, 1);
        const says = `the address tommy holds (printed second on line 6, as on line 2), not tommy's own (line 5)`;
        if (value === held) {
          return `That is ${says}.`;
        }
        return [4, 8, step(run)].includes(value - held)
          ? `That starts from ${says}.` : null;
      },
      (reply) => {
        const other = otherVisibleAddress(reply.at, reply.value, from);
        return other ? `That is line ${other[0]}'s address, ${other[1]}. ${reason(reply)}` : null;
      },
    ],
  };
}

// The bytes of an object the map shows, asked of a run whose recording has them.
function bytesRow({ id, object, prompt, given, size, what, reason, others = () => [], slips = [] }) {
  return {
    id, prompt, given, hides: [id], kind: 'bytes',
    asked: (run) => Boolean(run.bytes),
    form: 'bytes written apart, two hexadecimal digits each, lowest address first, like 01 ff 00',
    read: readBytes,
    answer: ({ run }) => run.bytes[object],
    shown: byteText,
    reason,
    replies: [
      ({ run, value }) => (value.length !== size(run)
        ? `That is ${value.length} byte${value.length > 1 ? 's' : ''}, but ${what} is ${size(run)} bytes here: write every one, the 00 bytes too.`
        : null),
      ({ run, value, answer }) => (sameList(value, [...answer].reverse())
        ? `The right bytes, in the wrong order: this build stores the ${orderWords(run.byteOrder)}.` : null),
      ({ value, answer }) => {
        const swap = (byte) => ((byte & 0xf) << 4) | (byte >> 4);
        return sameList(value.map(swap), answer) || sameList(value.map(swap), [...answer].reverse())
          ? 'The two digits inside a byte are swapped: a byte keeps its digits in order (42 is 0x2a, the byte 2a); only whole bytes change places.'
          : null;
      },
      ({ value, answer }) => {
        const decimal = answer.map((byte) => (byte === 0x2a ? 0x42 : byte));
        return object === 'number' && (sameList(value, decimal) || sameList(value, [...decimal].reverse()))
          ? '42 is decimal: a byte is written in hexadecimal, and 42 is 0x2a.' : null;
      },
      (reply) => {
        const other = others(reply).find(([, bytes]) => sameList(reply.value, bytes) || sameList(reply.value, [...bytes].reverse()));
        return other ? `${other[0]} ${reason(reply)}` : null;
      },
      ...slips,
    ],
  };
}

// Bytes whose non-zero part is right but whose 00 bytes stand at the other end.
const zerosMoved = (value, answer) => {
  const core = (bytes) => byteText(bytes).replace(/^(00 )+|( 00)+$/g, '');
  return core(value) === core(answer) && (value[0] === 0) !== (answer[0] === 0);
};

// The bytes of an address cut into pairs of digits from its left end ("1120c" as 11 20 0c), in
// either order, with the missing 00 bytes at either end.
function pairedFromLeft(address, size) {
  const digits = hex(address).slice(2);
  if (digits.length % 2 === 0) {
    return [];
  }
  const pairs = digits.match(/.{1,2}/g).map((pair) => parseInt(pair, 16));
  const zeros = Array(Math.max(0, size - pairs.length)).fill(0);
  return [[...pairs, ...zeros], [...zeros, ...pairs], [...pairs].reverse().concat(zeros), zeros.concat([...pairs].reverse())];
}

const COPIED_VALUE = 'tommy holds number\'s address and potty\'s int holds a copy of number, so lines 4 and 8 both show line 1\'s value.';

const QUESTIONS = [
  addressRow({ id: 'line-3', line: 3, prompt: 'Line 2 shows the address of number. What address does line 3 show?', from: 2,
    element: 'int', step: () => 4 }),
  addressRow({ id: 'line-6', line: 6, prompt: 'Line 5 shows the address of tommy. What address does line 6 start with?', from: 5,
    element: 'pointer', step: (run) => run.pointerSize }),
  {
    id: 'lines-4-8',
    prompt: 'Line 1 shows the value of number. What number do lines 4 and 8 show?',
    given: [1],
    asks: [4, 8],
    hides: ['line-4', 'line-8'],
    kind: 'value',
    form: 'a whole number in decimal, as the report writes ints',
    read: readValues,
    answer: ({ at }) => at(1),
    shown: String,
    reason: () => COPIED_VALUE,
    replies: [
      ({ value, text, answer }) => (value === answer && /0x/.test(tidy(text))
        ? 'Right number, in hexadecimal: the report writes ints in decimal, as on line 1.'
        : null),
      ({ value, at }) => (Array.isArray(value) && value[0] === at(1) && value[1] === 0
        ? `Line 8 does not show 0: *potty = number; changed potty's int before the report. ${COPIED_VALUE}`
        : null),
      ({ value }) => (Array.isArray(value) ? `Lines 4 and 8 show the same number. ${COPIED_VALUE}` : null),
      ({ value, at }) => (value === at(11)
        ? `${value} is the int hotty points at (line 11): lines 4 and 8 read through tommy and potty. ${COPIED_VALUE}` : null),
      ({ value }) => (value === 0
        ? `0 is what copy_of_number held at first, but *potty = number; changed it before the report was written. ${COPIED_VALUE}` : null),
      ({ value, text, at }) => (/0x/.test(tidy(text)) || VISIBLE_ADDRESSES.some(([line]) => at(line) === value)
        ? 'That is an address: lines 4 and 8 show the int a pointer points at, its value, in decimal.' : null),
    ],
  },
  bytesRow({
    id: 'bytes-number',
    object: 'number',
    prompt: 'number holds 42 (0x2a in hexadecimal). Which 4 bytes hold it, lowest address first?',
    given: [1],
    size: () => 4,
    what: 'an int',
    reason: ({ run }) => `42 is 0x2a: in four bytes its least significant byte is 2a and the other three are 00, and this build stores the ${orderWords(run.byteOrder)}.`,
  }),
  bytesRow({
    id: 'bytes-tommy',
    object: 'tommy',
    prompt: "tommy holds number's address. Which bytes hold tommy, lowest address first?",
    given: [2, 5],
    size: (run) => run.pointerSize,
    what: 'a pointer',
    reason: ({ run }) => `tommy holds line 2's address written in ${run.pointerSize} bytes, and this build stores the ${orderWords(run.byteOrder)}.`,
    others: ({ run, at }) => [
      ['Those are the bytes of tommy\'s own address (line 5), not of the address it holds.', bytesOf(at(5), run.pointerSize, run.byteOrder)],
      ['Those are number\'s bytes, the int tommy points at, not tommy\'s.', bytesOf(at(1), 4, run.byteOrder)],
    ],
    slips: [
      ({ run, value, at }) => {
        if (!pairedFromLeft(at(2), run.pointerSize).some((bytes) => sameList(value, bytes))) {
          return null;
        }
        const digits = hex(at(2)).slice(2).padStart(2 * run.pointerSize, '0');
        // Little-endian, the pairs in this order are not yet the answer; big-endian they would be.
        const pairs = run.byteOrder === 'big' ? '' : ` (${digits.match(/../g).join(' ')}, most significant first)`;
        return `Digits paired from the wrong end: write all ${2 * run.pointerSize} digits first, 0x${digits}${pairs}, then use this build's order.`;
      },
      ({ run, value, answer }) => (zerosMoved(value, answer)
        ? `The 00 bytes are at the wrong end: they are the address's most significant, and this build stores the ${orderWords(run.byteOrder)}.` : null),
    ],
  }),
  {
    id: 'line-3-is-line-9',
    prompt: 'Does line 3 show the same address as line 9? Answer yes or no.',
    given: [2],
    asks: [3, 9],
    // Line 3 stays kept back until the first question is answered: then this one is answered
    // by looking, which is the point of it. The map's note that another object lies one past
    // number would say it for the learner.
    hides: ['same-address'],
    needs: 'line-3',
    kind: 'yes or no',
    form: 'yes or no',
    read: readYesNo,
    answer: ({ at }) => (at(3) === at(9) ? 'yes' : 'no'),
    shown: String,
    explain: ({ at }) => (at(3) === at(9)
      ? 'Yes: in this build the int potty points at lies right after number, so one int past number is its address too (the same address, yet not the same object).'
      : 'No: in this build the int potty points at does not lie right after number, so one int past number is somewhere else.'),
    reason: () => 'Two addresses are the same only when every hexadecimal digit is the same: compare line 3 with line 9 digit by digit.',
    replies: [
      ({ value, answer }) => (value === 'yes' && answer === 'no'
        ? 'One past number is just past its last byte; another variable lies there only if the compiler put it there. Compare line 3 with line 9.' : null),
    ],
  },
  {
    id: 'next-run',
    asked: (run) => Boolean(run.nextRun),
    prompt: 'You run the same program again in the same way. Which lines change? List their numbers, or say none.',
    given: [],
    // Without the rule the question cannot be worked out; it names no line.
    hint: ({ run }) => secondRunRule(run),
    hides: ['next-run'],
    kind: 'lines',
    form: 'line numbers, like 1, 13, or the word none',
    read: readLines,
    answer: ({ run }) => run.nextRun.changed,
    shown: lineList,
    // A wrong answer gets the rule; a right or shown one, why this run does what it does.
    reason: ({ run }) => `Lines ${listWords(ADDRESS_LINES)} print addresses; the others print values or text, which are the same in every run. ${secondRunRule(run)}`,
    explain: ({ run }) => secondRunWhy(run),
    replies: [
      ({ run, value }) => (value.length === 0 && run.made === 'native'
        ? 'None holds only where the stack is placed the same at every start; this run was native, on Linux on a real machine.' : null),
      ({ run, value }) => (sameList(value.filter((line) => !ADDRESS_LINES.includes(line)), [1])
        ? `Line 1 is number's value, not an address: a value is the same in every run. ${secondRunRule(run)}` : null),
      ({ run, value }) => {
        const values = value.filter((line) => !ADDRESS_LINES.includes(line));
        return values.length > 0
          ? (`${linesWord(values)} print${values.length > 1 ? '' : 's'} no address (a value, text or nothing), so ` +
            `${values.length > 1 ? 'they are' : 'it is'} the same in every run. ${secondRunRule(run)}`).replace(/^l/, 'L')
          : null;
      },
      ({ run, value }) => {
        const addresses = value.filter((line) => ADDRESS_LINES.includes(line));
        return addresses.length > 0 && addresses.length < ADDRESS_LINES.length
          ? `The addresses of lines ${listWords(ADDRESS_LINES)} all lie in the stack, so they all change together, or none does. ${secondRunRule(run)}`
          : null;
      },
    ],
  },
];

// The questions asked of one run, each bound to it: { id, prompt, given, asks, hides, needs, kind,
// form, read, answer, shown, reason(), hint (what to know to work it out, or null), explain(),
// mistake(value, text) }.
export function questionsFor(run) {
  const at = (line, index = 0) => run.values[line - 1][index];
  return QUESTIONS.filter((row) => !row.asked || row.asked(run)).map((row) => {
    const answer = row.answer({ run, at });
    const reason = () => row.reason({ run, at });
    return {
      id: row.id, prompt: row.prompt, given: row.given, asks: row.asks || [], hides: row.hides, needs: row.needs, kind: row.kind,
      form: row.form, read: row.read, answer, shown: row.shown, reason, hint: row.hint ? row.hint({ run, at }) : null,
      explain: row.explain && (() => row.explain({ run, at })),
      mistake(value, text) {
        const reply = { run, value, text, answer, at };
        for (const named of row.replies) {
          const said = named(reply);
          if (said !== null) {
            return said;
          }
        }
        return reason();
      },
    };
  });
}

// Whether an answer is right, and if not, why: { right, reason }, or { unreadable, form } or
// { unreadable, reason } when it cannot be read, or { waiting } when it needs another question answered first.
export function check(question, text, answered = new Set()) {
  if (question.needs && !answered.has(question.needs)) {
    return { right: false, waiting: true, reason: 'Answer question 1 first, or show its answer: until then line 3, which this question asks about, is kept back.' };
  }
  const answer = question.read(text);
  if (answer === null) {
    const word = tidy(text);
    if (question.kind === 'bytes' && /^0x[0-9a-f]{3,}$/.test(word)) {
      return { right: false, reason: `${word} is one number, not separate bytes: write each byte apart, two hexadecimal digits each, lowest address first.` };
    }
    if (question.kind === 'value' && /^-?[0-9a-f]+$/.test(word)) {
      return { right: false, reason: `${word} looks like hexadecimal: write 0x${word.replace(/^-/, '')} then, or the number in decimal, as the report does.` };
    }
    const outside = question.kind === 'lines' && (word.match(/\d+/g) || []).find((number) => number < 1 || number > 13);
    if (outside) {
      return { unreadable: true, reason: `lines are numbered 1 to 13, so ${outside} is none of them: for no line, write none.` };
    }
    return { right: false, unreadable: true, form: question.form };
  }
  // An int written in hexadecimal has the right value but not the report's form.
  const right = Array.isArray(question.answer) ? sameList(answer, question.answer)
    : answer === question.answer && !(question.kind === 'value' && /0x/.test(tidy(text)));
  return { right, reason: right ? '' : question.mistake(answer, text) };
}
