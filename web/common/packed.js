// What the page carries gzipped in base64 inside a <script> element of its own (the stepping
// copies, the recorded runs), unpacked by the browser's own DecompressionStream.
export async function unpacked(id) {
  const base64 = document.getElementById(id).textContent.trim();
  const gzipped = Uint8Array.from(atob(base64), (character) => character.charCodeAt(0));
  const stream = new Blob([gzipped]).stream().pipeThrough(new DecompressionStream('gzip'));
  return new Response(stream).arrayBuffer();
}
