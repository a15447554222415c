// The browser page's benchmark: its size, the size of the program's module against the same
// report written in plain C and compiled the same way for wasm32, the module's compile time,
// and in each engine (Chromium, Firefox, WebKitGTK) the time from navigation to the report on
// screen against the first contentful paint of a static copy of the page's own final content,
// loaded side by side in the same run. It reports; it never fails on a figure.
// Usage: node bench/web.mjs [--loads N] [--engines chromium,firefox,webkit]
//        [--chromium PATH] [--firefox PATH] [--minibrowser PATH] [--webkit-driver PATH]
//        (after cmake --workflow --preset web)
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { build as bundle } from 'esbuild';
import { launch } from '../web/tests/engines.mjs';
import { runDone } from '../web/tests/learner-view.mjs';

const root = dirname(dirname(fileURLToPath(import.meta.url)));
const args = Object.fromEntries(process.argv.slice(2).flatMap((word, i, words) =>
  word.startsWith('--') ? [[word.slice(2), words[i + 1]]] : []));
const loads = Number(args.loads || 20);
const engines = (args.engines || 'chromium,firefox,webkit').split(',');
const paths = {
  chromium: { executable: args.chromium },
  firefox: { executable: args.firefox },
  webkit: { executable: args.minibrowser, driver: args['webkit-driver'] },
};
const build = join(root, 'build', 'web');
const page = join(build, 'pointer-report.html');
const programModule = join(build, 'pointer-report');
const scratch = join(root, 'build', 'bench');
mkdirSync(scratch, { recursive: true });

// The C peer, compiled as the web preset compiles the program: for size, with link-time
// optimisation, stripped.
const cache = readFileSync(join(build, 'CMakeCache.txt'), 'utf8');
const cached = (name) => cache.match(new RegExp(`^${name}:\\w+=(.*)$`, 'm'))[1];
const peer = join(scratch, 'report.wasm');
execFileSync('clang', ['--target=wasm32-wasi', ...cached('CMAKE_CXX_FLAGS_MINSIZEREL').split(' '), '-flto',
  ...cached('CMAKE_EXE_LINKER_FLAGS').split(' '), join(root, 'bench', 'report.c'), '-o', peer]);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// Both copies carry the same small script at the top of <head>: it notes when the report's
// last line is in the document, and then the end of the next frame, which is when it is on
// screen. Engines report paint timing each their own way (WebKitGTK's first contentful paint
// came late to WebKit), so this is also measured the same way in both copies, in every engine.
const OBSERVER = `(()=>{const t={};window.benchTimes=t;const named=(e)=>(e.getAttribute('aria-labelledby')||'').split(' ')
.map((i)=>document.getElementById(i)?.textContent||'').join(' ')+(e.getAttribute('aria-label')||'');
const o=new MutationObserver(()=>{const r=[...document.querySelectorAll('[aria-label],[aria-labelledby]')]
.find((e)=>named(e).trim().startsWith('Standard output'));if(!r||!r.textContent.includes('Hello world!'))return;
o.disconnect();t.inDocument=performance.now();requestAnimationFrame(()=>setTimeout(()=>{t.onScreen=performance.now();}));});
o.observe(document,{childList:true,subtree:true,characterData:true});})();`;
const observerHash = `'sha256-${createHash('sha256').update(OBSERVER).digest('base64')}'`;
const withObserver = (html) => html.replace(/<head>/i, `<head><script>${OBSERVER}</script>`);

// The page with the observer, its policy allowing it by its hash.
const pageSource = readFileSync(page, 'utf8');
const observedPage = join(scratch, 'page-observed.html');
writeFileSync(observedPage, withObserver(pageSource.replace(/script-src /, `script-src ${observerHash} `)));

// The static copy: the page's document once the report is shown, in Chromium, without its
// scripts. Its policy goes too: with no script to guard, it would only refuse the styles the
// page's script set on elements, which the copy must keep to look the same.
async function staticCopy() {
  const chromium = await launch('chromium', paths.chromium);
  try {
    const tab = await chromium.open(pathToFileURL(page).href);
    await tab.waitFor(runDone, [], 15000, 'the page\'s first run');
    const html = await tab.evaluate(() => {
      const copy = document.documentElement.cloneNode(true);
      copy.querySelectorAll('script').forEach((script) => script.remove());
      copy.querySelector('meta[http-equiv="Content-Security-Policy"]')?.remove();
      return `${new XMLSerializer().serializeToString(document.doctype)}\n${copy.outerHTML}`;
    });
    const file = join(scratch, 'static-copy.html');
    writeFileSync(file, withObserver(html));
    return file;
  } finally {
    await chromium.close();
  }
}
const staticFile = await staticCopy();

// How far a learner scrolls on a phone: the page's height at 390 CSS pixels wide after the first
// run, with predict mode off and on (goal: at most half of the 8,700 px it was before the page
// closed its details until asked for).
async function phoneHeights() {
  const chromium = await launch('chromium', paths.chromium);
  try {
    const tab = await chromium.open(pathToFileURL(page).href, { viewport: { width: 390, height: 844 } });
    await tab.waitFor(runDone, [], 15000, 'the page\'s first run');
    const height = () => document.documentElement.scrollHeight;
    const off = await tab.evaluate(height);
    await tab.evaluate(() => {
      const box = [...document.querySelectorAll('input[type=checkbox]')]
        .find((input) => /Predict, then check/.test(input.labels[0]?.textContent || ''));
      box.click();
      return true;
    });
    const on = await tab.evaluate(height);
    return { off, on };
  } finally {
    await chromium.close();
  }
}
const phone = await phoneHeights();

async function measure(engine, file) {
  const tab = await engine.open(pathToFileURL(file).href);
  try {
    return await tab.waitFor(() => {
      const times = window.benchTimes;
      const paint = performance.getEntriesByName('first-contentful-paint')[0];
      // Paint timing is reported once the frame is presented, which may be a little later.
      if (!times || times.onScreen == null || (!paint && performance.now() < times.onScreen + 2000)) {
        return null;
      }
      const compile = performance.getEntriesByName('module-compile')[0];
      return { onScreen: times.onScreen, paint: paint ? paint.startTime : null, compile: compile ? compile.duration : null };
    }, [], 20000, 'the report on screen');
  } finally {
    await tab.close();
  }
}

const results = [];
for (const name of engines) {
  let engine;
  try {
    engine = await launch(name, paths[name]);
  } catch (error) {
    console.error(`bench: ${name} left out: ${error.message.split('\n')[0]}`);
    continue;
  }
  const samples = { page: [], copy: [] };
  try {
    // One warm-up load of each, then the two copies in turn, so that both see the same machine.
    await measure(engine, observedPage);
    await measure(engine, staticFile);
    for (let load = 0; load < loads; load += 1) {
      for (const [kind, file] of load % 2 ? [['copy', staticFile], ['page', observedPage]] : [['page', observedPage], ['copy', staticFile]]) {
        samples[kind].push(await measure(engine, file));
      }
    }
  } finally {
    await engine.close();
  }
  const of = (kind, key) => samples[kind].map((sample) => sample[key]).filter((value) => value != null);
  const copyPaint = of('copy', 'paint');
  results.push({
    name: engine.version,
    reportOnScreen: median(of('page', 'onScreen')),
    copyPaint: copyPaint.length === samples.copy.length ? median(copyPaint) : null,
    copyOnScreen: median(of('copy', 'onScreen')),
    compile: of('page', 'compile').length ? median(of('page', 'compile')) : null,
  });
}

const pageBytes = statSync(page).size;
const moduleBytes = statSync(programModule).size;
const peerBytes = statSync(peer).size;
const ratio = moduleBytes / peerBytes;
const ms = (value, digits = 1) => (value == null ? 'n/a' : `${value.toFixed(digits)} ms`);
console.log('| measure | figure | goal |');
console.log('|---|---:|---|');
// What each part of the page takes: "Step through main" (its two stepping copies, as base64,
// and its modules in the page's script, bundled as build-page.mjs bundles them) and the
// recordings; the rest is the lab with its live module.
const steppingBytes = [...pageSource.matchAll(/<script type="application\/gzip;base64" id="stepping-[a-z]+">([^<]*)<\/script>/g)]
  .reduce((total, match) => total + match[1].length, 0);
const recordingsBytes = /<script type="application\/gzip;base64" id="recordings">([^<]*)<\/script>/.exec(pageSource)[1].length;
const { metafile } = await bundle({ absWorkingDir: join(root, 'web'), entryPoints: ['page/page.js'], bundle: true, minify: true,
  write: false, metafile: true, format: 'iife', target: ['es2020'], charset: 'utf8', legalComments: 'none', logLevel: 'error' });
const scriptBytes = Object.fromEntries(Object.values(metafile.outputs).flatMap((output) => Object.entries(output.inputs))
  .map(([input, { bytesInOutput }]) => [input, bytesInOutput]));
const stepperCode = (scriptBytes['common/stepper.js'] || 0) + (scriptBytes['common/step-trace.js'] || 0);
const labBytes = pageBytes - steppingBytes - stepperCode;
console.log(`| page size | ${pageBytes.toLocaleString('en')} B (${(pageBytes / 1000).toFixed(1)} KB) | at most 128 KB: ${pageBytes <= 128000 ? 'met' : 'not met'} |`);
console.log(`| Step through main in it: stepping copies (base64) + code | ${steppingBytes.toLocaleString('en')} B + ${stepperCode.toLocaleString('en')} B | |`);
console.log(`| the page without Step through main, with every recording | ${labBytes.toLocaleString('en')} B | at most 64 KB: ${labBytes <= 64000 ? 'met' : 'not met'} |`);
console.log(`| page height at 390 px after the first run, predict mode off / on | ${phone.off.toLocaleString('en')} px / ${phone.on.toLocaleString('en')} px | at most 4,350 px: ${phone.off <= 4350 ? 'met' : 'not met'} |`);
console.log(`| the recordings in it (gzipped, base64) | ${recordingsBytes.toLocaleString('en')} B | |`);
console.log(`| module size | ${moduleBytes.toLocaleString('en')} B | |`);
console.log(`| C peer module (same flags) | ${peerBytes.toLocaleString('en')} B | |`);
console.log(`| module / C peer | ${ratio.toFixed(2)} | at most 1.00: ${ratio <= 1 ? 'met' : 'not met'} |`);
for (const result of results) {
  const goal = result.copyPaint ? result.reportOnScreen / result.copyPaint : null;
  const same = result.reportOnScreen / result.copyOnScreen;
  console.log(`| ${result.name}: navigation to report on screen (median of ${loads} loads) | ${ms(result.reportOnScreen)} | |`);
  console.log(`| ${result.name}: static copy's first contentful paint | ${ms(result.copyPaint)} | |`);
  console.log(`| ${result.name}: report on screen / static copy's first contentful paint | ${goal ? `${goal.toFixed(2)}x` : 'n/a'} | ` +
    `${goal ? `at most 1.10x: ${goal <= 1.1 ? 'met' : 'not met'}` : 'no paint timing'} |`);
  console.log(`| ${result.name}: the same, both timed by the frame after the report is in the document | ${same.toFixed(2)}x ` +
    `(${ms(result.reportOnScreen)} / ${ms(result.copyOnScreen)}) | |`);
  console.log(`| ${result.name}: module compile (median of ${loads} loads) | ${ms(result.compile, 2)} | |`);
}
