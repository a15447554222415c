// Unpacks one of the lab's files (base64 of its gzipped bytes) off the page's thread: on it,
// binaryen's 3.5 MB took 0.4 s in Chromium, a freeze a learner sees.
// Message in: its base64 text, in pieces. Message out: the bytes.
import { gunzip } from './gunzip.js';

self.onmessage = async ({ data }) => {
  const bytes = await gunzip(data);
  self.postMessage(bytes, [bytes.buffer]);
};
