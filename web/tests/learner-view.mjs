// What a learner sees on the page, read in the page itself by any engine: visible text, the
// positions things are drawn at, controls by the labels they show, and colours as painted.
// Nothing here reads the page's data-* attributes, classes or option values: a page that
// says or draws the wrong thing must fail, however its markup is made.
//
// Each exported function is sent to the page as source text (engines.mjs), so each holds all
// it uses and returns plain data.

// Everything the page shows, in one reading.
export function readPage() {
  const clean = (text) => (text || '').replace(/\s+/g, ' ').trim();
  const shown = (element) => element.getClientRects().length > 0 &&
    (!element.checkVisibility || element.checkVisibility({ opacityProperty: true, visibilityProperty: true }));
  const box = (element) => {
    const { left, top, width, height } = element.getBoundingClientRect();
    return { x: left, y: top, width, height };
  };
  const nameOf = (element) => clean(element.hasAttribute('aria-labelledby')
    ? element.getAttribute('aria-labelledby').split(/\s+/).map((id) => document.getElementById(id)?.textContent).join(' ')
    : element.getAttribute('aria-label'));
  const textOf = (element) => clean(element.innerText);

  // The status: the innermost element whose text is the outcome, found by what it says.
  const outcome = /^(Exit status \d+\. |The program (has not|could not) run|A recorded run)/;
  const statusElements = [...document.body.querySelectorAll('*')].filter((element) =>
    !element.closest('script, style, svg') && outcome.test(clean(element.textContent)) &&
    ![...element.children].some((child) => outcome.test(clean(child.textContent))));
  const statusElement = statusElements.find(shown) || null;
  let live = false;
  for (let element = statusElement; element; element = element.parentElement) {
    live = live || ['status', 'alert', 'log'].includes(element.getAttribute('role')) ||
      ['polite', 'assertive'].includes(element.getAttribute('aria-live'));
  }

  // The report: the element named as standard output; its lines as written, empty ones too.
  const reportElement = [...document.querySelectorAll('[aria-label], [aria-labelledby]')]
    .find((element) => nameOf(element).startsWith('Standard output')) || null;
  let lines = null;
  if (reportElement) {
    const items = [...reportElement.querySelectorAll('li')];
    const text = reportElement.textContent;
    lines = items.length > 0 ? items.map((item) => item.textContent) : (text === '' ? [] : text.replace(/\n$/, '').split('\n'));
  }

  const standardError = [...document.body.querySelectorAll('h1, h2, h3, h4, h5, h6, p, div, span, strong')]
    .find((element) => clean(element.textContent) === 'Standard error' && element.children.length === 0);
  const errorShown = Boolean(standardError && shown(standardError));

  const buttons = [...document.querySelectorAll('button')].filter(shown)
    .map((button) => ({ name: nameOf(button) || textOf(button), disabled: button.disabled }));
  const selects = [...document.querySelectorAll('select')].filter(shown).map((select) => ({
    label: nameOf(select) || [...select.labels].map(textOf).join(' '),
    options: [...select.options].map((option) => clean(option.text)),
    chosen: select.selectedOptions.length ? clean(select.selectedOptions[0].text) : null,
    disabled: select.disabled,
  }));

  const header = document.querySelector('header') || document.querySelector('h1')?.parentElement;
  // The map: the picture titled or named as the memory map, and the table named after it.
  const pictures = [...document.querySelectorAll('svg')].filter((svg) => shown(svg) &&
    /^Memory map/.test(clean(svg.querySelector('title')?.textContent) || nameOf(svg.closest('[aria-label], [aria-labelledby]') || svg)));
  const map = pictures.length === 1 ? readMap(pictures[0]) : null;
  const tableName = (table) => (table.caption ? textOf(table.caption) : nameOf(table) ||
    nameOf(table.closest('[aria-label], [aria-labelledby]') || table));
  const tables = [...document.querySelectorAll('table')].filter((table) => shown(table) &&
    /^The map as a table/.test(tableName(table))).map((table) => ({
    name: tableName(table),
    headers: [...table.querySelectorAll('thead th')].map(textOf),
    rows: [...table.querySelectorAll('tbody tr')].map((row) => [...row.children].map((cell) => clean(cell.textContent))),
  }));

  return {
    title: document.title,
    headerText: header ? textOf(header) : '',
    text: document.body.innerText,
    status: statusElement ? { text: textOf(statusElement), live } : null,
    report: lines && { lines, shown: shown(reportElement) },
    standardError: {
      shown: errorShown,
      text: errorShown && standardError.nextElementSibling ? standardError.nextElementSibling.textContent : null,
    },
    buttons,
    selects,
    pictures: pictures.length,
    map,
    tables,
  };

  // The picture: what is drawn where, in the page's own pixels.
  function readMap(svg) {
    const center = (b) => [b.x + b.width / 2, b.y + b.height / 2];
    const within = ([x, y], b, slack = 1) =>
      x >= b.x - slack && x <= b.x + b.width + slack && y >= b.y - slack && y <= b.y + b.height + slack;
    const holds = (outer, inner) => within([inner.x, inner.y], outer) && within([inner.x + inner.width, inner.y + inner.height], outer);
    const painted = (element) => !element.closest('defs, marker, symbol, clipPath, mask') && shown(element);
    const texts = [...svg.querySelectorAll('text')].filter(painted).map((element) => ({ text: clean(element.textContent), box: box(element) }));
    const shapes = [...svg.querySelectorAll('rect')].filter(painted).map(box);

    // A cell: the smallest box around a "name (type)" label, with what is written inside it.
    const cells = texts.filter((t) => /\((int|int\s?\*)\)$/.test(t.text)).map((label) => {
      const around = shapes.filter((shape) => holds(shape, label.box)).sort((a, b) => a.width * a.height - b.width * b.height)[0];
      const inCell = around ? texts.filter((t) => t !== label && within(center(t.box), around, 0)) : [];
      const one = (pattern) => inCell.find((t) => pattern.test(t.text))?.text ?? null;
      return {
        label: label.text,
        box: around || null,
        address: one(/^(0x[0-9a-f]+|0)$/),
        value: one(/^= /)?.replace(/^= /, '') ?? null,
        bytes: inCell.filter((t) => /^[0-9a-f]{2}$/.test(t.text)).sort((a, b) => a.box.x - b.box.x).map((t) => t.text),
      };
    });

    // Arrows: stroked, unfilled paths, their two ends, and which end carries a head (a marker,
    // or a small filled shape drawn at that end).
    const ends = (path) => {
      const matrix = path.getScreenCTM();
      const at = (length) => {
        const point = path.getPointAtLength(length);
        const onScreen = new DOMPoint(point.x, point.y).matrixTransform(matrix);
        return [onScreen.x, onScreen.y];
      };
      return [at(0), at(path.getTotalLength())];
    };
    const heads = [...svg.querySelectorAll('path, polygon')].filter((shape) => painted(shape) &&
      getComputedStyle(shape).fill !== 'none' && box(shape).width < 30 && box(shape).height < 30).map((shape) => center(box(shape)));
    const near = (point) => heads.some((head) => Math.hypot(head[0] - point[0], head[1] - point[1]) < 15);
    const arrows = [...svg.querySelectorAll('path')].filter((path) => painted(path) && getComputedStyle(path).fill === 'none' &&
      getComputedStyle(path).stroke !== 'none').map((path) => {
      const [start, end] = ends(path);
      const style = getComputedStyle(path);
      return {
        start, end,
        headAtStart: style.markerStart !== 'none' || near(start),
        headAtEnd: style.markerEnd !== 'none' || near(end),
      };
    });

    // One-past markers: "&x + 1 = address", the notes written under it, and the edge drawn
    // nearest to it.
    const edges = [...svg.querySelectorAll('line')].filter(painted).map(box);
    const onePast = texts.filter((t) => /^&\S+ \+ 1 = /.test(t.text)).map((label) => {
      const bottom = label.box.y + label.box.height;
      const [name, address] = label.text.split(' = ');
      const edge = [...edges].sort((a, b) => Math.abs(a.y + a.height / 2 - bottom) - Math.abs(b.y + b.height / 2 - bottom))[0];
      return {
        name, address, box: label.box,
        notes: texts.filter((t) => Math.abs(t.box.x - label.box.x) < 3 &&
          center(t.box)[1] > center(label.box)[1] + 2 && center(t.box)[1] < center(label.box)[1] + 3 * label.box.height)
          .sort((a, b) => a.box.y - b.box.y).map((t) => t.text),
        edge: edge ? { y: edge.y + edge.height / 2, left: edge.x, right: edge.x + edge.width } : null,
      };
    });

    const columnBoxes = cells.filter((cell) => cell.address !== null && cell.box).map((cell) => cell.box);
    return {
      title: clean(svg.querySelector('title')?.textContent),
      description: clean(svg.querySelector('desc')?.textContent),
      box: box(svg),
      texts: texts.map((t) => t.text),
      cells,
      arrows,
      onePast,
      // A band of bytes left out: a count of bytes written in the column, between its cells.
      bands: texts.filter((t) => /\b\d+ bytes?\b/.test(t.text) && columnBoxes.some((b) => center(t.box)[0] >= b.x && center(t.box)[0] <= b.x + b.width) &&
        !columnBoxes.some((b) => within(center(t.box), b, 0))).map((t) => ({ text: t.text, y: center(t.box)[1] })),
    };
  }
}

// What stands out now: report lines, expressions and main's statements painted on another
// background than their box's, and cells of the picture painted in another colour than in
// unlitFills (the fills this returned when nothing was lit).
export function litThings(unlitFills) {
  const clean = (text) => (text || '').replace(/\s+/g, ' ').trim();
  const nameOf = (element) => clean(element.getAttribute('aria-label') ||
    document.getElementById(element.getAttribute('aria-labelledby'))?.textContent);
  const named = (start) => [...document.querySelectorAll('[aria-labelledby], [aria-label]')]
    .find((element) => nameOf(element).startsWith(start));
  const standsOut = (element) => getComputedStyle(element).backgroundColor !== getComputedStyle(element.parentElement).backgroundColor &&
    !['rgba(0, 0, 0, 0)', 'transparent'].includes(getComputedStyle(element).backgroundColor);
  const expressions = [...named('What each line prints').children].filter((item) => item.querySelector('code') && standsOut(item))
    .map((item) => clean(item.querySelector('code').textContent));
  const lines = [...named('Standard output').children].map((line, index) => (standsOut(line) ? index + 1 : 0)).filter(Boolean);
  const statements = [...named('The statements of main').children].filter(standsOut)
    .map((statement) => clean(statement.textContent.split('//')[0]));
  const fills = Object.fromEntries([...document.querySelectorAll('svg g[role="img"]')].map((cell) => [
    clean([...cell.querySelectorAll('text')].map((t) => t.textContent).find((t) => /\)$/.test(t))),
    getComputedStyle(cell.querySelector('rect')).fill]));
  const cells = unlitFills ? Object.keys(fills).filter((label) => fills[label] !== unlitFills[label]).sort() : [];
  return { expressions, lines, statements, cells, fills };
}

// Remembers the status as it stands, so that a new run is known by its status written anew.
export function markRun() {
  window.pointerReportTestMark = [...document.body.querySelectorAll('*')]
    .filter((element) => /^(Exit status \d+\. |The program (has not|could not) run)/.test((element.textContent || '').trim()))
    .flatMap((element) => [...element.childNodes]);
  return true;
}

// True once the page has shown the outcome of a run since markRun() (or since it opened): a
// status written anew, not the one the page holds before its script runs.
export function runDone() {
  const before = window.pointerReportTestMark || [];
  const now = [...document.body.querySelectorAll('*')]
    .filter((element) => /^Exit status \d+\. /.test((element.textContent || '').trim()) ||
      /^The program could not run/.test((element.textContent || '').trim()))
    .flatMap((element) => [...element.childNodes]);
  return now.length > 0 && now.some((node) => !before.includes(node));
}

// Every visible text whose contrast with what lies behind it is below minimum: HTML text
// against the backgrounds of its boxes, the SVG's text (its fill) against the shapes painted
// under it, list numbers and select boxes too. Colours are read as the browser computes them
// (forced colours included) and turned into sRGB by a canvas.
export function lowContrast(minimum) {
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
    return a === 0 ? [0, 0, 0, 0] : [r, g, b, a / 255];
  };
  const over = (top, bottom) => [0, 1, 2].map((i) => top[i] * top[3] + bottom[i] * (1 - top[3])).concat(1);
  // The canvas under everything: the page's own colour scheme decides it.
  const probe = document.createElement('div');
  probe.style.backgroundColor = 'Canvas';
  document.body.append(probe);
  const canvasColor = rgba(getComputedStyle(probe).backgroundColor);
  probe.remove();
  const shown = (element) => element.getClientRects().length > 0 &&
    (!element.checkVisibility || element.checkVisibility({ opacityProperty: true, visibilityProperty: true }));

  const htmlBackground = (element) => {
    const layers = [];
    for (let node = element; node; node = node.parentElement) {
      const color = rgba(getComputedStyle(node).backgroundColor);
      if (color[3] > 0) {
        layers.push(color);
        if (color[3] === 1) {
          break;
        }
      }
    }
    return layers.reverse().reduce((under, layer) => over(layer, under), over(rgba(getComputedStyle(document.documentElement).backgroundColor), canvasColor));
  };
  // Under an SVG text: the last filled shape before it (in painting order) that covers its
  // middle, or else what lies behind the SVG.
  const svgBackground = (text) => {
    const svg = text.ownerSVGElement;
    const { left, top, width, height } = text.getBoundingClientRect();
    const [x, y] = [left + width / 2, top + height / 2];
    const shapes = [...svg.querySelectorAll('rect, circle, ellipse, polygon, path')].filter((shape) =>
      !shape.closest('defs, marker, symbol, clipPath, mask') &&
      (shape.compareDocumentPosition(text) & Node.DOCUMENT_POSITION_FOLLOWING) &&
      getComputedStyle(shape).fill !== 'none' && !getComputedStyle(shape).fill.startsWith('url'));
    let under = htmlBackground(svg);
    for (const shape of shapes) {
      const b = shape.getBoundingClientRect();
      if (x >= b.left && x <= b.right && y >= b.top && y <= b.bottom) {
        const fill = rgba(getComputedStyle(shape).fill);
        fill[3] *= Number(getComputedStyle(shape).fillOpacity);
        under = over(fill, under);
      }
    }
    return under;
  };
  const luminance = ([r, g, b]) => {
    const linear = (c) => (c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  };
  const ratio = (a, b) => {
    const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (light + 0.05) / (dark + 0.05);
  };
  const hex = (color) => '#' + color.slice(0, 3).map((c) => Math.round(c).toString(16).padStart(2, '0')).join('');

  const found = [];
  const check = (what, color, background) => {
    const value = ratio(over(color, background), background);
    if (value < minimum) {
      found.push({ text: what.replace(/\s+/g, ' ').trim().slice(0, 60), ratio: Math.round(value * 100) / 100, color: hex(color), background: hex(background) });
    }
  };
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const seen = new Set();
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const element = node.parentElement;
    if (!node.data.trim() || seen.has(element) || element.closest('script, style, option, title, desc') || !shown(element)) {
      continue;
    }
    seen.add(element);
    if (element.closest('button:disabled, select:disabled')) {
      continue;
    }
    if (element instanceof SVGElement) {
      const text = element.closest('text');
      const fill = getComputedStyle(text).fill;
      if (fill !== 'none' && !fill.startsWith('url')) {
        const color = rgba(fill);
        color[3] *= Number(getComputedStyle(text).fillOpacity);
        check(text.textContent, color, svgBackground(text));
      }
    } else {
      check(node.data, rgba(getComputedStyle(element).color), htmlBackground(element));
    }
  }
  for (const item of document.querySelectorAll('li')) {
    if (shown(item) && getComputedStyle(item).display === 'list-item' && getComputedStyle(item).listStyleType !== 'none') {
      check(`line number of "${item.textContent}"`, rgba(getComputedStyle(item, '::marker').color), htmlBackground(item));
    }
  }
  for (const select of document.querySelectorAll('select')) {
    if (shown(select) && !select.disabled) {
      check(`choice "${select.selectedOptions[0]?.text}"`, rgba(getComputedStyle(select).color), htmlBackground(select));
    }
  }
  return found;
}

// True once "Step through main" has its panels: one named by its heading as the -Os build's
// (whether or not its section is open).
export function stepperReady() {
  return [...document.querySelectorAll('[role="group"]')].some((group) =>
    (document.getElementById(group.getAttribute('aria-labelledby'))?.textContent || '').includes('(-Os)'));
}

// A build's panel of "Step through main", found by its heading, which names the build ("(-Os)"
// or "(-O0)"), read from its visible text and drawing: the step counter, the step's
// description, each drawn object (by its label) with its address and byte boxes left to right,
// the arrows by the objects their ends lie in, what it says of potty and hotty, and the report
// that build wrote.
export function readStepPanel(build) {
  const name = (group) => (document.getElementById(group.getAttribute('aria-labelledby'))?.textContent || '');
  const root = [...document.querySelectorAll('[role="group"]')].find((group) => name(group).includes(build));
  if (!root) {
    return null;
  }
  const clean = (text) => (text || '').replace(/\s+/g, ' ').trim();
  const visible = (node) => {
    const box = node.getBoundingClientRect();
    return box.width > 0 && box.height > 0 && getComputedStyle(node).visibility !== 'hidden';
  };
  const inside = ([x, y], box) => x >= box.left - 2 && x <= box.right + 2 && y >= box.top - 2 && y <= box.bottom + 2;
  const centre = (box) => [box.left + box.width / 2, box.top + box.height / 2];
  const picture = root.querySelector('svg');
  const texts = [...picture.querySelectorAll('text')].filter(visible)
    .map((text) => ({ text: clean(text.textContent), box: text.getBoundingClientRect() }));
  const rects = [...picture.querySelectorAll('rect')].filter(visible).map((rect) => rect.getBoundingClientRect());
  const cells = {};
  const boxes = [];
  for (const label of texts.filter((t) => /\((int|int\*)\)$/.test(t.text))) {
    const box = rects.filter((rect) => inside([label.box.left, label.box.top], rect) && inside([label.box.right, label.box.bottom], rect))
      .sort((a, b) => a.width * a.height - b.width * b.height)[0];
    const within = texts.filter((t) => inside(centre(t.box), box));
    cells[label.text] = {
      address: within.find((t) => /^0x[0-9a-f]+$/.test(t.text))?.text,
      bytes: within.filter((t) => /^([0-9a-f]{2}|--)$/.test(t.text)).sort((a, b) => a.box.left - b.box.left).map((t) => t.text),
    };
    boxes.push([label.text, box]);
  }
  const cellAt = (point) => boxes.filter(([, box]) => inside(point, box)).sort((a, b) => a[1].width * a[1].height - b[1].width * b[1].height)[0]?.[0];
  const arrows = [...picture.querySelectorAll('path')].filter((path) => visible(path) && getComputedStyle(path).fill === 'none')
    .map((path) => {
      const matrix = path.getScreenCTM();
      const at = (length) => {
        const point = new DOMPoint(path.getPointAtLength(length).x, path.getPointAtLength(length).y).matrixTransform(matrix);
        return [point.x, point.y];
      };
      return `${cellAt(at(0))}->${cellAt(at(path.getTotalLength()))}`;
    }).sort();
  const paragraphs = [...root.querySelectorAll('p')].filter(visible).map((p) => clean(p.textContent));
  const live = [...root.querySelectorAll('[aria-live]')].find(visible);
  const counter = paragraphs.concat([...root.querySelectorAll('span, output, div')].filter(visible).map((e) => clean(e.textContent)))
    .find((text) => /^Step \d+ of \d+$/.test(text));
  return {
    step: Number(counter.match(/^Step (\d+)/)[1]),
    count: counter,
    description: clean(live.textContent),
    live: live.getAttribute('aria-live'),
    cells,
    arrows,
    pointers: paragraphs.find((text) => /^(potty and hotty|potty has)/.test(text)),
    report: root.querySelector('details pre').textContent,
  };
}

// Opens every closed "details" on the page, as a learner clicks each summary to read on.
export function openDetails() {
  for (const summary of document.querySelectorAll('details:not([open]) > summary')) {
    summary.click();
  }
  return true;
}

// Everything a learner can read now, with every "details" open: the page's visible text, each
// visible drawing's texts in order (so a cell's bytes read "2a 00 00 00"), and the names given to
// screen readers by aria-label.
export function readableText() {
  for (const summary of document.querySelectorAll('details:not([open]) > summary')) {
    summary.click();
  }
  const shown = (element) => element.getClientRects().length > 0 &&
    (!element.checkVisibility || element.checkVisibility({ opacityProperty: true, visibilityProperty: true }));
  const drawings = [...document.querySelectorAll('svg')].filter(shown)
    .map((svg) => [...svg.querySelectorAll('text')].filter(shown).map((text) => text.textContent).join(' '));
  const names = [...document.querySelectorAll('[aria-label]')].filter(shown).map((element) => element.getAttribute('aria-label'));
  return [document.body.innerText, ...drawings, ...names].join('\n').replace(/[ \t]+/g, ' ');
}

// Ticks or unticks "Predict, then check" as a learner does, by a click on its label, only when
// it is not already so (the page opens with it ticked); returns whether it is ticked.
export function setPredict(on) {
  const label = [...document.querySelectorAll('label')].find((l) => l.textContent.trim().startsWith('Predict, then check'));
  if (label.control.checked !== on) {
    label.click();
  }
  return label.control.checked;
}
