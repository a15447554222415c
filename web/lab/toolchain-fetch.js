// The compiler's files are not fetched: the page hands them to this worker (a lab opened from
// a file may fetch nothing), and the compiler's own fetch calls are answered from them. This
// module is imported before the compiler's, which keeps the fetch it finds when it loads.
import { gunzip } from './gunzip.js';

let provide;
const provided = new Promise((resolve) => {
  provide = resolve;
});

// name -> base64 of the gzipped file. Unpacked here, off the page's thread.
export function provideFiles(files) {
  provide(Object.fromEntries(Object.entries(files).map(([name, base64]) => [name, gunzip(base64)])));
}

globalThis.fetch = async (url) => {
  const name = String(url).split('/').pop();
  const files = await provided;
  if (!(name in files)) {
    throw new TypeError(`the lab has no file named ${name}`);
  }
  const type = name.endsWith('.wasm') ? 'application/wasm' : 'application/octet-stream';
  return new Response(await files[name], { headers: { 'content-type': type } });
};
