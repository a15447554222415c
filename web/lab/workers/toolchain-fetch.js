// The compiler's files are not fetched: the page hands them to this worker (a lab opened from
// a file may fetch nothing), and the compiler's own fetch calls are answered from them. This
// module is imported before the compiler's, which keeps the fetch it finds when it loads.
import { fromBase64, gunzipped } from './gunzip.js';

let provide;
const provided = new Promise((resolve) => {
  provide = resolve;
});

// The page sends each file's base64 in pieces, each a message { slice: [name, text] }, before
// the compiler's own { files } message. They are taken here, before the compiler's handler
// (this module's listener is added first) ever sees them, and decoded as they come, while the
// page is still sending the rest.
const received = {};
self.addEventListener('message', (event) => {
  if (event.data && event.data.slice) {
    const [name, text] = event.data.slice;
    (received[name] = received[name] || []).push(fromBase64(text));
    event.stopImmediatePropagation();
  }
});

// name -> the gzipped file's bytes, in pieces. Kept gzipped here, off the page's thread, and
// unpacked as the compiler reads each one.
export function provideFiles(files) {
  const whole = { ...received, ...Object.fromEntries(Object.entries(files).map(([name, pieces]) => [name, pieces.map(fromBase64)])) };
  Object.keys(received).forEach((name) => delete received[name]);
  provide(whole);
}

globalThis.fetch = async (url) => {
  const name = String(url).split('/').pop();
  const files = await provided;
  if (!(name in files)) {
    throw new TypeError(`the lab has no file named ${name}`);
  }
  const type = name.endsWith('.wasm') ? 'application/wasm' : 'application/octet-stream';
  const pieces = files[name];
  // Each file is fetched once: the compiler keeps its compiled modules and its own copy of
  // the headers, so not even the gzipped bytes need stay here. The body is unpacked as it is
  // read: the browser compiles clang's module (75 MB unpacked) while it is still being unpacked,
  // and the whole of it is never held here.
  delete files[name];
  return new Response(gunzipped(pieces), { headers: { 'content-type': type } });
};
