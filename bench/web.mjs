// The browser page's benchmark: its size, the size of the program's module against the same
// report written in plain C and compiled the same way for wasm32, and in headless Chromium the
// time from navigation to the report on screen, with the module's compile time. It reports;
// it never fails on a figure.
// Usage: node bench/web.mjs [--loads N] [--chromium PATH]   (after cmake --workflow --preset web)
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launch } from '../web/chromium.mjs';

const root = dirname(dirname(fileURLToPath(import.meta.url)));
const args = Object.fromEntries(process.argv.slice(2).flatMap((word, i, words) =>
  word.startsWith('--') ? [[word.slice(2), words[i + 1]]] : []));
const loads = Number(args.loads || 20);
const build = join(root, 'build', 'web');
const page = join(build, 'pointer-report.html');
const programModule = join(build, 'pointer-report');

// The C peer, compiled as the web preset compiles the program: for size, with link-time
// optimisation, stripped.
const cache = readFileSync(join(build, 'CMakeCache.txt'), 'utf8');
const cached = (name) => cache.match(new RegExp(`^${name}:\\w+=(.*)$`, 'm'))[1];
mkdirSync(join(root, 'build', 'bench'), { recursive: true });
const peer = join(root, 'build', 'bench', 'report.wasm');
execFileSync('clang', ['--target=wasm32-wasi', ...cached('CMAKE_CXX_FLAGS_MINSIZEREL').split(' '), '-flto',
  ...cached('CMAKE_EXE_LINKER_FLAGS').split(' '), join(root, 'bench', 'report.c'), '-o', peer]);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const browser = await launch(args.chromium);
const shown = [];
const compiled = [];
for (let load = 0; load < loads; load += 1) {
  const context = await browser.newContext();
  const tab = await context.newPage();
  await tab.goto(pathToFileURL(page).href);
  await tab.waitForSelector('body[data-runs="1"]');
  const [show, compile] = await tab.evaluate(() => [
    performance.getEntriesByName('report-shown')[0].startTime,
    performance.getEntriesByName('module-compile')[0].duration,
  ]);
  shown.push(show);
  compiled.push(compile);
  await context.close();
}
await browser.close();

const pageBytes = statSync(page).size;
const moduleBytes = statSync(programModule).size;
const peerBytes = statSync(peer).size;
const ratio = moduleBytes / peerBytes;
console.log('| measure | figure | goal |');
console.log('|---|---:|---|');
console.log(`| page size | ${pageBytes.toLocaleString('en')} B (${(pageBytes / 1000).toFixed(1)} KB) | at most 40 KB: ${pageBytes <= 40000 ? 'met' : 'not met'} |`);
console.log(`| module size | ${moduleBytes.toLocaleString('en')} B | |`);
console.log(`| C peer module (same flags) | ${peerBytes.toLocaleString('en')} B | |`);
console.log(`| module / C peer | ${ratio.toFixed(2)} | at most 1.00: ${ratio <= 1 ? 'met' : 'not met'} |`);
console.log(`| navigation to report on screen (median of ${loads} loads) | ${median(shown).toFixed(1)} ms | |`);
console.log(`| module compile (median of ${loads} loads) | ${median(compiled).toFixed(2)} ms | |`);
