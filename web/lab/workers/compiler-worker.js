// The compiler's thread: clang and lld built for WebAssembly (npm @yowasp/clang), run here so
// that the page never waits for them. Messages in: { start } once (the compiler's files come as
// toolchain-fetch.js says), then { id, source }.
// Messages out: { ready } once the compiler is loaded (or { loadFailed } with why not), then { id, wasm, diagnostics, ok, mainFunction }
// per compile. { id, describe: source } compiles it again with debug information and asks
// what the compiler's tools say of the program (main-code.js); the answer is { id, main, wasm }.
// { warm: source } compiles it while the learner reads (see warmUp), answering nothing; a press
// for that same source is answered with what the warm-up made.
import './toolchain-fetch.js';
import { runClang, runLLVM } from '@yowasp/clang';
import { COMPILE_FLAGS, DEBUG_FLAGS, OUTPUT_NAME, PCH_FLAGS, PCH_HEADER, PCH_HEADER_NAME, PCH_NAME, SOURCE_NAME, usesPch } from '../flags.js';
import { describeProgram, mainFunctionOf } from '../main-code.js';
import { gatherPrinted } from './printed.js';

const quiet = { fetchProgress() {} };
let loaded = null;
let pch = null;
let queue = Promise.resolve();
// Whether the learner has asked for anything yet.
let pressed = false;
// What the warm-up made (or is making), by what was asked: 'compile' or 'describe', then the
// source. The same source with the same flags makes the same module, so a press on the program
// as the lab opened it (a learner's usual first press, and every press after a reset) waits at
// most for the warm-up's compile under way instead of compiling it again.
const warmed = new Map();
const warmedKey = (kind, source) => `${kind}\n${source}`;

// clang++ with the lab's flags on the source, and the precompiled header where it includes <iostream>.
async function clang(source, args, options) {
  const precompiled = usesPch(source);
  return runClang(['clang++', ...COMPILE_FLAGS, ...(precompiled ? PCH_FLAGS : []), ...args],
    { [SOURCE_NAME]: source, ...(precompiled ? { [PCH_NAME]: await pch, [PCH_HEADER_NAME]: PCH_HEADER } : {}) }, options);
}

async function compile(source, extraFlags = []) {
  const printed = gatherPrinted();
  const options = { ...quiet, stdout: printed.keep, stderr: printed.keep };
  let files = null;
  let ok = true;
  try {
    files = await clang(source, [...extraFlags, SOURCE_NAME, '-o', OUTPUT_NAME], options);
  } catch (error) {
    ok = false;
    if (!('code' in error)) {
      printed.add(`${error.message}\n`);
    }
  }
  const diagnostics = printed.text();
  const wasm = ok && files && files[OUTPUT_NAME] ? files[OUTPUT_NAME] : null;
  return { wasm, diagnostics, ok: Boolean(wasm), mainFunction: wasm && mainFunctionOf(wasm) };
}

// One of the compiler's tools run on the module: what it printed.
async function runTool(args, wasm) {
  const printed = gatherPrinted();
  await runLLVM(args, { [OUTPUT_NAME]: wasm }, { ...quiet, stdout: printed.keep, stderr: printed.keep });
  return printed.text();
}

// The steps' build and what the compiler's tools say of it: { main, wasm }.
async function describe(source) {
  const built = await compile(source, DEBUG_FLAGS);
  const main = built.wasm ? await describeProgram((args) => runTool(args, built.wasm), SOURCE_NAME,
    built.wasm).catch((error) => ({ failed: error.message })) : { failed: 'it did not compile with debug information' };
  return { main, wasm: built.wasm };
}

// The compiler's first runs are slow (the browser compiles its code further as it runs): while
// the learner reads, the program is compiled once, then once more as for the steps, with the
// tools run on it (in Chromium the first steps' build and tools then took 1.8 to 2.1 s, not
// 2.5 s). Nothing is answered, but what it made is kept for a press of the same source. Once
// the learner has pressed, what is left of it is dropped: their own compiles warm the compiler as
// well, and a press never waits for more than the one compile under way.
function warmUp(source) {
  const steps = [['compile', () => compile(source)], ['describe', () => describe(source)]];
  const next = async () => {
    await loaded;
    if (!pressed && steps.length > 0) {
      const [kind, work] = steps.shift();
      const made = work();
      warmed.set(warmedKey(kind, source), made);
      // A failed one (the compiler's memory short, say) is not kept: a press tries it afresh.
      const answer = await made.catch(() => null);
      if (!answer || !answer.wasm) {
        warmed.delete(warmedKey(kind, source));
      }
      queue = queue.then(next);
    }
  };
  queue = queue.then(next);
}

// A press: answered with what the warm-up made for the same source when it made it (the module
// copied: the answer's is handed over to the page, the warm-up's kept for the next press), without
// waiting behind the compiler's other work; otherwise compiled in its turn.
async function answer({ id, describe: describing, source }) {
  // describe is the same source again, with debug information this time, for the steps: the
  // report does not wait for it (in Chromium it made a compile two to three times as long).
  const kind = describing === undefined ? 'compile' : 'describe';
  const text = describing ?? source;
  const made = warmed.get(warmedKey(kind, text));
  let result = made ? await made.catch(() => null) : null;
  if (result && result.wasm) {
    result = { ...result, wasm: result.wasm.slice() };
  } else {
    const work = queue.then(async () => {
      await loaded;
      return kind === 'describe' ? describe(text) : compile(text);
    });
    queue = work.catch(() => {});
    result = await work;
  }
  self.postMessage({ id, ...result }, result.wasm ? [result.wasm.buffer] : []);
}

self.onmessage = async ({ data }) => {
  if (data.start) {
    const started = performance.now();
    loaded = runClang(null, {}, quiet);
    pch = fetch(`lab:/${PCH_NAME}`).then((response) => response.arrayBuffer()).then((buffer) => new Uint8Array(buffer));
    try {
      await loaded;
      await pch;
      self.postMessage({ ready: true, ms: performance.now() - started });
    } catch (error) {
      // Said to the page, which would otherwise go on saying the compiler is loading.
      self.postMessage({ loadFailed: String(error.message || error) });
    }
    return;
  }
  // One request at a time: the compiler's tools share one instance.
  if (data.warm) {
    warmUp(data.warm);
    return;
  }
  pressed = true;
  answer(data);
};
