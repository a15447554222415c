// Runs one learner's program, in a thread of its own that the page ends if the program runs on
// too long. Message in: { wasm, plan }. Messages out: { started } once the program is
// compiled and begins to run, { fd, bytes } for what it writes as it writes it (the first 64 KB),
// then { stdout, stderr, cut, status, trap, stoppedFor, memory, missing, steps, opened, ms }:
// stdout and stderr are each at most OUTPUT_LIMIT bytes (cut names a stream that wrote more),
// opened the files the program tried to open, ms how long it ran; memory is a copy taken while
// the program wrote its 13th line (main's variables are live then), or at its end.
// With a plan, wasm is a stepping copy (own-copy.js) and steps is what it recorded (own-steps.js).
import { makeWasi, WASI_ERRNO } from '../../common/wasi.js';
import { OUTPUT_LIMIT } from '../flags.js';
import { isCheck, stackPointerOf, stepRecorder } from '../own-steps.js';

const REPORT_LINES = 13;
const SHOWN_WHILE_RUNNING = 64 << 10;
const ENOSYS = 52;
const ENOTSUP = 58;
// The one folder the program is told it may open files in: the C library opens a file only
// below a folder it was given, and without one it cannot even ask. With it, fopen asks the lab,
// which has no files to give: the program gets NULL, errno says the call is not supported, and
// the lab can say which file was asked for.
const FOLDER_FD = 3;
const FOLDER_NAME = '/';
const PREOPEN_DIRECTORY = 0;
const FILETYPE_DIRECTORY = 3;
const SEEK_AND_TELL = (1n << 2n) | (1n << 5n);

class TooMuchOutput extends Error {}

// What the page's WASI layer lacks and a learner's program may ask for: standard input is
// empty (a read gets end of file), arguments and environment are empty, a file asked for is
// not there to open, and any other call fails as one that does not exist here.
function extras(memoryOf, onRead, onOpen) {
  const zero = (...at) => {
    for (const address of at) {
      new DataView(memoryOf().buffer).setUint32(address, 0, true);
    }
    return WASI_ERRNO.SUCCESS;
  };
  return {
    fd_read: (fd, iovs, iovsLength, readAt) => {
      if (fd !== 0) {
        return WASI_ERRNO.BADF;
      }
      onRead();
      return zero(readAt);
    },
    args_sizes_get: (countAt, sizeAt) => zero(countAt, sizeAt),
    environ_sizes_get: (countAt, sizeAt) => zero(countAt, sizeAt),
    args_get: () => WASI_ERRNO.SUCCESS,
    environ_get: () => WASI_ERRNO.SUCCESS,
    fd_prestat_get: (fd, prestatAt) => {
      if (fd !== FOLDER_FD) {
        return WASI_ERRNO.BADF;
      }
      const view = new DataView(memoryOf().buffer);
      view.setUint32(prestatAt, PREOPEN_DIRECTORY, true);
      view.setUint32(prestatAt + 4, FOLDER_NAME.length, true);
      return WASI_ERRNO.SUCCESS;
    },
    fd_prestat_dir_name: (fd, nameAt, length) => {
      if (fd !== FOLDER_FD) {
        return WASI_ERRNO.BADF;
      }
      new Uint8Array(memoryOf().buffer, nameAt, length).set(new TextEncoder().encode(FOLDER_NAME).subarray(0, length));
      return WASI_ERRNO.SUCCESS;
    },
    path_open: (fd, lookupFlags, pathAt, pathLength) => {
      onOpen(new TextDecoder().decode(new Uint8Array(memoryOf().buffer, pathAt, pathLength)));
      return ENOTSUP;
    },
  };
}

// onStart is called as the program begins to run; onOutput(fd, bytes, before) at each write.
export function runModule(module, { plan = null, onOutput = () => {}, onStart = () => {} } = {}) {
  let memory = null;
  let instance = null;
  let lines = 0;
  let written = 0;
  let readsInput = false;
  const opened = [];
  const startedAt = performance.now();
  // A learner's program may print many lines; it is bounded by its output and its time instead.
  const wasi = makeWasi({
    writeLimit: Infinity,
    onWrite(fd, bytes, liveMemory) {
      onOutput(fd, bytes, written);
      written += bytes.length;
      if (fd === 1) {
        lines += bytes.filter((byte) => byte === 10).length;
        if (lines >= REPORT_LINES && memory === null) {
          memory = liveMemory.slice();
        }
      }
      if (written > OUTPUT_LIMIT) {
        throw new TooMuchOutput();
      }
    },
  });
  const provided = {
    ...extras(() => instance.exports.memory, () => {
      readsInput = true;
    }, (path) => opened.includes(path) || opened.push(path)),
    ...wasi.imports.wasi_snapshot_preview1,
  };
  // Standard output and error are terminals here (no seeking): the C library then writes each
  // line as it ends, while main's variables still hold their values, as they do at a terminal.
  provided.fd_fdstat_get = (fd, statAt) => {
    if (fd === FOLDER_FD) {
      // A folder that allows everything: asked for a file in it, the C library goes on to path_open.
      const view = new DataView(instance.exports.memory.buffer);
      view.setBigUint64(statAt, 0n, true);
      view.setUint8(statAt, FILETYPE_DIRECTORY);
      view.setBigUint64(statAt + 8, ~0n & 0xffffffffffffffffn, true);
      view.setBigUint64(statAt + 16, ~0n & 0xffffffffffffffffn, true);
      return WASI_ERRNO.SUCCESS;
    }
    const errno = wasi.imports.wasi_snapshot_preview1.fd_fdstat_get(fd, statAt);
    if (errno === WASI_ERRNO.SUCCESS) {
      const view = new DataView(instance.exports.memory.buffer);
      view.setBigUint64(statAt + 8, view.getBigUint64(statAt + 8, true) & ~SEEK_AND_TELL, true);
    }
    return errno;
  };
  const stepping = plan && stepRecorder(plan, () => stackPointerOf(instance).value, () => instance.exports.memory);
  const imports = { wasi_snapshot_preview1: provided, ...(stepping ? stepping.imports : {}) };
  const missing = [];
  for (const { module: from, name, kind } of WebAssembly.Module.imports(module)) {
    if (stepping && from in stepping.imports && name in stepping.imports[from]) {
      continue;
    }
    if (stepping && isCheck(from, name)) {
      stepping.imports.env[name] = stepping.checks[name];
      continue;
    }
    if (kind !== 'function' || from !== 'wasi_snapshot_preview1') {
      missing.push(`${from}.${name}`);
    } else if (!(name in provided)) {
      provided[name] = () => ENOSYS;
    }
  }
  const decode = (bytes) => new TextDecoder().decode(bytes);
  // Each stream as the page shows it: at most OUTPUT_LIMIT bytes, however much one write held.
  const shown = (bytes) => decode(bytes.subarray(0, OUTPUT_LIMIT));
  if (missing.length > 0) {
    return { missing, stdout: '', stderr: '', status: null };
  }
  instance = new WebAssembly.Instance(module, imports);
  let status = null;
  let trap = null;
  let stoppedFor = null;
  try {
    onStart();
    status = wasi.start(instance);
  } catch (error) {
    if (error instanceof TooMuchOutput) {
      stoppedFor = 'output';
    } else {
      trap = String(error.message || error);
    }
  }
  const stdout = wasi.stdout();
  const stderr = wasi.stderr();
  return {
    stdout: shown(stdout), stderr: shown(stderr), cut: { stdout: stdout.length > OUTPUT_LIMIT, stderr: stderr.length > OUTPUT_LIMIT },
    written, status, trap, stoppedFor, readsInput, opened, ms: performance.now() - startedAt,
    memory: memory || new Uint8Array(instance.exports.memory.buffer).slice(),
    steps: stepping ? stepping.end(trap) : null,
  };
}

if (typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope) {
  self.onmessage = async ({ data }) => {
    // What the program writes, as it writes it, so that the page can show it if it has to end
    // the program: the first 64 KB are enough to see where a program that never ends got to.
    const onOutput = (fd, bytes, before) => {
      if (before < SHOWN_WHILE_RUNNING) {
        self.postMessage({ fd, bytes: bytes.slice(0, SHOWN_WHILE_RUNNING - before) });
      }
    };
    const result = runModule(await WebAssembly.compile(data.wasm), { ...data, onOutput, onStart: () => self.postMessage({ started: true }) });
    self.postMessage(result, result.memory ? [result.memory.buffer] : []);
  };
}
