// The built page in headless Chromium, opened from disk as a learner opens it: what it shows
// agrees with the program's real run, and it asks nothing of the network.
// Usage: node browser.mjs --page PAGE --module MODULE --chromium CHROMIUM
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { valueOfBytes } from '../report-model.js';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launch } from '../chromium.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const args = Object.fromEntries(process.argv.slice(2).flatMap((word, i, words) =>
  word.startsWith('--') ? [[word.slice(2), words[i + 1]]] : []));
const require = createRequire(import.meta.url);
const pageSource = readFileSync(args.page, 'utf8');
const nodeRun = execFileSync(process.execPath, ['--no-warnings', join(here, '../../cmake/wasi-run.mjs'), args.module])
  .toString();

let browser;
let scratch;
before(async () => {
  browser = await launch(args.chromium);
  scratch = mkdtempSync(join(tmpdir(), 'pointer-report-page-'));
});
after(async () => {
  await browser.close();
  rmSync(scratch, { recursive: true, force: true });
});

// Opens a page from disk; records every request and every console error and page error.
async function open(file, contextOptions = {}) {
  const context = await browser.newContext(contextOptions);
  const page = await context.newPage();
  const seen = { requests: [], errors: [] };
  page.on('request', (request) => seen.requests.push(request.url()));
  page.on('console', (message) => message.type() === 'error' && seen.errors.push(message.text()));
  page.on('pageerror', (error) => seen.errors.push(error.message));
  const url = pathToFileURL(file).href;
  await page.goto(url);
  return { page, seen, url, close: () => context.close() };
}

function copyOfPage(name, change) {
  const file = join(scratch, name);
  writeFileSync(file, change(pageSource));
  return file;
}

const reportText = (page) => page.$$eval('#report li', (items) => items.map((item) => `${item.textContent}\n`).join(''));

// The numbers the report prints, by line (1 to 13).
function printed(text) {
  const lines = text.split('\n');
  const numbers = (line) => (lines[line - 1].match(/-?(0x[0-9a-f]+|\d+)/g) || []).map(Number);
  return {
    number: numbers(1)[0], numberAddress: numbers(2)[0], pastNumber: numbers(3)[0], tommyTarget: numbers(4)[0],
    tommyAddress: numbers(5)[0], pastTommy: numbers(6)[0], tommy: numbers(6)[1], pottyTarget: numbers(8)[0],
    potty: numbers(9)[0], hottyTarget: numbers(11)[0], hotty: numbers(12)[0],
  };
}

// The picture and the table as the page drew them, read back from the DOM.
function readMap(page) {
  return page.evaluate(() => {
    const box = (element) => {
      const { x, y, width, height } = element.getBBox();
      return { x, y, width, height };
    };
    const cells = [...document.querySelectorAll('#map g.cell')].map((cell) => ({
      name: cell.dataset.name,
      address: Number(cell.dataset.address),
      value: cell.dataset.value,
      box: box(cell.querySelector('rect.object')),
      bytes: [...cell.querySelectorAll('.byte-text')].map((text) => parseInt(text.textContent, 16)),
    }));
    const arrows = [...document.querySelectorAll('#map path.arrow')].map((path) => {
      const start = path.getPointAtLength(0);
      const end = path.getPointAtLength(path.getTotalLength());
      return { from: path.dataset.from, to: path.dataset.to, start: [start.x, start.y], end: [end.x, end.y] };
    });
    const onePast = [...document.querySelectorAll('#map g.one-past')].map((group) => ({
      name: group.dataset.name,
      address: Number(group.dataset.address),
      edgeY: Number(group.querySelector('line').getAttribute('y1')),
      bytes: group.querySelectorAll('.byte-text').length,
    }));
    const table = [...document.querySelectorAll('#map-table tbody tr')].map((row) =>
      [...row.children].map((cell) => cell.textContent));
    return { cells, arrows, onePast, table };
  });
}

const inside = ([x, y], box) =>
  x >= box.x - 1 && x <= box.x + box.width + 1 && y >= box.y - 1 && y <= box.y + box.height + 1;

test('the page shows the real run, draws its memory and asks nothing of the network', async () => {
  const { page, seen, url, close } = await open(args.page);
  await page.waitForSelector('body[data-runs="1"]');

  const text = await reportText(page);
  assert.equal(text, nodeRun, 'the same bytes as node\'s WASI run of the same module');
  assert.match(await page.textContent('#status'), /^Exit status 0\./);
  assert.equal(await page.isHidden('#stderr'), true);

  const p = printed(text);
  assert.equal(p.pastNumber, p.numberAddress + 4, 'line 3 is one int past line 2');
  assert.equal(p.pastTommy, p.tommyAddress + 4, 'line 6 starts one 32-bit pointer past &tommy');
  assert.equal(p.tommy, p.numberAddress, 'tommy holds &number');
  assert.deepEqual([p.tommyTarget, p.pottyTarget], [p.number, p.number], 'lines 1, 4 and 8 agree');

  const map = await readMap(page);
  const expected = {
    number: { address: p.numberAddress, value: p.number, signed: true },
    'potty-target': { address: p.potty, value: p.pottyTarget, signed: true },
    'hotty-target': { address: p.hotty, value: p.hottyTarget, signed: true },
    tommy: { address: p.tommyAddress, value: p.tommy, signed: false },
  };
  assert.deepEqual(map.cells.map((cell) => cell.name).sort(), Object.keys(expected).sort());
  for (const cell of map.cells) {
    const want = expected[cell.name];
    assert.equal(cell.address, want.address, `${cell.name}'s cell is at its printed address`);
    assert.equal(Number(cell.value), want.value, `${cell.name}'s cell holds its printed value`);
    assert.equal(valueOfBytes(cell.bytes, 'little', want.signed), want.value, `${cell.name}'s bytes, low byte first`);
  }
  const byAddress = [...map.cells].sort((a, b) => a.address - b.address);
  assert.deepEqual(map.cells.map((cell) => cell.box.y).sort((a, b) => a - b), byAddress.map((cell) => cell.box.y),
    'lower addresses higher up');

  const cellAt = (address) => map.cells.find((cell) => cell.address === address);
  assert.equal(map.arrows.length, 3);
  for (const [from, address] of [['tommy', p.tommy], ['potty', p.potty], ['hotty', p.hotty]]) {
    const arrow = map.arrows.find((a) => a.from === from);
    assert.ok(inside(arrow.end, cellAt(address).box), `${from}'s arrow ends on the int at ${address.toString(16)}`);
  }
  assert.ok(inside(map.arrows.find((a) => a.from === 'tommy').start, cellAt(p.tommyAddress).box),
    'tommy\'s arrow starts at tommy');

  for (const [name, address, owner] of [['&number + 1', p.pastNumber, p.numberAddress],
    ['&tommy + 1', p.pastTommy, p.tommyAddress]]) {
    const past = map.onePast.find((marker) => marker.name === name);
    const box = cellAt(owner).box;
    assert.equal(past.address, address, `${name} as printed`);
    assert.equal(past.edgeY, box.y + box.height, `${name} marks the end of its object`);
    assert.equal(past.bytes, 0, `nothing is read at ${name}`);
  }
  const sameAddress = await page.$$eval('#map g.one-past', (groups) =>
    groups.map((group) => [group.dataset.name, /same address as/.test(group.textContent)]));
  for (const [name, said] of sameAddress) {
    const address = name === '&number + 1' ? p.pastNumber : p.pastTommy;
    assert.equal(said, Boolean(cellAt(address)), `${name}: said to share an address exactly when it does`);
  }

  const rows = map.table.filter((row) => !row[1].includes('never read'));
  assert.deepEqual(rows.map((row) => Number(row[0])), byAddress.map((cell) => cell.address), 'table in picture order');
  for (const [row, cell] of rows.map((r, i) => [r, byAddress[i]])) {
    assert.equal(row[3], cell.value, `table value of ${cell.name}`);
    assert.equal(row[4], cell.bytes.map((byte) => byte.toString(16).padStart(2, '0')).join(' '), `table bytes of ${cell.name}`);
  }
  assert.deepEqual(map.table.filter((row) => row[1].includes('never read')).map((row) => [Number(row[0]), row[4]]),
    [p.pastTommy, p.pastNumber].sort((a, b) => a - b).map((address) => [address, 'not read']));

  await page.click('#run-again');
  await page.waitForSelector('body[data-runs="2"]');
  assert.equal(await reportText(page), nodeRun, 'a new instance prints the same addresses');

  await page.selectOption('#fail-after', '3');
  await page.waitForSelector('body[data-runs="3"]');
  assert.equal(await reportText(page), nodeRun.split('\n').slice(0, 3).join('\n') + '\n');
  assert.match(await page.textContent('#status'), /^Exit status 1\./);
  assert.equal(await page.textContent('#stderr-text'), 'pointer-report: write error: No space left on device');
  assert.equal(await page.$$eval('#map svg, #map-table', (found) => found.length), 0, 'no map of a cut report');
  await page.selectOption('#fail-after', 'never');
  await page.waitForSelector('body[data-runs="4"]');
  assert.equal(await reportText(page), nodeRun);

  const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  await page.evaluate(axeSource);
  for (const viewport of [{ width: 1280, height: 720 }, { width: 390, height: 800 }]) {
    await page.setViewportSize(viewport);
    const violations = await page.evaluate(async () => (await window.axe.run(document)).violations
      .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
    assert.deepEqual(violations, [], `axe-core finds no accessibility violation at ${viewport.width} pixels wide`);
  }

  assert.deepEqual(seen.requests, [url], 'no request but the page itself');
  assert.deepEqual(seen.errors, [], 'no console error');
  await close();
});

test('the page allows only its own script and style, and has no inline handlers', () => {
  const policy = pageSource.match(/http-equiv="Content-Security-Policy" content="([^"]+)"/)[1];
  const script = pageSource.match(/<script>([\s\S]*?)<\/script>/)[1];
  const style = pageSource.match(/<style>([\s\S]*?)<\/style>/)[1];
  const hash = (text) => `'sha256-${createHash('sha256').update(text).digest('base64')}'`;
  assert.match(policy, /^default-src 'none';/);
  assert.match(policy, new RegExp(`script-src ${hash(script).replace(/[+/]/g, '\\$&')} 'wasm-unsafe-eval'`));
  assert.match(policy, new RegExp(`style-src ${hash(style).replace(/[+/]/g, '\\$&')}`));
  assert.doesNotMatch(policy, /unsafe-inline|https?:|data:/);
  assert.doesNotMatch(pageSource.replace(/<script>[\s\S]*?<\/script>/, ''), /\son[a-z]+\s*=/i);
  assert.doesNotMatch(pageSource, /(src|href)=/, 'nothing loaded from elsewhere');
});

test('without its script, the page says why instead of waiting', async () => {
  const blocked = copyOfPage('blocked.html', (source) => source.replace(/'sha256-[^']+' 'wasm/, "'sha256-AAAA' 'wasm"));
  for (const [name, file, options] of [['JavaScript off', args.page, { javaScriptEnabled: false }],
    ['script blocked by a policy', blocked, {}]]) {
    const { page, close } = await open(file, options);
    await page.waitForTimeout(300);
    assert.match(await page.textContent('#status'), /has not run: this page runs it with JavaScript/, name);
    assert.equal(await page.$$eval('#report li', (items) => items.length), 0, name);
    await close();
  }
});

test('a module that does not compile is reported and no map is drawn', async () => {
  const broken = copyOfPage('broken.html', (source) =>
    source.replace(/(id="program-module">)[^<]+/, '$1AGFzbQEAAAAB'));
  const { page, close } = await open(broken);
  await page.waitForSelector('body[data-failed]');
  assert.match(await page.textContent('#status'), /^The program could not run: /);
  assert.equal(await page.$$eval('#map svg, #report li', (found) => found.length), 0);
  await close();
});
