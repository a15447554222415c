// The page's WASI layer runs the program's real module as node's own WASI does.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { fileURLToPath } from 'node:url';
import { Worker } from 'node:worker_threads';
import { makeWasi, missingImports, WASI_ERRNO } from '../common/wasi.js';

const modulePath = process.env.POINTER_REPORT_MODULE;
const runner = fileURLToPath(new URL('../../cmake/wasi-run.mjs', import.meta.url));
const programModule = modulePath && new WebAssembly.Module(readFileSync(modulePath));
// A run that writes for ever is ended by the layer's limit on writes, at once. The time limits
// are for a run stuck without writing, and are wide: a run takes well under a second, and
// tests share a loaded machine.
const needsModule = { skip: !modulePath && 'POINTER_REPORT_MODULE names no module', timeout: 300_000 };
const RUN_LIMIT_MS = 60_000;

// One run on the page's layer, in a worker that is stopped if the run does not end.
async function runInPage({ failAfterLine, writeLimit } = {}) {
  const worker = new Worker(new URL('./wasi-worker.mjs', import.meta.url),
    { workerData: { modulePath, failAfterLine, writeLimit } });
  let timer;
  try {
    const run = await new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(new Error(`the run did not end within ${RUN_LIMIT_MS / 1000} s`)), RUN_LIMIT_MS);
      worker.once('message', resolve);
      worker.once('error', reject);
    });
    if (run.error) {
      throw new Error(`the run was stopped after ${run.writes.length} writes: ${run.error}`);
    }
    return { ...run, stdout: Buffer.from(run.stdout), stderr: Buffer.from(run.stderr) };
  } finally {
    clearTimeout(timer);
    await worker.terminate();
  }
}

test('the layer has every function the module imports', needsModule, () => {
  assert.deepEqual(missingImports(programModule), []);
});

test('a module that imports a function the layer lacks is named, not run', () => {
  // (module (import "wasi_snapshot_preview1" "path_open" (func)) (import "env" "memory" (memory 1)))
  const bytes = Uint8Array.from([0, 97, 115, 109, 1, 0, 0, 0, 1, 4, 1, 96, 0, 0, 2, 50, 2, 22, 119, 97, 115, 105,
    95, 115, 110, 97, 112, 115, 104, 111, 116, 95, 112, 114, 101, 118, 105, 101, 119, 49, 9, 112, 97, 116, 104, 95,
    111, 112, 101, 110, 0, 0, 3, 101, 110, 118, 6, 109, 101, 109, 111, 114, 121, 2, 0, 1]);
  assert.deepEqual(missingImports(new WebAssembly.Module(bytes)),
    ['wasi_snapshot_preview1.path_open', 'env.memory']);
});

test('a run gives the same bytes and status as node\'s WASI', needsModule, async () => {
  const expected = execFileSync(process.execPath, ['--no-warnings', runner, modulePath]);
  const run = await runInPage();
  assert.equal(run.status, 0);
  assert.equal(run.stderr.length, 0);
  assert.equal(run.stdout.toString(), expected.toString());
  assert.equal(run.stdout.toString().split('\n').length, 14);
});

test('each line reaches the layer in one write, and the count of bytes is always stored', needsModule, async () => {
  const { writes } = await runInPage();
  assert.equal(writes.length, 13);
  assert.ok(writes.every(([fd, text]) => fd === 1 && text.endsWith('\n') && text.indexOf('\n') === text.length - 1));
});

test('standard output that fails after a chosen line gives the error line and status 1', needsModule, async () => {
  for (const failAfterLine of [0, 1, 6, 12]) {
    const run = await runInPage({ failAfterLine });
    assert.equal(run.status, 1, `after line ${failAfterLine}`);
    assert.equal(run.stdout.toString().split('\n').length - 1, failAfterLine);
    assert.equal(run.stderr.toString(), 'pointer-report: write error: No space left on device\n');
  }
});

test('failing after the last line fails nothing', needsModule, async () => {
  const run = await runInPage({ failAfterLine: 13 });
  assert.equal(run.status, 0);
  assert.equal(run.stderr.length, 0);
});

test('a run that writes more often than the layer allows is stopped there, with an error saying so', needsModule, async () => {
  await assert.rejects(runInPage({ writeLimit: 5 }),
    /^Error: the run was stopped after \d+ writes: the program wrote more than 5 times, where its report takes 13/);
});

test('writes to a descriptor that does not exist are refused', () => {
  const wasi = makeWasi();
  assert.equal(wasi.imports.wasi_snapshot_preview1.fd_write(5, 0, 0, 0), WASI_ERRNO.BADF);
});
