// The lab's files come as base64 of their gzipped bytes; the browser's own DecompressionStream
// opens them. Through a Response, not a Blob: WebKit cannot read a Blob's stream in a worker
// started from a blob of a page opened from a file ("NotReadableError: The I/O read operation failed.").
export const fromBase64 = (base64) => (Uint8Array.fromBase64 ? Uint8Array.fromBase64(base64)
  : Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));

// The unpacked bytes as a stream, read as they are unpacked.
export const gunzipped = (gzipped) => new Response(gzipped).body.pipeThrough(new DecompressionStream('gzip'));

export async function gunzip(base64) {
  return new Uint8Array(await new Response(gunzipped(fromBase64(base64))).arrayBuffer());
}
