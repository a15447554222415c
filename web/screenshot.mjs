// Takes README's pictures of the browser page from the built page in headless Chromium: the
// live run, and a recorded run chosen by its label, each from the top of the page to the end
// of the memory map.
// Usage: node web/screenshot.mjs [--page build/web/pointer-report.html] [--output docs/browser-page.png]
//          [--run "Recorded: Linux s390x, debug build, under qemu-user"] [--step N]
// With --step, the picture is of "Step through main" after N steps of each build.
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launch } from './chromium.mjs';

const root = dirname(dirname(fileURLToPath(import.meta.url)));
const args = Object.fromEntries(process.argv.slice(2).flatMap((word, i, words) =>
  word.startsWith('--') ? [[word.slice(2), words[i + 1]]] : []));
const browser = await launch(args.chromium);
const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
await page.goto(pathToFileURL(args.page || join(root, 'build', 'web', 'pointer-report.html')).href);
await page.getByText(/^Exit status 0\./).waitFor({ timeout: 10000 });
if (args.run) {
  await page.getByLabel('Run shown:').selectOption({ label: args.run });
  await page.getByText('A recorded run, not this browser\'s').waitFor({ timeout: 10000 });
}
let clip;
if (args.step) {
  const section = page.locator('#step-through');
  for (const next of await section.getByRole('button', { name: 'Next' }).all()) {
    for (let step = 0; step < Number(args.step); step += 1) {
      await next.click({ timeout: 10000 });
    }
  }
  const { top, height } = await section.evaluate((element) => {
    const box = element.getBoundingClientRect();
    return { top: box.top + window.scrollY, height: box.height };
  });
  clip = { x: 0, y: top, width: 1280, height };
} else {
  const bottom = await page.$eval('#table-heading', (heading) => heading.getBoundingClientRect().top + window.scrollY);
  clip = { x: 0, y: 0, width: 1280, height: bottom };
}
await page.screenshot({ path: args.output || join(root, 'docs', 'browser-page.png'), fullPage: true, clip });
await browser.close();
