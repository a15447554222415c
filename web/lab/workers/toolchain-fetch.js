// The compiler's files are not fetched: the page hands them to this worker (a lab opened from
// a file may fetch nothing), and the compiler's own fetch calls are answered from them. This
// module is imported before the compiler's, which keeps the fetch it finds when it loads.
import { fromBase64, gunzipped } from './gunzip.js';

// The page sends each file as soon as its script has loaded: its base64 in pieces, each a
// message { slice: [name, text] }, then { fileDone: name }; once every file is sent,
// { filesEnd: true }. The compiler starts at once and waits here for each file it asks for, so
// that clang's module is compiled while the other files' scripts still load. These messages
// are taken here, before the compiler's handler (this module's listener is added first) ever
// sees them, and each piece is decoded as it comes.
const received = {};
const files = new Map();
let ended = false;

// The file's gzipped bytes, in pieces, once it has all come.
function file(name) {
  if (!files.has(name)) {
    let settle;
    const promise = new Promise((resolve, reject) => {
      settle = { resolve, reject };
    });
    files.set(name, { promise, settle, done: false });
    if (ended) {
      settle.reject(new TypeError(`the lab has no file named ${name}`));
    }
  }
  return files.get(name);
}

self.addEventListener('message', (event) => {
  const { data } = event;
  if (data && data.slice) {
    const [name, text] = data.slice;
    (received[name] = received[name] || []).push(fromBase64(text));
  } else if (data && data.fileDone) {
    const arrived = file(data.fileDone);
    arrived.done = true;
    arrived.settle.resolve(received[data.fileDone] || []);
    delete received[data.fileDone];
  } else if (data && data.filesEnd) {
    ended = true;
    files.forEach(({ done, settle }, name) => done || settle.reject(new TypeError(`the lab has no file named ${name}`)));
  } else {
    return;
  }
  event.stopImmediatePropagation();
});

globalThis.fetch = async (url) => {
  const name = String(url).split('/').pop();
  const pieces = await file(name).promise;
  const type = name.endsWith('.wasm') ? 'application/wasm' : 'application/octet-stream';
  // Each file is fetched once: the compiler keeps its compiled modules and its own copy of
  // the headers, so not even the gzipped bytes need stay here. The body is unpacked as it is
  // read: the browser compiles clang's module (75 MB unpacked) while it is still being unpacked,
  // and the whole of it is never held here.
  files.delete(name);
  return new Response(gunzipped(pieces), { headers: { 'content-type': type } });
};
