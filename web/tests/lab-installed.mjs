// The lab as a package installs or unpacks it, in Chromium: lab.html found from the browser
// page by the page's own link, opened from a file, compiles and runs the original main, which
// prints the report's 13 lines. tests/packages.py runs it on each package's layout.
// Usage: node lab-installed.mjs --page PAGE.html [--executable BROWSER]
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { launch } from './engines.mjs';
import { checkReport, compileAndRun, READY_MS } from './lab-driver.mjs';

const args = Object.fromEntries(process.argv.slice(2).flatMap((word, i, words) =>
  word.startsWith('--') ? [[word.slice(2), words[i + 1]]] : []));

let engine;
before(async () => {
  engine = await launch('chromium', { executable: args.executable });
  console.log(`# ${engine.version}`);
}, { timeout: 180000 });
after(() => engine?.close());

test('the lab the page links to compiles and runs the original main', { timeout: 1200000 }, async () => {
  const link = readFileSync(args.page, 'utf8').match(/<a href="([^"]*lab\.html)">the lab<\/a>/);
  assert.ok(link, 'the page links to the lab');
  const tab = await engine.open(new URL(link[1], pathToFileURL(args.page)).href);
  await tab.waitForText('The compiler is ready.', READY_MS);
  const { status, view } = await compileAndRun(tab);
  assert.match(status, /^Exit status 0 \(0: the program ended normally\)\./);
  checkReport(view, (what) => `the original main: ${what}`);
  await tab.close();
});
