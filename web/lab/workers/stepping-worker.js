// The stepping copies' thread: binaryen (npm binaryen, itself compiled to WebAssembly) makes the
// stepping copy of each compiled program here (own-copy.js), off the page's thread. The page
// starts this worker from binaryen's own script followed by this one; binaryen's script leaves
// the promise of its loaded module in self.labBinaryen.
// Message in: { id, wasm, indices }. Message out: { id, ...the copy } or { id, failed }.
import { makeOwnCopy } from '../own-copy.js';

self.onmessage = async ({ data }) => {
  try {
    const copy = makeOwnCopy(await self.labBinaryen, data.wasm, data.indices);
    self.postMessage({ id: data.id, ...copy });
  } catch (error) {
    self.postMessage({ id: data.id, failed: String(error.message || error) });
  }
};
