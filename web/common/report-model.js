// What the page knows of the report: its 13 lines read back into numbers, and the map of
// memory those numbers describe. No DOM here, so node's tests run it as it is.

export const INT_SIZE = 4;
const INT = '(0|-?[1-9][0-9]*)';
const POINTER = '(0|0x[1-9a-f][0-9a-f]*)';
const LINE_PATTERNS = [
  'The value of number is' + INT,
  'The value of &number is' + POINTER,
  POINTER,
  'The value of \\*tommy is ' + INT,
  'The value of &tommy is ' + POINTER,
  POINTER + 'The value of tommy is ' + POINTER,
  '',
  'The value of \\*potty is ' + INT,
  'The value of potty is ' + POINTER,
  '',
  'The value of \\*hotty is ' + INT,
  'The value of hotty is ' + POINTER,
  'Hello world!',
].map((pattern) => new RegExp('^' + pattern + '$'));

// The report's lines as written (a last line without its line end is kept too), and, when all
// 13 are there and each has its form, the numbers in each. Lines may end in LF, or in CR LF as
// the Windows program writes them; lineEnd says which ('CR LF' only when every line has it).
export function parseReport(text) {
  const lines = text.split('\n');
  if (lines[lines.length - 1] === '') {
    lines.pop();
  }
  const ended = text.endsWith('\n') ? lines : lines.slice(0, -1);
  const crlf = ended.length > 0 && ended.every((line) => line.endsWith('\r'));
  const bare = crlf ? lines.map((line) => line.replace(/\r$/, '')) : lines;
  const matches = bare.map((line, index) => (LINE_PATTERNS[index] || /(?!)/).exec(line));
  const complete = text.endsWith('\n') && bare.length === LINE_PATTERNS.length && matches.every(Boolean);
  const values = complete ? matches.map((match) => match.slice(1).map(Number)) : null;
  return { lines: bare, lineEnd: crlf ? 'CR LF' : 'LF', complete, values };
}

// The objects whose addresses the report prints, the pointers between them, and the two
// "one past" addresses. Addresses are numbers: wasm32's fit well within a double.
export function memoryMap(values, pointerSize) {
  const at = (line, index = 0) => values[line - 1][index];
  const objects = [
    { name: 'number', label: 'number', type: 'int', address: at(2), size: INT_SIZE, value: at(1) },
    { name: 'potty-target', label: 'the int potty points at', type: 'int', address: at(9), size: INT_SIZE, value: at(8) },
    { name: 'hotty-target', label: 'the int hotty points at', type: 'int', address: at(12), size: INT_SIZE, value: at(11) },
    { name: 'tommy', label: 'tommy', type: 'int*', address: at(5), size: pointerSize, value: at(6, 1) },
  ].sort((a, b) => a.address - b.address).filter((object, index, sorted) => {
    // A changed program may point potty or hotty at number (or at each other's int): one int,
    // drawn once, named by both (short: its own name, for the notes).
    const first = sorted.find((other) => other.address === object.address);
    if (first !== object) {
      first.short = first.short || first.label;
      first.label = `${first.label}, also ${object.label}`;
    }
    return first === object;
  });
  const objectAt = (address) => objects.find((object) => object.address === address) || null;
  const named = (name) => objects.find((object) => object.name === name);

  const arrows = [
    { from: 'tommy', to: objectAt(at(6, 1)) },
    { from: 'potty', to: objectAt(at(9)) },
    { from: 'hotty', to: objectAt(at(12)) },
  ].map(({ from, to }) => ({ from, to: to && to.name }));

  const onePast = [
    { name: '&number + 1', of: 'number', address: at(3) },
    { name: '&tommy + 1', of: 'tommy', address: at(6, 0) },
  ].map((past) => {
    const object = named(past.of);
    const other = objectAt(past.address);
    return { ...past, distance: past.address - object.address, sameAddressAs: other && other.name };
  });
  return { objects, arrows, onePast };
}

// An object's bytes, lowest address first, read from a copy of the module's memory.
export function bytesAt(memory, address, size) {
  return Array.from(memory.subarray(address, address + size));
}

// The value that bytes (lowest address first) hold in the given byte order ('little' as
// wasm32 and x86 store them, 'big' as s390x and powerpc do): the signed int, or the pointer's
// unsigned address.
export function valueOfBytes(bytes, byteOrder, signed) {
  const mostSignificantFirst = byteOrder === 'big' ? bytes : [...bytes].reverse();
  const unsigned = mostSignificantFirst.reduce((value, byte) => value * 256 + byte, 0);
  const limit = 2 ** (8 * bytes.length);
  return signed && unsigned >= limit / 2 ? unsigned - limit : unsigned;
}

export const hex = (address) => (address === 0 ? '0' : '0x' + address.toString(16));
export const hexByte = (byte) => byte.toString(16).padStart(2, '0');

