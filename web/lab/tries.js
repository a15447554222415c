// One-click changes to the program's main, each with what to look for once it has run. Each is
// made by replacing one statement of the original (examples/report.cpp) with others.
const TOMMY = 'tommy = &number;  // tommy now holds number\'s address';
const POTTY = '*potty = number;  // the int potty points at now holds 42 too';

export const TRIES = [
  {
    name: 'potty = &number;',
    from: POTTY,
    to: 'potty = &number;  // potty now points at number itself\n    *potty = number;',
    look: 'Report line 9 now prints the same address as report line 2, and on the map potty\'s arrow ends at number.',
  },
  {
    name: 'tommy pointing at the copy',
    from: TOMMY,
    to: 'tommy = &copy_of_number;  // tommy holds the copy\'s address',
    look: 'Report line 6 now ends with the address on report line 9: tommy and potty point at the same int.',
  },
  {
    name: '*tommy = 7;',
    from: POTTY,
    to: `${POTTY}\n    *tommy = 7;  // writes 7 into the int tommy points at`,
    look: 'Report line 1 now says 7, though the new line does not name number: writing through tommy changed it.',
  },
  {
    name: 'reading through a null pointer',
    from: POTTY,
    to: `${POTTY}\n    int* nowhere = nullptr;\n    std::cout << "Read through a null pointer: " << *nowhere << "\\n";`,
    look: 'WebAssembly reads address 0 like any other and the program goes on, where a PC stops it with a crash: ' +
      'reading through a null pointer is undefined behaviour, so C++ promises neither. (Its extra line is not in the ' +
      'report\'s form, so there is no map this time.)',
  },
];

// The program as the lab's editor first holds it: examples/report.cpp, its opening comment
// (which tells how to rebuild it outside the lab) said for the lab, in as many lines.
export function labOriginal(example) {
  const lines = example.split('\n');
  const opening = lines.findIndex((line) => !line.startsWith('//'));
  const said = [
    '// pointer-report\'s 13 lines, written plainly with std::cout: the same words, the same',
    '// variables and the same two statements as the program itself. Change main, then press',
    '// "Compile and run" to see what your version prints and stores.',
  ];
  if (opening !== said.length) {
    throw new Error(`examples/report.cpp opens with ${opening} comment lines, not ${said.length}`);
  }
  return [...said, ...lines.slice(opening)].join('\n');
}

// The original with one try made in it.
export function applyTry(original, attempt) {
  if (!original.includes(attempt.from)) {
    throw new Error(`the original has no statement "${attempt.from}"`);
  }
  return original.replace(attempt.from, attempt.to);
}

// The try whose program `source` is, exactly as its button put it in the editor, or null: only
// then is what it says to look for sure to be true of what ran.
export function tryRan(original, source) {
  return TRIES.find((attempt) => original.includes(attempt.from) && applyTry(original, attempt) === source) ?? null;
}

// Said with the result of a try that ran to its end: what to look for, at once.
export function tryNote(attempt) {
  return ` This is the try "${attempt.name}" as its button made it. ${attempt.look}`;
}
