// The page's logic without a browser: reading the report back and turning it into a map.
import assert from 'node:assert/strict';
import test from 'node:test';
import { bytesAt, hex, memoryMap, parseReport, valueOfBytes } from '../common/report-model.js';

// A report laid out as the WebAssembly build lays it: tommy lowest, number highest, so that
// &number + 1 lies past every object and &tommy + 1 is the address of the int potty points at.
const REPORT = [
  'The value of number is42',
  'The value of &number is0x112bc',
  '0x112c0',
  'The value of *tommy is 42',
  'The value of &tommy is 0x112b0',
  '0x112b4The value of tommy is 0x112bc',
  '',
  'The value of *potty is 42',
  'The value of potty is 0x112b4',
  '',
  'The value of *hotty is -7',
  'The value of hotty is 0x112b8',
  'Hello world!',
  '',
].join('\n');

test('a whole report is read into its numbers', () => {
  const report = parseReport(REPORT);
  assert.equal(report.complete, true);
  assert.equal(report.lines.length, 13);
  assert.deepEqual(report.values[0], [42]);
  assert.deepEqual(report.values[5], [0x112b4, 0x112bc]);
  assert.deepEqual(report.values[10], [-7]);
  assert.deepEqual(report.values[12], []);
});

test('a report that is cut short or altered is shown but not mapped', () => {
  const cases = {
    'stopped after line 3': REPORT.split('\n').slice(0, 3).join('\n') + '\n',
    'last line without its line end': REPORT.slice(0, -1),
    'a space before the value on line 1': REPORT.replace('is42', 'is 42'),
    'an uppercase address': REPORT.replace('0x112bc\n', '0x112BC\n'),
    'a line too many': REPORT + 'extra\n',
    'nothing at all': '',
  };
  for (const [name, text] of Object.entries(cases)) {
    const report = parseReport(text);
    assert.equal(report.complete, false, name);
    assert.equal(report.values, null, name);
    assert.equal(report.lines.join('\n'), text.replace(/\n$/, ''), `${name}: every line is still shown`);
  }
});

test('the map puts the objects in address order and points each pointer at its int', () => {
  const map = memoryMap(parseReport(REPORT).values, 4);
  assert.deepEqual(map.objects.map((o) => [o.name, hex(o.address), o.size, o.value]), [
    ['tommy', '0x112b0', 4, 0x112bc],
    ['potty-target', '0x112b4', 4, 42],
    ['hotty-target', '0x112b8', 4, -7],
    ['number', '0x112bc', 4, 42],
  ]);
  assert.deepEqual(map.arrows, [
    { from: 'tommy', to: 'number' },
    { from: 'potty', to: 'potty-target' },
    { from: 'hotty', to: 'hotty-target' },
  ]);
});

test('one-past addresses lie one object on and say whose address they equal', () => {
  const map = memoryMap(parseReport(REPORT).values, 4);
  assert.deepEqual(map.onePast, [
    { name: '&number + 1', of: 'number', address: 0x112c0, distance: 4, sameAddressAs: null },
    { name: '&tommy + 1', of: 'tommy', address: 0x112b4, distance: 4, sameAddressAs: 'potty-target' },
  ]);
});

test('a 64-bit layout keeps 8-byte pointers and the order the addresses give', () => {
  const report = REPORT.replace(/0x112b0/g, '0x7ffc10').replace(/0x112b4The/, '0x7ffc18The')
    .replace(/0x112b4/g, '0x7ffc20').replace(/0x112b8/g, '0x7ffc24').replace(/0x112bc/g, '0x7ffc28')
    .replace('0x112c0', '0x7ffc2c');
  const map = memoryMap(parseReport(report).values, 8);
  assert.deepEqual(map.objects.map((o) => o.name), ['tommy', 'potty-target', 'hotty-target', 'number']);
  assert.equal(map.objects[0].size, 8);
  const [pastNumber, pastTommy] = map.onePast;
  assert.equal(pastTommy.distance, 8);
  assert.equal(pastTommy.sameAddressAs, null, '0x7ffc18 is nobody\'s address');
  assert.equal(pastNumber.sameAddressAs, null);
});

test('bytes are read lowest address first and give back the value in either byte order', () => {
  const memory = new Uint8Array(16);
  memory.set([0x2a, 0, 0, 0, 0xf9, 0xff, 0xff, 0xff, 0xbc, 0x12, 0x01, 0x00], 4);
  const cases = [
    { address: 4, signed: true, value: 42 },
    { address: 8, signed: true, value: -7 },
    { address: 12, signed: false, value: 0x112bc },
    { address: 8, signed: false, value: 0xfffffff9 },
  ];
  for (const { address, signed, value } of cases) {
    const bytes = bytesAt(memory, address, 4);
    assert.equal(valueOfBytes(bytes, 'little', signed), value, `at ${address}, little-endian`);
    assert.equal(valueOfBytes([...bytes].reverse(), 'big', signed), value, `at ${address}, big-endian`);
  }
  assert.equal(valueOfBytes([0, 0, 0, 0x40, 0x02, 0x80, 0x81, 0xe4], 'big', false), 0x40028081e4, '8-byte big-endian');
  assert.deepEqual(bytesAt(memory, 12, 4), [0xbc, 0x12, 0x01, 0x00]);
});

test('an int two pointers point at (a changed program: potty = &number) is drawn once, named by both', () => {
  const report = REPORT.replace('The value of potty is 0x112b4', 'The value of potty is 0x112bc');
  const map = memoryMap(parseReport(report).values, 4);
  assert.deepEqual(map.objects.map((o) => [o.name, o.label]),
    [['tommy', 'tommy'], ['hotty-target', 'the int hotty points at'], ['number', 'number, also the int potty points at']]);
  assert.deepEqual(map.arrows.find((arrow) => arrow.from === 'potty'), { from: 'potty', to: 'number' });
});
