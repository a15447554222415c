// The source behind the report: main's statements, and for each of the 13 lines the
// expression it prints and the objects of the map that expression names. The statements are
// those of src/main.cpp; the page's tests compare the two, so they cannot drift apart.

export const MAIN_STATEMENTS = [
  { code: 'int number = 42;' },
  { code: 'int copy_of_number = 0;', note: "potty's target" },
  { code: 'int hotty_target = -7;', note: "hotty's target" },
  { code: 'int* tommy = nullptr;' },
  { code: 'int* potty = &copy_of_number;' },
  { code: 'int* hotty = &hotty_target;' },
  { code: 'tommy = &number;' },
  { code: '*potty = number;' },
];

// line (1 to 13) -> what it prints: the expression, in words, the objects (and one-past
// addresses) it names, and the statements of main (by index) that gave those their values.
export const LINE_CODE = [
  { expression: 'number', says: 'the int itself', names: ['number'], statements: [0] },
  { expression: '&number', says: 'its address', names: ['number'], statements: [0] },
  { expression: '&number + 1', says: 'one int past number', names: ['number', '&number + 1'], statements: [0] },
  { expression: '*tommy', says: 'the int at the address tommy holds', names: ['tommy', 'number'], statements: [6] },
  { expression: '&tommy', says: 'where tommy itself lives', names: ['tommy'], statements: [3] },
  { expression: '&tommy + 1, tommy', says: 'one pointer past tommy; then the address tommy holds', names: ['tommy', '&tommy + 1', 'number'], statements: [3, 6] },
  { expression: '', says: 'an empty line', names: [], statements: [] },
  { expression: '*potty', says: 'the int potty points at: the copy', names: ['potty-target'], statements: [1, 4, 7] },
  { expression: 'potty', says: 'the address of that copy', names: ['potty-target'], statements: [1, 4] },
  { expression: '', says: 'an empty line', names: [], statements: [] },
  { expression: '*hotty', says: 'the int hotty points at', names: ['hotty-target'], statements: [2, 5] },
  { expression: 'hotty', says: 'its address', names: ['hotty-target'], statements: [2, 5] },
  { expression: '"Hello world!"', says: 'the last line', names: [], statements: [] },
];
