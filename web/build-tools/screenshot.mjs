// Takes README's pictures of the browser page from the built page in headless Chromium: the
// live run, and a recorded run chosen by its label, each from the top of the page to the end
// of the memory map. Records what each picture shows in docs/screenshots.json, from which
// tools/docs_from_recordings.py writes the captions.
// Usage: node web/build-tools/screenshot.mjs [--page build/web/pointer-report.html] [--output docs/browser-page.png]
//          [--run "Recorded: Linux s390x, debug build, under qemu-user"] [--step N]
// With --step, the picture is of "Step through main" after N steps of each build; it fails
// unless the page says that every build shows step N.
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launch } from './chromium.mjs';

const root = dirname(dirname(dirname(fileURLToPath(import.meta.url))));
const args = Object.fromEntries(process.argv.slice(2).flatMap((word, i, words) =>
  word.startsWith('--') ? [[word.slice(2), words[i + 1]]] : []));
const output = resolve(args.output || join(root, 'docs', 'browser-page.png'));
const browser = await launch(args.chromium);
const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
await page.goto(pathToFileURL(args.page || join(root, 'build', 'web', 'pointer-report.html')).href);
await page.getByText(/^Exit status 0\./).waitFor({ timeout: 10000 });
if (args.run) {
  await page.getByLabel('Run shown:').selectOption({ label: args.run });
  await page.getByText('A recorded run, not this browser\'s').waitFor({ timeout: 10000 });
}
let clip;
let builds = null;
const step = args.step === undefined ? null : Number(args.step);
if (step !== null) {
  const section = page.locator('#step-through');
  // A build whose panel is closed is opened, as a learner opens it, so that both can be stepped.
  await section.evaluate((element) => {
    for (const details of element.querySelectorAll('details')) {
      if ([...details.querySelectorAll('button')].some((button) => button.textContent.trim() === 'Next')) {
        details.open = true;
      }
    }
  });
  const nexts = await section.getByRole('button', { name: 'Next' }).all();
  for (const next of nexts) {
    for (let done = 0; done < step; done += 1) {
      await next.click({ timeout: 10000 });
    }
  }
  // What a learner reads beside each build's buttons: "Step N of M".
  const shown = await section.getByText(/^Step \d+ of \d+$/).allInnerTexts();
  if (shown.length !== nexts.length || !shown.every((text) => text.startsWith(`Step ${step} of `))) {
    throw new Error(`asked for step ${step} of each of ${nexts.length} builds, the page shows: ${shown.join('; ')}`);
  }
  // Which build is drawn on the left, for the caption: the panels' headings, left to right.
  builds = await section.evaluate((element) => [...element.querySelectorAll('h3')]
    .filter((heading) => heading.checkVisibility())
    .sort((a, b) => a.getBoundingClientRect().left - b.getBoundingClientRect().left)
    .map((heading) => (/not optimised/i.test(heading.textContent) ? 'debug' : 'optimised')));
  const { top, height } = await section.evaluate((element) => {
    const box = element.getBoundingClientRect();
    return { top: box.top + window.scrollY, height: box.height };
  });
  clip = { x: 0, y: top, width: 1280, height };
} else {
  const bottom = await page.$eval('#table-heading', (heading) => heading.getBoundingClientRect().top + window.scrollY);
  clip = { x: 0, y: 0, width: 1280, height: bottom };
}
await page.screenshot({ path: output, fullPage: true, clip });
await browser.close();

const shots = join(root, 'docs', 'screenshots.json');
const known = JSON.parse(readFileSync(shots, 'utf8'));
known[relative(root, output)] = { run: args.run || 'live', step, ...(builds ? { builds } : {}) };
writeFileSync(shots, `${JSON.stringify(known, null, 2)}\n`);
