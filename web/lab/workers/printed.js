// What clang or one of its tools prints, gathered as bytes and read as text once at the end.
// clang writes its messages a few bytes at a time (2.4 million writes for ten thousand warnings,
// each handed over as an array of its own); keeping those arrays took gigabytes in the browser,
// and decoding each alone would break a character whose bytes two writes share.
export function gatherPrinted() {
  let bytes = new Uint8Array(4096);
  let length = 0;
  const keep = (chunk) => {
    if (!chunk || chunk.length === 0) {
      return;
    }
    if (length + chunk.length > bytes.length) {
      const room = new Uint8Array(Math.max(bytes.length * 2, length + chunk.length));
      room.set(bytes.subarray(0, length));
      bytes = room;
    }
    bytes.set(chunk, length);
    length += chunk.length;
  };
  return {
    keep,
    add: (text) => keep(new TextEncoder().encode(text)),
    text: () => new TextDecoder().decode(bytes.subarray(0, length)),
  };
}
