// The live run: the program's WebAssembly module, compiled from the page and run in this
// browser, with standard output made to fail after a chosen line when the learner asks.
import { bytesAt, memoryMap, parseReport } from '../common/report-model.js';
import { makeWasi, missingImports } from '../common/wasi.js';
import { $ } from './state.js';

export const REPORT_LINES = 13;

// What a second live run prints, and why.
export const LIVE_NEXT_RUN = {
  changed: [],
  why: 'This browser gives the program its own block of memory, laid out the same way at every start, and nothing moves the stack in it, so a new run prints the same addresses.',
  lines: [],
};

export async function compileProgram() {
  if (typeof WebAssembly !== 'object') {
    throw new Error('this browser runs no WebAssembly here');
  }
  const base64 = $('program-module').textContent.trim();
  const bytes = Uint8Array.from(atob(base64), (character) => character.charCodeAt(0));
  const started = performance.now();
  // Compiled at once, in this task: the module is small, and an asynchronous compile waits
  // behind the browser's first layout and paint, which holds back the report. A browser that
  // refuses to compile on the main thread gets the asynchronous way.
  let programModule;
  try {
    programModule = new WebAssembly.Module(bytes);
  } catch (error) {
    if (!(error instanceof RangeError)) {
      throw error;
    }
    programModule = await WebAssembly.compile(bytes);
  }
  performance.measure('module-compile', { start: started });
  const missing = missingImports(programModule);
  if (missing.length > 0) {
    throw new Error(`the module needs ${missing.join(', ')}, which this page does not provide`);
  }
  return programModule;
}

// One run in a new instance. The memory is copied while the last line is being written:
// main's variables are live then, on the module's stack in linear memory.
export async function runProgram(programModule, failAfterLine) {
  let linesWritten = 0;
  let memory = null;
  const wasi = makeWasi({
    failAfterLine,
    onWrite(fd, bytes, liveMemory) {
      if (fd !== 1) {
        return;
      }
      linesWritten += bytes.filter((byte) => byte === 10).length;
      if (linesWritten === REPORT_LINES && memory === null) {
        memory = liveMemory.slice();
      }
    },
  });
  const instance = new WebAssembly.Instance(programModule, wasi.imports);
  const status = wasi.start(instance);
  const text = new TextDecoder();
  const stdout = text.decode(wasi.stdout());
  const report = parseReport(stdout);
  let bytes = null;
  if (report.complete && memory) {
    bytes = Object.fromEntries(memoryMap(report.values, 4).objects
      .map((object) => [object.name, bytesAt(memory, object.address, object.size)]));
  }
  return {
    live: true, key: 'live', stdout, stderr: text.decode(wasi.stderr()), status, failAfterLine, report, bytes,
    pointerSize: 4, byteOrder: 'little', made: 'wasm', platform: 'WebAssembly',
    about: 'The program ran just now in this browser: the page\'s WebAssembly build, optimised for size.',
    recorded: bytes ? 'The bytes in the map were copied from the program\'s memory as it wrote its last line.'
      : 'The report is not whole, so the page copied no bytes from the program\'s memory.',
    nextRun: LIVE_NEXT_RUN,
  };
}

// The failure switch: the line after which standard output fails, or null for a normal run.
export function failAfterLine() {
  const choice = $('fail-after').selectedIndex;
  return choice <= 0 ? null : choice - 1;
}
