// The stepping copies' thread: binaryen (npm binaryen, itself compiled to WebAssembly) makes the
// stepping copy of each compiled program here (own-copy.js), off the page's thread. The page
// starts this worker from this script followed by binaryen's own; binaryen's script leaves the
// promise of its loaded module in self.labBinaryen.
// Messages in: { binaryenWasm } first (binaryen's own module, its bytes), then { id, wasm, indices }.
// Message out: { id, ...the copy } or { id, failed }.
import { makeOwnCopy } from '../own-copy.js';

// binaryen's script, as the lab carries it, waits for its module here.
self.labBinaryenWasm = new Promise((resolve) => {
  self.addEventListener('message', function take(event) {
    if (event.data && event.data.binaryenWasm) {
      event.stopImmediatePropagation();
      self.removeEventListener('message', take);
      resolve(event.data.binaryenWasm);
    }
  });
});

// binaryen's first copy is slow (the browser compiles binaryen's code as it first runs it). The
// worker starts while the compiler makes the steps' build, so it copies this small program first,
// while it would otherwise wait.
const WARM_UP = `(module
  (memory 1)
  (global $stack_pointer (mut i32) (i32.const 1024))
  (func $main (result i32) (local $at i32)
    (local.set $at (i32.sub (global.get $stack_pointer) (i32.const 16)))
    (i32.store (local.get $at) (i32.const 42))
    (i32.load (local.get $at)))
  (export "main" (func $main)))`;
const warmed = self.labBinaryenWasm.then(() => self.labBinaryen).then((binaryen) => {
  const module = binaryen.parseText(WARM_UP);
  const wasm = module.emitBinary();
  module.dispose();
  makeOwnCopy(binaryen, wasm, [0]);
}).catch(() => {});

self.onmessage = async ({ data }) => {
  try {
    await warmed;
    const copy = makeOwnCopy(await self.labBinaryen, data.wasm, data.indices);
    self.postMessage({ id: data.id, ...copy });
  } catch (error) {
    self.postMessage({ id: data.id, failed: String(error.message || error) });
  }
};
