// What the lab tells a learner, in words a first-year reads: a plain sentence beside clang's own
// for the errors met most, why a compile failed, how a run ended. No DOM: node's tests read it.
import { HEADERS, OUTPUT_LIMIT, RUN_LIMIT_SECONDS } from './flags.js';

// [what clang says, what it means in a first-year's words]. The first that matches is said.
const PLAIN = [
  [/^expected ';'/, 'In plain words: a statement ends with a semicolon. Add ; at the end of the statement this line ends (or the one before it).'],
  [/^use of undeclared identifier '([^']+)'/, (name) => `In plain words: ${name} is used, but nothing named ${name} was declared before this line. ` +
    'Check its spelling (C++ tells capital letters from small ones) and that it is declared above, in a block that is still open here.'],
  [/^cannot initialize a variable of type '([^']*\*)' with an lvalue of type '([^'*]+)'/, (pointer, value) => `In plain words: a pointer (${pointer}) ` +
    `holds an address, and this gives it ${/^[aeiou]/.test(value) ? 'an' : 'a'} ${value} value instead. To point at a variable, give the pointer its address with &, as in int* p = &x;.`],
  [/^(?:incompatible (?:integer to pointer|pointer to integer) conversion|assigning to '[^']*\*' from incompatible type '[^'*]+')/,
    'In plain words: a pointer holds an address and an int holds a number; one is given where the other belongs. & takes a variable\'s address, * reads what a pointer points at.'],
  [/^cannot use '(?:throw|try)' with exceptions disabled/, 'In plain words: the lab\'s C++ library has no exceptions, so throw, ' +
    'try and catch cannot be used here. Test for the problem with if instead.'],
  [/^extraneous closing brace/, 'In plain words: there is one } too many. Each { opens a block that exactly one } closes: count them.'],
  [/^expected '}'/, 'In plain words: a { is never closed. Each { opens a block that exactly one } closes: count them.'],
  [/^expected unqualified-id/, 'In plain words: the compiler did not expect this here, outside any function. Often a } too many ended main early, so the lines after it are outside it.'],
  [/^(?:cannot initialize a variable of type '[^']+' with an? [lr]value of type|assigning to '[^']+' from incompatible type|no viable conversion from)/,
    'In plain words: the value has another type than the variable it is given to, and C++ does not turn one into the other here.'],
];

// The plain sentence for one of clang's messages, or null.
export function plainWords(message) {
  for (const [pattern, said] of PLAIN) {
    const found = pattern.exec(message);
    if (found) {
      return typeof said === 'function' ? said(...found.slice(1)) : said;
    }
  }
  return null;
}

// What a failed compile or link needs said beyond the messages at their lines. `listed`: how
// many of clang's messages name a line of the program.
export function compileFailure(text, listed) {
  if (/undefined symbol: main\b/.test(text)) {
    return 'Your program has no main function: a C++ program starts at main, so there is nothing to run.';
  }
  const unknown = text.match(/fatal error: '([^']+)' file not found/);
  if (unknown) {
    return `Your program did not compile: the lab has no header <${unknown[1]}>. It holds the C++ standard library's ` +
      `usual headers (${HEADERS.map((header) => `<${header}>`).join(', ')}) and what they include.`;
  }
  if (/undefined symbol: __cxa_(?:throw|allocate_exception|begin_catch|rethrow)/.test(text) || /cannot use '(?:throw|try)' with exceptions disabled/.test(text)) {
    return 'Your program did not compile: it throws or catches an exception (throw, try, catch), and the lab\'s C++ library ' +
      'has no exceptions: the lab cannot run such a program. Leave out throw and try, or test for the error with if.';
  }
  if (listed > 0) {
    return 'Your program did not compile: clang\'s messages are listed under the editor, and the lines they name are underlined in it.';
  }
  return 'Your program did not compile: the linker, which joins your program to the C++ library, said what is listed under ' +
    'the editor (it names no line of your program).';
}

// One sentence on how the run ended, true to what the lab saw.
export function outcome(run) {
  const wrote = run.stdout || run.stderr ? ' What it wrote before that is shown below.' : ' It wrote nothing before that.';
  if (run.stoppedFor === 'time') {
    return `Stopped: your program was still running after ${RUN_LIMIT_SECONDS} seconds, the longest the lab lets a program run, ` +
      'so the lab ended it. A loop whose condition never becomes false runs for ever; a program with a great deal to do ' +
      `may also need longer than that.${wrote}`;
  }
  if (run.stoppedFor === 'stop') {
    return `Stopped: you pressed Stop while your program was running.${wrote}`;
  }
  if (run.stoppedFor === 'output') {
    return `Stopped: your program wrote more than ${OUTPUT_LIMIT.toLocaleString('en')} bytes (1 MB), the most the lab keeps, ` +
      'so the lab ended it there, whether or not it would have ended by itself. What it wrote up to then is kept below.';
  }
  if (run.missing) {
    return `Your program could not run: it needs ${run.missing.join(', ')}, which this lab does not provide.`;
  }
  if (run.trap) {
    return `Your program crashed: WebAssembly stopped it ("${run.trap}"). ` +
      'Where a PC would have stopped it with a segmentation fault (the system ending a program that touched memory ' +
      'it may not) or an abort, WebAssembly stops the program like this.';
  }
  const notes = [];
  if (run.readsInput) {
    notes.push('Standard input is empty here: each read your program makes gets end of file (nothing more to read), ' +
      'so std::cin reads nothing and the variable keeps what it held.');
  }
  if (run.opened && run.opened.length > 0) {
    notes.push(`Your program asked to open ${run.opened.map((name) => `"${name}"`).join(', ')}: a program in the browser ` +
      'has no files, so each open failed (fopen gave a null pointer, a stream was left closed) and the program went on.');
  }
  for (const stream of ['stdout', 'stderr']) {
    if (run.cut && run.cut[stream]) {
      notes.push(`It wrote more than 1 MB to ${stream === 'stdout' ? 'standard output' : 'standard error'}; the first 1 MB is shown.`);
    }
  }
  const meaning = run.status === 0 ? ' (0: the program ended normally)' : ' (not 0: the program says something went wrong)';
  return [`Exit status ${run.status}${meaning}.`, ...notes].join(' ');
}

// Why the steps could not be prepared, in words a learner can read: a tool's own error text
// is no learner's.
export function stepsFailure(failed) {
  if (/JSON|Unexpected|undefined|null|TypeError|not a function/i.test(failed)) {
    return 'the lab could not read what the compiler\'s tools said of this program';
  }
  return failed.replace(/\.$/, '');
}
