// Runs the program's module on the page's WASI layer in a worker thread, so that a run which
// never ends can be stopped from outside by wasi.test.mjs. A run that writes for ever (a layer
// that tells the C library of no bytes written makes it write again and again) is ended by the
// layer's own limit on writes, as soon as it passes it, however loaded the machine.
import { readFileSync } from 'node:fs';
import { parentPort, workerData } from 'node:worker_threads';
import { makeWasi } from '../common/wasi.js';

const { modulePath, failAfterLine, writeLimit } = workerData;
const writes = [];
const wasi = makeWasi({
  failAfterLine,
  writeLimit,
  onWrite: (fd, bytes) => bytes.length > 0 && writes.push([fd, Buffer.from(bytes).toString()]),
});
try {
  const status = wasi.start(new WebAssembly.Instance(new WebAssembly.Module(readFileSync(modulePath)), wasi.imports));
  parentPort.postMessage({ status, stdout: wasi.stdout(), stderr: wasi.stderr(), writes });
} catch (error) {
  parentPort.postMessage({ error: error.message, writes });
}
