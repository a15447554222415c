// The lab page's side of its threads: the compiler's worker (clang and its tools), binaryen's
// worker (the stepping copies) and a worker for each run of a compiled program. The page's own
// thread only hands messages to them, so that it never waits for a compile or a run.
import { RUN_LIMIT_SECONDS } from './flags.js';

export function loadScript(src) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = src;
    script.onload = resolve;
    script.onerror = () => reject(new Error(`${src} could not be loaded`));
    document.head.append(script);
  });
}

function workerFrom(source) {
  return new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
}

// The compiler's files (about 44 MB of base64, each file's in pieces of at most 1 MiB) handed
// to its worker a piece at a time, each a message of its own copied in a task of its own:
// copied in one message, they held the page's thread for 0.2 to 0.35 s, and a frame waits for
// that. Between two pieces the page draws its frames. arrivals: a promise of [name, pieces] for
// each file; each file is sent as soon as it is there, one file after another.
async function handOver(worker, arrivals) {
  const nextTask = () => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = resolve;
    channel.port2.postMessage(null);
  });
  let sending = Promise.resolve();
  await Promise.all(arrivals.map((arrival) => arrival.then(([name, pieces]) => {
    sending = sending.then(async () => {
      for (const piece of pieces) {
        worker.postMessage({ slice: [name, piece] });
        await nextTask();
      }
      worker.postMessage({ fileDone: name });
    });
    return sending;
  })));
  worker.postMessage({ filesEnd: true });
}

// The compiler in its worker: started once the lab opens, started again after a cancel. The
// page keeps the files (about 44 MB of base64) for that start: dropped after the handover and
// loaded again from their scripts on a cancel, the reload held the page's frames 617 ms in
// Chromium and 626 ms in Firefox.
export const compiler = {
  worker: null,
  ready: null,
  pending: null,
  describing: new Map(),
  nextId: 1,
  // arrivals: a promise of [name, pieces] for each of the compiler's files (see handOver).
  start(arrivals) {
    const worker = workerFrom(self.labWorkers.compiler);
    this.worker = worker;
    this.ready = new Promise((resolve, reject) => {
      this.worker.onmessage = ({ data }) => {
        if (data.ready) {
          resolve(data);
        } else if (data.loadFailed) {
          reject(new Error(data.loadFailed.replace(/\.$/, '')));
        } else if (this.pending && data.id === this.pending.id) {
          this.pending.resolve(data);
          this.pending = null;
        } else if (this.describing.has(data.id)) {
          this.describing.get(data.id)(data);
          this.describing.delete(data.id);
        }
      };
      this.worker.onerror = (event) => {
        const error = new Error(event.message || 'the compiler stopped');
        reject(error);
        this.pending?.reject(error);
        this.endDescribing({ main: { failed: error.message } });
      };
    });
    worker.postMessage({ start: true });
    const sent = handOver(worker, arrivals);
    // A file whose script could not be loaded is the compiler's failure to load.
    sent.catch(() => worker.terminate());
    return Promise.all([this.ready, sent]).then(([ready]) => ready);
  },
  compile(source) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending = { id, resolve, reject };
      this.worker.postMessage({ id, source });
    });
  },
  // The compiler run on a program while the learner reads, as for a press and as for the steps,
  // so that their first press is nearly as quick as later ones: a press meanwhile waits for the
  // compile under way, and the rest of the warm-up is dropped. A press of that same program is
  // answered with what the warm-up made.
  warm(source) {
    this.worker.postMessage({ warm: source });
  },
  // The program compiled again with debug information, and what the compiler's tools say of it
  // (main-code.js): { main, wasm }.
  describe(source) {
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.describing.set(id, resolve);
      this.worker.postMessage({ id, describe: source });
    });
  },
  endDescribing(answer) {
    this.describing.forEach((resolve) => resolve(answer));
    this.describing.clear();
  },
  cancel(files) {
    this.worker.terminate();
    this.pending?.resolve({ cancelled: true });
    this.pending = null;
    this.endDescribing({ cancelled: true });
    return this.start(Object.entries(files).map((file) => Promise.resolve(file)));
  },
};

// binaryen in its worker: it makes the stepping copies. Ended when it has had nothing to do for
// IDLE_MS, so that a learner reading the steps does not keep binaryen's module, its memory and
// its script in the page's process; started again (unpacked once more) when steps are wanted.
const IDLE_MS = 15000;
export const stepping = {
  ask: null,
  starting: null,
  worker: null,
  url: null,
  idle: null,
  busy: 0,
  script: null,
  // binaryen's script and module (3.2 MB of base64), once.
  load(src) {
    if (!this.script) {
      this.script = loadScript(src);
    }
    return this.script;
  },
  async start() {
    await this.script;
    // Its script stays bytes (UTF-8, as a Blob wants them): turned into a string and back, its
    // 15 MB held the page's thread for a few hundred milliseconds. Its module comes apart.
    const unpacked = (pieces) => {
      const unpacker = workerFrom(self.labWorkers.unpack);
      return new Promise((resolve, reject) => {
        unpacker.onmessage = ({ data }) => resolve(data);
        unpacker.onerror = (event) => reject(new Error(event.message || 'binaryen could not be unpacked'));
        unpacker.postMessage(pieces);
      }).finally(() => unpacker.terminate());
    };
    const [script, wasm] = await Promise.all([unpacked(self.labBinaryenSource), unpacked(self.labBinaryenModule)]);
    const url = URL.createObjectURL(new Blob([self.labWorkers.stepping, '\n;\n', script], { type: 'text/javascript' }));
    const worker = new Worker(url);
    worker.postMessage({ binaryenWasm: wasm }, [wasm.buffer]);
    // The worker has its script by now (or fails to without the blob either way).
    worker.addEventListener('message', () => URL.revokeObjectURL(url), { once: true });
    this.worker = worker;
    this.url = url;
    const waiting = new Map();
    let nextId = 1;
    worker.onmessage = ({ data }) => {
      waiting.get(data.id)?.(data);
      waiting.delete(data.id);
    };
    worker.onerror = (event) => {
      waiting.forEach((resolve) => resolve({ failed: event.message || 'binaryen stopped' }));
      waiting.clear();
    };
    this.ask = (message) => new Promise((resolve) => {
      const id = nextId++;
      waiting.set(id, resolve);
      worker.postMessage({ ...message, id });
    });
  },
  end() {
    URL.revokeObjectURL(this.url);
    this.worker?.terminate();
    this.worker = null;
    this.starting = null;
  },
  // Started when the first steps are wanted, after the first report (started with the compiler,
  // or with the first compile, it slowed that compile: by 2.2 s in Chromium, and it held Firefox's
  // frames for a quarter of a second), while the compiler makes the steps' build: held from then
  // until the copy is made or not wanted.
  hold() {
    clearTimeout(this.idle);
    this.busy += 1;
    if (!this.starting) {
      this.starting = this.start();
      // A start that failed is said by the copy that waits for it; held alone, it starts afresh next time.
      this.starting.catch(() => {
        this.starting = null;
      });
    }
    let held = true;
    return () => {
      if (held) {
        held = false;
        this.busy -= 1;
        if (this.busy === 0) {
          this.idle = setTimeout(() => this.end(), IDLE_MS);
        }
      }
    };
  },
  copy(wasm, indices) {
    const release = this.hold();
    return this.starting.then(() => this.ask({ wasm, indices }), (error) => ({ failed: error.message })).finally(release);
  },
};

// After the limit, a program whose result is already on its way gets this long to deliver it:
// the page's timer and the worker's last message may arrive in either order, and a program that
// ended in time is not to be told it was still running.
const GRACE_MS = 500;

// One run of a compiled program in a new worker, ended RUN_LIMIT_SECONDS after it begins to
// run. The clock starts then, not before its compile: in WebKit, compiling even a small module
// just after the compiler has run took 3 to 10 seconds on a loaded machine, and 0.1 s once the
// browser had been left idle for 30 seconds (WebKit goes on compiling the compiler's own code
// in the background). A stepping copy comes with what its recorder needs (plan, own-steps.js).
// Returns { result, stop }: result a promise of what the run did; stop() ends it at once, as
// the learner's Stop does (stoppedFor: 'stop').
export function runProgram(wasm, extra = {}) {
  const worker = workerFrom(self.labWorkers.run);
  const sofar = { 1: [], 2: [] };
  const text = (fd) => new TextDecoder().decode(new Uint8Array(sofar[fd].flatMap((bytes) => [...bytes])));
  let stop = () => {};
  const result = new Promise((resolve) => {
    let timer = null;
    let ended = false;
    const end = (outcome) => {
      if (!ended) {
        ended = true;
        clearTimeout(timer);
        worker.terminate();
        resolve(outcome);
      }
    };
    const stopped = (why) => () => end({ stoppedFor: why, stdout: text(1), stderr: text(2) });
    stop = stopped('stop');
    worker.onmessage = ({ data }) => {
      if (data.started) {
        timer = setTimeout(() => {
          timer = setTimeout(stopped('time'), GRACE_MS);
        }, RUN_LIMIT_SECONDS * 1000);
      } else if (data.fd) {
        sofar[data.fd].push(data.bytes);
      } else {
        end(data);
      }
    };
    worker.onerror = (event) => end({ trap: event.message || 'the program could not be run', stdout: '', stderr: '' });
    worker.postMessage({ wasm, ...extra }, [wasm.buffer]);
  });
  return { result, stop: () => stop() };
}
