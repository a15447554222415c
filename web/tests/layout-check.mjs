// The rooms of web/ keep to their rules: what runs in the learner's browser (common/, page/,
// lab/) never imports what runs in node at build time (build-tools/, tests/, node's own
// modules), the page and the lab never import each other, and common/ imports neither. Then
// the bundles, made as the builders make them, hold no build-time code.
// Usage: node --test web/tests/layout-check.mjs
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import test from 'node:test';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';

const web = dirname(dirname(fileURLToPath(import.meta.url)));
const RUNTIME_ROOMS = ['common', 'page', 'lab'];
// What each runtime room may import from web/, besides itself.
const MAY_IMPORT = { common: [], page: ['common'], lab: ['common'] };
// npm packages that only build or test: none of them may reach a bundle.
const BUILD_TIME_PACKAGES = ['esbuild', 'playwright-core', 'puppeteer-core', 'selenium-webdriver', 'axe-core'];

const filesUnder = (folder) => readdirSync(folder).flatMap((name) => {
  const path = join(folder, name);
  return statSync(path).isDirectory() ? filesUnder(path) : [path];
});
const roomOf = (path) => relative(web, path).split('/')[0];

// Every import of a module's source: static, re-exported, dynamic, and CSS @import.
export function importsOf(source) {
  const patterns = [/\bimport\s+(?:[^'"]*?\s+from\s+)?['"]([^'"]+)['"]/g, /\bexport\s+[^'"]*?\s+from\s+['"]([^'"]+)['"]/g,
    /\bimport\s*\(\s*['"]([^'"]+)['"]\s*\)/g, /@import\s+(?:url\()?['"]([^'"]+)['"]/g];
  return patterns.flatMap((pattern) => [...source.matchAll(pattern)].map((match) => match[1]));
}

// The rule an import of `specifier` from the runtime module at `path` breaks, or null.
export function brokenRule(path, specifier) {
  const room = roomOf(path);
  if (specifier.startsWith('node:')) {
    return `${specifier} is node's, and this module runs in a browser`;
  }
  if (BUILD_TIME_PACKAGES.some((name) => specifier === name || specifier.startsWith(`${name}/`))) {
    return `${specifier} is a build-time package`;
  }
  if (!specifier.startsWith('.')) {
    return null;
  }
  const target = resolve(dirname(path), specifier);
  if (!target.startsWith(`${web}/`)) {
    // Outside web/: only the example program the lab starts with.
    return target === resolve(web, '..', 'examples', 'report.cpp') ? null : `${specifier} lies outside web/`;
  }
  const other = roomOf(target);
  return other === room || MAY_IMPORT[room].includes(other) ? null : `${room}/ may not import from ${other}`;
}

test('runtime modules import only what their room allows, and nothing of build time', () => {
  const broken = RUNTIME_ROOMS.flatMap((room) => filesUnder(join(web, room)))
    .filter((path) => /\.(m?js|css)$/.test(path))
    .flatMap((path) => importsOf(readFileSync(path, 'utf8'))
      .map((specifier) => [specifier, brokenRule(path, specifier)])
      .filter(([, rule]) => rule)
      .map(([specifier, rule]) => `${relative(web, path)} imports ${specifier}: ${rule}`));
  assert.deepEqual(broken, []);
});

test('the rules themselves see a build-time import, one across rooms and one of node', () => {
  const cases = [
    ['page/page.js', '../build-tools/chromium.mjs', /build-tools/],
    ['lab/lab-page.js', '../page/predict.js', /lab\/ may not import from page/],
    ['common/map-view.js', '../lab/flags.js', /common\/ may not import from lab/],
    ['lab/workers/run-worker.js', 'node:fs', /node's/],
    ['lab/editor.js', 'playwright-core', /build-time package/],
    ['page/page.js', '../common/code.js', null],
    ['lab/lab-page.js', '../../examples/report.cpp', null],
  ];
  for (const [path, specifier, rule] of cases) {
    const said = brokenRule(join(web, path), specifier);
    if (rule) {
      assert.match(said || '', rule, `${path} importing ${specifier}`);
    } else {
      assert.equal(said, null, `${path} importing ${specifier}`);
    }
  }
});

// The entry points the builders bundle (build-tools/build-page.mjs, build-tools/lab-build.mjs).
const ENTRY_POINTS = ['page/page.js', 'lab/lab-page.js',
  ...readdirSync(join(web, 'lab', 'workers')).filter((name) => name.endsWith('-worker.js')).map((name) => `lab/workers/${name}`)];

test('the bundles hold no build-time code', async () => {
  for (const entry of ENTRY_POINTS) {
    const { metafile } = await build({
      absWorkingDir: web, entryPoints: [entry], bundle: true, write: false, metafile: true, format: 'iife',
      platform: 'browser', external: ['node:*'], loader: { '.cpp': 'text' }, logLevel: 'error',
      define: { LAB_TOOLCHAIN: '[]', 'import.meta.url': '"lab:/"' },
    });
    const inputs = Object.keys(metafile.inputs);
    assert.ok(inputs.length > 0, entry);
    const buildTime = inputs.filter((input) => /^(build-tools|tests)\//.test(input) || /(^|\/)tools\//.test(input.replace(/^\.\.\/node_modules\/.*/, ''))
      || BUILD_TIME_PACKAGES.some((name) => input.includes(`node_modules/${name}/`)));
    assert.deepEqual(buildTime, [], `${entry} bundles build-time code`);
  }
});
