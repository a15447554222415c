// "Step through main" in headless Chromium, opened from disk and driven by the keyboard: after
// each step the map shows exactly the bytes main's stores have put there so far, read from the
// page's visible text, for both builds.
// Usage: node stepper.mjs --page PAGE --chromium CHROMIUM
import assert from 'node:assert/strict';
import { readFileSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { gunzipSync } from 'node:zlib';
import { launch } from '../build-tools/chromium.mjs';
import { hex, hexByte } from '../common/report-model.js';
import { WAIT_MS } from './engines.mjs';
import { openDetails, readStepPanel, setPredict } from './learner-view.mjs';
import { mainStores, recordStores, steps, storeLines } from '../common/step-trace.js';

const args = Object.fromEntries(process.argv.slice(2).flatMap((word, i, words) =>
  word.startsWith('--') ? [[word.slice(2), words[i + 1]]] : []));
const require = createRequire(import.meta.url);
const pageSource = readFileSync(args.page, 'utf8');
const TIMEOUT = { timeout: 600_000 };

// What the page should show, worked out in node from the very copies the page holds.
async function expectedFor(key) {
  const base64 = pageSource.match(new RegExp(`id="stepping-${key}">([^<]+)<`))[1];
  const steppingModule = new WebAssembly.Module(gunzipSync(Buffer.from(base64, 'base64')));
  const trace = mainStores(await recordStores(steppingModule), storeLines(steppingModule));
  return { trace, steps: steps(trace) };
}

// The bytes of each drawn object after the first `count` steps, as the page writes them.
function bytesSoFar({ trace, steps: list }, count) {
  const stored = new Map();
  for (const store of list.slice(0, count).flatMap((step) => step.stores)) {
    store.bytes.forEach((byte, offset) => stored.set(store.address + offset, byte));
  }
  return Object.fromEntries(trace.objects.map((object) => [object.name,
    Array.from({ length: object.size }, (_, i) => {
      const byte = stored.get(object.address + i);
      return byte === undefined ? '--' : hexByte(byte);
    })]));
}

// Arrows the page should draw: from each pointer all of whose bytes are stored, to the object
// at the address they hold.
function arrowsFrom(trace, bytes) {
  return trace.objects.filter((object) => object.type === 'int*' && !bytes[object.name].includes('--'))
    .map((object) => [object.name, trace.objects.find((other) =>
      other.address === parseInt([...bytes[object.name]].reverse().join(''), 16))])
    .filter(([, target]) => target).map(([name, target]) => `${name}->${target.name}`).sort();
}

// A build's panel, found as a learner finds it: by its heading, which names the build.
const panelOf = (page, key) => page.getByRole('group', { name: key === 'debug' ? /\(-O0\)/ : /\(-Os\)/ });

// What a build's panel shows (learner-view.mjs reads it as a learner sees it).
const readPanel = (page, key) => page.evaluate(`(${readStepPanel})(${JSON.stringify(key === 'debug' ? '(-O0)' : '(-Os)')})`);

let browser;
before(async () => {
  browser = await launch(args.chromium);
}, { timeout: 300_000 });
after(async () => {
  await browser.close();
});

async function open() {
  const context = await browser.newContext();
  context.setDefaultTimeout(WAIT_MS);
  const page = await context.newPage();
  const seen = { requests: [], errors: [] };
  page.on('request', (request) => seen.requests.push(request.url()));
  page.on('console', (message) => message.type() === 'error' && seen.errors.push(message.text()));
  page.on('pageerror', (error) => seen.errors.push(error.message));
  const url = pathToFileURL(args.page).href;
  await page.goto(url);
  await page.getByText(/^Exit status 0\./).waitFor({ timeout: WAIT_MS });
  await page.evaluate(setPredict, false);
  await page.getByText(/^Step 0 of \d+$/).first().waitFor({ timeout: WAIT_MS });
  await page.evaluate(openDetails);
  for (const key of ['optimised', 'debug']) {
    await panelOf(page, key).getByText(/^Step 0 of \d+$/).waitFor();
  }
  return { page, seen, url, close: () => context.close() };
}

test('stepping by the arrow keys shows, after each step, exactly the bytes stored so far', TIMEOUT, async () => {
  const { page, seen, url, close } = await open();
  for (const key of ['optimised', 'debug']) {
    const expected = await expectedFor(key);
    const total = expected.steps.length;
    const check = async (count, why) => {
      const shown = await readPanel(page, key);
      const bytes = bytesSoFar(expected, count);
      assert.equal(shown.step, count, `${key}: ${why}`);
      assert.equal(shown.count, `Step ${count} of ${total}`, `${key}: ${why}`);
      assert.deepEqual(Object.fromEntries(Object.entries(shown.cells).map(([label, cell]) => [label, cell.bytes])),
        Object.fromEntries(expected.trace.objects.map((object) => [`${object.label} (${object.type})`, bytes[object.name]])),
        `${key}, step ${count} (${why}): the bytes stored so far, and no others`);
      for (const object of expected.trace.objects) {
        assert.equal(shown.cells[`${object.label} (${object.type})`].address, hex(object.address), `${key}: ${object.name}'s cell is at its address`);
      }
      const labelOf = (name) => { const o = expected.trace.objects.find((object) => object.name === name); return `${o.label} (${o.type})`; };
      assert.deepEqual(shown.arrows, arrowsFrom(expected.trace, bytes).map((arrow) => arrow.split('->').map(labelOf).join('->')).sort(),
        `${key}, step ${count}: arrows`);
      assert.equal(shown.live, 'polite');
      return shown;
    };

    const shownCode = await page.getByRole('region', { name: 'The statements of main' }).or(page.getByLabel('The statements of main')).first().innerText();
    const shownStatements = shownCode.split('\n').map((text) => text.split('//')[0].trim()).filter(Boolean);
    await panelOf(page, key).getByRole('region', { name: /Memory after each step/ }).focus();
    await check(0, 'before any step');
    for (let count = 1; count <= total; count += 1) {
      await page.keyboard.press('ArrowRight');
      const shown = await check(count, 'after the right arrow');
      const step = expected.steps[count - 1];
      assert.match(shown.description, new RegExp(`^Step ${count} of ${total}\\. `));
      // What a learner reads first says what happens, in plain words: how it is known (the line
      // table), the helper functions' names and how many stores it took are under "How this works".
      assert.doesNotMatch(shown.description, /line table|make_report|write_report|\d+ stores/, `${key}, step ${count}`);
      if (step.grouped) {
        assert.match(shown.description, /main calls a function that writes the report's text into main's frame, from 0x[0-9a-f]+ to 0x[0-9a-f]+/);
      } else {
        const [store] = step.stores;
        // Who made the store: main itself, or a function it called (by the stack pointer).
        assert.match(shown.description, store.by === 'main' ? /^Step \d+ of \d+\. main stores / : /^Step \d+ of \d+\. A function main called stores /,
          `${key}, step ${count}: made by ${store.by === 'main' ? 'main' : 'a function main called'}`);
        assert.ok(shown.description.includes(`${store.size} bytes at ${hex(store.address)}`), shown.description);
        assert.ok(shown.description.includes(store.bytes.map(hexByte).join(' ')), shown.description);
        const statement = (store.line ? store.line.text : store.statement || '').trim();
        // A statement the page shows is named; code it does not show is told in words, not quoted.
        if (statement && shownCode.includes(statement)) {
          // Named by its number among main's statements as the page numbers them, never as a line.
          const number = shownStatements.findIndex((shownStatement) => statement.startsWith(shownStatement)) + 1;
          assert.ok(shown.description.includes(`statement ${number} of main, ${shownStatements[number - 1]}`), `${shown.description} names statement ${number}, ${statement}`);
          assert.doesNotMatch(shown.description, /\bline\b/, `${shown.description}: a statement is not called a line`);
        } else {
          assert.doesNotMatch(shown.description, /pointer_report::|write_errno|int main\b|setvbuf|[{};]\s*($|\()/, `${shown.description}: no code the page does not show`);
          assert.ok(!statement || !shown.description.includes(statement), `${shown.description} does not quote ${statement}`);
        }
      }
    }
    await page.keyboard.press('ArrowRight');
    await check(total, 'the right arrow at the last step stays there');
    await page.keyboard.press('ArrowLeft');
    await check(total - 1, 'the left arrow goes back one step');
    await page.keyboard.press('Home');
    await check(0, 'Home');
    await page.keyboard.press('ArrowLeft');
    await check(0, 'the left arrow at the start stays there');
    await page.keyboard.press('End');
    await check(total, 'End');
    await page.keyboard.press('Home');
    await panelOf(page, key).getByRole('button', { name: 'Next' }).focus();
    await page.keyboard.press('Enter');
    await check(1, 'Enter on Next');
    await page.keyboard.press('ArrowRight');
    await check(2, 'the right arrow with Next focused');
  }
  assert.deepEqual(seen.requests, [url], 'no request but the page itself');
  assert.deepEqual(seen.errors, [], 'no console error');
  await close();
});

test('each build says what became of potty and hotty, and the two reports differ only in addresses', TIMEOUT, async () => {
  const { page, close } = await open();
  const optimised = await readPanel(page, 'optimised');
  const debug = await readPanel(page, 'debug');
  const { trace } = await expectedFor('optimised');
  assert.match(optimised.pointers, /^potty and hotty never reach memory in this build/);
  assert.equal(Object.keys(optimised.cells).some((label) => /^(potty|hotty) \(/.test(label)), false);
  assert.match(debug.pointers, /^potty has 4 bytes of its own in main's frame, at 0x[0-9a-f]+: .* hotty has 4 bytes/);
  assert.equal(optimised.report, trace.report.lines.join('\n'), 'the -Os copy printed the report the page ran');
  const withoutAddresses = (text) => text.replace(/0x[0-9a-f]+/g, 'ADDRESS');
  assert.notEqual(debug.report, optimised.report);
  assert.equal(withoutAddresses(debug.report), withoutAddresses(optimised.report));
  await close();
});

test('the stepper has no accessibility violation, at every width, before and after stepping', TIMEOUT, async () => {
  const { page, close } = await open();
  await page.evaluate(readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8'));
  for (const viewport of [{ width: 1280, height: 720 }, { width: 390, height: 800 }]) {
    await page.setViewportSize(viewport);
    for (const presses of [0, 3]) {
      await panelOf(page, 'debug').getByRole('region', { name: /Memory after each step/ }).focus();
      for (let i = 0; i < presses; i += 1) {
        await page.keyboard.press('ArrowRight');
      }
      const violations = await page.evaluate(async () => (await window.axe.run('#step-through')).violations
        .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
      assert.deepEqual(violations, [], `axe-core at ${viewport.width} pixels wide after ${presses} steps`);
    }
  }
  await close();
});

test('the page with both stepping copies is at most 128 KB', () => {
  assert.ok(statSync(args.page).size <= 128 * 1024, `${statSync(args.page).size} bytes`);
});
