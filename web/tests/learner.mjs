// What a learner reads on the page, in one browser engine, checked against what the run's own
// report shows: each run's facts (pointer size and byte order), the sentence on its line ends
// and the sizes its map and table give; what each report line lights up; Step through main's
// Previous button; what "Copy the report" copies and says; and a run chosen while the first
// report is still being painted.
// Usage: node learner.mjs --engine chromium|firefox|webkit --page PAGE --recordings JSON
//        [--executable BROWSER] [--driver WEBDRIVER]
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { chooseInPage, findOption, launch, WAIT_MS } from './engines.mjs';
import { litThings, openDetails, readPage, readStepPanel, runDone, setPredict, stepperReady } from './learner-view.mjs';

const args = Object.fromEntries(process.argv.slice(2).flatMap((word, i, words) =>
  word.startsWith('--') ? [[word.slice(2), words[i + 1]]] : []));
const recordings = JSON.parse(readFileSync(args.recordings, 'utf8'));
const pageUrl = pathToFileURL(args.page).href;
const RUN_SHOWN = 'Run shown';
const LIVE = 'Live, in this browser (WebAssembly)';
const LIMIT = { timeout: 600_000 };

let engine;
let tab;
before(async () => {
  engine = await launch(args.engine, { executable: args.executable, driver: args.driver });
  console.log(`# ${engine.version}`);
  tab = await engine.open(pageUrl);
  await tab.waitFor(runDone, [], WAIT_MS, 'the first run shown');
  await tab.evaluate(setPredict, false);
}, { timeout: 300_000 });
after(async () => {
  await tab?.close();
  await engine?.close();
});

const runChoices = async (on = tab) => (await on.evaluate(readPage)).selects.find((select) => select.label.startsWith(RUN_SHOWN));

async function showRun(option) {
  await tab.choose(RUN_SHOWN, option);
  await tab.waitForText(option === LIVE ? 'Exit status 0.' : 'A recorded run, not this browser\'s');
}

// The numbers a report's line shows (line 1 to 13).
function numbers(lines) {
  return (line) => (lines[line - 1].match(/-?(0x[0-9a-f]+|\d+)/g) || []).map(Number);
}

// The paragraphs that tell about the run shown: the banner, the line of facts under it (pointer
// size and byte order) and the sentence on line ends.
function readAbout() {
  const clean = (text) => (text || '').replace(/\s+/g, ' ').trim();
  const paragraphs = [...document.querySelectorAll('p')].filter((p) => p.getClientRects().length > 0).map((p) => clean(p.innerText));
  return {
    banner: paragraphs.find((text) => /^(Live in this browser|Recorded, not live):/.test(text)) || null,
    facts: paragraphs.find((text) => /^Pointers are /.test(text)) || null,
    lineEnds: paragraphs.find((text) => /^Each line ends in/.test(text)) || null,
  };
}

test(`${args.engine}: each run's facts, line-end sentence and map give the pointer size, byte order and line ends its report shows`, LIMIT, async () => {
  const choice = await runChoices();
  for (const [index, option] of choice.options.entries()) {
    const recording = recordings[index - 1];
    await showRun(option);
    await tab.evaluate(openDetails);
    const view = await tab.evaluate(readPage);
    const about = await tab.evaluate(readAbout);
    const say = (what) => `${what} (${option})`;
    const at = numbers(view.report.lines);
    // What the report and the map show: &tommy + 1 is one pointer past &tommy, and number
    // (42) is stored 2a 00 00 00 or 00 00 00 2a.
    const pointerSize = at(6)[0] - at(5)[0];
    const numberBytes = view.map.cells.find((cell) => cell.label === 'number (int)').bytes.join(' ');
    const order = { '2a 00 00 00': 'least', '00 00 00 2a': 'most' }[numberBytes];
    const crlf = recording ? recording.stdout.includes('\r\n') : false;

    assert.match(about.facts, new RegExp(`^Pointers are ${pointerSize} bytes\\.`), say('the facts give the pointer size'));
    if (order) {
      const other = order === 'least' ? 'most' : 'least';
      assert.match(about.facts, new RegExp(`Byte order: ${order} significant byte first`), say(`the facts name the order of ${numberBytes}`));
      assert.doesNotMatch(`${about.banner} ${about.facts}`, new RegExp(`${other} significant|${order === 'least' ? 'big' : 'little'}-endian`),
        say('neither the banner nor the facts name another byte order'));
    } else {
      assert.ok(recording && !recording.bytes, say('a run without bytes is a recording that holds none'));
    }
    assert.match(about.lineEnds, crlf ? /\(CR LF: / : /line feed \(LF: /, say('the sentence on line ends names the line ends written'));
    if (!crlf) {
      assert.doesNotMatch(about.lineEnds, /CR|carriage return/, say('no carriage return where none was written'));
    }

    // Sizes: the table's Size column, and the bands of bytes the map leaves out between its cells.
    const [table] = view.tables;
    const sizeColumn = table.headers.indexOf('Size');
    const sizes = { 'number (int)': 4, 'the int potty points at (int)': 4, 'the int hotty points at (int)': 4, 'tommy (int*)': pointerSize };
    for (const [label, size] of Object.entries(sizes)) {
      const row = table.rows.find((r) => r[1] === label);
      assert.equal(row?.[sizeColumn], `${size} bytes`, say(`the table's size of ${label}`));
    }
    const cells = view.map.cells.filter((cell) => cell.address !== null).sort((a, b) => a.box.y - b.box.y);
    const gaps = cells.slice(1).map((cell, i) => parseInt(cell.address, 16) - parseInt(cells[i].address, 16) - sizes[cells[i].label]);
    const bands = cells.slice(1).map((cell, i) => {
      const between = view.map.bands.filter((band) => band.y > cells[i].box.y + cells[i].box.height - 1 && band.y < cell.box.y + 1);
      return between.length === 0 ? 0 : Number(between[0].text.match(/(\d+) bytes?/)[1]);
    });
    assert.deepEqual(bands, gaps, say('the bytes left out between cells, top to bottom, as the addresses and sizes give them'));
  }
});

// Each word a first-year may not know, explained where they first meet it on the page (before,
// or within a few lines after), in each state of the page where it appears.
const TERMS = [
  ['live run', 'WebAssembly', /WebAssembly \(a form of program that browsers run\)/],
  ['live run', 'emulated', /emulated: run on one PC by qemu, a program that imitates another processor/],
  ['live run', 'qemu', /qemu, a program that imitates another processor/],
  ['live run', 'wine', /wine, which runs Windows programs on Linux/],
  ['live run', 'line feed', /line feed \(LF: the invisible character that ends a line of text on Linux\)/],
  ['live run', 'one past', /"one past" address, just past the end\s+of an object/],
  ['live run', 'least significant byte', /least significant byte first \(little-endian\): the byte of a value that is worth least lies at its lowest address/],
  ['live run', 'exit status', /exit status is the number it hands back as it ends: 0 means it succeeded/],
  ['live run', 'stack', /stack\b[^.]*\((the memory where running functions keep their variables|the block of memory where main's variables lie)\)/],
  ['live run', 'standard output', /standard output \(where a program writes its text: a screen, a file, here this page\)/],
  ['live run', 'processor', /processor is the chip that runs a program/],
  ['live run', 'arm64', /the word after Linux or Windows names the kind of processor/],
  ['live run', 'release build', /release build \(made as programs are shipped: the compiler rewrites the code to run faster, which it calls optimisation\)/],
  ['live run', 'optimis', /which it calls optimisation/],
  ['live run', 'debug build', /debug build \(made for finding mistakes: not optimised, and with debug information/],
  ['live run', 'debugger', /a tool called a debugger stop the program at each line/],
  ['live run', '.tar.gz', /each is an archive, many files packed into one/],
  ['live run', 'package', /a package is a program packed for the system to install/],
  ['live run', 'natively', /natively \(on a real processor of the kind they were built for\)/],
  ['live run', 'object', /object: a piece of memory holding one value of one type/],
  ['live run', 'hexadecimal', /written in hexadecimal \(base 16\), marked by 0x on an address: its digits are 0 to 9, then a to f for 10 to 15/],
  ['predict mode', 'hexadecimal', /written in hexadecimal \(base 16\), marked by 0x on an address: its digits are 0 to 9, then a to f for 10 to 15/],
  ['live run', 'two hex digits', /byte \(8 bits: 0 to 255\) is written as two hex digits, 00 to ff/],
  ['predict mode', 'two hex digits', /byte \(8 bits: 0 to 255\) is written as two hex digits, 00 to ff/],
  ['predict mode', 'least significant byte', /least significant byte first \(little-endian\): the byte of a value that is worth least lies at its lowest address/],
  ['a failed write', 'standard error', /Standard error is where it writes its error messages/],
];


function unexplained(terms, near) {
  const text = document.body.innerText.replace(/\s+/g, ' ');
  return terms.flatMap(([term, definition]) => {
    const first = text.toLowerCase().indexOf(term.toLowerCase());
    const defined = text.search(new RegExp(definition.source, definition.flags));
    if (first < 0) {
      return [];
    }
    return defined >= 0 && defined - first <= near ? [] : [`${term}: first met at "${text.slice(Math.max(0, first - 60), first + 60)}"`];
  });
}

test(`${args.engine}: each term a first-year may not know is explained where it is first met`, LIMIT, async () => {
  await showRun(LIVE);
  const found = {};
  const termsOf = (state) => TERMS.filter(([where]) => where === state).map(([, term, definition]) => [term, { source: definition.source, flags: definition.flags }]);
  found['live run'] = await tab.evaluate(unexplained, termsOf('live run'), 300);
  assert.equal(await tab.evaluate(togglePredict), true, 'predict mode on');
  found['predict mode'] = await tab.evaluate(unexplained, termsOf('predict mode'), 300);
  assert.equal(await tab.evaluate(togglePredict), false, 'predict mode off');
  await tab.choose('Make standard output fail', 'after line 3');
  await tab.waitForText('Exit status 1.');
  found['a failed write'] = await tab.evaluate(unexplained, termsOf('a failed write'), 300);
  await tab.choose('Make standard output fail', 'never (a normal run)');
  await tab.waitForText('Exit status 0.');
  assert.deepEqual(found, { 'live run': [], 'predict mode': [], 'a failed write': [] });
  assert.doesNotMatch(await tab.evaluate(() => document.body.innerText), /\binstance\b/, 'no "instance"');
});

// What each report line lights: its expression, the objects of the map it names and the
// statements of main that gave them their values. Lines 7, 10 and 13 name nothing.
const DECLARE = { number: 'int number = 42;', copy: 'int copy_of_number = 0;', hottyTarget: 'int hotty_target = -7;',
  tommy: 'int* tommy = nullptr;', potty: 'int* potty = &copy_of_number;', hotty: 'int* hotty = &hotty_target;' };
const NUMBER = 'number (int)';
const TOMMY = 'tommy (int*)';
const POTTY_TARGET = 'the int potty points at (int)';
const HOTTY_TARGET = 'the int hotty points at (int)';
const LIGHTS = [
  [1, 'number', [NUMBER], [DECLARE.number]],
  [2, '&number', [NUMBER], [DECLARE.number]],
  [3, '&number + 1', [NUMBER], [DECLARE.number]],
  [4, '*tommy', [NUMBER, TOMMY], ['tommy = &number;']],
  [5, '&tommy', [TOMMY], [DECLARE.tommy]],
  [6, '&tommy + 1, tommy', [NUMBER, TOMMY], [DECLARE.tommy, 'tommy = &number;']],
  [8, '*potty', [POTTY_TARGET], [DECLARE.copy, DECLARE.potty, '*potty = number;']],
  [9, 'potty', [POTTY_TARGET], [DECLARE.copy, DECLARE.potty]],
  [11, '*hotty', [HOTTY_TARGET], [DECLARE.hottyTarget, DECLARE.hotty]],
  [12, 'hotty', [HOTTY_TARGET], [DECLARE.hottyTarget, DECLARE.hotty]],
];

function focusLine(number) {
  const clean = (text) => (text || '').replace(/\s+/g, ' ').trim();
  const report = [...document.querySelectorAll('[aria-labelledby]')]
    .find((element) => clean(document.getElementById(element.getAttribute('aria-labelledby'))?.textContent).startsWith('Standard output'));
  document.activeElement?.blur();
  report.children[number - 1].focus();
  return document.activeElement === report.children[number - 1];
}

test(`${args.engine}: each report line lights its expression, the objects it names and the statements behind them`, LIMIT, async () => {
  await showRun(LIVE);
  await tab.evaluate(() => { document.activeElement?.blur(); return true; });
  const { fills } = await tab.evaluate(litThings, null);
  const seen = [];
  const expected = [];
  for (const [line, expression, cells, statements] of LIGHTS) {
    assert.ok(await tab.evaluate(focusLine, line), `line ${line} takes the keyboard focus`);
    const lit = await tab.evaluate(litThings, fills);
    seen.push({ line, lines: lit.lines, expressions: lit.expressions, cells: lit.cells, statements: lit.statements });
    expected.push({ line, lines: [line], expressions: [expression], cells: [...cells].sort(), statements });
  }
  assert.deepEqual(seen, expected);
});

// Clicks a build's Previous or Next button as a learner does, and returns the step counter.
function stepButton(build, name) {
  const clean = (text) => (text || '').replace(/\s+/g, ' ').trim();
  const panel = [...document.querySelectorAll('[role="group"]')].find((group) =>
    clean(document.getElementById(group.getAttribute('aria-labelledby'))?.textContent).includes(build));
  [...panel.querySelectorAll('button')].find((button) => clean(button.textContent) === name).click();
  return [...panel.querySelectorAll('*')].map((element) => clean(element.textContent)).find((text) => /^Step \d+ of \d+$/.test(text));
}

test(`${args.engine}: Step through main's Previous button steps back, and does nothing at step 0`, LIMIT, async () => {
  await tab.waitFor(stepperReady, [], WAIT_MS, 'Step through main ready');
  for (const build of ['(-Os)', '(-O0)']) {
    const counters = [];
    for (const name of ['Previous', 'Next', 'Next', 'Next', 'Previous']) {
      counters.push(`${name}: ${(await tab.evaluate(stepButton, build, name)).match(/^Step (\d+)/)[1]}`);
    }
    assert.deepEqual(counters, ['Previous: 0', 'Next: 1', 'Next: 2', 'Next: 3', 'Previous: 2'], `${build}: the step after each click`);
    const back = await tab.evaluate(readStepPanel, build);
    await tab.evaluate(stepButton, build, 'Previous');
    await tab.evaluate(stepButton, build, 'Next');
    assert.deepEqual((await tab.evaluate(readStepPanel, build)).cells, back.cells, `${build}: step 2 reached by Previous draws what Next drew`);
  }
});

// Stands in for the browser's clipboard: writeText accepts (as a browser that allows it) or
// refuses (as some do for a page opened from disk); the older copy command runs as it is, or
// is refused too. What a copy put on the clipboard is kept: the text the page handed to the
// copy event, or else the text selected.
function clipboardThat(api, command) {
  window.pointerReportCopied = [];
  Object.defineProperty(navigator, 'clipboard', {
    configurable: true,
    value: {
      writeText: (text) => (api ? Promise.resolve(window.pointerReportCopied.push(text)) : Promise.reject(new DOMException('refused', 'NotAllowedError'))),
    },
  });
  const execCommand = Document.prototype.execCommand;
  document.execCommand = command ? (...words) => execCommand.apply(document, words) : () => false;
  if (!window.pointerReportCopyListener) {
    window.pointerReportCopyListener = (event) => window.pointerReportCopied.push(event.defaultPrevented
      ? event.clipboardData.getData('text/plain') : String(getSelection()));
    window.addEventListener('copy', window.pointerReportCopyListener);
  }
  return true;
}

function togglePredict() {
  const label = [...document.querySelectorAll('label')].find((l) => l.textContent.trim().startsWith('Predict, then check'));
  label.click();
  return label.control.checked;
}

function copyStatus() {
  const clean = (text) => (text || '').replace(/\s+/g, ' ').trim();
  const button = [...document.querySelectorAll('button')].find((b) => clean(b.textContent) === 'Copy the report');
  const live = [...document.querySelectorAll('[aria-live]')].filter((element) => element.getClientRects().length > 0 &&
    button.parentElement.contains(element));
  return { said: live.map((element) => clean(element.textContent)).join(' '), copied: window.pointerReportCopied };
}

test(`${args.engine}: "Copy the report" says it copied the report exactly only when it did, and the word goes with the run`, LIMIT, async () => {
  await showRun(LIVE);
  const stdout = (await tab.evaluate(readPage)).report.lines.map((line) => `${line}\n`).join('');
  const cases = [
    ['the clipboard takes the text', true, true, false],
    ['the clipboard refuses, the copy command copies (predict mode on)', false, true, true],
    ['the clipboard takes the text (predict mode on)', true, true, true],
    ['both refuse', false, false, false],
  ];
  for (const [what, api, command, predicting] of cases) {
    await tab.evaluate(clipboardThat, api, command);
    let expected = stdout;
    if (predicting) {
      assert.equal(await tab.evaluate(togglePredict), true, 'predict mode on');
      // What the questions ask stays kept back on the clipboard too: the lines as shown, "?" and all.
      expected = (await tab.evaluate(readPage)).report.lines.map((line) => `${line}\n`).join('');
      assert.notEqual(expected, stdout, 'predict mode keeps back part of the report');
    }
    await tab.click('Copy the report');
    const { said, copied } = await tab.waitFor(() => {
      const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Copy the report');
      const status = [...button.parentElement.querySelectorAll('[aria-live]')].map((element) => element.textContent.trim()).join('');
      return status !== '' && { said: status, copied: window.pointerReportCopied };
    }, [], WAIT_MS, `a word on the copy (${what})`);
    if (predicting) {
      assert.equal(await tab.evaluate(togglePredict), false, 'predict mode off');
    }
    if (api || command) {
      assert.deepEqual(copied, [expected], `${what}: the report ${predicting ? 'as shown' : 'as written'} is copied once`);
      assert.match(said, predicting ? /^Copied the 13 lines as shown: what predict mode keeps back is copied as \?/ : /^Copied .*exactly as written\.$/,
        `${what}: the page says what it copied`);
      if (predicting) {
        assert.doesNotMatch(said, /exactly as written/, `${what}: not said to be the report as written`);
      }
    } else {
      assert.deepEqual(copied, [], `${what}: nothing copied`);
      assert.doesNotMatch(said, /Copied|exactly as written/, `${what}: the page does not say it copied`);
    }
    // The word on the copy is about the report it copied: gone once another run is shown.
    const recorded = (await runChoices()).options[1];
    await showRun(recorded);
    assert.equal((await tab.evaluate(copyStatus)).said, '', `${what}: nothing said about a copy once ${recorded} is shown`);
    await showRun(LIVE);
  }
});

// A choice of run made as soon as it is offered once the first report is in the page, while the
// rest of the page may still be being built: made from a script that runs as the page loads (Chromium's and Firefox's drivers can
// add one; WebKit's WebDriver cannot, so it is left out there).
const preload = {
  chromium: (page, script) => page.addInitScript(script),
  firefox: (page, script) => page.evaluateOnNewDocument(script),
}[args.engine];

test(`${args.engine}: a run chosen before the first report has painted stays chosen`, { ...LIMIT, skip: !preload && 'no script can run as the page loads' }, async () => {
  const recording = recordings.find((r) => r.preset === 's390x');
  const option = (await runChoices()).options.find((text) => text.startsWith(`Recorded: ${recording.platform}, `));
  // Chooses it in the task after the first report's lines and that choice appear, as a click there would.
  const script = `const watch = new MutationObserver(() => {
    const report = [...document.querySelectorAll('[aria-labelledby]')].find((element) =>
      (document.getElementById(element.getAttribute('aria-labelledby'))?.textContent || '').trim().startsWith('Standard output'));
    const offered = [...document.querySelectorAll('option')].some((choice) => choice.textContent === ${JSON.stringify(option)});
    if (report && report.children.length > 0 && offered) {
      watch.disconnect();
      setTimeout(() => { window.pointerReportEarly = true;
        (${chooseInPage})(${findOption}, ${JSON.stringify(RUN_SHOWN)}, ${JSON.stringify(option)}); });
    }
  });
  watch.observe(document, { childList: true, subtree: true });`;
  const early = await engine.open(pageUrl, { beforeLoad: ({ native }) => preload(native, script) });
  try {
    await early.waitFor(() => window.pointerReportEarly, [], WAIT_MS, 'the choice made');
    await early.waitFor(stepperReady, [], WAIT_MS, 'Step through main ready');
    await early.evaluate(setPredict, false);
    const view = await early.evaluate(readPage);
    assert.equal((await runChoices(early)).chosen, option, 'the run chosen');
    assert.match((await early.evaluate(readAbout)).banner, new RegExp(`^Recorded, not live: ${recording.platform}, `), 'the banner names it');
    assert.equal(view.report.lines.map((line) => `${line}\n`).join(''), recording.stdout, 'its report shown');
  } finally {
    await early.close();
  }
});

// A browser that cannot unpack what the page carries gzipped still runs the program, and its
// list of runs says the recorded ones are missing rather than leaving them out unsaid.
test(`${args.engine}: without DecompressionStream the live run still runs and the list says the recordings are missing`, { ...LIMIT, skip: !preload && 'no script can run as the page loads' }, async () => {
  const bare = await engine.open(pageUrl, { beforeLoad: ({ native }) => preload(native, 'delete window.DecompressionStream;') });
  try {
    await bare.waitFor(runDone, [], WAIT_MS, 'the first run shown');
    const view = await bare.evaluate(readPage);
    assert.equal(view.report.lines.length, 13, 'the live run wrote its report');
    assert.deepEqual((await runChoices(bare)).options, ['Live, in this browser (WebAssembly)', 'The recorded runs could not be unpacked in this browser']);
  } finally {
    await bare.close();
  }
});

// At a phone's width (or the narrowest a browser's window goes), on every run.
async function atPhoneWidth(check) {
  const reached = await tab.setViewport(390, 844);
  try {
    return await check(reached?.width || 390);
  } finally {
    await tab.setViewport(1280, 720);
    await showRun(LIVE);
  }
}

// The map's texts that cross the edge of a box: each text lies inside a box, clear of its
// edges, or outside every box.
function textsOnEdges() {
  const picture = [...document.querySelectorAll('svg')].find((svg) => /^Memory map/.test(svg.querySelector('title')?.textContent || ''));
  const boxes = [...picture.querySelectorAll('rect')].map((rect) => rect.getBoundingClientRect()).filter((box) => box.width > 60 && box.height > 40);
  return [...picture.querySelectorAll('text')].flatMap((text) => {
    const t = text.getBoundingClientRect();
    return boxes.filter((b) => t.left < b.right && t.right > b.left && t.top < b.bottom && t.bottom > b.top &&
      !(t.left >= b.left + 1 && t.right <= b.right - 1 && t.top >= b.top + 1 && t.bottom <= b.bottom - 1))
      .map((b) => `"${text.textContent}" (${Math.round(t.top)} to ${Math.round(t.bottom)}) on a box from ${Math.round(b.top)} to ${Math.round(b.bottom)}`);
  });
}

test(`${args.engine}: at a phone's width no text of the map sits on the edge of a box, on any run`, LIMIT, async () => {
  await atPhoneWidth(async (width) => {
    for (const option of (await runChoices()).options) {
      await showRun(option);
      assert.deepEqual(await tab.evaluate(textsOnEdges), [], `${option}, ${width} pixels wide`);
    }
  });
});

// A question's answer box clicked, as a learner starts to work on it: what is then in view of
// the question's lines and of the map's objects.
function workOn(prompt) {
  const clean = (words) => (words || '').replace(/\s+/g, ' ').trim();
  const question = [...document.querySelectorAll('li')].find((item) => item.querySelector('label') &&
    clean(item.querySelector('label').textContent).endsWith(prompt));
  window.scrollTo(0, document.body.scrollHeight);
  const input = question.querySelector('input');
  input.click();
  input.focus();
  const inView = (element) => { const box = element.getBoundingClientRect(); return box.height > 0 && box.top >= -1 && box.bottom <= innerHeight + 1; };
  return new Promise((resolve) => { requestAnimationFrame(() => setTimeout(resolve, 100)); }).then(() => ({
    box: inView(input),
    lines: [...question.querySelectorAll('li')].filter((item) => /^Line \d+/.test(clean(item.textContent))).map((item) => [clean(item.textContent).match(/^Line \d+/)[0], inView(item)]),
    objects: [...question.querySelectorAll('svg text')].filter((text) => /\)$/.test(text.textContent)).map((text) => [text.textContent, inView(text)]),
  }));
}

// Each question, the lines it shows and the objects of the map it asks about.
const WORKED_ON = [
  ['What address does line 3 show?', ['Line 2', 'Line 3'], ['number (int)']],
  ['What address does line 6 start with?', ['Line 5', 'Line 6'], ['number (int)', 'tommy (int*)']],
  ['What number do lines 4 and 8 show?', ['Line 1', 'Line 4', 'Line 8'], ['number (int)', 'tommy (int*)', 'the int potty points at (int)']],
  ['Which 4 bytes hold it, lowest address first?', ['Line 1'], ['number (int)']],
  ['Which bytes hold tommy, lowest address first?', ['Line 2', 'Line 5'], ['number (int)', 'tommy (int*)']],
  ['Does line 3 show the same address as line 9? Answer yes or no.', ['Line 2', 'Line 3', 'Line 9'], ['number (int)', 'the int potty points at (int)']],
];

test(`${args.engine}: working on a question keeps its report lines and its part of the map in view with its answer box, at a phone's width too`, LIMIT, async () => {
  assert.equal(await tab.evaluate(setPredict, true), true);
  try {
    for (const size of [[1280, 720], [390, 844]]) {
      const reached = await tab.setViewport(...size);
      for (const [prompt, lines, objects] of WORKED_ON) {
        const seen = await tab.evaluate(workOn, prompt);
        const say = `${prompt} (${reached?.width || size[0]} pixels wide)`;
        assert.equal(seen.box, true, `${say}: the answer box in view`);
        assert.deepEqual(seen.lines, lines.map((line) => [line, true]), `${say}: its lines in view`);
        assert.deepEqual(seen.objects.sort(), objects.map((object) => [object, true]).sort(), `${say}: its objects of the map in view`);
      }
    }
  } finally {
    await tab.setViewport(1280, 720);
    await tab.evaluate(setPredict, false);
  }
});
