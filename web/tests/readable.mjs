// The page readable for every reader, in headless Chromium (whose DevTools protocol can show
// the page in dark and forced-colour schemes, as printed, with a larger default font, and can
// read its accessibility tree): contrast of every text, the SVG's included, in each scheme;
// text that follows the reader's font size; map text large enough on a phone; print without
// controls and with the whole map; the SVG's name and description; no empty tab stops without
// JavaScript; the report copied as its 13 lines; a saved copy that runs.
// Usage: node readable.mjs --page PAGE --module MODULE [--executable CHROMIUM]
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launch, WAIT_MS } from './engines.mjs';
import { lowContrast, markRun, openDetails, readPage, runDone, setPredict } from './learner-view.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const args = Object.fromEntries(process.argv.slice(2).flatMap((word, i, words) =>
  word.startsWith('--') ? [[word.slice(2), words[i + 1]]] : []));
const nodeRun = execFileSync(process.execPath, ['--no-warnings', join(here, '../../cmake/wasi-run.mjs'), args.module])
  .toString();
const pageUrl = pathToFileURL(args.page).href;
const FAIL_SWITCH = 'Make standard output fail';
const CHOICES = ['never (a normal run)', 'at the first line', ...Array.from({ length: 12 }, (_, i) => `after line ${i + 1}`)];
const LIMIT = { timeout: 600_000 };

let engine;
let scratch;
before(async () => {
  engine = await launch('chromium', { executable: args.executable });
  console.log(`# ${engine.version}`);
  scratch = mkdtempSync(join(tmpdir(), 'pointer-report-readable-'));
}, { timeout: 300_000 });
after(async () => {
  await engine?.close();
  rmSync(scratch, { recursive: true, force: true });
});

async function openRun(url = pageUrl, options = {}) {
  const tab = await engine.open(url, options);
  await tab.waitFor(runDone, [], WAIT_MS, 'the first run shown');
  await tab.evaluate(setPredict, false);
  return tab;
}

// The size each visible text is drawn at, in CSS pixels: HTML text by its font size, SVG
// text by its font size scaled as the picture is.
function textSizes() {
  const sizes = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const seen = new Set();
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const element = node.parentElement;
    if (!node.data.trim() || seen.has(element) || element.closest('script, style, title, desc, option') ||
      element.getClientRects().length === 0 || !element.checkVisibility({ visibilityProperty: true })) {
      continue;
    }
    seen.add(element);
    const size = parseFloat(getComputedStyle(element).fontSize);
    const inSvg = element instanceof SVGElement;
    const scale = inSvg ? Math.hypot(element.getScreenCTM().a, element.getScreenCTM().b) : 1;
    const path = [];
    for (let e = element; e && e !== document.body; e = e.parentElement) {
      path.unshift(`${e.tagName}:${[...e.parentElement.children].indexOf(e)}`);
    }
    sizes.push({ key: path.join('/'), text: node.data.trim().slice(0, 40), svg: inSvg, px: Math.round(size * scale * 10) / 10 });
  }
  return sizes;
}

// In predict mode, question 1 answered right (its label and reply in their own colour) and a
// report line lit, as a learner's pointer or keyboard lights it.
function answeredAndLit() {
  const label = [...document.querySelectorAll('label')].find((l) => /^1\. /.test(l.textContent.trim()));
  const report = [...document.querySelectorAll('[aria-labelledby]')].find((element) =>
    (document.getElementById(element.getAttribute('aria-labelledby'))?.textContent || '').startsWith('Standard output'));
  const lines = report.textContent.split('\n');
  label.control.value = `0x${(parseInt(lines[1].match(/0x([0-9a-f]+)/)[1], 16) + 4).toString(16)}`;
  [...document.querySelectorAll('button')].find((button) => button.getAttribute('aria-label') === 'Check question 1').click();
  const line = [...report.children].find((child) => child.textContent === lines[0]);
  line.focus();
  return label.parentElement.textContent.includes('(answered)') && document.activeElement === line;
}

test('every text, the map\'s included, has a contrast of at least 4.5:1 in light, dark and forced colours, ' +
  'with nothing lit and with a question answered and a line lit', LIMIT, async () => {
  const tab = await openRun();
  const found = {};
  const schemes = [
    ['light', { colorScheme: 'light', forcedColors: 'none' }],
    ['dark', { colorScheme: 'dark', forcedColors: 'none' }],
    ['forced colours, light', { colorScheme: 'light', forcedColors: 'active' }],
    ['forced colours, dark', { colorScheme: 'dark', forcedColors: 'active' }],
  ];
  for (const state of ['nothing lit', 'question 1 answered, line 1 lit']) {
    if (state !== 'nothing lit') {
      assert.equal(await tab.evaluate(setPredict, true), true, 'predict mode on');
      assert.ok(await tab.evaluate(answeredAndLit), 'question 1 answered right and line 1 lit');
    }
    for (const [name, media] of schemes) {
      await tab.native.emulateMedia(media);
      const low = await tab.evaluate(lowContrast, 4.5);
      if (low.length > 0) {
        found[`${name}, ${state}`] = low.map((t) => `${t.ratio}:1 ${t.color} on ${t.background} "${t.text}"`);
      }
    }
  }
  assert.deepEqual(found, {}, 'texts below 4.5:1');
  await tab.close();
});

// Each of these tests gathers every problem it finds before failing, so that one run names them all.
const problems = (found) => Object.fromEntries(Object.entries(found).filter(([, list]) => list.length > 0));

test('at 390 pixels wide the map\'s text is at least 12 pixels and the table\'s name is not cut off; ' +
  'text follows the reader\'s default font size', LIMIT, async () => {
  const tab = await openRun(pageUrl, { viewport: { width: 390, height: 800 } });
  const normal = await tab.evaluate(textSizes);
  // The table's name: its caption, or the heading that names it.
  const caption = await tab.evaluate(() => {
    const table = [...document.querySelectorAll('table')].find((t) => t.caption ||
      (t.getAttribute('aria-labelledby') || '').split(/\s+/).some((id) => /^The map as a table/.test(document.getElementById(id)?.textContent || '')));
    const element = table.caption || document.getElementById(table.getAttribute('aria-labelledby').split(/\s+/)[0]);
    let view = { left: 0, right: document.documentElement.clientWidth };
    for (let parent = element.parentElement; parent; parent = parent.parentElement) {
      if (getComputedStyle(parent).overflowX !== 'visible') {
        const around = parent.getBoundingClientRect();
        view = { left: Math.max(view.left, around.left), right: Math.min(view.right, around.right) };
      }
    }
    const words = document.createRange();
    words.selectNodeContents(element);
    const { left, right } = words.getBoundingClientRect();
    return { text: element.textContent, left, right, view };
  });

  // As a reader's "font size" setting does: the default sizes doubled.
  const cdp = await tab.native.context().newCDPSession(tab.native);
  await cdp.send('Page.setFontSizes', { fontSizes: { standard: 32, fixed: 26 } });
  await tab.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve(true))));
  const larger = await tab.evaluate(textSizes);

  assert.deepEqual(problems({
    'map text under 12 CSS pixels': normal.filter((t) => t.svg && t.px < 12).map((t) => `"${t.text}": ${t.px} px`),
    'the table\'s name cut off': caption.left < caption.view.left - 1 || caption.right > caption.view.right + 1
      ? [`"${caption.text}" spans ${Math.round(caption.left)} to ${Math.round(caption.right)} px, ` +
        `${Math.round(caption.view.left)} to ${Math.round(caption.view.right)} px can be seen`] : [],
    'page text that does not grow with the default font size': normal.flatMap((t) => {
      const then = larger.find((l) => l.key === t.key);
      return !t.svg && then && then.px < 1.9 * t.px ? [`"${t.text}": ${t.px} px, then ${then.px} px`] : [];
    }),
  }), {});
  await tab.close();
});

// What a learner must read but cannot: each report line, the standard error's text, each of
// the map's texts and each answer box whose box reaches past what its scrolling or clipping containers, or the window, show.
function cutOff() {
  const out = [];
  const visibleBox = (element) => {
    let view = { left: 0, right: document.documentElement.clientWidth };
    for (let parent = element.parentElement; parent; parent = parent.parentElement) {
      const style = getComputedStyle(parent);
      if (style.overflowX !== 'visible' || parent instanceof SVGSVGElement) {
        const around = parent.getBoundingClientRect();
        view = { left: Math.max(view.left, around.left), right: Math.min(view.right, around.right) };
      }
    }
    return view;
  };
  const things = [
    ...[...document.querySelectorAll('pre')].filter((pre) => /^Standard output/.test(document.getElementById(pre.getAttribute('aria-labelledby'))?.textContent || ''))
      .flatMap((pre) => [...pre.children].map((line, index) => [`report line ${index + 1}`, line])),
    ...[...document.querySelectorAll('pre')].filter((pre) => pre.previousElementSibling?.textContent === 'Standard error')
      .map((pre) => [`standard error "${pre.textContent}"`, pre]),
    ...[...document.querySelectorAll('svg text')].filter((text) => text.closest('[aria-label="Memory map"]')).map((text) => [`map text "${text.textContent}"`, text]),
    ...[...document.querySelectorAll('input[type="text"]')].map((input) => [`answer box ${input.labels[0]?.textContent.slice(0, 30)}`, input]),
  ];
  for (const [what, element] of things) {
    if (element.getClientRects().length === 0) {
      continue;
    }
    // A line's words, wherever they run, not the box they may run out of.
    const words = document.createRange();
    words.selectNodeContents(element);
    const box = ['SPAN', 'PRE'].includes(element.tagName) && element.textContent !== '' ? words.getBoundingClientRect() : element.getBoundingClientRect();
    const view = visibleBox(element);
    if (box.left < view.left - 1 || box.right > view.right + 1) {
      out.push(`${what}: ${Math.round(box.left)} to ${Math.round(box.right)} px, ${Math.round(view.left)} to ${Math.round(view.right)} px shown`);
    }
  }
  return out;
}

test('at 390 pixels wide, and at 1280 with a 32 pixel font, no report line, standard error, map text or answer box is cut off', LIMIT, async () => {
  const live = 'Live, in this browser (WebAssembly)';
  for (const [width, font] of [[390, 16], [1280, 32]]) {
    for (const [run, failure] of [[live], [live, 'after line 3'], ['Recorded: Linux x86-64, release build, natively']]) {
      const tab = await openRun(pageUrl, { viewport: { width, height: 800 } });
      const cdp = await tab.native.context().newCDPSession(tab.native);
      await cdp.send('Page.setFontSizes', { fontSizes: { standard: font, fixed: Math.round(font * 13 / 16) } });
      await tab.choose('Run shown', run);
      if (failure) {
        await tab.choose(FAIL_SWITCH, failure);
        await tab.waitFor(() => [...document.querySelectorAll('h3')].some((h) => h.textContent === 'Standard error' && h.getClientRects().length > 0),
          [], WAIT_MS, 'the standard error shown');
      }
      await tab.evaluate(() => {
        [...document.querySelectorAll('label')].find((l) => l.textContent.trim().startsWith('Predict, then check')).click();
        return true;
      });
      await tab.evaluate(() => new Promise((resolve) => { requestAnimationFrame(() => requestAnimationFrame(() => resolve(true))); }));
      await tab.evaluate(openDetails);
      assert.deepEqual(await tab.evaluate(cutOff), [], `${width} px wide, ${font} px font, ${run}${failure ? `, failing ${failure}` : ''}, predict mode`);
      await tab.close();
    }
  }
});

test('printed, the page shows no controls, keeps headings with what follows and prints the whole map', LIMIT, async () => {
  const tab = await openRun();
  await tab.native.emulateMedia({ media: 'print' });
  // The width of an A4 page inside 1 cm margins, in CSS pixels.
  await tab.setViewport(718, 1000);
  const printed = await tab.evaluate(() => {
    const shown = (element) => element.getClientRects().length > 0 && element.checkVisibility({ visibilityProperty: true, opacityProperty: true });
    const svg = [...document.querySelectorAll('svg')].find(shown);
    const box = svg?.getBoundingClientRect();
    const outside = (inner, outer) => inner.left < outer.left - 1 || inner.right > outer.right + 1 ||
      inner.top < outer.top - 1 || inner.bottom > outer.bottom + 1;
    const map = [];
    if (!svg) {
      map.push('no map printed');
    } else {
      if (box.left < -1 || box.right > document.documentElement.clientWidth + 1) {
        map.push(`the map spans ${Math.round(box.left)} to ${Math.round(box.right)} px of a ${document.documentElement.clientWidth} px page`);
      }
      for (let parent = svg.parentElement; parent; parent = parent.parentElement) {
        const style = getComputedStyle(parent);
        if ((style.overflowX !== 'visible' || style.overflowY !== 'visible') && outside(box, parent.getBoundingClientRect())) {
          map.push(`cut off by ${parent.tagName.toLowerCase()}${parent.id ? `#${parent.id}` : ''}`);
        }
      }
      map.push(...[...svg.querySelectorAll('text')].filter((text) => outside(text.getBoundingClientRect(), box))
        .map((text) => `"${text.textContent}" outside the picture`));
    }
    return {
      'controls on paper': [...document.querySelectorAll('button, select, input')].filter(shown).map((c) => c.outerHTML.slice(0, 60)),
      'headings that may be left alone at the foot of a page': [...document.querySelectorAll('h1, h2, h3')].filter(shown)
        .filter((h) => !['avoid', 'avoid-page'].includes(getComputedStyle(h).breakAfter)).map((h) => h.textContent),
      'the map not whole': map,
    };
  });
  assert.deepEqual(problems(printed), {});
  await tab.close();
});

test('the map\'s picture is named by its title alone and described by its description', LIMIT, async () => {
  const tab = await openRun();
  const { title, description } = (await tab.evaluate(readPage)).map;
  const cdp = await tab.native.context().newCDPSession(tab.native);
  const { root } = await cdp.send('DOM.getDocument', { depth: 0 });
  const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector: 'svg' });
  const { nodes } = await cdp.send('Accessibility.getPartialAXTree', { nodeId, fetchRelatives: false });
  const picture = nodes[0];
  assert.equal(picture.name?.value, title, 'the accessible name');
  assert.equal(picture.description?.value, description, 'the accessible description');
  await tab.close();
});

test('with JavaScript off, every tab stop has something in it', LIMIT, async () => {
  const tab = await engine.open(pageUrl, { javaScript: false });
  const stops = [];
  for (let i = 0; i < 40; i += 1) {
    await tab.native.keyboard.press('Tab');
    const stop = await tab.evaluate(() => {
      const element = document.activeElement;
      if (!element || element === document.body) {
        return null;
      }
      const name = element.getAttribute('aria-label') || '';
      return { tag: element.tagName.toLowerCase(), id: element.id, name, text: (element.innerText || '').trim() };
    });
    if (!stop || stops.some((s) => s.tag === stop.tag && s.id === stop.id && s.name === stop.name)) {
      break;
    }
    stops.push(stop);
  }
  assert.deepEqual(stops.filter((stop) => stop.text === '' && !['button', 'select', 'input'].includes(stop.tag)), [],
    'tab stops with nothing to read');
  await tab.close();
});

test('the report selected and copied is exactly its 13 lines, empty ones included', LIMIT, async () => {
  const tab = await openRun();
  const selected = await tab.evaluate(() => {
    // The report: the element named as standard output (by its label, or the heading that labels it).
    const nameOf = (e) => (e.getAttribute('aria-labelledby') || '').split(/\s+/).map((id) => document.getElementById(id)?.textContent || '').join(' ') ||
      e.getAttribute('aria-label') || '';
    const report = [...document.querySelectorAll('[aria-label], [aria-labelledby]')].find((e) => nameOf(e).trim().startsWith('Standard output'));
    const range = document.createRange();
    range.selectNodeContents(report);
    const selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    return selection.toString();
  });
  assert.equal(selected.replace(/\n$/, ''), nodeRun.replace(/\n$/, ''));
  await tab.close();
});

test('a copy of the page saved after a run runs again and offers each failure choice once', LIMIT, async () => {
  const tab = await openRun();
  // Saved once Step through main is drawn: its panels are in the copy.
  await tab.waitForText('Step 0 of', WAIT_MS);
  const saved = await tab.evaluate(() => `${new XMLSerializer().serializeToString(document.doctype)}\n${document.documentElement.outerHTML}`);
  await tab.close();
  const file = join(scratch, 'saved.html');
  writeFileSync(file, saved);
  const copy = await engine.open(pathToFileURL(file).href);
  await copy.waitFor(() => document.readyState === 'complete', [], WAIT_MS, 'the saved copy loaded');
  await new Promise((resolve) => setTimeout(resolve, 500));
  const [choices] = (await copy.evaluate(readPage)).selects.filter((s) => s.label.startsWith(FAIL_SWITCH)).map((s) => s.options);
  assert.deepEqual(choices, CHOICES, 'each failure choice once, in order');
  // Every answer shown: predict mode keeps line 3 back, and Step through main, on a failed run too.
  await copy.evaluate(setPredict, false);
  await copy.evaluate(markRun);
  await copy.choose(FAIL_SWITCH, 'after line 3');
  await copy.waitFor(runDone, [], WAIT_MS, 'a run of the saved copy');
  const view = await copy.evaluate(readPage);
  assert.deepEqual(view.report.lines, nodeRun.split('\n').slice(0, 3), 'the saved copy runs the program: three lines, then the failure');
  await copy.waitForText('Step 0 of', WAIT_MS);
  await copy.evaluate(openDetails);
  const panels = await copy.evaluate(() => [...document.querySelectorAll('h3')].filter((h) => h.getClientRects().length > 0 &&
    /\((-Os|-O0)\)/.test(h.textContent)).map((h) => h.textContent.match(/\((-Os|-O0)\)/)[1]).sort());
  assert.deepEqual(panels, ['-O0', '-Os'], 'one panel of Step through main for each build, not the saved ones beside new ones');
  await copy.close();
});
