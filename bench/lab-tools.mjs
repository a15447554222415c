// What the lab's reading of a learner's module costs, in node, with the lab's own compiler
// (npm @yowasp/clang) and flags on the lab's program: whether there is a main, read from the
// module by hand (after every compile) against llvm-nm and llvm-objdump --syms; and, for the
// steps, each tool call describeProgram makes, and main's variables' types read from the debug
// information by hand (debug-info.js, what the lab does) against clang's dump of main's
// declarations (with the precompiled header, as the lab ran it before) and the -g compile
// itself. Medians of --runs.
// It reports; it never fails on a figure.
// Usage: node bench/lab-tools.mjs [--runs N]
import { readFileSync } from 'node:fs';
import { runClang, runLLVM } from '@yowasp/clang';
import { readDebugInfo } from '../web/lab/debug-info.js';
import { describeProgram, mainFunctionOf } from '../web/lab/main-code.js';
import { COMPILE_FLAGS, DEBUG_FLAGS, PCH_FLAGS, PCH_HEADER, PCH_HEADER_NAME, PCH_NAME } from '../web/lab/flags.js';

const runsAt = process.argv.indexOf('--runs');
const runs = runsAt > 0 ? Number(process.argv[runsAt + 1]) : 3;
const quiet = { fetchProgress() {} };
const source = readFileSync(new URL('../examples/report.cpp', import.meta.url), 'utf8');
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const timed = async (work) => {
  const started = performance.now();
  const result = await work();
  return [performance.now() - started, result];
};
const printed = async (running) => {
  const out = [];
  await running({ ...quiet, stdout: (bytes) => bytes && out.push(bytes), stderr: () => {} });
  return out.map((bytes) => new TextDecoder().decode(bytes)).join('');
};

const { [PCH_NAME]: pch } = await runClang(['clang++', ...COMPILE_FLAGS, '-x', 'c++-header', PCH_HEADER_NAME,
  '-Xclang', '-fno-pch-timestamp', '-o', PCH_NAME], { [PCH_HEADER_NAME]: PCH_HEADER }, quiet);
const files = { 'main.cpp': source, [PCH_NAME]: pch, [PCH_HEADER_NAME]: PCH_HEADER };
const compile = (flags) => runClang(['clang++', ...COMPILE_FLAGS, ...PCH_FLAGS, ...flags, 'main.cpp', '-o', 'main.wasm'], files, quiet);
const figures = {};
const add = (name, ms) => (figures[name] ||= []).push(ms);

for (let run = 0; run < runs; run += 1) {
  const [plainMs, { 'main.wasm': plain }] = await timed(() => compile([]));
  add('compile (the report\'s)', plainMs);
  add('main by hand', (await timed(() => mainFunctionOf(plain)))[0]);
  for (const tool of [['llvm-nm', 'main.wasm'], ['llvm-objdump', '--syms', 'main.wasm']]) {
    add(`main by ${tool.slice(0, -1).join(' ')}`, (await timed(() => printed((o) => runLLVM(tool, { 'main.wasm': plain }, o))))[0]);
  }
  const [debugMs, { 'main.wasm': debug }] = await timed(() => compile(DEBUG_FLAGS));
  add('compile -g (the steps\')', debugMs);
  const llvm = async (args) => {
    const [ms, text] = await timed(() => printed((o) => runLLVM(args, { 'main.wasm': debug }, o)));
    add(`steps: ${args.slice(0, 2).join(' ').replace(/ --output-style=JSON/, '')}`, ms);
    return text;
  };
  add('types: clang\'s dump of main (before)', (await timed(() => printed((o) => runClang(['clang++', ...COMPILE_FLAGS, ...PCH_FLAGS,
    '-fsyntax-only', '-Xclang', '-ast-dump=json', '-Xclang', '-ast-dump-filter=main', 'main.cpp'], files, o))))[0]);
  add('types: debug information by hand (now)', (await timed(() => readDebugInfo(debug)))[0]);
  add('steps: describeProgram in all', (await timed(() => describeProgram(llvm, 'main.cpp', debug)))[0]);
}
for (const [name, list] of Object.entries(figures)) {
  console.log(`${name.padEnd(40)} ${median(list).toFixed(1).padStart(8)} ms  (${list.map((ms) => ms.toFixed(0)).join(', ')})`);
}
