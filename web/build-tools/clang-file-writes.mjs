// The compiler package keeps the files clang and lld write in memory, and made each write copy
// the whole file into a new array one write longer. A module with debug information is written
// in many small writes, so in Chromium the steps' compile took 3.3 s instead of 0.8 s, and one
// that wrote LLVM's text form 42 s instead of 0.8 s. The lab's compiler worker is bundled with
// this change: a file grows into room that doubles, as a growing array does, and is the same
// bytes at every moment (the room past its end is never seen; a gap a seek leaves is zeros).
// The text replaced is checked: a version of the package that changed it stops the build.
export const ONE_COPY_PER_WRITE = `  write(contents) {
    const offset = Number(this.offset);
    const newData = new Uint8Array(Math.max(this.file.data.length, offset + contents.length));
    newData.set(this.file.data);
    newData.subarray(offset).set(contents);
    this.file.data = newData;
    this.offset += BigInt(contents.length);
  }`;

const GROWING_ROOM = `  write(contents) {
    const offset = Number(this.offset);
    const end = offset + contents.length;
    const file = this.file;
    if (end > file.data.length) {
      if (file.room && file.room.buffer === file.data.buffer && file.data.byteOffset === 0 && end <= file.room.length) {
        file.room.fill(0, file.data.length, offset);
      } else {
        const room = new Uint8Array(Math.max(end, 2 * file.data.length));
        room.set(file.data);
        file.room = room;
      }
      file.data = file.room.subarray(0, end);
    }
    file.data.set(contents, offset);
    this.offset += BigInt(contents.length);
  }`;

export function withGrowingFiles(bundleText) {
  const parts = bundleText.split(ONE_COPY_PER_WRITE);
  if (parts.length !== 2) {
    throw new Error(`the compiler package's file write was found ${parts.length - 1} times, not once: ` +
      'see web/build-tools/clang-file-writes.mjs');
  }
  return parts.join(GROWING_ROOM);
}

// For esbuild: the compiler package's bundle, with files that grow.
export const growingFilesPlugin = {
  name: 'growing-files',
  setup(builder) {
    builder.onLoad({ filter: /[\\/]@yowasp[\\/]clang[\\/]gen[\\/]bundle\.js$/ }, async ({ path }) => {
      const { readFile } = await import('node:fs/promises');
      return { contents: withGrowingFiles(await readFile(path, 'utf8')), loader: 'js' };
    });
  },
};
