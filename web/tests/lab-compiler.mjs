// The lab folder ("change main and run it") in one browser engine, read as a learner reads it
// (learner-view.mjs): opened from a file, the original main compiles and prints the report's
// 13 lines; "potty = &number;" makes line 9 equal line 2 and draws potty's arrow to number; a
// syntax error is shown at its line; a program that loops is stopped; a compile can be
// cancelled. Served by python3's http.server, it runs too; a folder missing a file says so. In Chromium, no request leaves the
// folder either way.
// Usage: node lab-compiler.mjs --engine chromium|firefox|webkit --lab DIR [--executable BROWSER] [--driver WEBDRIVER]
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { cpSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { applyTry, TRIES } from '../lab/tries.js';
import { launch } from './engines.mjs';
import { readPage } from './learner-view.mjs';
import { checkReport, compileAndRun, COMPILE_MS, pasteSource, READY_MS, statusShown } from './lab-driver.mjs';

const args = Object.fromEntries(process.argv.slice(2).flatMap((word, i, words) =>
  word.startsWith('--') ? [[word.slice(2), words[i + 1]]] : []));
const chromium = args.engine === 'chromium';
const LIMIT = { timeout: 1200000 };

let engine;
before(async () => {
  engine = await launch(args.engine, { executable: args.executable, driver: args.driver });
  console.log(`# ${engine.version}`);
}, { timeout: 60000 });
after(() => engine?.close());

// Opens the lab, noting in Chromium every request it makes; waits until the compiler is ready.
async function openLab(url) {
  const requests = [];
  const tab = await engine.open(url, {
    beforeLoad: chromium && (({ native: page }) => page.on('request', (request) => requests.push(request.url()))),
  });
  await tab.waitForText('The compiler is ready.', READY_MS);
  return { tab, requests };
}

// Replaces the editor's text as a paste would.
function typeSource(text) {
  const host = [...document.querySelectorAll('*')].find((element) => element.shadowRoot?.querySelector('[contenteditable]'));
  const content = host.shadowRoot.querySelector('[contenteditable]');
  content.focus();
  document.execCommand('selectAll');
  document.execCommand('insertText', false, text);
  return content.innerText.replace(/\n+/g, '\n').trim().slice(0, 40);
}

const paste = args.engine === 'firefox' ? typeSource : pasteSource;

// The editor's lines (1 on) with a diagnostic marked on them: where an underline is drawn.
function markedLines() {
  const host = [...document.querySelectorAll('*')].find((element) => element.shadowRoot?.querySelector('[contenteditable]'));
  const root = host.shadowRoot;
  const lines = [...root.querySelectorAll('[contenteditable] > div')];
  const marks = [...root.querySelectorAll('[contenteditable] span')].filter((span) => {
    const style = getComputedStyle(span);
    return style.backgroundImage !== 'none' || style.textDecorationLine.includes('underline');
  });
  return [...new Set(marks.map((mark) => {
    const y = mark.getBoundingClientRect().top + 2;
    return lines.findIndex((line) => line.getBoundingClientRect().top <= y && line.getBoundingClientRect().bottom >= y) + 1;
  }))];
}

function arrowBetween(map, from, to) {
  const cell = (name) => map.cells.find((c) => c.label.startsWith(`${name} (`) || c.label.startsWith(`${name}, also `));
  const inside = ([x, y], box, slack = 14) => x >= box.x - slack && x <= box.x + box.width + slack &&
    y >= box.y - slack && y <= box.y + box.height + slack;
  const [a, b] = [cell(from), cell(to)];
  return map.arrows.some((arrow) => arrow.headAtEnd && inside(arrow.start, a.box) && inside(arrow.end, b.box));
}

function outsideFolder(requests, folder) {
  return requests.filter((url) => !url.startsWith(folder) && !url.startsWith('blob:'));
}

test(`${args.engine}: from a file, a cancel, the original main, potty = &number, a syntax error and a loop`, LIMIT, async () => {
  const folder = pathToFileURL(`${args.lab}/`).href;
  const { tab, requests } = await openLab(`${folder}lab.html`);

  // A compile cancelled: said so, and the compiler is ready again. In Chromium, whose driver
  // lists a page's live workers, the cancelled compiler is gone: a compiler left working beside
  // the new one would hold a core and hundreds of MB until its compile ended, then idle for good.
  const liveWorkers = () => tab.page.workers().length;
  const workersWhenReady = chromium ? liveWorkers() : 0;
  await tab.click('Compile and run');
  await tab.click('Stop');
  await tab.waitForText('Stopped: you pressed Stop during the compile.', 30000);
  await tab.waitForText('The compiler is ready.', READY_MS);
  if (chromium) {
    // A worker's end reaches the driver a moment after it ends: given 30 s, plenty to catch it.
    const until = Date.now() + 30000;
    while (liveWorkers() > workersWhenReady && Date.now() < until) {
      await new Promise((resolve) => { setTimeout(resolve, 200); });
    }
    console.log(`# live workers: ${workersWhenReady} when the compiler was first ready, ${liveWorkers()} after Stop during a compile`);
    assert.equal(liveWorkers(), workersWhenReady, 'after Stop during a compile, as many workers live as when the compiler was first ready');
  }

  let { status, view } = await compileAndRun(tab);
  assert.match(status, /^Exit status 0 \(0: the program ended normally\)\./);
  let values = checkReport(view, (what) => `the original: ${what}`);
  assert.equal(values[5][1], values[1][0], 'the original: tommy holds &number (line 6 ends with line 2)');
  assert.notEqual(values[8][0], values[1][0], 'the original: potty does not point at number');

  await tab.click('Try potty = &number;');
  ({ status, view } = await compileAndRun(tab));
  assert.match(status, /^Exit status 0 \(0: the program ended normally\)\./);
  values = checkReport(view, (what) => `potty = &number: ${what}`);
  assert.equal(values[8][0], values[1][0], 'potty = &number: line 9 equals line 2');
  assert.ok(arrowBetween(view.map, 'potty', 'number'), 'potty = &number: the map draws potty\'s arrow ending at number');
  assert.equal(view.map.cells.filter((c) => /^number\b/.test(c.label)).length, 1, 'potty = &number: number drawn once, named by both');

  // Back to the original, which the compiler made while the lab opened: answered from what it
  // made then, a second time, and its steps as well.
  await tab.click('Reset to the original');
  ({ status, view } = await compileAndRun(tab));
  assert.match(status, /^Exit status 0 \(0: the program ended normally\)\./, 'the original again');
  values = checkReport(view, (what) => `the original again: ${what}`);
  assert.notEqual(values[8][0], values[1][0], 'the original again: potty does not point at number');
  await tab.waitForText('one at a time: press Next', COMPILE_MS);

  // The original with one semicolon left out: clang names the line of the declaration.
  const original = readFileSync(new URL('../../examples/report.cpp', import.meta.url), 'utf8');
  const at = original.split('\n').findIndex((line) => line.includes('int number = 42;')) + 1;
  await tab.evaluate(typeSource, original.replace('int number = 42;', 'int number = 42'));
  ({ status } = await compileAndRun(tab));
  assert.match(status, /^Your program did not compile/);
  const shown = await tab.evaluate(() => document.body.innerText);
  assert.match(shown, new RegExp(`Line ${at}, column \\d+, error: expected ';' at end of declaration`), 'clang\'s message, at its line');
  assert.deepEqual(await tab.evaluate(markedLines), [at], 'the editor marks the line the error names, and only it');

  await tab.evaluate(typeSource, '#include <cstdio>\nint main() {\n    std::puts("started");\n    for (;;) {\n    }\n}\n');
  ({ status, view } = await compileAndRun(tab));
  assert.match(status, /^Stopped: your program was still running after \d+ seconds/, 'a loop is stopped, in plain words');
  assert.deepEqual(view.report.lines, ['started'], 'what it wrote before it was stopped is shown');

  if (chromium) {
    assert.deepEqual(outsideFolder(requests, folder), [], 'no request outside the folder');
  }
  await tab.close();
});

// The step shown, read as a learner reads it: the step's sentence, and the memory shown after
// it (the frames' and the heap's tables, as text); null until step `number` is shown, when one is named.
function stepShown(number = null) {
  const group = [...document.querySelectorAll('[role="group"]')].find((element) => element.getAttribute('aria-label') === 'Step through your program');
  const sentence = group && group.querySelector('[aria-live]');
  const memory = group && group.querySelector('[role="region"]');
  if (!sentence || (number !== null && !sentence.textContent.startsWith(`Step ${number} of`))) {
    return null;
  }
  return { text: sentence.textContent, memory: memory ? memory.innerText : '' };
}

// Every step, first to last, by pressing Next as a learner does.
async function everyStep(tab) {
  await tab.waitForText('one at a time: press Next', COMPILE_MS);
  const seen = [await tab.evaluate(stepShown)];
  const total = Number(/of (\d+)\./.exec(seen[0].text)[1]);
  for (let step = 1; step <= total; step += 1) {
    await tab.click('Next');
    seen.push(await tab.waitFor(stepShown, [step], 30000, `step ${step}`));
  }
  return seen;
}

test(`${args.engine}: stepping the learner's own -O0 build shows its stores in order, with lines and names, every frame and the mistakes`, LIMIT, async () => {
  const { tab } = await openLab(pathToFileURL(`${args.lab}/lab.html`).href);
  await tab.click('Try *tommy = 7;');
  const original = readFileSync(new URL('../../examples/report.cpp', import.meta.url), 'utf8');
  const source = applyTry(original, TRIES.find((attempt) => attempt.name === '*tommy = 7;'));
  const { status } = await compileAndRun(tab);
  assert.match(status, /^Exit status 0 \(0: the program ended normally\)\./);
  const seen = await everyStep(tab);
  // main's stores into its variables, as "variable = line" in the order shown.
  const stores = seen.flatMap(({ text }) => {
    const found = /main stores into main's (\w+): ([0-9a-f ]+)[,.;].*Line (\d+): (.*)$/.exec(text);
    return found ? [{ name: found[1], bytes: found[2], line: Number(found[3]), code: found[4] }] : [];
  });
  const lineOf = (code) => source.split('\n').findIndex((line) => line.trim().startsWith(code)) + 1;
  const expected = [['number', 'int number = 42;'], ['copy_of_number', 'int copy_of_number = 0;'], ['hotty_target', 'int hotty_target = -7;'],
    ['tommy', 'int* tommy = nullptr;'], ['potty', 'int* potty = &copy_of_number;'], ['hotty', 'int* hotty = &hotty_target;'],
    ['tommy', 'tommy = &number;'], ['copy_of_number', '*potty = number;'], ['number', '*tommy = 7;']];
  assert.deepEqual(stores.map(({ name, line }) => [name, line]), expected.map(([name, code]) => [name, lineOf(code)]),
    `main's stores in order, each with its variable and line:\n${seen.map(({ text }) => text).join('\n')}`);
  assert.equal(stores.at(-1).bytes.trim(), '07 00 00 00', '*tommy = 7 stores 7 into number');
  const afterSeven = seen.find(({ text }) => /main's number: 07 00 00 00/.test(text));
  assert.match(afterSeven.memory, /number\s+int\s+0x[0-9a-f]+\s+7\b/, 'after that step, main\'s frame shows number holding 7');
  assert.match(afterSeven.memory, /tommy\s+int\*\s+0x[0-9a-f]+\s+0x[0-9a-f]+\s+→ number/, 'and tommy pointing to number');

  // The try that reads through a null pointer is explained with its result, at once; once the
  // steps are ready, the read is named at its line in the list of memory mistakes, and the
  // try's explanation stays.
  const nullTry = TRIES.find((attempt) => attempt.name === 'reading through a null pointer');
  await tab.click('Try reading through a null pointer');
  const tried = (await compileAndRun(tab)).status;
  assert.match(tried, /^Exit status 0 /);
  assert.ok(tried.endsWith(` This is the try "${nullTry.name}" as its button made it. ${nullTry.look}`), `the try's explanation, with the result: ${tried}`);
  await tab.waitForText('one at a time: press Next', COMPILE_MS);
  const nullLine = applyTry(original, nullTry).split('\n').findIndex((line) => line.includes('*nowhere')) + 1;
  const mistakes = await tab.evaluate(() => document.querySelector('[aria-label="Memory mistakes found"]')?.innerText || '');
  assert.match(mistakes, new RegExp(`Line ${nullLine}: your program read memory through a null pointer`), 'the null read, at its line');
  assert.deepEqual(await tab.evaluate(markedLines), [nullLine], 'and its line marked in the editor, the only one');
  assert.ok((await tab.evaluate(statusShown)).startsWith(tried), 'the try\'s explanation stays once the steps are ready');

  // A function of the learner's own gets a frame of its own; given number's address, it stores
  // through it into main's number, at its line; its frame is gone when it returns.
  await tab.evaluate(typeSource, 'void set_to_nine(int* q) {\n    *q = 9;\n}\n\nint main() {\n    int number = 1;\n' +
    '    set_to_nine(&number);\n    return number - 9;\n}\n');
  assert.match((await compileAndRun(tab)).status, /^Exit status 0 /);
  const called = await everyStep(tab);
  const call = called.findIndex(({ text }) => /main calls set_to_nine\. Its variables \(q\) get a frame of their own, at 0x[0-9a-f]+\. Line 7: set_to_nine\(&number\);$/.test(text));
  const store = called.findIndex(({ text }) => /set_to_nine stores into main's number: 09 00 00 00, the int 9\. Line 2: \*q = 9;$/.test(text));
  assert.ok(call > 0 && store > call, called.map(({ text }) => text).join('\n'));
  assert.match(called[store].memory, /set_to_nine — its frame from 0x[0-9a-f]+[\s\S]*q\s+int\*\s+0x[0-9a-f]+\s+0x[0-9a-f]+\s+→ number[\s\S]*main — its frame/,
    'set_to_nine\'s frame above main\'s, its q pointing to main\'s number');
  assert.doesNotMatch(called.at(-2).memory, /set_to_nine — /, 'once it has returned, its frame is gone');
  // Its own program has no report: the picture's place says so in words that hold for it.
  const picture = await tab.evaluate(() => document.getElementById('map').innerText);
  assert.match(picture, /^Nothing is drawn here this time: this picture is made from the 13 lines the original program prints/, picture);
  assert.doesNotMatch(picture, /report/, 'no word of the original\'s report for a program of the learner\'s own');

  // A pointer left dangling, at a phone's width: the long phrase of what it points to wraps
  // inside its frame's box, where every cell of the frame's table lies.
  await tab.evaluate(typeSource, 'int* smallest(int* a, int n) {\n    int best = a[0];\n    for (int i = 1; i < n; i++)\n' +
    '        if (a[i] < best) best = a[i];\n    return &best;\n}\n\nint main() {\n    int scores[3] = {7, 3, 9};\n' +
    '    int* s = smallest(scores, 3);\n    return *s;\n}\n');
  assert.match((await compileAndRun(tab)).status, /^Exit status 3 /);
  await tab.waitForText('one at a time: press Next', COMPILE_MS);
  await tab.setViewport(390, 900);
  const mistakeStep = Number(/Go to step (\d+)/.exec(await tab.evaluate(() => document.querySelector('[aria-label="Memory mistakes found"]').innerText))[1]);
  await tab.click(`Go to step ${mistakeStep}`);
  await tab.waitFor(stepShown, [mistakeStep], 30000, `step ${mistakeStep}`);
  const cut = await tab.evaluate(() => [...document.querySelectorAll('section')].filter((frame) => / frame$/.test(frame.getAttribute('aria-label') || ''))
    .flatMap((frame) => {
      const box = frame.getBoundingClientRect();
      return [...frame.querySelectorAll('td, th')].filter((cell) => cell.getBoundingClientRect().right > box.right + 0.5)
        .map((cell) => `${frame.getAttribute('aria-label')}: "${cell.innerText}" ends at ${Math.round(cell.getBoundingClientRect().right)} px, its box at ${Math.round(box.right)}`);
    }));
  assert.match((await tab.evaluate(stepShown)).memory, /→ smallest's best, gone since smallest returned/);
  assert.deepEqual(cut, [], 'at 390 px each frame\'s table fits in its box');
  await tab.setViewport(1280, 900);

  // A program with no main links here; the lab says what is missing instead of running it.
  await tab.evaluate(typeSource, 'int twice(int n) {\n    return 2 * n;\n}\n');
  assert.match((await compileAndRun(tab)).status, /^Your program has no main function/);
  await tab.close();
});

test(`${args.engine}: bad input is told plainly and the lab goes on: a 1 MB paste, an unknown header, a crash, a read of empty input`, LIMIT, async () => {
  const { tab } = await openLab(pathToFileURL(`${args.lab}/lab.html`).href);
  const cases = [
    ['a 1 MB paste', `int main() {}\n${'// filler\n'.repeat(100000)}`, /^Not compiled: your program is 977 KB long, more than the 256 KB the lab takes\./],
    ['one byte more than the lab takes', `int main() {}\n${'/'.repeat(256 * 1024 - 14)}\n`, /^Not compiled: your program is 257 KB long, more than the 256 KB the lab takes\./],
    ['an unknown header', '#include <ncurses.h>\nint main() {}\n', /^Your program did not compile: the lab has no header <ncurses\.h>\./],
    ['a crash', 'int main() {\n    __builtin_trap();\n}\n', /^Your program crashed: WebAssembly stopped it \(".+"\)\./],
    ['main with argc and argv', '#include <cstdio>\nint main(int argc, char* argv[]) {\n    std::printf("%d\\n", argc);\n    return argv == nullptr;\n}\n',
      /^Exit status 0 \(0: the program ended normally\)\./],
    ['a read of empty input', '#include <iostream>\nint main() {\n    int n = 5;\n    std::cin >> n;\n    std::cout << n << "\\n";\n}\n',
      /^Exit status 0 .* Standard input is empty here: each read your program makes gets end of file/],
  ];
  for (const [what, source, said] of cases) {
    await tab.evaluate(paste, source);
    const { status } = await compileAndRun(tab);
    assert.match(status, said, what);
  }
  await tab.click('Reset to the original');
  const { status, view } = await compileAndRun(tab);
  assert.match(status, /^Exit status 0 /, 'the original runs again after them');
  checkReport(view, (what) => `after bad input: ${what}`);
  await tab.close();
});

// The longest gap between two frames the page drew since the status last changed from
// "Compiling…" (when the compile's result reached the page), in ms; started by watchFrames.
function watchFrames() {
  const watch = { since: performance.now(), longest: 0, last: performance.now() };
  new MutationObserver(() => {
    if (!/^Compiling/.test(document.getElementById('status').textContent)) {
      watch.since = Math.min(watch.since, performance.now());
    }
  }).observe(document.getElementById('status'), { childList: true, characterData: true, subtree: true });
  const frame = (now) => {
    if (watch.last >= watch.since) {
      watch.longest = Math.max(watch.longest, now - watch.last);
    }
    watch.last = now;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  window.frameWatch = watch;
  return true;
}
function frameGapSinceResult() {
  const watch = window.frameWatch;
  const gap = watch.longest;
  watch.longest = 0;
  watch.since = Infinity;
  return gap;
}

// The text the editor underlines first, from where its underline begins to the line's end.
function firstUnderlined() {
  const host = [...document.querySelectorAll('*')].find((element) => element.shadowRoot?.querySelector('[contenteditable]'));
  const mark = [...host.shadowRoot.querySelectorAll('[contenteditable] span')].find((span) => {
    const style = getComputedStyle(span);
    return style.textDecorationLine.includes('underline');
  });
  return mark ? mark.textContent : null;
}

// When the status last read `pattern`'s match, by the page's clock: noted by a watcher.
function noteStatusTimes() {
  window.statusTimes = [];
  new MutationObserver(() => window.statusTimes.push([performance.now(), document.getElementById('status').textContent]))
    .observe(document.getElementById('status'), { childList: true, characterData: true, subtree: true });
  return true;
}

const LOOP = '#include <cstdio>\nint main() {\n    std::puts("started");\n    for (;;) {\n    }\n}\n';
// A freeze is seconds without a frame; a busy page on a loaded machine still draws every second or so.
const FREEZE_MS = 3000;

test(`${args.engine}: nothing a program does freezes the lab or mixes up its runs`, LIMIT, async () => {
  const every = !['firefox', 'webkit'].includes(args.engine);
  const { tab } = await openLab(pathToFileURL(`${args.lab}/lab.html`).href);
  await tab.evaluate(watchFrames);
  await tab.evaluate(noteStatusTimes);

  // Ten thousand warnings from two lines: a hundred listed and underlined, the rest counted.
  await tab.evaluate(paste, '#define A(x) x x x x x x x x x x\nint main() {\n    A(A(A(A(1;))))\n}\n');
  let { status } = await compileAndRun(tab);
  assert.match(status, /^Exit status 0 /, 'the flood of warnings still runs');
  const listed = await tab.evaluate(() => [...document.querySelectorAll('#diagnostics li')].map((item) => item.textContent));
  assert.equal(listed.length, 101, 'a hundred messages listed, then a count of the rest');
  const more = /^\.\.\. and ([\d,]+) more messages \(only the first 100 are listed and underlined\)\.$/.exec(listed.at(-1));
  assert.ok(more && Number(more[1].replace(/,/g, '')) >= 9900, `the rest counted: ${listed.at(-1)}`);
  const floodGap = await tab.evaluate(frameGapSinceResult);
  console.log(`# ten thousand warnings: longest gap between frames after the result ${floodGap.toFixed(0)} ms`);
  assert.ok(floodGap < FREEZE_MS, `the page drew a frame at least every ${FREEZE_MS} ms while it showed them (longest gap ${floodGap.toFixed(0)} ms)`);

  // Stop during a run ends it at once, in words that say so.
  await tab.evaluate(paste, LOOP);
  await tab.click('Compile and run');
  await tab.waitForText('Running…', COMPILE_MS);
  await tab.click('Stop');
  status = await tab.waitFor(statusShown, [], 30000, 'the run stopped');
  // What it wrote reaches the page as it writes; a Stop pressed before its first line arrived
  // finds none, and says so.
  assert.match(status, /^Stopped: you pressed Stop while your program was running\. (What it wrote before that is shown below|It wrote nothing before that)\.$/);

  // Left to run, a loop is ended by the lab's clock, 5 s after it began, not ten times later.
  ({ status } = await compileAndRun(tab));
  assert.match(status, /^Stopped: your program was still running after 5 seconds/);
  const times = await tab.evaluate(() => window.statusTimes);
  const began = times.findLast(([, text]) => text.startsWith('Running'))[0];
  const ended = times.findLast(([, text]) => text.startsWith('Stopped: your program was still running'))[0];
  assert.ok(ended - began < 20000, `ended ${((ended - began) / 1000).toFixed(1)} s after it began to run`);
  if (!every) {
    await tab.close();
    return;
  }

  // One 20 MB write: kept to 1 MB, told as a stop for its output, and no freeze.
  await tab.evaluate(paste, '#include <cstdio>\n#include <vector>\nint main() {\n    std::vector<char> big(20 << 20, \'x\');\n' +
    '    std::fwrite(big.data(), 1, big.size(), stderr);\n}\n');
  ({ status } = await compileAndRun(tab));
  assert.match(status, /^Stopped: your program wrote more than 1,048,576 bytes \(1 MB\), the most the lab keeps/);
  const kept = await tab.evaluate(() => document.getElementById('stderr-text').textContent.length);
  assert.ok(kept <= 1 << 20, `standard error shows ${kept} characters, at most 1 MB`);
  const writeGap = await tab.evaluate(frameGapSinceResult);
  console.log(`# one 20 MB write: longest gap between frames after the result ${writeGap.toFixed(0)} ms`);
  assert.ok(writeGap < FREEZE_MS, `no freeze after the big write (longest gap ${writeGap.toFixed(0)} ms)`);

  // A printing loop is ended for its output at 1 MB, not by the clock.
  await tab.evaluate(paste, '#include <cstdio>\nint main() {\n    for (;;) {\n        std::puts("again and again");\n    }\n}\n');
  ({ status } = await compileAndRun(tab));
  assert.match(status, /^Stopped: your program wrote more than 1,048,576 bytes/);
  assert.ok((await tab.evaluate(frameGapSinceResult)) < FREEZE_MS, 'no freeze drawing its lines');

  // Compile pressed while a program runs: the old run is ended and its result never lands.
  await tab.evaluate(paste, LOOP);
  await tab.click('Compile and run');
  await tab.waitForText('Running…', COMPILE_MS);
  await tab.click('Reset to the original');
  ({ status } = await compileAndRun(tab));
  assert.match(status, /^Exit status 0 /);
  await new Promise((resolve) => { setTimeout(resolve, 7000); });
  let view = await tab.evaluate(readPage);
  assert.match(await tab.evaluate(statusShown), /^Exit status 0 /, 'the old run\'s "Stopped" never replaces the new result');
  checkReport(view, (what) => `after a compile during a run: ${what}`);

  // The previous program's output, map and table go as soon as a new compile begins.
  const original = readFileSync(new URL('../../examples/report.cpp', import.meta.url), 'utf8');
  await tab.evaluate(typeSource, original.replace('int number = 42;', 'int number = 42'));
  ({ status, view } = await compileAndRun(tab));
  assert.match(status, /^Your program did not compile/);
  assert.deepEqual(view.report.lines, [], 'no output left from the program before');
  assert.equal(view.map?.cells.length ?? 0, 0, 'no map left from the program before');

  // Reset during a compile: the old program's errors are listed but not underlined on the new text.
  await tab.click('Compile and run');
  await tab.click('Reset to the original');
  status = await tab.waitFor(statusShown, [], COMPILE_MS, 'the compile ended');
  assert.match(status, /^Your program did not compile/);
  assert.deepEqual(await tab.evaluate(markedLines), [], 'nothing underlined on the original');
  assert.match(await tab.evaluate(() => document.getElementById('diagnostics').textContent), /The editor's text changed during this compile/);

  // An underline begins at the column clang names: here, the variable given an int for an address.
  await tab.evaluate(typeSource, 'int main() {\n    int x = 3;\n    int* p = x;\n    return *p;\n}\n');
  ({ status } = await compileAndRun(tab));
  assert.match(await tab.evaluate(() => document.getElementById('diagnostics').textContent),
    /Line 3, column 10, error: cannot initialize a variable of type 'int \*' with an lvalue of type 'int'.*In plain words: a pointer/);
  assert.match(await tab.evaluate(firstUnderlined), /^p = x;/, 'the underline starts at column 10, at p');

  // An empty main is said to have no steps, in plain words.
  await tab.evaluate(typeSource, 'int main() {}\n');
  ({ status } = await compileAndRun(tab));
  assert.match(status, /^Exit status 0 /);
  await tab.waitForText('No steps: your program has no statement that stores a value into its variables', COMPILE_MS);

  // The learner's program is kept across a reload; Reset brings back the original, which is kept then.
  await tab.evaluate(typeSource, 'int main() {\n    return 3;\n}\n');
  // As a learner reloads the tab (Chromium's own reload: this part runs in Chromium only).
  await tab.page.reload();
  await tab.waitForText('The compiler is ready.', READY_MS);
  const editorText = () => {
    const host = [...document.querySelectorAll('*')].find((element) => element.shadowRoot?.querySelector('[contenteditable]'));
    return host.shadowRoot.querySelector('[contenteditable]').innerText.replace(/\n+/g, '\n').trim();
  };
  assert.equal(await tab.evaluate(editorText), 'int main() {\nreturn 3;\n}'.replace('\nreturn', '\n    return'));
  assert.match(await tab.evaluate(() => document.body.innerText), /Your own program from your last visit is back in the editor/);
  await tab.click('Reset to the original');
  assert.match(await tab.evaluate(editorText), /^\/\/ pointer-report's 13 lines/);
  await tab.close();
});

test(`${args.engine}: served by python3 -m http.server, the original main runs`, LIMIT, async () => {
  const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', args.lab],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  try {
    let said = '';
    while (!/port (\d+)/.test(said)) {
      said += (await once(server.stdout, 'data'))[0];
    }
    const folder = `http://127.0.0.1:${said.match(/port (\d+)/)[1]}/`;
    const { tab, requests } = await openLab(`${folder}lab.html`);
    const { status, view } = await compileAndRun(tab);
    assert.match(status, /^Exit status 0 \(0: the program ended normally\)\./);
    checkReport(view, (what) => `served: ${what}`);
    if (chromium) {
      assert.deepEqual(outsideFolder(requests, folder), [], 'no request outside the folder');
    }
    await tab.close();
  } finally {
    server.kill();
  }
});

// The compiler starts as its first file arrives and waits for the rest: a file that never comes
// must be said, not leave the lab loading for ever.
test(`${args.engine}: a lab folder missing one of the compiler's files says which`, LIMIT, async () => {
  const folder = mkdtempSync(join(tmpdir(), 'pointer-report-lab-'));
  try {
    cpSync(args.lab, folder, { recursive: true });
    rmSync(join(folder, 'toolchain', 'lab-iostream.pch.js'));
    const tab = await engine.open(pathToFileURL(join(folder, 'lab.html')).href);
    await tab.waitForText('The compiler could not be loaded: toolchain/lab-iostream.pch.js could not be loaded.', READY_MS);
    assert.equal((await tab.evaluate(readPage)).buttons.find((button) => button.name === 'Compile and run')?.disabled, true,
      'nothing to compile with');
    await tab.close();
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
