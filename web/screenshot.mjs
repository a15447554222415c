// Takes README's picture of the browser page from a real run of the built page in headless
// Chromium: the report, the memory map and its explanation.
// Usage: node web/screenshot.mjs [--page build/web/pointer-report.html] [--output docs/browser-page.png]
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launch } from './chromium.mjs';

const root = dirname(dirname(fileURLToPath(import.meta.url)));
const args = Object.fromEntries(process.argv.slice(2).flatMap((word, i, words) =>
  word.startsWith('--') ? [[word.slice(2), words[i + 1]]] : []));
const browser = await launch(args.chromium);
const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
await page.goto(pathToFileURL(args.page || join(root, 'build', 'web', 'pointer-report.html')).href);
await page.waitForSelector('body[data-runs="1"]');
// From the top of the page to the end of the map's section.
const bottom = await page.$eval('#table', (table) => table.getBoundingClientRect().top + window.scrollY);
await page.screenshot({ path: args.output || join(root, 'docs', 'browser-page.png'), fullPage: true, clip: { x: 0, y: 0, width: 1280, height: bottom } });
await browser.close();
