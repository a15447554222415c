// Builds the browser page: one HTML file holding the program's WebAssembly module (base64),
// the page's script (its modules bundled and minified by esbuild) and style, and a
// Content-Security-Policy that allows that script and style by their hashes and nothing else.
// The same inputs give the same bytes.
// Usage: node build-page.mjs --module FILE --stepping-optimised FILE --stepping-debug FILE --version X.Y.Z
//        --output PAGE [--release PAGE]
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { argv, exit } from 'node:process';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';

// The page's sources, in web/ above this folder of build tools.
const web = dirname(dirname(fileURLToPath(import.meta.url)));
const options = Object.fromEntries(argv.slice(2).flatMap((word, i, words) =>
  word.startsWith('--') ? [[word.slice(2), words[i + 1]]] : []));
const read = (name) => readFileSync(join(web, name), 'utf8');
const sha256 = (text) => createHash('sha256').update(text);

// The recordings as the page reads them, without what it never reads (the preset each was built
// with): gzipped in the page like the stepping copies, as they share most of their text.
const UNREAD = new Set(['preset']);
const recordings = JSON.parse(read('recordings.json'))
  .map((recording) => Object.fromEntries(Object.entries(recording).filter(([key]) => !UNREAD.has(key))));

// Minified: the page's size is a goal of its own. No source maps, no comments, no paths.
const bundle = async (options) => (await build({
  absWorkingDir: web, bundle: true, minify: true, write: false, charset: 'ascii', legalComments: 'none',
  logLevel: 'error', ...options,
})).outputFiles[0].text.trimEnd();
const script = await bundle({ entryPoints: ['page/page.js'], format: 'iife', target: ['es2020'] });
const style = await bundle({ entryPoints: ['common/style.css'] });
for (const [name, text] of [['script', script], ['style', style]]) {
  if (/<\/(script|style)/i.test(text)) {
    console.error(`build-page: the ${name} would end its element early`);
    exit(1);
  }
}
const policy = [
  "default-src 'none'",
  `script-src 'sha256-${sha256(script).digest('base64')}' 'wasm-unsafe-eval'`,
  `style-src 'sha256-${sha256(style).digest('base64')}'`,
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');

const values = {
  CONTENT_SECURITY_POLICY: policy,
  VERSION: options.version,
  STYLE: style,
  MODULE: readFileSync(options.module).toString('base64'),
  // Gzipped, as the page's size allows no more: the page opens them with DecompressionStream.
  STEPPING_OPTIMISED: gzipSync(readFileSync(options['stepping-optimised']), { level: 9 }).toString('base64'),
  STEPPING_DEBUG: gzipSync(readFileSync(options['stepping-debug']), { level: 9 }).toString('base64'),
  RECORDINGS: gzipSync(JSON.stringify(recordings), { level: 9 }).toString('base64'),
  SCRIPT: script,
};
// One pass, so that nothing inserted is read again as a placeholder. The template's indents go
// first: they are for its reader, and no element of it keeps its spaces (pre is filled by script).
const page = read('page/page.html').replace(/\n +/g, '\n').replace(/@([A-Z_]+)@/g, (whole, name) => (name in values ? values[name] : whole));
// ASCII only: a server that names another character set (iso-8859-1, say) changes no byte of
// the script, so its hash in the policy still holds and the page still runs.
const other = page.match(/[^\x00-\x7f]/);
if (other) {
  console.error(`build-page: the page holds a character outside ASCII (${JSON.stringify(other[0])}): write it as an entity or escape`);
  exit(1);
}

writeFileSync(options.output, page);
if (options.release) {
  writeFileSync(options.release, page);
  writeFileSync(`${options.release}.sha256`, `${sha256(page).digest('hex')}  ${basename(options.release)}\n`);
}
