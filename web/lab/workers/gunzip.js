// The lab's files come as base64 of their gzipped bytes, in pieces; the browser's own
// DecompressionStream opens them. Each piece is a whole number of base64's 4-character groups,
// so that it decodes on its own, as it arrives.
export const fromBase64 = (base64) => (Uint8Array.fromBase64 ? Uint8Array.fromBase64(base64)
  : Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));

// Gzipped bytes, in pieces, as one stream of the unpacked bytes, read as they are unpacked. Each
// piece is let go once read. A stream of the pieces, not a Blob of them: WebKit cannot read a
// Blob's stream in a worker started from a blob of a page opened from a file ("NotReadableError:
// The I/O read operation failed.").
export const gunzipped = (pieces) => new ReadableStream({
  pull(controller) {
    if (pieces.length > 0) {
      controller.enqueue(pieces.shift());
    } else {
      controller.close();
    }
  },
}).pipeThrough(new DecompressionStream('gzip'));

export async function gunzip(base64Pieces) {
  return new Uint8Array(await new Response(gunzipped(base64Pieces.map(fromBase64))).arrayBuffer());
}
