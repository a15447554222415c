// Runs the program's module on the page's WASI layer in a worker thread, so that a run which
// never ends (a layer that tells the C library of no bytes written makes it write forever)
// can be stopped from outside by wasi.test.mjs and fail in seconds.
import { readFileSync } from 'node:fs';
import { parentPort, workerData } from 'node:worker_threads';
import { makeWasi } from '../wasi.js';

const { modulePath, failAfterLine } = workerData;
const writes = [];
const wasi = makeWasi({
  failAfterLine,
  onWrite: (fd, bytes) => bytes.length > 0 && writes.push([fd, Buffer.from(bytes).toString()]),
});
const status = wasi.start(new WebAssembly.Instance(new WebAssembly.Module(readFileSync(modulePath)), wasi.imports));
parentPort.postMessage({ status, stdout: wasi.stdout(), stderr: wasi.stderr(), writes });
