// The page as a lab, in one browser engine, read as a learner reads it (learner-view.mjs):
// every recorded run shown exactly as recorded, at its own sizes and byte order, and the live
// run still live after them; predict mode on a 4-byte little-endian run and an 8-byte
// big-endian one; the code beside the report lit with the objects it names.
// Usage: node lab.mjs --engine chromium|firefox|webkit --page PAGE --recordings JSON
//        [--executable BROWSER] [--driver WEBDRIVER]
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { hex, valueOfBytes } from '../common/report-model.js';
import { launch, WAIT_MS } from './engines.mjs';
import { litThings, openDetails, readableText, readPage, readStepPanel, runDone, setPredict } from './learner-view.mjs';

const args = Object.fromEntries(process.argv.slice(2).flatMap((word, i, words) =>
  word.startsWith('--') ? [[word.slice(2), words[i + 1]]] : []));
const recordings = JSON.parse(readFileSync(args.recordings, 'utf8'));
const RUN_SHOWN = 'Run shown';
const LIVE = 'Live, in this browser (WebAssembly)';
const RECORDED = 'A recorded run, not this browser\'s: it is shown exactly as that platform wrote it.';
const LIMIT = { timeout: 600_000 };

let engine;
let tab;
before(async () => {
  engine = await launch(args.engine, { executable: args.executable, driver: args.driver });
  console.log(`# ${engine.version}`);
  tab = await engine.open(pathToFileURL(args.page).href);
  await tab.waitFor(runDone, [], WAIT_MS, 'the first run shown');
  await tab.evaluate(setPredict, false);
}, { timeout: 300_000 });
after(async () => {
  await tab?.close();
  await engine?.close();
});

// The numbers a report prints: line (1 to 13) -> its numbers.
function numbers(text) {
  const lines = text.split(/\r?\n/);
  return (line) => (lines[line - 1].match(/-?(0x[0-9a-f]+|\d+)/g) || []).map(Number);
}

// What the page shows of the run chosen: the banner, the line ends as marked, and which
// elements stand out (lit) by their painted background.
function readLab() {
  const clean = (text) => (text || '').replace(/\s+/g, ' ').trim();
  const report = [...document.querySelectorAll('[aria-labelledby]')]
    .find((element) => /^Standard output/.test(clean(document.getElementById(element.getAttribute('aria-labelledby'))?.textContent)));
  const lines = [...report.children];
  const marks = lines.map((line) => clean(getComputedStyle(line, '::after').content.replace(/["/]/g, ' ')));
  const banner = [...document.querySelectorAll('p')].find((p) => /^(Live in this browser|Recorded, not live):/.test(clean(p.innerText)));
  return { banner: banner ? clean(banner.innerText) : null, marks };
}

function blur() {
  document.activeElement?.blur();
  return true;
}

function focusLine(number) {
  const report = document.querySelector('pre[aria-labelledby]');
  report.children[number - 1].focus();
  return document.activeElement === report.children[number - 1];
}

function focusCell(label) {
  const cell = [...document.querySelectorAll('svg g[role="img"]')]
    .find((g) => [...g.querySelectorAll('text')].some((t) => t.textContent === label));
  cell.focus();
  return document.activeElement === cell;
}

// A recorded or live run as the page shows it, against what that run printed and its bytes.
function checkRun(view, lab, run, say) {
  const shownText = view.report.lines.map((line) => `${line}${run.lineEnd}`).join('');
  assert.equal(shownText, run.stdout, say('its report, byte for byte with its line ends'));
  assert.deepEqual(lab.marks, Array(13).fill(run.lineEnd === '\r\n' ? 'CR LF' : 'LF'), say('each line end marked as it was written'));
  const at = numbers(run.stdout);
  const expected = [
    ['number (int)', at(2)[0], at(1)[0], 4, 'number', true],
    ['the int potty points at (int)', at(9)[0], at(8)[0], 4, 'potty-target', true],
    ['the int hotty points at (int)', at(12)[0], at(11)[0], 4, 'hotty-target', true],
    ['tommy (int*)', at(5)[0], at(6)[1], run.pointerSize, 'tommy', false],
  ];
  const cells = view.map.cells.filter((cell) => cell.address !== null);
  for (const [label, address, value, size, name, signed] of expected) {
    const cell = cells.find((c) => c.label === label);
    assert.ok(cell, say(`a cell labelled ${label}`));
    assert.equal(cell.address, hex(address), say(`${label} at its printed address`));
    assert.equal(cell.value, signed ? String(value) : hex(value), say(`${label} shows its printed value`));
    const bytes = run.bytes ? run.bytes[name].split(' ') : [];
    assert.deepEqual(cell.bytes, bytes, say(`${label}: the recorded bytes, left to right as stored`));
    if (run.bytes) {
      assert.equal(cell.bytes.length, size, say(`${label}: ${size} bytes`));
      assert.equal(valueOfBytes(cell.bytes.map((byte) => parseInt(byte, 16)), run.byteOrder, signed), value,
        say(`${label}: its bytes hold its value in ${run.byteOrder}-endian order`));
    }
  }
  const byHeight = [...cells].sort((a, b) => a.box.y - b.box.y).map((cell) => parseInt(cell.address, 16));
  assert.deepEqual(byHeight, [...byHeight].sort((a, b) => a - b), say('cells top to bottom in address order'));
  const [table] = view.tables;
  const bytesColumn = table.headers.indexOf('Bytes, lowest address first');
  for (const [label, address, , , name] of expected) {
    const row = table.rows.find((r) => r[0] === hex(address) && r[bytesColumn] !== 'not read');
    assert.equal(row[bytesColumn], run.bytes ? run.bytes[name] : 'not recorded', say(`the table's bytes of ${label}`));
  }
}

test(`${args.engine}: each recorded run is shown as recorded, and the live run is still live after them`, LIMIT, async () => {
  const live = await tab.evaluate(readPage);
  const liveText = live.report.lines.map((line) => `${line}\n`).join('');
  const [choice] = live.selects.filter((select) => select.label.startsWith(RUN_SHOWN));
  assert.equal(choice.options[0], LIVE);
  assert.equal(choice.options.length, recordings.length + 1, 'the live run and every recording offered');
  for (const [index, recording] of recordings.entries()) {
    const option = choice.options[index + 1];
    assert.match(option, new RegExp(`^Recorded: ${recording.platform}, `), 'offered in the recordings\' order');
    await tab.choose(RUN_SHOWN, option);
    await tab.waitForText(RECORDED);
    await tab.evaluate(openDetails);
    const view = await tab.evaluate(readPage);
    const lab = await tab.evaluate(readLab);
    const say = (what) => `${what} (${option})`;
    assert.ok(lab.banner.startsWith(`Recorded, not live: ${recording.platform}, `), say('said to be a recording, of its platform'));
    assert.doesNotMatch(view.text, /Run again|Make standard output fail/, say('no live controls for a recording'));
    checkRun(view, lab, { ...recording, lineEnd: recording.stdout.includes('\r\n') ? '\r\n' : '\n' }, say);
  }
  await tab.choose(RUN_SHOWN, LIVE);
  await tab.waitForText('Exit status 0. The whole report was written.');
  const back = await tab.evaluate(readPage);
  assert.equal(back.report.lines.map((line) => `${line}\n`).join(''), liveText, 'the live run again');
  assert.ok((await tab.evaluate(readLab)).banner.startsWith('Live in this browser:'), 'said to be live');
  assert.match(back.text, /Run again/, 'the live controls are back');
});

// Answers a question found by its visible prompt, by its Check button or by Enter in its box,
// and returns what the page says back and which question's box has the keyboard focus then.
function answer(prompt, text, how) {
  const clean = (words) => (words || '').replace(/\s+/g, ' ').trim();
  const find = () => [...document.querySelectorAll('li')].find((item) => item.querySelector('label') &&
    clean(item.querySelector('label').textContent).endsWith(prompt));
  const question = find();
  if (!question) {
    return null;
  }
  const input = question.querySelector('input');
  input.focus();
  input.value = text;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  if (how === 'Enter') {
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
  } else {
    [...question.querySelectorAll('button')].find((b) => clean(b.textContent) === how).click();
  }
  const focused = document.activeElement;
  return {
    reply: clean(find().querySelector('p').textContent),
    focus: focused && focused.labels && focused.labels[0] ? clean(focused.labels[0].textContent) : focused && focused.tagName,
    buttons: [...find().querySelectorAll('button')].map((b) => b.getAttribute('aria-label') || clean(b.textContent)),
  };
}

function togglePredict() {
  const label = [...document.querySelectorAll('label')].find((l) => l.textContent.trim().startsWith('Predict, then check'));
  label.click();
  return true;
}

function predictState() {
  const box = [...document.querySelectorAll('label')].find((l) => l.textContent.trim().startsWith('Predict, then check')).querySelector('input');
  return { ticked: box.checked, questions: [...document.querySelectorAll('label')].filter((l) => /^\d\. /.test(l.textContent.trim()) &&
    l.getClientRects().length > 0).length };
}

const reportLine = (view, number) => view.report.lines[number - 1];

// Each question of a run, by its prompt, with a right answer, a wrong one, and the report line
// its answer shows with that line as printed: from the run's report with every answer shown
// (view), its bytes and what its second run changed.
function questionCases(view, bytes, changed) {
  const at = numbers(view.report.lines.join('\n'));
  const pointer = at(6)[0] - at(5)[0];
  return [
    ['What address does line 3 show?', hex(at(2)[0] + 4).toUpperCase().replace('0X', ''), hex(at(2)[0] + 8), 3, reportLine(view, 3)],
    ['What address does line 6 start with?', `0x${(at(5)[0] + pointer).toString(16)}`, hex(at(5)[0] + 1), 6, reportLine(view, 6)],
    ['What number do lines 4 and 8 show?', '42', '0x2a', 4, reportLine(view, 4)],
    ['Which 4 bytes hold it, lowest address first?', bytes.number, bytes.number.split(' ').reverse().join(' '), null, null],
    ['Which bytes hold tommy, lowest address first?', bytes.tommy, bytes.tommy.split(' ').reverse().join(' '), null, null],
    ['Does line 3 show the same address as line 9? Answer yes or no.', at(3)[0] === at(9)[0] ? 'Yes.' : 'No.',
      at(3)[0] === at(9)[0] ? 'n' : 'y', null, null],
    ['Which lines change? List their numbers, or say none.', changed.length ? changed.join(', ') : 'None of them.',
      changed.length ? 'none' : '2, 3', null, null],
  ];
}
const spaced = (bytes) => bytes.split(' ').join(' ');

test(`${args.engine}: predict mode hides every answer until it is answered, on a 4-byte and an 8-byte run, and keeps the focus`, LIMIT, async () => {
  const s390x = recordings.find((recording) => recording.preset === 's390x');
  for (const choice of [LIVE, `Recorded: ${s390x.platform}, `]) {
    const view = await tab.evaluate(readPage);
    const option = view.selects.find((select) => select.label.startsWith(RUN_SHOWN)).options.find((o) => o.startsWith(choice));
    await tab.choose(RUN_SHOWN, option);
    await tab.waitForText(option === LIVE ? 'Exit status 0.' : RECORDED);
    await tab.evaluate(openDetails);
    const shown = await tab.evaluate(readPage);
    const text = shown.report.lines.join('\n');
    const at = numbers(text);
    const pointer = at(6)[0] - at(5)[0];
    const cellBytes = (label) => shown.map.cells.find((c) => c.label === label).bytes.join(' ');
    const bytes = option === LIVE
      ? { number: cellBytes('number (int)'), tommy: cellBytes('tommy (int*)'), hotty: cellBytes('the int hotty points at (int)') }
      : { number: s390x.bytes.number, tommy: s390x.bytes.tommy, hotty: s390x.bytes['hotty-target'] };
    const say = (what) => `${what} (${option}, pointers of ${pointer} bytes)`;
    await tab.evaluate(togglePredict);
    const hidden = await tab.evaluate(readPage);
    const seen = await tab.evaluate(readableText);
    // Every answer kept back, wherever the page could show it, lines 9 and 12 included (either
    // may equal line 3 or 6); lines 2 and 5 are given.
    const printed = [2, 5].map((line) => at(line)[0]);
    const secrets = [
      ['line 3', hex(at(3)[0])], ['line 6\'s first address', hex(at(6)[0])],
      ['number\'s bytes', spaced(bytes.number)], ['tommy\'s bytes', spaced(bytes.tommy)], ['hotty\'s int\'s bytes (the byte order)', spaced(bytes.hotty)],
      ['what a second run printed', 'printed the same addresses'], ['what a second run printed', 'printed other addresses'],
      ['the map\'s rule for line 3', '4 bytes past the start of number'], ['why a second run prints what it does', 'Why the live run prints'],
    ].filter(([, secret]) => !printed.some((address) => hex(address) === secret));
    for (const [what, secret] of secrets) {
      assert.ok(!seen.includes(secret), say(`${what} (${secret}) is not on the page before it is answered`));
    }
    assert.equal(reportLine(hidden, 3), '?', say('line 3 kept back'));
    assert.match(reportLine(hidden, 6), /^\?The value of tommy is /, say('line 6\'s first address kept back'));
    assert.match(reportLine(hidden, 4), /is \?$/, say('line 4\'s value kept back'));
    assert.match(reportLine(hidden, 8), /is \?$/, say('line 8\'s value kept back'));
    assert.equal(hidden.map.cells.find((c) => c.label === 'the int potty points at (int)').value, '?', say('the map keeps back the copy\'s value'));
    assert.ok(hidden.map.onePast.every((p) => !['&number + 1', '&tommy + 1'].includes(p.name)), say('no one-past marker drawn while its address is kept back'));
    assert.equal(reportLine(hidden, 9), 'The value of potty is ?', say('line 9 kept back with line 3'));
    assert.equal(reportLine(hidden, 12), 'The value of hotty is ?', say('line 12 kept back with line 6'));
    assert.deepEqual(hidden.map.cells.filter((c) => c.address).flatMap((c) => c.bytes), [], say('no byte of the map shown'));
    const [table] = hidden.tables;
    const bytesColumn = table.headers.indexOf('Bytes, lowest address first');
    assert.ok(table.rows.every((row) => /^(\?( \?)*|not read)$/.test(row[bytesColumn])), say('no byte of the table shown'));
    // Nor can an address kept back be read off the map: a cell that starts there, a pointer
    // drawn beside the column that holds it, or a band of bytes not shown counted back from
    // the cell below it.
    const keptBack = [hex(at(3)[0]), hex(at(6)[0])];
    const mapAddresses = [...hidden.map.cells.flatMap((c) => [c.address, c.value]), ...table.rows.map((row) => row[0])];
    assert.deepEqual(mapAddresses.filter((address) => keptBack.includes(address)), [], say('no cell or row of the map at an address kept back'));
    const down = hidden.map.cells.filter((c) => c.box && /^[a-z ]+ \(int\*?\)$/.test(c.label)).sort((a, b) => a.box.y - b.box.y);
    const countedBack = hidden.map.bands.flatMap((band) => {
      const below = down.find((c) => c.box.y > band.y);
      return below && /^0x/.test(below.address || '') ? [hex(parseInt(below.address, 16) - Number(band.text.match(/(\d+) bytes?/)[1]))] : [];
    });
    assert.deepEqual(countedBack.filter((address) => keptBack.includes(address)), [], say('no band of bytes not shown gives back an address kept back'));
    assert.doesNotMatch(seen, /Step \d+ of \d+/, say('Step through main kept back'));
    // "Another run" is there to be found before it can be used, and says when it opens.
    assert.match(seen, /"Another run" opens once all \d+ questions here are answered/, say('when "Another run" opens'));
    assert.equal(hidden.buttons.find((button) => button.name === 'Another run')?.disabled, true, say('"Another run" shown, not yet available'));

    const next = (prompt) => `${prompt}`;
    const cases = questionCases(shown, bytes, option === LIVE ? [] : s390x.nextRun.changed);
    for (const [index, [prompt, right, wrong, line, revealed]] of cases.entries()) {
      const no = await tab.evaluate(answer, prompt, wrong, 'Enter');
      assert.match(no?.reply || '', /^\u2717 Not yet: \S.*\.$/, say(`"${prompt}" answered ${wrong} with Enter: a sentence, marked wrong in words`));
      assert.ok(no.focus.endsWith(prompt), say(`after a wrong answer the focus stays in its box (${no.focus})`));
      assert.deepEqual(no.buttons, [`Check question ${index + 1}`, `Show the answer to question ${index + 1}`], say('buttons named for their question'));
      const yes = await tab.evaluate(answer, prompt, right, 'Check');
      assert.match(yes?.reply || '', /^\u2713 Right: /, say(`"${prompt}" answered ${right}`));
      assert.ok(cases[index + 1] ? yes.focus.endsWith(next(cases[index + 1][0])) : true,
        say(`after a right answer the focus moves to the next question (${yes.focus})`));
      if (line) {
        assert.equal(reportLine(await tab.evaluate(readPage), line), revealed, say(`line ${line} shown once answered`));
      }
    }
    // Practice: a tally per kind of question, and another run, of another layout, once all are answered.
    const practice = await tab.evaluate(readableText);
    assert.match(practice, /Right in a row: addresses one past: 1; values read through a pointer: 1; bytes of a value: 1; /, say('the tally'));
    assert.match(practice, /Every question on this run is answered\./, say('another run offered'));
    if (option === LIVE) {
      await tab.click('Another run');
      const other = await tab.evaluate(readableText);
      assert.match(other, /Recorded, not live: [^\n]*\s+Pointers are 8 bytes\. Byte order: most significant byte first/, 'another run: other pointers and byte order');
      // Its rules stay in view with question 1's box, where the focus went.
      const rules = await tab.evaluate(rulesInView);
      assert.ok(rules?.inView && rules.focusInView && rules.text.startsWith(`This run: ${s390x.platform}, emulated; 8-byte pointers; big-endian`),
        `another run's rules in view above question 1 (${JSON.stringify(rules)})`);
    }
    await tab.evaluate(togglePredict);
  }

  // Answers stay with their run: back on the live run, line 3 is shown and question 1 still answered.
  await tab.choose(RUN_SHOWN, LIVE);
  await tab.waitForText('Exit status 0.');
  await tab.evaluate(togglePredict);
  const back = await tab.evaluate(readPage);
  assert.notEqual(reportLine(back, 3), '?', 'line 3 still shown on the live run, answered before');
  assert.match(back.text, /\u2713 Right: /, 'the live run\'s results kept');
  await tab.evaluate(togglePredict);

  // A reload shows what the Predict box says, whatever the browser restores.
  await tab.evaluate(togglePredict);
  await tab.evaluate(() => { setTimeout(() => location.reload(), 50); return true; });
  await new Promise((resolve) => { setTimeout(resolve, 2000); });
  await tab.waitFor(runDone, [], WAIT_MS, 'the page after a reload');
  const after = await tab.evaluate(predictState);
  assert.equal(after.questions > 0, after.ticked, `after a reload the questions are shown only with the box ticked (${JSON.stringify(after)})`);
  if (after.ticked) {
    await tab.evaluate(togglePredict);
  }
});

test(`${args.engine}: a report line lights up its expression and the objects it names, and an object its lines`, LIMIT, async () => {
  const view = await tab.evaluate(readPage);
  await tab.choose(RUN_SHOWN, view.selects.find((select) => select.label.startsWith(RUN_SHOWN)).options[0]);
  await tab.waitForText('Exit status 0.');
  await tab.evaluate(blur);
  const { fills, ...nothing } = await tab.evaluate(litThings, null);
  assert.deepEqual(nothing, { expressions: [], lines: [], statements: [], cells: [] }, 'nothing lit before a line is chosen');
  assert.ok(await tab.evaluate(focusLine, 6), 'line 6 takes the keyboard focus');
  const six = await tab.evaluate(litThings, fills);
  assert.deepEqual([six.expressions, six.lines, six.cells], [['&tommy + 1, tommy'], [6], ['number (int)', 'tommy (int*)']],
    'line 6 lights its expression and the cells of tommy and number');
  assert.ok(await tab.evaluate(focusCell, 'the int hotty points at (int)'), 'a cell takes the keyboard focus');
  const hotty = await tab.evaluate(litThings, fills);
  assert.deepEqual([hotty.lines, hotty.expressions, hotty.cells], [[11, 12], ['*hotty', 'hotty'], ['the int hotty points at (int)']],
    'the int hotty points at lights lines 11 and 12 and itself');
});

// Steps a build's panel of "Step through main" to its end with its Next button, as a learner
// clicks it.
function stepToEnd(build) {
  const clean = (text) => (text || '').replace(/\s+/g, ' ').trim();
  const panel = [...document.querySelectorAll('[role="group"]')].find((group) =>
    clean(document.getElementById(group.getAttribute('aria-labelledby'))?.textContent).includes(build));
  const next = panel && [...panel.querySelectorAll('button')].find((button) => clean(button.textContent) === 'Next');
  for (let i = 0; next && i < 100 && !next.disabled; i += 1) {
    next.click();
  }
  return Boolean(next);
}

test(`${args.engine}: stepping through main by its Next button ends with the bytes the live run printed`, LIMIT, async () => {
  await tab.waitForText('Step 0 of');
  const view = await tab.evaluate(readPage);
  const live = Object.fromEntries(view.map.cells.filter((cell) => cell.address).map((cell) => [cell.label, cell.bytes.join(' ')]));
  for (const build of ['(-Os)', '(-O0)']) {
    assert.ok(await tab.evaluate(stepToEnd, build), `a panel for the ${build} build, with a Next button`);
    const stepped = await tab.evaluate(readStepPanel, build);
    const [, step, of] = stepped.count.match(/^Step (\d+) of (\d+)$/);
    assert.equal(step, of, `${build}: Next goes to the last step`);
    for (const label of ['number (int)', 'tommy (int*)', 'the int potty points at (int)', 'the int hotty points at (int)']) {
      const bytes = (stepped.cells[label]?.bytes || []).join(' ');
      assert.match(bytes, /^[0-9a-f]{2}( [0-9a-f]{2})+$/, `${build}: every byte of ${label} stored by the end`);
      if (build === '(-Os)') {
        assert.equal(bytes, live[label], `${build}: ${label} ends as the live run's map shows it`);
      }
    }
  }
});

// What predict mode keeps back on a run, from its report as written: each answer as the page
// would print it. The bytes of number, of tommy and of potty's int, and the byte order (hotty's
// int's bytes) are answers too, as is what a second run printed and the map's rule for line 3.
function answersOf(text, pointerSize, byteOrder) {
  const at = numbers(text);
  const bytesOf = (value, size) => {
    const bytes = Array.from({ length: size }, (_, index) => (Math.floor(value / 256 ** index) % 256).toString(16).padStart(2, '0'));
    return (byteOrder === 'big' ? bytes.reverse() : bytes).join(' ');
  };
  return [
    ['line 3', hex(at(3)[0])], ['line 6\'s first address', hex(at(6)[0])],
    ['number\'s bytes (and potty\'s int\'s)', bytesOf(42, 4)], ['tommy\'s bytes', bytesOf(at(2)[0], pointerSize)],
    ['hotty\'s int\'s bytes', bytesOf(2 ** 32 - 7, 4)],
    ['what a second run printed', 'printed the same addresses'], ['what a second run printed', 'printed other addresses'],
    ['the map\'s rule for line 3', '4 bytes past the start of number'],
  ];
}

test(`${args.engine}: no answer can be read on the first screen, nor on any run in predict mode, before it is worked out`, LIMIT, async () => {
  // The live run's report, from the tab that shows every answer.
  await tab.choose(RUN_SHOWN, LIVE);
  await tab.waitForText('Exit status 0.');
  await tab.evaluate(setPredict, false);
  const liveText = (await tab.evaluate(readPage)).report.lines.join('\n');
  const fresh = await engine.open(pathToFileURL(args.page).href);
  try {
    await fresh.waitFor(runDone, [], WAIT_MS, 'the first run shown');
    // This tab's live run is a second run of the one shown before: its given lines show whether it moved.
    const again = (await fresh.evaluate(readPage)).report.lines;
    const moved = [2, 5].some((line) => again[line - 1] !== liveText.split('\n')[line - 1]);
    const runs = [{ option: LIVE, text: liveText, pointerSize: 4, byteOrder: 'little', made: 'wasm', nextRun: { changed: moved ? [2, 5] : [] } },
      ...recordings.map((recording) => ({ option: `Recorded: ${recording.platform}, ${recording.build.split(' ')[0]} build, `, ...recording,
        text: recording.stdout.replace(/\r/g, '') }))];
    const rules = new Set();
    for (const [index, run] of runs.entries()) {
      if (index > 0) {
        const choice = (await fresh.evaluate(readPage)).selects.find((select) => select.label.startsWith(RUN_SHOWN));
        const option = choice.options.find((o) => o.startsWith(run.option));
        await fresh.choose(RUN_SHOWN, option);
        await fresh.waitForText(RECORDED);
      }
      const say = (what) => `${what} (${index === 0 ? 'the first screen, the live run' : `${run.platform}, ${run.build.split(' ')[0]} build`})`;
      const seen = await fresh.evaluate(readableText);
      const view = await fresh.evaluate(readPage);
      assert.match(seen, /To see everything at once, untick "Predict, then check"\./, say('how to see everything, in one line'));
      for (const [what, secret] of answersOf(run.text, run.pointerSize, run.byteOrder)) {
        assert.ok(!seen.includes(secret), say(`${what} (${secret}) not on the page before it is answered`));
      }
      // A one-past marker kept back, drawn on the edge where the next object starts, would give
      // its address away by its place.
      const tops = view.map.cells.filter((cell) => cell.box).map((cell) => cell.box.y);
      for (const marker of view.map.onePast.filter((past) => past.address === '?')) {
        assert.ok(!marker.edge || tops.every((top) => Math.abs(top - marker.edge.y) > 3),
          say(`${marker.name} = ? not drawn where another object starts`));
      }
      // Question 7 answered wrong: its reply gives the rule, not which way this run goes.
      if (run.nextRun) {
        const reply = await fresh.evaluate(answer, 'Which lines change? List their numbers, or say none.', '1, 13', 'Check');
        assert.doesNotMatch(reply.reply, /\b(emulator|qemu|browser|wine)\b[^.]*\bdo(es)? not\b|[Nn]othing (there )?moves|places it at random at every start;/,
          say(`question 7's reply tells no run's answer: ${reply.reply}`));
        // It says what a second run of each kind printed, and the line above the questions which
        // kind this run is: together, in plain words, whether this run's addresses move.
        const [, kind] = seen.match(/This run: [^\n;]*, (\w+);/) || [];
        const [, kinds] = reply.reply.match(/ Run a second time the same way, (.*)\. The line above the questions says which kind this run is\.$/) || [];
        const clause = (kinds || '').split('; ').find((part) => part.split(' runs printed ')[0].split(/, | and /).includes(kind));
        assert.match(clause || '', run.nextRun.changed.length > 0 ? / runs printed new addresses$/ : / runs printed the same ones$/,
          say(`the line above the questions says "${kind}", and the reply what such runs printed a second time: ${reply.reply}`));
        rules.add(reply.reply);
      }
      // An answer shown out of order gives no other: number's bytes do not show potty's int,
      // whose value question 3 asks for.
      if (run.bytes) {
        await fresh.evaluate(answer, 'number holds 42 (0x2a in hexadecimal). Which 4 bytes hold it, lowest address first?', '', 'Show the answer');
        const after = await fresh.evaluate(readPage);
        const potty = after.map.cells.find((cell) => cell.label === 'the int potty points at (int)');
        assert.deepEqual([potty.value, potty.bytes], ['?', []], say('question 4 shown before 3: potty\'s int still kept back'));
        assert.match(after.report.lines[7], /is \?$/, say('question 4 shown before 3: line 8 still kept back'));
      }
    }
    assert.equal(rules.size, 1, `question 7's reply to the same wrong answer reads the same on every run: ${[...rules].join(' | ')}`);
  } finally {
    await fresh.close();
  }
});

// The line of the run's rules above the questions, and whether it and the box with the
// focus are on screen.
function rulesInView() {
  const rules = [...document.querySelectorAll('li')].find((item) => /^This run: /.test(item.textContent.trim()));
  const onScreen = (element) => {
    const box = element?.getBoundingClientRect();
    // Within a pixel: scrolled to the top, a box may start a fraction of one above it.
    return Boolean(box) && box.height > 0 && box.top >= -1 && box.bottom <= innerHeight + 1;
  };
  // Read once the browser has painted twice: where it is left when the learner looks.
  const frame = () => new Promise((resolve) => { requestAnimationFrame(() => setTimeout(resolve, 50)); });
  return frame().then(frame).then(() => rules && { text: rules.textContent.trim(), inView: onScreen(rules), focusInView: onScreen(document.activeElement) });
}

// Question 7's table once its answer is shown: its caption and each row as its three cells.
function secondRunShown(prompt) {
  const clean = (words) => (words || '').replace(/\s+/g, ' ').trim();
  const question = [...document.querySelectorAll('li')].find((item) => item.querySelector('label') &&
    clean(item.querySelector('label').textContent).endsWith(prompt));
  const before = [...question.querySelectorAll('table')].length;
  const said = clean(question.innerText);
  [...question.querySelectorAll('button')].find((button) => clean(button.textContent) === 'Show the answer').click();
  const table = question.querySelector('table');
  return table && table.getClientRects().length > 0 && {
    before,
    said,
    caption: clean(table.caption?.textContent),
    rows: [...table.querySelectorAll('tbody tr')].map((row) => [...row.children].map((cell) => cell.textContent)),
  };
}

// A tab of its own showing a recording with predict mode on: { label (its choice's start), fresh }.
async function recordingInPredictMode(recording) {
  const label = `Recorded: ${recording.platform}, ${recording.build.split(' ')[0]} build, `;
  const fresh = await engine.open(pathToFileURL(args.page).href);
  try {
    await fresh.waitFor(runDone, [], WAIT_MS, 'the first run shown');
    await fresh.evaluate(setPredict, true);
    const options = (await fresh.evaluate(readPage)).selects.find((select) => select.label.startsWith(RUN_SHOWN)).options;
    await fresh.choose(RUN_SHOWN, options.find((option) => option.startsWith(label)));
    await fresh.waitForText(`${recording.platform}, ${recording.build.split(' ')[0]} build`);
  } catch (error) {
    await fresh.close();
    throw error;
  }
  return { label, fresh };
}

test(`${args.engine}: question 7's answer sets a second run's report beside the run's, its changed lines marked`, LIMIT, async () => {
  const prompt = 'Which lines change? List their numbers, or say none.';
  for (const recording of [recordings.find((one) => one.nextRun.changed.length > 0), recordings.find((one) => one.nextRun.changed.length === 0)]) {
    const { label, fresh } = await recordingInPredictMode(recording);
    try {
      const shown = await fresh.evaluate(secondRunShown, prompt);
      const first = recording.stdout.split(/\r?\n/).slice(0, 13);
      const changed = recording.nextRun.changed;
      assert.equal(shown?.before, 0, `${label}: no second run before question 7 is answered`);
      // What it takes to work it out is there before it is answered, and names no line.
      assert.match(shown.said, /Addresses change only if the stack .* is placed elsewhere at the next start\. Run a second time the same way, native runs printed new addresses.*The line above the questions says which kind this run is\./,
        `${label}: question 7 says when addresses change`);
      assert.doesNotMatch(shown.said.replace(/^7\. /, ''), /\b(2|3|5|6|9|12)\b/, `${label}: no line named before question 7 is answered`);
      assert.deepEqual(shown.rows, first.map((line, index) => {
        const at = changed.indexOf(index + 1);
        const words = (text) => text || '(an empty line)';
        return at >= 0 ? [`${index + 1}, changed`, words(line), recording.nextRun.lines[at]] : [String(index + 1), words(line), 'the same'];
      }), `${label}: each line beside the second run's, a changed one marked`);
      assert.match(shown.caption, changed.length > 0 ? new RegExp(`^A second run of this build, started the same way: ${changed.length} lines printed other addresses`)
        : /printed the same 13 lines\.$/, `${label}: the caption`);
    } finally {
      await fresh.close();
    }
  }
});

test(`${args.engine}: where one past number is another object, the map does not say so before question 6 is answered`, LIMIT, async () => {
  const recording = recordings.find((one) => {
    const lines = one.stdout.split(/\r?\n/);
    return lines[2].match(/0x[0-9a-f]+/)[0] === lines[8].match(/0x[0-9a-f]+/)[0];
  });
  const { label, fresh } = await recordingInPredictMode(recording);
  try {
    await fresh.evaluate(answer, 'What address does line 3 show?', '', 'Show the answer');
    const before = await fresh.evaluate(readableText);
    assert.match(before, /bytes past the start of number/, `${label}: line 3's marker drawn once question 1 is answered`);
    assert.doesNotMatch(before, /lies here, but|may not be used to reach it/, `${label}: no note that another object lies one past number`);
    await fresh.evaluate(answer, 'Does line 3 show the same address as line 9? Answer yes or no.', '', 'Show the answer');
    assert.match(await fresh.evaluate(readableText), /lies here, but/, `${label}: the note once question 6 is answered`);
  } finally {
    await fresh.close();
  }
});

// "Show the answer", then another run chosen before the next frame: the answer, said a frame
// later to a screen reader, must not be said on the run chosen. WebKitGTK's frames can lag by
// more than a test's next step, so it once read number's bytes from Windows x86 on Linux arm64.
function showThenChoose(prompt, option) {
  const clean = (words) => (words || '').replace(/\s+/g, ' ').trim();
  const question = [...document.querySelectorAll('li')].find((item) => item.querySelector('label') &&
    clean(item.querySelector('label').textContent).endsWith(prompt));
  [...question.querySelectorAll('button')].find((button) => clean(button.textContent) === 'Show the answer').click();
  const select = [...document.querySelectorAll('select')].find((element) => [...element.labels].some((label) => /^Run shown/.test(label.textContent)));
  select.selectedIndex = [...select.options].findIndex((choice) => clean(choice.text) === option);
  select.dispatchEvent(new Event('change', { bubbles: true }));
  const frame = () => new Promise((resolve) => { requestAnimationFrame(() => setTimeout(resolve, 50)); });
  return frame().then(frame).then(frame).then(() => document.body.innerText);
}

test(`${args.engine}: an answer shown as another run is chosen is not said on that run`, LIMIT, async () => {
  const [from, to] = [2, 3].map((index) => `Recorded: ${recordings[index].platform}, ${recordings[index].build.split(' ')[0]} build, `);
  const fresh = await engine.open(pathToFileURL(args.page).href);
  try {
    await fresh.waitFor(runDone, [], WAIT_MS, 'the first run shown');
    const options = (await fresh.evaluate(readPage)).selects.find((select) => select.label.startsWith(RUN_SHOWN)).options;
    await fresh.choose(RUN_SHOWN, options.find((option) => option.startsWith(from)));
    await fresh.waitForText(`${recordings[2].platform}, ${recordings[2].build.split(' ')[0]} build`);
    const seen = await fresh.evaluate(showThenChoose, 'Which 4 bytes hold it, lowest address first?', options.find((option) => option.startsWith(to)));
    assert.match(seen, new RegExp(`${recordings[3].platform}, ${recordings[3].build.split(' ')[0]} build`), 'the run chosen is shown');
    assert.ok(!seen.includes('2a 00 00 00'), 'number\'s bytes, shown on the run before, are not said on the run chosen');
  } finally {
    await fresh.close();
  }
});

const FAIL_SWITCH = 'Make standard output fail';
const FAIL_CHOICES = ['at the first line', ...Array.from({ length: 12 }, (_, i) => `after line ${i + 1}`)];
const QUESTIONS_GONE = 'The questions need all 13 lines: to answer them, choose "never (a normal run)" under "Make standard output fail". ' +
  'Your answers so far are kept.';

// The live run's report with every answer shown, and its bytes as the map shows them.
async function liveAnswers() {
  await tab.choose(RUN_SHOWN, LIVE);
  await tab.waitForText('Exit status 0.');
  await tab.evaluate(setPredict, false);
  await tab.evaluate(openDetails);
  const view = await tab.evaluate(readPage);
  const cellBytes = (label) => view.map.cells.find((c) => c.label === label).bytes.join(' ');
  return { view, text: view.report.lines.join('\n'), bytes: { number: cellBytes('number (int)'), tommy: cellBytes('tommy (int*)') } };
}

test(`${args.engine}: in predict mode a run made to fail keeps back every answer not yet given, and says where the questions went`, LIMIT, async () => {
  const live = await liveAnswers();
  const fresh = await engine.open(pathToFileURL(args.page).href);
  try {
    await fresh.waitFor(runDone, [], WAIT_MS, 'the first run shown');
    const failAfter = async (choice) => {
      await fresh.choose(FAIL_SWITCH, choice);
      await fresh.waitForText(`Standard output was made to fail ${choice}`);
      return { seen: await fresh.evaluate(readableText), view: await fresh.evaluate(readPage) };
    };
    for (const choice of FAIL_CHOICES) {
      const { seen, view } = await failAfter(choice);
      for (const [what, secret] of answersOf(live.text, 4, 'little')) {
        assert.ok(!seen.includes(secret), `"${choice}": ${what} (${secret}) not on the page before it is answered`);
      }
      assert.ok(seen.includes(QUESTIONS_GONE), `"${choice}": the page says where the questions went`);
      const written = view.report.lines.length;
      assert.ok(seen.includes(written === 0 ? 'Standard output: no line written (of 13)'
        : `Standard output, line by line (lines 1 to ${written}; the other ${13 - written} were never written)`), `"${choice}": the heading counts the lines written`);
      assert.ok(view.report.lines.every((line, index) => line === live.view.report.lines[index] || line.includes('?')),
        `"${choice}": each line written is the whole run's, or kept back with ?`);
    }
    // Answered on the whole run, question 1's answer shows on a failed one; the others stay back.
    await fresh.choose(FAIL_SWITCH, 'never (a normal run)');
    await fresh.waitForText('Exit status 0.');
    const [first] = questionCases(live.view, live.bytes, []);
    assert.match((await fresh.evaluate(answer, first[0], first[1], 'Check')).reply, /^\u2713 Right: /, 'question 1 answered');
    const { seen, view } = await failAfter('after line 12');
    assert.equal(reportLine(view, 3), reportLine(live.view, 3), 'line 3, answered, shown on the failed run');
    for (const [what, secret] of answersOf(live.text, 4, 'little').filter(([what]) => what !== 'line 3')) {
      assert.ok(!seen.includes(secret), `after line 12, question 1 answered: ${what} (${secret}) still kept back`);
    }
    await fresh.choose(FAIL_SWITCH, 'never (a normal run)');
    await fresh.waitForText('Exit status 0.');
    const back = await fresh.evaluate(readableText);
    assert.ok(!back.includes(QUESTIONS_GONE) && back.includes(first[0]), 'the questions are back on a normal run');
    assert.match(back, /\(answered\)/, 'question 1 still answered');
  } finally {
    await fresh.close();
  }
});

// A question's text as a learner reads it (its number, prompt and state, its lines, its reply),
// its reply alone, and the tally of right answers in a row.
function questionSays(prompt) {
  const clean = (words) => (words || '').replace(/\s+/g, ' ').trim();
  const item = [...document.querySelectorAll('li')].find((li) => li.querySelector('label') &&
    clean(li.querySelector('label').textContent).endsWith(prompt));
  const tally = [...document.querySelectorAll('p')].find((p) => /^Right in a row/.test(clean(p.textContent)));
  return { text: clean(item.innerText), reply: clean(item.querySelector('p').textContent),
    tally: clean(tally?.textContent) };
}

test(`${args.engine}: only an answer checked and wrong is marked wrong: not a press before question 6 opens, nor a line number that cannot be`, LIMIT, async () => {
  const live = await liveAnswers();
  const cases = questionCases(live.view, live.bytes, []);
  const [first, , third, , , sixth, seventh] = cases;
  const fresh = await engine.open(pathToFileURL(args.page).href);
  try {
    await fresh.waitFor(runDone, [], WAIT_MS, 'the first run shown');
    assert.match((await fresh.evaluate(answer, third[0], third[1], 'Check')).reply, /^\u2713 Right: /, 'question 3 answered');
    await fresh.evaluate(answer, sixth[0], sixth[1], 'Check');
    for (const [how, typed, says] of [['Show the answer', '', /^Not shown yet: Answer question 1 first/], ['Check', sixth[1], /^Not checked yet: Answer question 1 first/]]) {
      await fresh.evaluate(answer, sixth[0], typed, how);
      const six = await fresh.evaluate(questionSays, sixth[0]);
      assert.match(six.reply, says, `question 6, "${how}" before question 1: says what it waits for (${six.reply})`);
      assert.doesNotMatch(six.text, /\u2717|not yet right/, `question 6, "${how}" before question 1: not marked wrong`);
      assert.match(six.tally, /values read through a pointer: 1/, 'the tally goes on');
      assert.doesNotMatch(six.tally, /the same address or not/, `question 6, "${how}" before question 1: no answer counted`);
    }
    await fresh.evaluate(answer, first[0], first[1], 'Check');
    assert.equal((await fresh.evaluate(questionSays, sixth[0])).reply, '', 'question 1 answered: question 6 waits no more');
    assert.match((await fresh.evaluate(answer, sixth[0], '', 'Show the answer')).reply, /^Shown: (yes|no)\. /, 'question 6 shown once question 1 is answered');
    // 0 is no line's number; "none" in plain English is read.
    const zero = await fresh.evaluate(answer, seventh[0], '0', 'Check');
    assert.match(zero.reply, /^\? Could not be read: lines are numbered 1 to 13, so 0 is none of them/, 'question 7 answered 0');
    for (const none of ['None of them', 'no lines', 'Nothing.']) {
      assert.match((await fresh.evaluate(answer, seventh[0], none, 'Check')).reply, /^\u2713 Right: none\. /, `question 7 answered "${none}" on the live run`);
    }
  } finally {
    await fresh.close();
  }
});

// Answers a question and says, a frame later, whether its reply and the next question's text
// are wholly on screen, and which box has the focus.
function answerInView(prompt, text, nextPrompt) {
  const clean = (words) => (words || '').replace(/\s+/g, ' ').trim();
  const find = (words) => [...document.querySelectorAll('li')].find((item) => item.querySelector('label') &&
    clean(item.querySelector('label').textContent).endsWith(words));
  const question = find(prompt);
  const input = question.querySelector('input');
  input.click();
  input.focus();
  input.value = text;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
  const inView = (element) => {
    const box = element.getBoundingClientRect();
    return box.height > 0 && box.top >= -1 && box.bottom <= innerHeight + 1 ? 'in view' : `from ${Math.round(box.top)} to ${Math.round(box.bottom)} of ${innerHeight}`;
  };
  return new Promise((resolve) => { requestAnimationFrame(() => setTimeout(resolve, 100)); }).then(() => {
    const reply = question.querySelector('p');
    return { reply: clean(reply.textContent), replyView: inView(reply), next: nextPrompt ? inView(find(nextPrompt).querySelector('label')) : 'in view',
      focus: clean(document.activeElement?.labels?.[0]?.textContent) };
  });
}

test(`${args.engine}: at a phone's width the reply to an answer stays in view, and after a right one the next question's text too`, LIMIT, async () => {
  const live = await liveAnswers();
  const cases = questionCases(live.view, live.bytes, []);
  for (const [width, height] of [[390, 844], [1280, 720]]) {
    const fresh = await engine.open(pathToFileURL(args.page).href, { viewport: { width, height } });
    try {
      await fresh.waitFor(runDone, [], WAIT_MS, 'the first run shown');
      for (const [index, [prompt, right, wrong]] of cases.entries()) {
        const say = (what) => `${width} pixels wide, question ${index + 1}: ${what}`;
        const no = await fresh.evaluate(answerInView, prompt, wrong, null);
        assert.match(no.reply, /^\u2717 Not yet: /, say(`answered ${wrong}`));
        assert.equal(no.replyView, 'in view', say(`the reply to a wrong answer: ${no.reply}`));
        const nextPrompt = cases[index + 1]?.[0] || null;
        const yes = await fresh.evaluate(answerInView, prompt, right, nextPrompt);
        assert.match(yes.reply, /^\u2713 Right: /, say(`answered ${right}`));
        assert.equal(yes.replyView, 'in view', say(`the reply to a right answer: ${yes.reply}`));
        assert.equal(yes.next, 'in view', say('the next question\'s text'));
        assert.ok(!nextPrompt || yes.focus.endsWith(nextPrompt), say(`the focus in the next question's box (${yes.focus})`));
      }
    } finally {
      await fresh.close();
    }
  }
});
