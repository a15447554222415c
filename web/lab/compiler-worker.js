// The compiler's thread: clang and lld built for WebAssembly (npm @yowasp/clang), run here so
// that the page never waits for them. Messages in: { files } once, then { id, source }.
// Messages out: { ready } once the compiler is loaded, then { id, wasm, diagnostics, ok } per compile.
import { provideFiles } from './toolchain-fetch.js';
import { runClang } from '@yowasp/clang';
import { COMPILE_FLAGS, OUTPUT_NAME, PCH_FLAGS, PCH_HEADER, PCH_HEADER_NAME, PCH_NAME, SOURCE_NAME, usesPch } from './flags.js';

const quiet = { fetchProgress() {} };
let loaded = null;
let pch = null;

async function compile(source) {
  const stderr = [];
  const options = { ...quiet, stdout: (bytes) => bytes && stderr.push(bytes), stderr: (bytes) => bytes && stderr.push(bytes) };
  let files = null;
  let ok = true;
  try {
    const precompiled = usesPch(source);
    files = await runClang(['clang++', ...COMPILE_FLAGS, ...(precompiled ? PCH_FLAGS : []), SOURCE_NAME, '-o', OUTPUT_NAME],
      { [SOURCE_NAME]: source, ...(precompiled ? { [PCH_NAME]: await pch, [PCH_HEADER_NAME]: PCH_HEADER } : {}) }, options);
  } catch (error) {
    ok = false;
    if (!('code' in error)) {
      stderr.push(new TextEncoder().encode(`${error.message}\n`));
    }
  }
  const diagnostics = stderr.map((bytes) => new TextDecoder().decode(bytes)).join('');
  const wasm = ok && files && files[OUTPUT_NAME] ? files[OUTPUT_NAME] : null;
  return { wasm, diagnostics, ok: Boolean(wasm) };
}

self.onmessage = async ({ data }) => {
  if (data.files) {
    const started = performance.now();
    provideFiles(data.files);
    loaded = runClang(null, {}, quiet);
    pch = fetch(`lab:/${PCH_NAME}`).then((response) => response.arrayBuffer()).then((buffer) => new Uint8Array(buffer));
    await loaded;
    await pch;
    self.postMessage({ ready: true, ms: performance.now() - started });
    return;
  }
  await loaded;
  const result = await compile(data.source);
  self.postMessage({ id: data.id, ...result }, result.wasm ? [result.wasm.buffer] : []);
};
