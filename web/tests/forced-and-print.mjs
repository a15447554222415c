// The page in forced colours and on paper: every button keeps an edge and an unavailable one
// looks unavailable in forced colours (Chromium emulates them in light and dark; Firefox forces
// colours as its "Override the colours specified by the page" setting does; WebKitGTK has no
// forced colours); printed (Chromium alone emulates print: Firefox's WebDriver BiDi and
// WebKit's WebDriver do not), Step through main shows only a build that was stepped, without
// its keyboard instructions, and each question of predict mode has room for an answer.
// Usage: node forced-and-print.mjs --engine chromium|firefox --page PAGE [--executable BROWSER]
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { launch, WAIT_MS } from './engines.mjs';
import { runDone, setPredict, stepperReady } from './learner-view.mjs';

const args = Object.fromEntries(process.argv.slice(2).flatMap((word, i, words) =>
  word.startsWith('--') ? [[word.slice(2), words[i + 1]]] : []));
const chromium = args.engine === 'chromium';
const LIMIT = { timeout: 600_000 };

let engine;
before(async () => {
  engine = await launch(args.engine, { executable: args.executable });
  console.log(`# ${engine.version}`);
}, { timeout: 300_000 });
after(() => engine?.close());

async function openPage(options = {}) {
  const tab = await engine.open(pathToFileURL(args.page).href, options);
  await tab.waitFor(runDone, [], WAIT_MS, 'the first run shown');
  await tab.evaluate(setPredict, false);
  await tab.waitFor(stepperReady, [], WAIT_MS, 'Step through main ready');
  return tab;
}

function togglePredict() {
  const label = [...document.querySelectorAll('label')].find((l) => l.textContent.trim().startsWith('Predict, then check'));
  label.click();
  return label.control.checked;
}

// Clicks a button of a build's panel of Step through main ("(-Os)" or "(-O0)") `times` times.
function stepButton(build, name, times = 1) {
  const clean = (text) => (text || '').replace(/\s+/g, ' ').trim();
  const panel = [...document.querySelectorAll('[role="group"]')].find((group) =>
    clean(document.getElementById(group.getAttribute('aria-labelledby'))?.textContent).includes(build));
  const button = [...panel.querySelectorAll('button')].find((b) => clean(b.textContent) === name);
  for (let i = 0; i < times; i += 1) {
    button.click();
  }
  return true;
}

// Each visible button as drawn: its name, the colour of its text, and its edge: the contrast
// against what lies behind the button of its border (where it has one) and of its own
// background, whichever is larger. Colours as the browser computes them, through a canvas.
function buttonLooks() {
  const canvas = document.createElement('canvas');
  canvas.width = 1;
  canvas.height = 1;
  const paint = canvas.getContext('2d', { willReadFrequently: true });
  const rgba = (color) => {
    paint.clearRect(0, 0, 1, 1);
    paint.fillStyle = '#000000';
    paint.fillStyle = color;
    paint.fillRect(0, 0, 1, 1);
    const [r, g, b, a] = paint.getImageData(0, 0, 1, 1).data;
    return [r, g, b, a / 255];
  };
  const luminance = ([r, g, b]) => {
    const linear = (c) => (c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  };
  const ratio = (a, b) => {
    const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (light + 0.05) / (dark + 0.05);
  };
  const behind = (element) => {
    for (let node = element.parentElement; node; node = node.parentElement) {
      const color = rgba(getComputedStyle(node).backgroundColor);
      if (color[3] > 0) {
        return color;
      }
    }
    const probe = document.createElement('div');
    probe.style.backgroundColor = 'Canvas';
    document.body.append(probe);
    const color = rgba(getComputedStyle(probe).backgroundColor);
    probe.remove();
    return color;
  };
  return [...document.querySelectorAll('button')].filter((button) => button.checkVisibility()).map((button) => {
    const style = getComputedStyle(button);
    const back = behind(button);
    const fill = rgba(style.backgroundColor);
    const sides = ['Top', 'Right', 'Bottom', 'Left'];
    const bordered = sides.every((side) => parseFloat(style[`border${side}Width`]) >= 1 && style[`border${side}Style`] !== 'none');
    const border = bordered ? Math.min(...sides.map((side) => ratio(rgba(style[`border${side}Color`]), back))) : 1;
    return {
      name: button.textContent.replace(/\s+/g, ' ').trim(),
      text: style.color,
      edge: Math.round(Math.max(border, fill[3] > 0 ? ratio(fill, back) : 1) * 100) / 100,
    };
  });
}

test(`${args.engine}: in forced colours every button has an edge, and Previous at step 0 does not look like an available button`, LIMIT, async () => {
  const tab = await openPage({ forcedColors: true });
  const problems = {};
  for (const colorScheme of chromium ? ['light', 'dark'] : ['the browser\'s own']) {
    if (chromium) {
      await tab.native.emulateMedia({ colorScheme, forcedColors: 'active' });
    }
    // Predict mode's buttons, then (predict mode off) Step through main's.
    assert.equal(await tab.evaluate(togglePredict), true, 'predict mode on, for its buttons');
    const predicting = await tab.evaluate(buttonLooks);
    assert.equal(await tab.evaluate(togglePredict), false, 'predict mode off, for Step through main');
    const atStart = await tab.evaluate(buttonLooks);
    const edgeless = [...predicting, ...atStart].filter((button) => button.edge < 3).map((button) => `${button.name}: ${button.edge}:1`);
    // The -O0 build's Previous and Next (the build shown open), at step 0 (Previous does
    // nothing) and at step 1 (both step).
    const pair = (looks) => looks.filter((button) => ['Previous', 'Next'].includes(button.name)).slice(0, 2)
      .map(({ text, edge }) => JSON.stringify({ text, edge }));
    const [previous, next] = pair(atStart);
    assert.ok(previous && next, 'Previous and Next shown');
    await tab.evaluate(stepButton, '(-O0)', 'Next');
    const [previousThen, nextThen] = pair(await tab.evaluate(buttonLooks));
    await tab.evaluate(stepButton, '(-O0)', 'Previous');
    problems[colorScheme] = {
      'buttons without an edge of at least 3:1': [...new Set(edgeless)],
      'Previous at step 0 looks as Next does': previous === next,
      'Previous and Next look apart when both step': previousThen !== nextThen,
    };
  }
  const fine = { 'buttons without an edge of at least 3:1': [], 'Previous at step 0 looks as Next does': false,
    'Previous and Next look apart when both step': false };
  assert.deepEqual(problems, Object.fromEntries(Object.keys(problems).map((scheme) => [scheme, fine])));
  await tab.close();
});

// What is on paper: the visible texts that match, and for each unanswered question the blank
// space below its last words, in CSS pixels.
function onPaper(patterns) {
  const visible = (element) => element.checkVisibility({ visibilityProperty: true, opacityProperty: true });
  const texts = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.data.trim() && visible(node.parentElement) && node.parentElement.getClientRects().length > 0) {
      texts.push(node);
    }
  }
  const found = Object.fromEntries(patterns.map((pattern) => [pattern, texts.map((node) => node.data.replace(/\s+/g, ' ').trim())
    .filter((text) => new RegExp(pattern).test(text))]));
  const questions = [...document.querySelectorAll('li')].filter((item) => visible(item) &&
    [...item.querySelectorAll('label')].some((label) => label.control && item.contains(label.control)));
  const room = questions.map((item) => {
    const bottom = Math.max(...texts.filter((node) => item.contains(node)).map((node) => {
      const range = document.createRange();
      range.selectNodeContents(node);
      return range.getBoundingClientRect().bottom;
    }));
    return Math.round(item.getBoundingClientRect().bottom - bottom);
  });
  return { found, room };
}

test(`${args.engine}: printed, Step through main shows only a build that was stepped, without keyboard instructions, and each question has room for an answer`,
  { ...LIMIT, skip: !chromium && 'only Chromium\'s driver shows the page as printed' }, async () => {
  const tab = await openPage();
  const patterns = ['^Step \\d+ of \\d+\\b', 'arrow keys', '^Step through main$'];
  await tab.native.emulateMedia({ media: 'print' });
  await tab.setViewport(718, 1000);
  const untouched = await tab.evaluate(onPaper, patterns);
  await tab.native.emulateMedia({ media: 'screen' });
  await tab.evaluate(stepButton, '(-O0)', 'Next', 3);
  await tab.native.emulateMedia({ media: 'print' });
  const stepped = await tab.evaluate(onPaper, patterns);
  const [counters, keys, heading] = patterns.map((pattern) => stepped.found[pattern]);
  assert.deepEqual({ untouched: untouched.found, stepped: { steps: [...new Set(counters.map((text) => text.match(/^Step \d+/)[0]))], keys, heading } }, {
    untouched: { [patterns[0]]: [], [patterns[1]]: [], [patterns[2]]: [] },
    stepped: { steps: ['Step 3'], keys: [], heading: ['Step through main'] },
  }, 'Step through main on paper: left out until stepped, then the stepped build alone, without its keys');
  await tab.native.emulateMedia({ media: 'screen' });
  assert.equal(await tab.evaluate(togglePredict), true, 'predict mode on');
  await tab.native.emulateMedia({ media: 'print' });
  const predicting = await tab.evaluate(onPaper, patterns);
  assert.ok(predicting.room.length > 0, 'questions printed');
  assert.deepEqual(predicting.room.filter((px) => px < 32), [], 'each question has at least 32 px of room below its words');
  await tab.close();
});
