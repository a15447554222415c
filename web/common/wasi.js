// The few WASI functions the program's module imports, for a browser that has no WASI of its
// own. Standard output and standard error are collected as bytes; nothing else exists.

export const WASI_ERRNO = { SUCCESS: 0, BADF: 8, NOSPC: 51, SPIPE: 70 };
const FILETYPE_CHARACTER_DEVICE = 2;

// Thrown by proc_exit to leave the module; start() turns it into the exit status.
class ProcessExit {
  constructor(status) {
    this.status = status;
  }
}

// options.failAfterLine: when a number, standard output takes that many lines and then fails
// as a full disk does (ENOSPC). options.onWrite(fd, bytes, memory) sees every write before it
// returns, while the module's stack is as the write found it. options.writeLimit: how many
// writes a run may make (the report takes 13); one more ends the run with an error, for a C
// library told of no bytes written writes the same bytes again, for ever.
export const WRITE_LIMIT = 1000;

export function makeWasi(options = {}) {
  const streams = { 1: [], 2: [] };
  const writeLimit = options.writeLimit ?? WRITE_LIMIT;
  let writes = 0;
  let stdoutLines = 0;
  let memory = null;
  const view = () => new DataView(memory.buffer);

  const imports = {
    fd_write(fd, iovs, iovsLength, writtenAt) {
      if (!(fd in streams)) {
        return WASI_ERRNO.BADF;
      }
      writes += 1;
      if (writes > writeLimit) {
        throw new Error(`the program wrote more than ${writeLimit} times, where its report takes 13 writes, ` +
          'and was stopped');
      }
      const chunks = [];
      for (let i = 0; i < iovsLength; i += 1) {
        const base = view().getUint32(iovs + 8 * i, true);
        const length = view().getUint32(iovs + 8 * i + 4, true);
        chunks.push(new Uint8Array(memory.buffer, base, length).slice());
      }
      const bytes = concat(chunks);
      if (fd === 1 && bytes.length > 0 && options.failAfterLine != null && stdoutLines >= options.failAfterLine) {
        return WASI_ERRNO.NOSPC;
      }
      streams[fd].push(bytes);
      if (fd === 1) {
        stdoutLines += bytes.filter((byte) => byte === 10).length;
      }
      if (options.onWrite) {
        options.onWrite(fd, bytes, new Uint8Array(memory.buffer));
      }
      // Always the count: a C library that is told of success without one writes again, forever.
      view().setUint32(writtenAt, bytes.length, true);
      return WASI_ERRNO.SUCCESS;
    },
    fd_seek() {
      return WASI_ERRNO.SPIPE;
    },
    fd_fdstat_get(fd, statAt) {
      if (fd > 2) {
        return WASI_ERRNO.BADF;
      }
      const stat = view();
      for (let offset = 0; offset < 24; offset += 1) {
        stat.setUint8(statAt + offset, 0);
      }
      stat.setUint8(statAt, FILETYPE_CHARACTER_DEVICE);
      stat.setBigUint64(statAt + 8, 0xffffffffffffffffn, true);
      stat.setBigUint64(statAt + 16, 0xffffffffffffffffn, true);
      return WASI_ERRNO.SUCCESS;
    },
    fd_close() {
      return WASI_ERRNO.SUCCESS;
    },
    proc_exit(status) {
      throw new ProcessExit(status);
    },
  };

  // Runs the instance's _start; returns its exit status. A trap is thrown on to the caller.
  function start(instance) {
    memory = instance.exports.memory;
    try {
      instance.exports._start();
      return 0;
    } catch (error) {
      if (error instanceof ProcessExit) {
        return error.status;
      }
      throw error;
    }
  }

  return {
    imports: { wasi_snapshot_preview1: imports },
    start,
    stdout: () => concat(streams[1]),
    stderr: () => concat(streams[2]),
  };
}

function concat(chunks) {
  const all = new Uint8Array(chunks.reduce((total, chunk) => total + chunk.length, 0));
  chunks.reduce((offset, chunk) => {
    all.set(chunk, offset);
    return offset + chunk.length;
  }, 0);
  return all;
}

// Names the imports the module needs that this layer lacks: none, or the page cannot run it.
export function missingImports(module) {
  const provided = makeWasi().imports;
  return WebAssembly.Module.imports(module)
    .filter(({ module: from, name, kind }) => kind !== 'function' || !(provided[from] && name in provided[from]))
    .map(({ module: from, name }) => `${from}.${name}`);
}
