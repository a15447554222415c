// The built page in one browser engine, opened from disk as a learner opens it, read as a
// learner reads it (learner-view.mjs): what it shows agrees with the program's real run under
// node's WASI, byte for byte, in the report, the map, the table, the status and the failure
// switch. Chromium alone also shows every request and console message, and runs axe-core.
// Usage: node browser.mjs --engine chromium|firefox|webkit --page PAGE --module MODULE
//        --version X.Y.Z [--executable BROWSER] [--driver WEBDRIVER]
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { hex, valueOfBytes } from '../common/report-model.js';
import { launch, WAIT_MS } from './engines.mjs';
import { markRun, lowContrast, openDetails, readPage, runDone, setPredict } from './learner-view.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const args = Object.fromEntries(process.argv.slice(2).flatMap((word, i, words) =>
  word.startsWith('--') ? [[word.slice(2), words[i + 1]]] : []));
const pageSource = readFileSync(args.page, 'utf8');
const nodeRun = execFileSync(process.execPath, ['--no-warnings', join(here, '../../cmake/wasi-run.mjs'), args.module])
  .toString();
const nodeLines = nodeRun.split('\n').slice(0, -1);
const chromium = args.engine === 'chromium';

// What the page must say, read whole.
const WHOLE_REPORT = 'Exit status 0. The whole report was written.';
const FAILED_WRITE = 'Exit status 1. The program stopped at the failed write, said why on standard error and ' +
  'reported the failure in its exit status.';
const WITHOUT_JAVASCRIPT = 'The program has not run: this page runs it with JavaScript, which is turned off in ' +
  'this browser or blocked by the site that serves the page.';
const WRITE_ERROR = 'pointer-report: write error: No space left on device';
const FAIL_SWITCH = 'Make standard output fail';
const CHOICES = ['never (a normal run)', 'at the first line', ...Array.from({ length: 12 }, (_, i) => `after line ${i + 1}`)];
const linesOf = (count) => nodeLines.slice(0, count).map((line) => `${line}\n`).join('');

// Each test is bounded; a page that never answers fails at its first wait (WAIT_MS).
const LIMIT = { timeout: 600_000 };

let engine;
let scratch;
before(async () => {
  engine = await launch(args.engine, { executable: args.executable, driver: args.driver });
  console.log(`# ${engine.version}`);
  scratch = mkdtempSync(join(tmpdir(), 'pointer-report-page-'));
}, { timeout: 300_000 });
after(async () => {
  await engine?.close();
  rmSync(scratch, { recursive: true, force: true });
});

function copyOfPage(name, change) {
  const file = join(scratch, name);
  writeFileSync(file, change(pageSource));
  return file;
}

// One action that runs the program again, and the page as it stands once the run is shown.
async function afterRun(tab, action) {
  await tab.evaluate(markRun);
  await action();
  await tab.waitFor(runDone, [], WAIT_MS, 'a new run shown');
  await tab.evaluate(openDetails);
  return tab.evaluate(readPage);
}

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
const p = printed(nodeRun);
const pointerSize = p.pastTommy - p.tommyAddress;

const inside = ([x, y], box, slack = 2) =>
  x >= box.x - slack && x <= box.x + box.width + slack && y >= box.y - slack && y <= box.y + box.height + slack;
const smallest = (boxes) => [...boxes].sort((a, b) => a.box.width * a.box.height - b.box.width * b.box.height)[0];

// A complete run as the page shows it: text, status, map and table.
function checkCompleteRun(view, when) {
  const say = (what) => `${what} (${when})`;
  assert.ok(view.report?.shown, say('the report is on screen'));
  assert.equal(view.report.lines.map((line) => `${line}\n`).join(''), nodeRun, say('the same bytes as node\'s WASI run'));
  assert.equal(view.status?.text, WHOLE_REPORT, say('the status, whole'));
  assert.ok(view.status.live, say('the status is a live region, so screen readers are told the outcome'));
  assert.equal(view.standardError.shown, false, say('no standard-error box after a normal run'));
  assert.match(view.headerText, new RegExp(`\\bversion ${args.version.replace(/\./g, '\\.')}\\b`), say('the version, filled'));
  assert.doesNotMatch(`${view.title} ${view.text}`, /@[A-Z_]+@/, say('no placeholder left unfilled'));
  checkMap(view.map, say);
  checkTable(view.tables, say);
}

function checkMap(map, say) {
  assert.ok(map, say('one picture of memory'));
  assert.ok(map.texts.some((text) => /lowest address (first|on the left)/.test(text)), say('the caption says the bytes run from the lowest address, left to right'));
  const expected = [
    { name: 'number', label: /^number \(int\)$/, address: p.numberAddress, value: p.number, signed: true, size: 4 },
    { name: 'potty', label: /\bpotty\b.*\(int\)$/, address: p.potty, value: p.pottyTarget, signed: true, size: 4 },
    { name: 'hotty', label: /\bhotty\b.*\(int\)$/, address: p.hotty, value: p.hottyTarget, signed: true, size: 4 },
    { name: 'tommy', label: /^tommy \(int\s?\*\)$/, address: p.tommyAddress, value: p.tommy, signed: false, size: pointerSize },
  ];
  const column = map.cells.filter((cell) => cell.address !== null);
  assert.deepEqual(column.map((cell) => cell.address).sort(), expected.map((want) => hex(want.address)).sort(),
    say('one cell at each printed address'));
  for (const want of expected) {
    const cell = column.find((c) => c.address === hex(want.address));
    const shownValue = want.signed ? String(want.value) : hex(want.value);
    assert.match(cell.label, want.label, say(`the cell at ${cell.address} is labelled for ${want.name}`));
    assert.equal(cell.value, shownValue, say(`${cell.label} shows "= ${shownValue}"`));
    assert.equal(cell.bytes.length, want.size, say(`${cell.label}: one box per byte`));
    assert.equal(valueOfBytes(cell.bytes.map((byte) => parseInt(byte, 16)), 'little', want.signed), want.value,
      say(`${cell.label}: its bytes left to right, lowest address first, hold its value`));
  }
  const byHeight = [...column].sort((a, b) => a.box.y - b.box.y).map((cell) => cell.address);
  const byAddress = [...column].sort((a, b) => parseInt(a.address, 16) - parseInt(b.address, 16)).map((cell) => cell.address);
  assert.deepEqual(byHeight, byAddress, say('cells drawn top to bottom in address order'));
  const pointerBoxes = map.cells.filter((cell) => cell.address === null);
  for (const [name, value] of [['potty', p.potty], ['hotty', p.hotty]]) {
    const box = pointerBoxes.find((cell) => new RegExp(`^${name} \\(int\\s?\\*\\)$`).test(cell.label));
    assert.ok(box, say(`${name} is drawn`));
    assert.equal(box.value, hex(value), say(`${name} shows its value`));
  }

  // Arrows: one from each pointer, its head at the end in the cell of the int it points at.
  assert.equal(map.arrows.length, 3, say('three arrows'));
  const drawn = {};
  for (const arrow of map.arrows) {
    assert.notEqual(arrow.headAtStart, arrow.headAtEnd, say('each arrow has one head'));
    const [head, tail] = arrow.headAtEnd ? [arrow.end, arrow.start] : [arrow.start, arrow.end];
    const from = smallest(map.cells.filter((cell) => cell.box && inside(tail, cell.box) && /\(int\s?\*\)$/.test(cell.label)));
    const to = smallest(column.filter((cell) => inside(head, cell.box)));
    assert.ok(from, say(`the end without a head, at (${tail.map(Math.round)}), lies on a pointer`));
    const name = from.label.split(' ')[0];
    assert.ok(to, say(`${name}'s arrowhead at (${head.map(Math.round)}) ends inside a cell`));
    drawn[name] = to.address;
  }
  assert.deepEqual(drawn, { tommy: hex(p.tommy), potty: hex(p.potty), hotty: hex(p.hotty) },
    say('each pointer\'s arrowhead in the cell of the address it holds'));

  // One-past markers: at the bottom edge of their own object, named after it.
  for (const [name, address, owner] of [['&number + 1', p.pastNumber, 'number'], ['&tommy + 1', p.pastTommy, 'tommy']]) {
    const marker = map.onePast.find((m) => m.name === name);
    const ownerCell = column.find((cell) => cell.label.startsWith(`${owner} (`));
    assert.ok(marker, say(`${name} is marked`));
    assert.equal(marker.address, hex(address), say(`${name} as printed`));
    const [, distance, past] = marker.notes[0]?.match(/^(\d+) bytes past (?:the start of )?(.+?):/) || [];
    assert.equal(past, owner, say(`${name}'s note names ${owner}`));
    assert.equal(Number(distance), address - parseInt(ownerCell.address, 16), say(`${name}'s note counts the bytes`));
    const bottom = ownerCell.box.y + ownerCell.box.height;
    assert.ok(marker.edge && Math.abs(marker.edge.y - bottom) <= 1.5, say(`${name}'s edge line is at ${owner}'s bottom edge`));
    assert.ok(marker.edge.left <= ownerCell.box.x + 1 && marker.edge.right >= ownerCell.box.x + ownerCell.box.width - 1,
      say(`${name}'s edge runs across ${owner}`));
    assert.ok(Math.abs(marker.box.y + marker.box.height - bottom) < 20, say(`${name} is written beside that edge`));
    // Another object at that address is named in the notes; none is named where none lies.
    const other = column.find((cell) => cell.address === hex(address));
    const named = column.filter((cell) => cell !== ownerCell &&
      marker.notes.slice(1).join(' ').includes(cell.label.replace(/ \(.*\)$/, '')));
    assert.deepEqual(named.map((cell) => cell.label), other ? [other.label] : [],
      say(`${name}: the object found at its address named exactly when there is one`));
  }

  // Bands of bytes not drawn: only between objects that do not touch, counting the bytes.
  const sorted = [...column].sort((a, b) => parseInt(a.address, 16) - parseInt(b.address, 16));
  const expectedBands = [];
  sorted.slice(1).forEach((cell, i) => {
    const previous = sorted[i];
    const gap = parseInt(cell.address, 16) - parseInt(previous.address, 16) - expected.find((e) => hex(e.address) === previous.address).size;
    if (gap > 0) {
      expectedBands.push({ bytes: gap, above: previous.box.y + previous.box.height, below: cell.box.y });
    }
  });
  assert.deepEqual(map.bands.map((band) => Number(band.text.match(/(\d+) bytes?/)?.[1])),
    expectedBands.map((band) => band.bytes), say('a "bytes not drawn" band exactly where objects do not touch'));
  map.bands.forEach((band, i) => assert.ok(band.y >= expectedBands[i].above - 1 && band.y <= expectedBands[i].below + 1,
    say(`the band "${band.text}" lies between the two objects`)));
}

function checkTable(tables, say) {
  assert.equal(tables.length, 1, say('one table of the map'));
  const [table] = tables;
  assert.match(table.name, /\S/, say('the table is named'));
  const column = (title) => {
    const index = table.headers.findIndex((header) => header.startsWith(title));
    assert.ok(index >= 0, say(`a column headed "${title}"`));
    return index;
  };
  const [address, value, bytes, pointers] = ['Address', 'Value', 'Bytes, lowest address first', 'Pointers'].map(column);
  const rows = table.rows.map((row) => ({ address: row[address], value: row[value], bytes: row[bytes], pointers: row[pointers] }));
  const numbers = rows.map((row) => parseInt(row.address, 16));
  assert.deepEqual(numbers, [...numbers].sort((a, b) => a - b), say('rows in address order, as in the picture'));
  const pointsAt = (row) => rows.find((r) => r.address === hex(row) && r.bytes !== 'not read');
  for (const [at, shownValue, pointer] of [
    [p.tommyAddress, hex(p.tommy), 'points at number'],
    [p.numberAddress, String(p.number), 'tommy points here'],
    [p.potty, String(p.pottyTarget), 'potty points here'],
    [p.hotty, String(p.hottyTarget), 'hotty points here'],
  ]) {
    const row = pointsAt(at);
    assert.ok(row, say(`a row for ${hex(at)}`));
    assert.equal(row.value, shownValue, say(`the table's value at ${hex(at)}`));
    assert.equal(row.pointers, pointer, say(`the Pointers column at ${hex(at)}: which way the pointer goes`));
  }
  for (const [at, name] of [[p.pastNumber, '&number + 1'], [p.pastTommy, '&tommy + 1']]) {
    assert.ok(rows.some((row) => row.address === hex(at) && row.bytes === 'not read'), say(`${name}: a row whose bytes are not read`));
  }
}

function checkFailedRun(view, written, when) {
  const say = (what) => `${what} (${when})`;
  assert.equal((view.report?.lines || []).map((line) => `${line}\n`).join(''), linesOf(written), say(`exactly ${written} lines written`));
  assert.ok(view.status?.text === FAILED_WRITE || view.status?.text.startsWith(`${FAILED_WRITE} `), say(`the status, whole: "${view.status?.text}"`));
  assert.ok(view.status.live, say('the status is a live region'));
  assert.ok(view.standardError.shown, say('the standard-error box is shown'));
  assert.equal(view.standardError.text?.replace(/\n$/, ''), WRITE_ERROR, say('what the program said on standard error'));
  assert.equal(view.pictures + view.tables.length, 0, say('no map of a cut report'));
}

// What a learner reads just under a menu, where they are after choosing: the visible
// paragraphs that start within 150 px below it.
function underMenu(label) {
  const select = [...document.querySelectorAll('select')].find((s) => [...s.labels].some((l) => l.textContent.trim().startsWith(label)));
  const bottom = select.getBoundingClientRect().bottom;
  return [...document.querySelectorAll('p')].filter((p) => {
    const { top, height } = p.getBoundingClientRect();
    return height > 0 && top >= bottom - 1 && top < bottom + 150;
  }).map((p) => p.innerText.replace(/\s+/g, ' ').trim()).join(' ');
}

test(`${args.engine}: the page shows the real run, draws its memory, runs again and fails writes on request`, LIMIT, async () => {
  const url = pathToFileURL(args.page).href;
  const seen = { requests: [], errors: [] };
  const tab = await engine.open(url, {
    beforeLoad: chromium && (({ native: page }) => {
      page.on('request', (request) => seen.requests.push(request.url()));
      page.on('console', (message) => message.type() === 'error' && seen.errors.push(message.text()));
      page.on('pageerror', (error) => seen.errors.push(error.message));
    }),
  });
  await tab.waitFor(runDone, [], WAIT_MS, 'the first run shown');
  assert.equal(await tab.evaluate(setPredict, false), false, 'every answer shown');
  await tab.evaluate(openDetails);
  const first = await tab.evaluate(readPage);
  const { report } = first;
  assert.ok(report, 'a report named as standard output');
  const text = report.lines.map((line) => `${line}\n`).join('');
  const r = printed(text);
  assert.equal(r.pastNumber, r.numberAddress + 4, 'line 3 is one int past line 2');
  assert.equal(r.pastTommy, r.tommyAddress + pointerSize, 'line 6 starts one pointer past &tommy (line 5)');
  assert.equal(r.tommy, r.numberAddress, 'tommy holds &number: line 6 ends with line 2');
  assert.deepEqual([r.tommyTarget, r.pottyTarget], [r.number, r.number], 'lines 1, 4 and 8 agree');
  checkCompleteRun(first, 'first run');
  assert.deepEqual(await tab.evaluate(lowContrast, 4.5), [], 'every text at least 4.5:1 against what lies behind it');

  const [choices] = first.selects.filter((select) => select.label.startsWith(FAIL_SWITCH)).map((select) => select.options);
  assert.deepEqual(choices, CHOICES, 'the failure switch offers each choice once, in order');

  checkCompleteRun(await afterRun(tab, () => tab.click('Run again')), 'Run again');
  for (let written = 0; written < 13; written += 1) {
    const choice = CHOICES[written + 1];
    checkFailedRun(await afterRun(tab, () => tab.choose(FAIL_SWITCH, choice)), written, `"${choice}"`);
    // The outcome is said under the menu too: the standard-error box and status lie far above it.
    const under = await tab.evaluate(underMenu, FAIL_SWITCH);
    assert.match(under, new RegExp(`wrote ${written === 0 ? 'no line' : `${written} lines?`} and stopped`), `"${choice}": what was written, under the menu: "${under}"`);
    assert.ok(under.includes(`"${WRITE_ERROR}"`) && /exit status 1\b/.test(under), `"${choice}": standard error and exit status under the menu: "${under}"`);
  }
  checkCompleteRun(await afterRun(tab, () => tab.choose(FAIL_SWITCH, CHOICES[0])), 'a normal run after failed ones');

  if (chromium) {
    const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
    await tab.native.evaluate(axeSource);
    for (const width of [1280, 390]) {
      await tab.setViewport(width, 800);
      const violations = await tab.native.evaluate(async () => (await window.axe.run(document)).violations
        .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
      assert.deepEqual(violations, [], `axe-core finds no accessibility violation at ${width} pixels wide`);
    }
    assert.deepEqual(seen.requests, [url], 'no request but the page itself');
    assert.deepEqual(seen.errors, [], 'no console error');
  }
  await tab.close();
});

// Served from 127.0.0.1 by a server that stops with the test, under each character set a host
// may name: the page is ASCII, so none changes a byte of its script or the hash that allows it.
test(`${args.engine}: served over HTTP with no charset named, or named iso-8859-1, the page still runs`, LIMIT, async () => {
  const bytes = readFileSync(args.page);
  for (const type of ['text/html', 'text/html; charset=iso-8859-1']) {
    const server = createServer((request, response) => {
      response.writeHead(200, { 'Content-Type': type });
      response.end(bytes);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    try {
      const tab = await engine.open(`http://127.0.0.1:${server.address().port}/pointer-report.html`);
      await tab.waitFor(runDone, [], WAIT_MS, `a run of the page served as ${type}`);
      await tab.evaluate(setPredict, false);
      const view = await tab.evaluate(readPage);
      assert.equal(view.report.lines.map((line) => `${line}\n`).join(''), nodeRun, `${type}: the same bytes as node's WASI run`);
      assert.equal(view.status.text, WHOLE_REPORT, `${type}: the status, whole`);
      await tab.close();
    } finally {
      server.closeAllConnections?.();
      server.close();
    }
  }
});

// A browser without WebAssembly (a jitless one, or a host policy that forbids it): the page says
// so plainly, the recordings and predict mode still work, and the live choice names no recording.
test(`${args.engine}: without WebAssembly the page says so, and the recordings and predict mode still work`, LIMIT, async () => {
  const hash = (text) => `'sha256-${createHash('sha256').update(text).digest('base64')}'`;
  const script = pageSource.match(/<script>([\s\S]*?)<\/script>/)[1];
  const changed = `delete globalThis.WebAssembly;${script}`;
  const file = copyOfPage('no-wasm.html', (source) => source.replace(hash(script), hash(changed)).replace(`<script>${script}</script>`, () => `<script>${changed}</script>`));
  const tab = await engine.open(pathToFileURL(file).href);
  await tab.waitFor(runDone, [], WAIT_MS, 'the page without WebAssembly');
  const first = await tab.evaluate(readPage);
  assert.match(first.status.text, /^The program could not run in this browser: .*\. The recorded runs still work: choose one under "Run shown"\.$/);
  assert.doesNotMatch(first.text, /TypeError|undefined|is not defined/, 'no engine error text');
  const choice = first.selects.find((select) => select.label.startsWith('Run shown'));
  const s390x = choice.options.find((option) => option.startsWith('Recorded: Linux s390x, '));
  await tab.choose('Run shown', s390x);
  await tab.waitForText('A recorded run, not this browser\'s');
  assert.equal(await tab.evaluate(setPredict, true), true, 'predict mode on');
  const predicting = await tab.evaluate(readPage);
  assert.match(predicting.text, /^Recorded, not live: Linux s390x, /m, 'the recording shown');
  assert.equal(predicting.report.lines[2], '?', 'predict mode keeps line 3 back on the recording');
  assert.match(predicting.text, /1\. Line 2 shows the address of number\./, 'the questions asked');
  assert.match(predicting.text, /Step through main\s+Kept back in predict mode/, 'Step through main kept back, not failing');
  await tab.evaluate(markRun);
  await tab.choose('Run shown', choice.options[0]);
  await tab.waitFor(runDone, [], WAIT_MS, 'the live choice again');
  const back = await tab.evaluate(readPage);
  assert.doesNotMatch(back.text, /Recorded, not live/, 'no banner names a recording once the live run is chosen');
  assert.match(back.status.text, /^The program could not run in this browser: /);
  assert.deepEqual(back.report.lines, [], 'no report');
  await tab.close();
});

test(`${args.engine}: without its script, the page says why instead of waiting`, LIMIT, async () => {
  const blocked = copyOfPage('blocked.html', (source) => source.replace(/'sha256-[^']+' 'wasm/, "'sha256-AAAA' 'wasm"));
  for (const [name, file, javaScript] of [['JavaScript off', args.page, false], ['script blocked by a policy', blocked, true]]) {
    const tab = await engine.open(pathToFileURL(file).href, { javaScript });
    await new Promise((resolve) => setTimeout(resolve, 300));
    const view = await tab.evaluate(readPage);
    assert.equal(view.status?.text, WITHOUT_JAVASCRIPT, `${name}: the status, whole`);
    assert.ok(view.status.live, `${name}: the status is a live region`);
    assert.deepEqual(view.report?.lines, [], `${name}: no report lines`);
    assert.equal(view.pictures, 0, `${name}: no map`);
    await tab.close();
  }
});

test(`${args.engine}: a module that does not compile is reported and no map is drawn`, LIMIT, async () => {
  const broken = copyOfPage('broken.html', (source) => source.replace(/(id="program-module">)[^<]+/, '$1AGFzbQEAAAAB'));
  const tab = await engine.open(pathToFileURL(broken).href);
  await tab.waitFor(runDone, [], WAIT_MS, 'the failed start shown');
  const view = await tab.evaluate(readPage);
  assert.match(view.status.text, /^The program could not run in this browser: .*\. The recorded runs still work: choose one under "Run shown"\.$/);
  assert.deepEqual(view.report?.lines, []);
  assert.equal(view.pictures, 0);
  await tab.close();
});

if (chromium) {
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
    // One link, to the lab's folder, which the page never loads.
    assert.doesNotMatch(pageSource.replace('<a href="lab/lab.html">', ''), /(src|href)=/, 'nothing loaded from elsewhere');
  });
}
