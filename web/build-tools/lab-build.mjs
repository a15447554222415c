// Builds the lab folder ("change main and run it"): lab.html, its script and style, the two
// workers, and the compiler (npm @yowasp/clang) with its headers and libraries trimmed to what
// programs of this kind include. Every file the page loads is a classic script or a style sheet
// beside it, so the folder works served by any static server and opened from a file, where
// browsers fetch nothing: the compiler's files come as gzipped base64 in scripts of their own.
// Then the folder as a zip. The same inputs give the same bytes.
// Usage: node lab-build.mjs --version X.Y.Z --output DIR [--zip FILE --date YYYY-MM-DD] (the zip's SHA-256 beside it)
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { basename, dirname, join, relative } from 'node:path';
import { argv } from 'node:process';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { build } from 'esbuild';
import { COMPILE_FLAGS, HEADERS, PCH_HEADER, PCH_HEADER_NAME, PCH_NAME } from '../lab/flags.js';
import { growingFilesPlugin } from './clang-file-writes.mjs';

// The lab's sources, in web/ above this folder of build tools.
const web = dirname(dirname(fileURLToPath(import.meta.url)));
const options = Object.fromEntries(argv.slice(2).flatMap((word, i, words) =>
  word.startsWith('--') ? [[word.slice(2), words[i + 1]]] : []));
const require = createRequire(import.meta.url);
const clangDir = dirname(dirname(require.resolve('@yowasp/clang')));
const gen = join(clangDir, 'gen');

// The libraries clang links every program with: with the headers the lab holds (HEADERS, and
// all they include), all of the compiler's files kept.
const LIBRARIES = ['lib/wasm32-wasip1/crt1-command.o', 'lib/wasm32-wasip1/libc.a', 'lib/wasm32-wasip1/libc++.a',
  'lib/wasm32-wasip1/libc++abi.a', 'lib/wasm32-unknown-wasip1/libclang_rt.builtins.a'];

const { runClang } = await import('@yowasp/clang');
await runClang(null, {}, { fetchProgress() {} });

async function headerFiles() {
  const probe = HEADERS.map((header) => `#include <${header}>\n`).join('');
  const out = await runClang(['clang++', '-std=c++17', '-M', '-MF', 'probe.d', 'probe.cpp'], { 'probe.cpp': probe });
  return String(out['probe.d']).replace(/\\\n/g, ' ').split(/\s+/)
    .filter((word) => word.startsWith('/usr/')).map((path) => path.slice('/usr/'.length));
}

// The kept entries of a ustar file, headers and blocks copied as they are; each directory
// before what it holds, as the compiler's reader needs.
function trimTar(tar, keep) {
  const wanted = new Set(keep.map((path) => path.replace(/\/+/g, '/')));
  const folders = new Set([...wanted].flatMap((path) => path.split('/').slice(1).map((_, i, parts) =>
    path.split('/').slice(0, i + 1).join('/'))));
  const parts = [];
  for (let offset = 0; offset + 512 <= tar.length && tar[offset] !== 0;) {
    const field = (start, length) => tar.subarray(offset + start, offset + start + length).toString('latin1').replace(/\0.*$/s, '');
    const name = field(0, 100).replace(/\/$/, '');
    const size = parseInt(field(124, 12).trim() || '0', 8);
    const blocks = 512 + Math.ceil(size / 512) * 512;
    if (wanted.delete(name) || (field(156, 1) === '5' && folders.has(name))) {
      parts.push(tar.subarray(offset, offset + blocks));
    }
    offset += blocks;
  }
  if (wanted.size > 0) {
    throw new Error(`not in the compiler's files: ${[...wanted].join(', ')}`);
  }
  return Buffer.concat([...parts, Buffer.alloc(1024)]);
}

const bundle = async (settings) => (await build({
  absWorkingDir: web, bundle: true, minify: true, write: false, charset: 'utf8', legalComments: 'none',
  logLevel: 'error', ...settings,
})).outputFiles[0].text;

const out = options.output;
rmSync(out, { recursive: true, force: true });
mkdirSync(join(out, 'toolchain'), { recursive: true });
mkdirSync(join(out, 'licences'), { recursive: true });

// The compiler's files, each a script that adds its gzipped base64 to self.labFiles, as an
// array of pieces of at most 1 MiB: browsers read one long string literal slowly (clang's 30 MB
// took 3.0 s to load in Chromium and 1.05 s in Firefox; in pieces 1.0 s and 0.6 s, WebKitGTK
// 1.4 s either way). The page hands the pieces to the compiler's worker one message each.
// A whole number of base64's 4-character groups, so that each piece decodes on its own.
const PIECE = 1024 * 1024;
const pieces = (base64) => `[\n${Array.from({ length: Math.ceil(base64.length / PIECE) },
  (_, i) => JSON.stringify(base64.slice(i * PIECE, (i + 1) * PIECE))).join(',\n')}]`;
const toolchain = {
  'llvm.core.wasm': readFileSync(join(gen, 'llvm.core.wasm')),
  'llvm.core2.wasm': readFileSync(join(gen, 'llvm.core2.wasm')),
  'llvm.core3.wasm': readFileSync(join(gen, 'llvm.core3.wasm')),
  'llvm.core4.wasm': readFileSync(join(gen, 'llvm.core4.wasm')),
  'llvm-resources.tar': trimTar(readFileSync(join(gen, 'llvm-resources.tar')), [...await headerFiles(), ...LIBRARIES]),
};
// Without the time of its making in it, so that the same inputs give the same bytes.
const precompiled = await runClang(['clang++', ...COMPILE_FLAGS, '-x', 'c++-header', PCH_HEADER_NAME,
  '-Xclang', '-fno-pch-timestamp', '-o', PCH_NAME], { [PCH_HEADER_NAME]: PCH_HEADER });
toolchain[PCH_NAME] = Buffer.from(precompiled[PCH_NAME]);
// binaryen, which makes the stepping copies, as a classic script for a worker: its module's
// last statement (an await and an export) becomes the promise the worker waits for, and its
// import.meta.url (a base address it does not need in a browser) a fixed string.
const binaryenScript = readFileSync(require.resolve('binaryen'), 'utf8');
const ending = /var (\w+)=await (\w+)\(\),(\$?\w+)=\1;export\{\3 as default\};\s*$/;
if (!ending.test(binaryenScript) || binaryenScript.split('import.meta.url').length !== 3) {
  throw new Error('binaryen\'s script is not laid out as this build expects: check its last line and import.meta');
}
// Its own module is a string in the script (a 14.7 MB template literal, which Chromium took about
// 2 s to read as the worker started): taken out here, it is carried as bytes of its own and the
// script waits for them in its place (self.labBinaryenWasm, from the stepping worker).
const opening = binaryenScript.indexOf('(`\\0asm');
if (opening < 0 || binaryenScript.indexOf('(`\\0asm', opening + 1) >= 0 || !/\?\?=\w+$/.test(binaryenScript.slice(opening - 40, opening))) {
  throw new Error('binaryen\'s script does not hold its module as this build expects: one string given to a function after ??=');
}
let closing = opening + 2;
while (binaryenScript[closing] !== '`') {
  closing += binaryenScript[closing] === '\\' ? 2 : 1;
}
const converter = binaryenScript.slice(0, opening).match(/(\w+)$/)[1];
// The string, read as JavaScript reads it, made bytes as binaryen's own function (converter) makes them.
const moduleText = new Function(`return ${binaryenScript.slice(opening + 1, closing + 1)};`)();
const binaryenWasm = new Uint8Array(moduleText.length);
for (let at = 0; at < moduleText.length; at += 1) {
  const code = moduleText.charCodeAt(at);
  binaryenWasm[at] = (~code >> 8) & code;
}
if (!WebAssembly.validate(binaryenWasm)) {
  throw new Error('binaryen\'s module, taken out of its script, does not validate');
}
const binaryenClassic = (binaryenScript.slice(0, opening - converter.length) + '(await self.labBinaryenWasm)' + binaryenScript.slice(closing + 2))
  .replace(ending, (whole, value, load) => `self.labBinaryen=${load}();\n`)
  .replaceAll('import.meta.url', '"lab:/binaryen.js"');

const binaryenScriptName = 'toolchain/binaryen.js';
writeFileSync(join(out, binaryenScriptName),
  `self.labBinaryenSource = ${pieces(gzipSync(Buffer.from(binaryenClassic), { level: 9 }).toString('base64'))};\n` +
  `self.labBinaryenModule = ${pieces(gzipSync(binaryenWasm, { level: 9 }).toString('base64'))};\n`);
const scripts = {};
for (const [name, bytes] of Object.entries(toolchain)) {
  const script = `toolchain/${name}.js`;
  const base64 = gzipSync(bytes, { level: 9 }).toString('base64');
  writeFileSync(join(out, script), `(self.labFiles = self.labFiles || {})[${JSON.stringify(name)}] = ${pieces(base64)};\n`);
  scripts[name] = script;
}

// The workers, bundled as classic scripts: the page starts them from blobs of their source.
const workers = {
  compiler: await bundle({ entryPoints: ['lab/workers/compiler-worker.js'], format: 'iife', platform: 'browser',
    external: ['node:*'], define: { 'import.meta.url': '"lab:/toolchain/"' }, plugins: [growingFilesPlugin] }),
  run: await bundle({ entryPoints: ['lab/workers/run-worker.js'], format: 'iife', platform: 'browser' }),
  stepping: await bundle({ entryPoints: ['lab/workers/stepping-worker.js'], format: 'iife', platform: 'browser' }),
  unpack: await bundle({ entryPoints: ['lab/workers/unpack-worker.js'], format: 'iife', platform: 'browser' }),
};
writeFileSync(join(out, 'workers.js'), `self.labWorkers = ${JSON.stringify(workers)};\n`);
writeFileSync(join(out, 'lab.js'), await bundle({
  entryPoints: ['lab/lab-page.js'], format: 'iife', target: ['es2020'], loader: { '.cpp': 'text' },
  define: { LAB_TOOLCHAIN: JSON.stringify(scripts), LAB_BINARYEN: JSON.stringify(binaryenScriptName) },
}));
writeFileSync(join(out, 'lab.css'), await bundle({ entryPoints: ['lab/lab.css'] }));

// Only the folder's own scripts and style; workers from blobs of the page's own scripts.
const policy = [
  "default-src 'none'",
  "script-src 'self' 'wasm-unsafe-eval'",
  "style-src 'self'",
  "worker-src blob:",
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');
writeFileSync(join(out, 'lab.html'), readFileSync(join(web, 'lab', 'lab.html'), 'utf8')
  .replace(/@([A-Z_]+)@/g, (whole, name) => ({ CONTENT_SECURITY_POLICY: policy, VERSION: options.version })[name] ?? whole));

// The licences of what the folder holds.
const licences = join(web, 'lab', 'licences');
for (const name of readdirSync(licences)) {
  copyFileSync(join(licences, name), join(out, 'licences', name));
}
const modules = dirname(web);
for (const [name, from] of [['binaryen.txt', 'node_modules/binaryen/LICENSE'], ['CodeMirror.txt', 'node_modules/@codemirror/view/LICENSE'], ['Lezer.txt', 'node_modules/@lezer/cpp/LICENSE'], ['pointer-report.txt', 'LICENSE']]) {
  copyFileSync(join(modules, from), join(out, 'licences', name));
}

// The zip: the folder as lab/ (the one-file page links to lab/lab.html beside it), files in name order, one date.
if (options.zip) {
  const files = [];
  const walk = (dir) => readdirSync(dir).sort().forEach((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? walk(path) : files.push(relative(out, path));
  });
  walk(out);
  execFileSync('python3', ['-c', `
import sys, zipfile
out, root, prefix, date = sys.argv[1:5]
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for name in sys.argv[5:]:
        info = zipfile.ZipInfo(prefix + '/' + name, date_time=tuple(map(int, date.split('-'))) + (0, 0, 0))
        info.external_attr = 0o644 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(root + '/' + name, 'rb') as f:
            z.writestr(info, f.read(), compresslevel=9)
`, options.zip, out, 'lab', options.date, ...files]);
  writeFileSync(`${options.zip}.sha256`, `${createHash('sha256').update(readFileSync(options.zip)).digest('hex')}  ${basename(options.zip)}\n`);
}
