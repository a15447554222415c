// The memory map drawn as a picture (SVG) and as a table, from a run's map and its bytes.
// hidden holds what predict mode keeps back: 'line-3', 'line-6', 'line-8', 'line-9', 'line-12', 'same-address',
// 'bytes-number', 'bytes-tommy', 'bytes-potty-target', 'bytes-hotty-target'. Both return, beside the element, each object's element by name, so the page
// can light up the objects a report line names.
import { hex, hexByte } from './report-model.js';

const SVG_NS = 'http://www.w3.org/2000/svg';
const UNKNOWN = '?';

export function html(name, attributes = {}, ...children) {
  const node = document.createElement(name);
  for (const [key, value] of Object.entries(attributes)) {
    node.setAttribute(key, value);
  }
  node.append(...children);
  return node;
}

function svg(name, attributes = {}, ...children) {
  const node = document.createElementNS(SVG_NS, name);
  for (const [key, value] of Object.entries(attributes)) {
    node.setAttribute(key, String(value));
  }
  node.append(...children);
  return node;
}

// Where each object's cell lies in the picture: one row per object in address order, with a
// narrow band where bytes lie between two objects. Widths follow the longest texts: a 64-bit
// address is three times as long as a WebAssembly one.
const CHARACTER = 9.2;
function cellGeometry(map) {
  const top = 52;
  const row = 72;
  const gap = 30;
  const longest = (texts) => Math.max(...texts.map((text) => text.length));
  const pointerBox = Math.max(128, 24 + CHARACTER * longest(map.objects.map((object) => `= ${hex(object.address)}`)));
  const x = pointerBox + 72;
  const bytesWidth = Math.max(...map.objects.map((object) => 36 * object.size + CHARACTER * (valueText(object, new Set()).length + 2)));
  const labelWidth = Math.max(...map.objects.map((object) => CHARACTER * (hex(object.address).length + `${object.label} (${object.type})`.length + 3)));
  const width = Math.ceil(Math.max(340, 28 + bytesWidth, labelWidth));
  const cells = {};
  const gaps = [];
  let y = top;
  let previous = null;
  for (const object of map.objects) {
    if (previous && object.address > previous.address + previous.size) {
      gaps.push({ y, start: previous.address + previous.size, end: object.address });
      y += gap;
    }
    cells[object.name] = { x, y, width, height: row };
    y += row;
    previous = object;
  }
  return { cells, gaps, pointerBox, x, width: x + width + 330, height: y + 80 };
}

function valueText(object, hidden) {
  if (object.name === 'potty-target' && hidden.has('line-8')) {
    return UNKNOWN;
  }
  return object.type === 'int' ? String(object.value) : hex(object.value);
}

// An object's bytes as the run holds them, or null where none were recorded; '?' in place of
// each byte predict mode keeps back.
function shownBytes(object, bytes, hidden) {
  const own = bytes && bytes[object.name];
  if (!own) {
    return null;
  }
  return hidden.has(`bytes-${object.name}`) ? own.map(() => UNKNOWN) : own.map(hexByte);
}

function pastAddress(past, hidden) {
  const line = past.of === 'number' ? 'line-3' : 'line-6';
  return hidden.has(line) ? UNKNOWN : hex(past.address);
}

// The addresses predict mode keeps back (line 3's &number + 1, line 6's &tommy + 1): an object
// that starts there shows '?' for its address until the question is answered.
// The addresses potty and hotty hold ('line-9', 'line-12') stay back with them, for one of those
// may be one past number or tommy.
const HELD = { 'potty-target': 'line-9', 'hotty-target': 'line-12' };
function keptAddresses(map, hidden) {
  return new Set([...map.onePast.filter((past) => pastAddress(past, hidden) === UNKNOWN).map((past) => past.address),
    ...map.objects.filter((object) => hidden.has(HELD[object.name])).map((object) => object.address)]);
}

function keptBack(map, hidden) {
  const addresses = keptAddresses(map, hidden);
  return (address) => (addresses.has(address) ? UNKNOWN : hex(address));
}

// A one-past marker kept back is not drawn at all: drawn at the end of its object, it would sit
// on the edge of whatever lies there.
const drawnPast = (map, hidden) => map.onePast.filter((past) => pastAddress(past, hidden) !== UNKNOWN);

// The bytes between two objects, unless the band starts or ends at an address kept back: the
// next object's address less the count would give it away.
function gapCount(start, end, hidden, map) {
  const kept = [...keptAddresses(map, hidden)].some((address) => address >= start && address <= end);
  return kept ? UNKNOWN : String(end - start);
}

function pastNotes(past, map, hidden) {
  const owner = map.objects.find((object) => object.name === past.of);
  // How far on it lies is the rule the questions on lines 3 and 6 ask for.
  const where = pastAddress(past, hidden) === UNKNOWN ? `Just past the end of ${owner.short || owner.label}:`
    : `${past.distance} bytes past the start of ${owner.short || owner.label}:`;
  const notes = [where, 'never read through this pointer.'];
  // Whether another object lies there would give away the address predict mode keeps back, and
  // the answer to the question whether line 3 and line 9 are the same ('same-address').
  if (past.sameAddressAs && pastAddress(past, hidden) !== UNKNOWN && !hidden.has('same-address')) {
    const other = map.objects.find((object) => object.name === past.sameAddressAs);
    notes.push(`${other.short || other.label} lies here, but`, `${past.name} may not be used to reach it.`);
  }
  return notes;
}

// The map for a narrow screen or a large font: one column of cells, each with its name, address,
// bytes and value on lines of their own, the one-past notes under their object, and the
// pointers whose own addresses are not printed named inside the cell they point at.
const NARROW = { left: 44, width: 300, byte: 34 };
function drawNarrow(map, bytes, hidden) {
  const { left, width, byte } = NARROW;
  const captions = bytes ? ['Lower addresses at the top,', 'higher further down. Each small', 'box is one byte, the lowest', 'address on the left.']
    : ['Lower addresses at the top,', 'higher further down. This', 'recording holds no bytes.'];
  const parts = captions.map((caption, index) => svg('text', { x: left, y: 18 + 18 * index, class: 'caption' }, caption));
  const elements = new Map();
  const middles = {};
  const addressText = keptBack(map, hidden);
  let y = 18 * captions.length + 14;
  let previous = null;
  for (const object of map.objects) {
    if (previous && object.address > previous.address + previous.size) {
      parts.push(svg('text', { x: left + 10, y: y + 18, class: 'gap' },
        `\u2026 ${gapCount(previous.address + previous.size, object.address, hidden, map)} bytes not shown \u2026`));
      y += 28;
    }
    const objectBytes = shownBytes(object, bytes, hidden);
    const value = valueText(object, hidden);
    const pointers = map.arrows.filter((arrow) => arrow.to === object.name && arrow.from !== 'tommy').map((arrow) => `${arrow.from} (int*)`);
    // Room under the last text for its descenders: a value or note never sits on the box's edge.
    const height = 72 + (objectBytes ? 36 : 0) + 18 * pointers.length;
    const group = svg('g', {
      class: 'cell', tabindex: 0, role: 'img',
      'aria-label': `${object.label}, ${object.type}, at ${addressText(object.address)}, holds ${value}` +
        (objectBytes ? `, bytes ${objectBytes.join(' ')}` : '') + pointers.map((name) => `; ${name.split(' ')[0]} points here`).join(''),
    });
    group.append(
      svg('rect', { x: left, y, width, height, rx: 4, class: 'object' }),
      svg('text', { x: left + 10, y: y + 20, class: 'name-left' }, `${object.label} (${object.type})`),
      svg('text', { x: left + 10, y: y + 40, class: 'address' }, addressText(object.address)));
    let line = y + 40;
    (objectBytes || []).forEach((text, index) => {
      const x = left + 10 + byte * index;
      group.append(svg('rect', { x, y: y + 48, width: byte - 4, height: 28, class: 'byte' }),
        svg('text', { x: x + (byte - 4) / 2, y: y + 67, class: 'byte-text' }, text));
    });
    line += objectBytes ? 36 : 0;
    group.append(svg('text', { x: left + 10, y: line + 20, class: 'value' }, `= ${value}`));
    pointers.forEach((name, index) => group.append(svg('text', { x: left + 10, y: line + 38 + 18 * index, class: 'past-note pointed' }, `${name.split(' ')[0]} points here`)));
    parts.push(group);
    elements.set(object.name, group);
    middles[object.name] = y + height / 2;
    y += height;
    for (const past of drawnPast(map, hidden).filter((p) => p.of === object.name)) {
      const notes = pastNotes(past, map, hidden);
      const pastGroup = svg('g', { class: 'one-past' },
        svg('line', { x1: left - 6, y1: y, x2: left + width, y2: y, class: 'edge' }),
        svg('text', { x: left + 10, y: y + 18, class: 'past-name' }, `${past.name} = ${pastAddress(past, hidden)}`),
        ...notes.map((note, index) => svg('text', { x: left + 10, y: y + 34 + 16 * index, class: 'past-note' }, note)));
      parts.push(pastGroup);
      elements.set(past.name, pastGroup);
      y += 30 + 16 * notes.length;
    }
    previous = object;
  }
  for (const arrow of map.arrows.filter((a) => a.to && a.from === 'tommy' && middles.tommy !== undefined)) {
    const [from, to] = [middles.tommy, middles[arrow.to]];
    parts.push(svg('path', { d: `M${left},${from} C6,${from} 6,${to} ${left},${to}`, class: 'arrow', 'marker-end': 'url(#arrowhead)' }));
  }
  return { parts, elements, width: left + width + 4, height: y + 8 };
}

// narrow: one column, for a narrow screen or a large font (drawNarrow).
export function drawMap(map, bytes, hidden = new Set(), narrow = false) {
  const { cells, gaps, pointerBox, x: column, width: wide, height: tall } = cellGeometry(map);
  const small = narrow ? drawNarrow(map, bytes, hidden) : null;
  const [width, height] = small ? [small.width, small.height] : [wide, tall];
  const picture = svg('svg', {
    viewBox: `0 0 ${width} ${height}`, role: 'group', 'aria-labelledby': 'map-title', 'aria-describedby': 'map-description',
  });
  // One unit of the picture is one CSS pixel at the reader's own font size, so its text grows
  // with the reader's setting and is never shrunk below it on a narrow screen: the map scrolls.
  picture.style.width = `${width / 16}rem`;
  picture.append(
    svg('title', { id: 'map-title' }, 'Memory map of the run'),
    svg('desc', { id: 'map-description' },
      'The objects whose addresses the report prints, lowest address at the top, each with its bytes; ' +
      'arrows from each pointer to the int it points at; the two one-past addresses marked at the end of their object. ' +
      'The table below holds the same map.'),
    svg('defs', {}, svg('marker', {
      id: 'arrowhead', viewBox: '0 0 10 10', refX: 9, refY: 5, markerWidth: 8, markerHeight: 8, orient: 'auto-start-reverse',
    }, svg('path', { d: 'M0,0 L10,5 L0,10 z', class: 'arrowhead' }))));
  if (small) {
    picture.append(...small.parts);
    return { element: picture, elements: small.elements, width };
  }
  picture.append(
    svg('text', { x: column, y: 20, class: 'caption' }, 'Lower addresses at the top, higher addresses further down.'),
    svg('text', { x: column, y: 40, class: 'caption' },
      bytes ? 'Each small box is one byte, the lowest address on the left.' : 'This recording holds no bytes: none are drawn.'));

  for (const { y, start, end } of gaps) {
    picture.append(svg('text', { x: column + 10, y: y + 20, class: 'gap' }, `… ${gapCount(start, end, hidden, map)} bytes the report does not show …`));
  }
  const elements = new Map();
  const addressText = keptBack(map, hidden);
  for (const object of map.objects) {
    const cell = cells[object.name];
    const objectBytes = shownBytes(object, bytes, hidden);
    const value = valueText(object, hidden);
    const group = svg('g', {
      class: 'cell', tabindex: 0, role: 'img',
      'aria-label': `${object.label}, ${object.type}, at ${addressText(object.address)}, holds ${value}` +
        (objectBytes ? `, bytes ${objectBytes.join(' ')}` : ''),
    });
    group.append(
      svg('rect', { x: cell.x, y: cell.y, width: cell.width, height: cell.height, rx: 4, class: 'object' }),
      svg('text', { x: cell.x + 10, y: cell.y + 21, class: 'address' }, addressText(object.address)),
      svg('text', { x: cell.x + cell.width - 10, y: cell.y + 21, class: 'name' }, `${object.label} (${object.type})`));
    (objectBytes || []).forEach((byte, index) => {
      const x = cell.x + 10 + 36 * index;
      group.append(
        svg('rect', { x, y: cell.y + 32, width: 32, height: 30, class: 'byte' }),
        svg('text', { x: x + 16, y: cell.y + 52, class: 'byte-text' }, byte));
    });
    const valueX = cell.x + 18 + 36 * (objectBytes ? object.size : 0);
    group.append(svg('text', { x: valueX, y: cell.y + 52, class: 'value' }, `= ${value}`));
    picture.append(group);
    elements.set(object.name, group);
  }

  for (const arrow of map.arrows) {
    if (!arrow.to) {
      continue;
    }
    const target = cells[arrow.to];
    const targetY = target.y + target.height / 2;
    let path;
    if (cells[arrow.from]) {
      const source = cells[arrow.from];
      const sourceY = source.y + source.height / 2;
      const bend = source.x - 50 - Math.min(30, Math.abs(targetY - sourceY) / 6);
      path = `M${source.x},${sourceY} C${bend},${sourceY} ${bend},${targetY} ${target.x},${targetY}`;
    } else {
      // potty and hotty: their own addresses are never printed, so they stand outside the column.
      picture.append(
        svg('rect', { x: 2, y: targetY - 24, width: pointerBox, height: 48, rx: 4, class: 'pointer' }),
        svg('text', { x: 12, y: targetY - 5, class: 'name-left' }, `${arrow.from} (int*)`),
        svg('text', { x: 12, y: targetY + 15, class: 'address' }, `= ${addressText(map.objects.find((o) => o.name === arrow.to).address)}`));
      path = `M${pointerBox + 2},${targetY} L${target.x},${targetY}`;
    }
    picture.append(svg('path', { d: path, class: 'arrow', 'marker-end': 'url(#arrowhead)' }));
  }

  for (const past of drawnPast(map, hidden)) {
    const cell = cells[past.of];
    const y = cell.y + cell.height;
    const x = cell.x + cell.width;
    const group = svg('g', { class: 'one-past' });
    group.append(
      svg('line', { x1: cell.x - 6, y1: y, x2: x + 24, y2: y, class: 'edge' }),
      svg('text', { x: x + 30, y: y - 4, class: 'past-name' }, `${past.name} = ${pastAddress(past, hidden)}`),
      ...pastNotes(past, map, hidden).map((note, index) => svg('text', { x: x + 30, y: y + 13 + 16 * index, class: 'past-note' }, note)));
    picture.append(group);
    elements.set(past.name, group);
  }
  return { element: picture, elements, width };
}

export function mapTable(map, bytes, hidden = new Set()) {
  const titles = ['Address', 'What lies there', 'Size', 'Value', 'Bytes, lowest address first', 'Pointers'];
  const head = html('tr', {}, ...titles.map((title) => html('th', { scope: 'col' }, title)));
  const rows = [];
  const addressText = keptBack(map, hidden);
  for (const object of map.objects) {
    const pointers = map.arrows.map(({ from, to }) => {
      if (from === object.name) {
        return `points at ${(({ short, label }) => short || label)(map.objects.find((other) => other.name === to))}`;
      }
      return to === object.name ? `${from} points here` : null;
    }).filter(Boolean);
    const objectBytes = shownBytes(object, bytes, hidden);
    rows.push({
      name: object.name,
      cells: [addressText(object.address), `${object.label} (${object.type})`, `${object.size} bytes`, valueText(object, hidden),
        objectBytes ? objectBytes.join(' ') : 'not recorded', pointers.join('; ') || '—'],
    });
    for (const past of map.onePast.filter((p) => p.of === object.name)) {
      rows.push({
        name: past.name,
        cells: [pastAddress(past, hidden), `${past.name}: one past ${object.short || object.label}, never read through`, '—', '—', 'not read', '—'],
      });
    }
  }
  const elements = new Map();
  const body = rows.map((row) => {
    const tableRow = html('tr', {}, html('th', { scope: 'row' }, row.cells[0]),
      ...row.cells.slice(1).map((text, index) => html('td', { 'data-column': titles[index + 1] }, text)));
    elements.set(row.name, tableRow);
    return tableRow;
  });
  // Named by the heading above its scrolling box: a caption inside would scroll out of sight on a phone.
  const table = html('table', { 'aria-labelledby': 'table-heading' }, html('thead', {}, head), html('tbody', {}, ...body));
  return { element: table, elements };
}
