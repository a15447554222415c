// The lab's compiler worker writes its in-memory files into room that grows (build-tools/
// clang-file-writes.mjs): a file must hold the same bytes as with the package's own writes, at
// every write, whatever the offsets; and the compiler, so changed, must make the same module.
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import test from 'node:test';
import { pathToFileURL } from 'node:url';
import { ONE_COPY_PER_WRITE, withGrowingFiles } from '../build-tools/clang-file-writes.mjs';
import { COMPILE_FLAGS, DEBUG_FLAGS } from '../lab/flags.js';

// A write stream as the package defines one, with its write method as given.
function streamClass(write) {
  return new Function(`return class WriteStream {
    constructor(file, offset) { this.file = file; this.offset = offset; }
${write}
  };`)();
}

// (case, the writes: [offset, bytes] or ['truncate', size])
const WRITES = [
  ['many small writes in a row', Array.from({ length: 300 }, (_, i) => [i * 7, Array.from({ length: 7 }, (_, j) => (i + j) % 256)])],
  ['a write over bytes already written, then past the end', [[0, [1, 2, 3, 4, 5, 6]], [2, [9, 9]], [4, [7, 7, 7, 7]]]],
  ['a write past the end leaves zeros in the gap', [[0, [1, 2, 3]], [10, [4, 5]]]],
  ['a file cut shorter, then written past its new end', [[0, Array.from({ length: 40 }, () => 0xee)], ['truncate', 8], [20, [1]]]],
];

test('a file written into growing room holds the bytes the package\'s own writes give, at every write', () => {
  const [Own, Growing] = [ONE_COPY_PER_WRITE, withGrowingFiles(ONE_COPY_PER_WRITE)].map(streamClass);
  for (const [name, writes] of WRITES) {
    const own = { data: new Uint8Array() };
    const growing = { data: new Uint8Array() };
    for (const [index, [offset, bytes]] of writes.entries()) {
      if (offset === 'truncate') {
        // As the package's setSize cuts a file: the same array, shorter.
        own.data = own.data.subarray(0, bytes);
        growing.data = growing.data.subarray(0, bytes);
        continue;
      }
      new Own(own, BigInt(offset)).write(Uint8Array.from(bytes));
      new Growing(growing, BigInt(offset)).write(Uint8Array.from(bytes));
      assert.deepEqual([...growing.data], [...own.data], `${name}: after write ${index + 1}`);
    }
  }
});

test('a package whose file write is not the one expected stops the build', () => {
  assert.throws(() => withGrowingFiles('class WriteStream { write(contents) {} }'), /found 0 times, not once/);
  assert.throws(() => withGrowingFiles(`${ONE_COPY_PER_WRITE}\n${ONE_COPY_PER_WRITE}`), /found 2 times, not once/);
});

test('the compiler with growing files makes the same module with debug information as without', { timeout: 1_200_000 }, async () => {
  const gen = join(dirname(createRequire(import.meta.url).resolve('@yowasp/clang')));
  const folder = mkdtempSync(join(tmpdir(), 'growing-files-'));
  try {
    for (const name of readdirSync(gen).filter((file) => file !== 'bundle.js')) {
      symlinkSync(join(gen, name), join(folder, name));
    }
    writeFileSync(join(folder, 'bundle.js'), withGrowingFiles(readFileSync(join(gen, 'bundle.js'), 'utf8')));
    const growing = await import(pathToFileURL(join(folder, 'bundle.js')).href);
    const own = await import('@yowasp/clang');
    const source = readFileSync(new URL('../../examples/report.cpp', import.meta.url), 'utf8');
    const built = [];
    for (const { runClang } of [own, growing]) {
      const files = await runClang(['clang++', ...COMPILE_FLAGS, ...DEBUG_FLAGS, 'main.cpp', '-o', 'main.wasm'], { 'main.cpp': source },
        { fetchProgress() {} });
      built.push(files['main.wasm']);
    }
    assert.ok(built[0].length > 100_000, `a module with debug information (${built[0].length} bytes)`);
    assert.ok(Buffer.from(built[1]).equals(Buffer.from(built[0])), 'the same bytes');
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
