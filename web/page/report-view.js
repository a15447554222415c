// The report as the run wrote it, with the code behind each line, its outcome, the memory
// map it describes and the run's facts; what predict mode keeps back is drawn as '?'. Hovering
// or focusing a line or an object lights what belongs with it.
import { LINE_CODE } from '../common/code.js';
import { drawMap, html, mapTable } from '../common/map-view.js';
import { memoryMap } from '../common/report-model.js';
import { $, hiddenParts, setStatus, state } from './state.js';

// A report line as shown: predict mode replaces what it keeps back with '?'.
export function shownLine(index, text, hidden) {
  const keepBack = {
    2: hidden.has('line-3') && /^0x[0-9a-f]+/,
    3: hidden.has('line-4') && /-?\d+$/,
    5: hidden.has('line-6') && /^0x[0-9a-f]+/,
    7: hidden.has('line-8') && /-?\d+$/,
    8: hidden.has('line-9') && /0x[0-9a-f]+$/,
    11: hidden.has('line-12') && /0x[0-9a-f]+$/,
  }[index];
  const match = keepBack && keepBack.exec(text);
  if (!match) {
    return [text];
  }
  return [text.slice(0, match.index), html('span', { class: 'unknown', title: 'kept back: predict it first' }, '?'),
    text.slice(match.index + match[0].length)];
}

// The report's lines, as the run wrote them.
export function showReport(run) {
  const report = $('report');
  const { lines, lineEnd } = run.report;
  const hidden = hiddenParts();
  report.className = `report ${lineEnd === 'CR LF' ? 'crlf' : 'lf'}`;
  state.views.lines = lines.map((text, index) => {
    const code = LINE_CODE[index];
    const attributes = { class: 'line', 'aria-describedby': `expression-${index + 1}` };
    if (code && code.names.length > 0) {
      attributes.tabindex = '0';
    }
    return html('span', attributes, ...shownLine(index, text, hidden));
  });
  report.replaceChildren(...state.views.lines.flatMap((line) => [line, '\n']));
  report.setAttribute('tabindex', '0');
  // The heading counts the lines this run wrote: fewer when its writes were made to fail.
  const all = LINE_CODE.length;
  $('report-heading').textContent = lines.length === all ? `Standard output, line by line (lines 1 to ${all})`
    : lines.length === 0 ? `Standard output: no line written (of ${all})`
      : `Standard output, line by line (lines 1 to ${lines.length}; the other ${all - lines.length} were never written)`;
}

// The run's outcome: its line ends, standard error and status.
export function showOutcome(run) {
  const { lineEnd } = run.report;
  $('line-ends').textContent = lineEnd === 'CR LF'
    ? 'Each line ends in a carriage return and a line feed (CR LF: the two invisible characters that end a line of text on Windows), as a Windows program writes it; the page marks them at each line end.'
    : 'Each line ends in a line feed (LF: the invisible character that ends a line of text on Linux), marked at each line end.';

  $('failing').hidden = !run.live;
  $('status-terms').hidden = !run.live;
  const stderr = $('stderr');
  stderr.hidden = run.stderr === '';
  $('stderr-text').textContent = run.stderr.replace(/\n$/, '');
  if (!run.live) {
    setStatus('A recorded run, not this browser\'s: it is shown exactly as that platform wrote it.');
    return;
  }
  const failure = run.failAfterLine == null ? '' : ` Standard output was made to fail ${run.failAfterLine === 0
    ? 'at the first line' : `after line ${run.failAfterLine}`}, as on a full disk.`;
  const outcome = run.status === 0
    ? 'The whole report was written.'
    : 'The program stopped at the failed write, said why on standard error and reported the failure in its exit status.';
  setStatus(`Exit status ${run.status}. ${outcome}${failure}`);
  $('status-terms').textContent = 'A program\'s exit status is the number it hands back as it ends: 0 means it succeeded.' +
    (run.status === 0 ? '' : ' Standard error is where it writes its error messages, apart from its report on standard output.');
  // Said again under the menu that made the write fail, where the learner is.
  const written = run.report.lines.length;
  $('fail-result').textContent = run.failAfterLine == null ? ''
    : `Result: the program wrote ${written === 0 ? 'no line' : `${written} line${written > 1 ? 's' : ''}`} and stopped` +
      `${run.stderr ? `; on standard error it wrote "${run.stderr.trim()}"` : ''}; exit status ${run.status}` +
      `${run.status === 0 ? '' : ' (not 0: it failed)'}.`;
}

export function showExpressions(run) {
  state.views.expressions = LINE_CODE.map((code, index) => html('li', { id: `expression-${index + 1}` },
    code.expression ? html('code', {}, code.expression) : '', html('span', { class: 'says' }, code.expression ? ` ${code.says}` : code.says)));
  $('expressions').replaceChildren(...state.views.expressions.slice(0, run.report.lines.length));
}

export function showMap(run) {
  const picture = $('map');
  const table = $('table');
  const { report } = run;
  state.views.cells = new Map();
  state.views.rows = new Map();
  if (!report.complete) {
    picture.replaceChildren(html('p', {}, 'No map: the program stopped before it wrote all 13 lines, and the page draws the map from a whole report only.'));
    picture.removeAttribute('tabindex');
    table.replaceChildren();
    table.removeAttribute('tabindex');
    $('table-block').hidden = true;
    return;
  }
  const map = memoryMap(report.values, run.pointerSize);
  const hidden = hiddenParts();
  // The wide picture where it fits at the reader's font size, else one column.
  let drawn = drawMap(map, run.bytes, hidden);
  const rem = parseFloat(getComputedStyle(document.documentElement).fontSize);
  state.views.narrow = drawn.width * (rem / 16) > picture.clientWidth;
  if (state.views.narrow) {
    drawn = drawMap(map, run.bytes, hidden, true);
  }
  const tabulated = mapTable(map, run.bytes, hidden);
  picture.replaceChildren(drawn.element);
  table.replaceChildren(tabulated.element);
  picture.setAttribute('tabindex', '0');
  table.setAttribute('tabindex', '0');
  $('table-block').hidden = false;
  state.views.cells = drawn.elements;
  state.views.rows = tabulated.elements;
  for (const [name, element] of drawn.elements) {
    for (const type of ['mouseenter', 'focus']) {
      element.addEventListener(type, () => light({ object: name }));
    }
    for (const type of ['mouseleave', 'blur']) {
      element.addEventListener(type, () => light(null));
    }
  }
}

// Lights up one report line with its expression, the statements behind it and the objects it
// names; or one object with the lines that name it.
export function light(what) {
  for (const element of document.querySelectorAll('.lit')) {
    element.classList.remove('lit');
  }
  if (!what) {
    return;
  }
  const lines = what.line != null ? [what.line]
    : LINE_CODE.flatMap((code, index) => (code.names.includes(what.object) ? [index] : []));
  const names = what.line != null ? LINE_CODE[what.line].names : [what.object];
  const { views } = state;
  for (const line of lines) {
    views.lines[line]?.classList.add('lit');
    views.expressions[line]?.classList.add('lit');
    for (const statement of LINE_CODE[line].statements) {
      views.statements[statement].classList.add('lit');
    }
  }
  for (const name of names) {
    views.cells.get(name)?.classList.add('lit');
    views.rows.get(name)?.classList.add('lit');
  }
}

// The part of the map a question asks about, drawn beside its answer box: a copy of the map's
// picture cut down to those objects, so that map and box are in view together even on a phone,
// where the map lies a screen or more below the questions. A copy, not a link: it shows no more
// than the map does, and is drawn again with the map.
export function showPeek() {
  const { peek, cells } = state.views;
  if (!peek) {
    return;
  }
  const parts = peek.names.map((name) => cells.get(name)).filter(Boolean);
  const boxes = parts.map((part) => part.getBBox()).filter((box) => box.width > 0);
  if (boxes.length === 0) {
    peek.holder.replaceChildren();
    return;
  }
  const left = Math.min(...boxes.map((box) => box.x)) - 8;
  const top = Math.min(...boxes.map((box) => box.y)) - 8;
  const width = Math.max(...boxes.map((box) => box.x + box.width)) + 8 - left;
  const height = Math.max(...boxes.map((box) => box.y + box.height)) + 8 - top;
  const copy = $('map').querySelector('svg').cloneNode(false);
  copy.append(...parts.map((part) => part.cloneNode(true)));
  for (const element of [copy, ...copy.querySelectorAll('*')]) {
    for (const name of ['id', 'role', 'tabindex', 'aria-label', 'aria-labelledby', 'aria-describedby']) {
      element.removeAttribute(name);
    }
  }
  copy.setAttribute('viewBox', `${left} ${top} ${width} ${height}`);
  copy.setAttribute('aria-hidden', 'true');
  copy.style.width = `${width / 16}rem`;
  peek.holder.replaceChildren(html('div', { class: 'small' }, 'In the map:'), copy);
}

// Draws the run, the map and what predict mode keeps back, from the state.
export function redraw() {
  const hidden = hiddenParts();
  showReport(state.run);
  for (const { line, code } of state.views.given) {
    code.replaceChildren(...shownLine(line - 1, state.run.report.lines[line - 1], hidden));
  }
  showMap(state.run);
  showPeek();
  showFacts(state.run, hidden);
  const explaining = !hidden.has('explanations');
  $('explain').hidden = !explaining;
  $('step-body').hidden = !explaining;
  $('step-masked').hidden = explaining;
  $('why').hidden = hidden.has('next-run');
  $('why-masked').hidden = !hidden.has('next-run');
}

// The run's facts before the questions: pointer size, byte order and what a second run printed.
function showFacts(run, hidden) {
  const order = run.byteOrder === 'big'
    ? 'most significant byte first (big-endian): the byte of a value that is worth most lies at its lowest address'
    : 'least significant byte first (little-endian): the byte of a value that is worth least lies at its lowest address';
  let second = '';
  if (run.nextRun) {
    second = hidden.has('next-run') ? ' A second run: kept back until question 7 is answered.'
      : ` A second run of this build, run the same way, printed ${run.nextRun.changed.length > 0 ? 'other' : 'the same'} addresses.`;
  }
  $('run-facts').textContent = `Pointers are ${run.pointerSize} bytes. Byte order: ${order}.${second}`;
  $('how-recorded-text').textContent = run.recorded;
}

export function lightLine(target) {
  const line = state.views.lines.indexOf(target.closest && target.closest('.line'));
  if (line >= 0 && LINE_CODE[line].names.length > 0) {
    light({ line });
  }
}
