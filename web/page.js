// The page: runs the program's module, shows what it wrote, and draws the memory it printed.
import { bytesAt, hex, hexByte, memoryMap, parseReport } from './report-model.js';
import { makeWasi, missingImports } from './wasi.js';
import { showStepper } from './stepper.js';

const SVG_NS = 'http://www.w3.org/2000/svg';
const REPORT_LINES = 13;

function html(name, attributes = {}, ...children) {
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

async function compileProgram() {
  const base64 = document.getElementById('program-module').textContent.trim();
  const bytes = Uint8Array.from(atob(base64), (character) => character.charCodeAt(0));
  const started = performance.now();
  const programModule = await WebAssembly.compile(bytes);
  performance.measure('module-compile', { start: started });
  const missing = missingImports(programModule);
  if (missing.length > 0) {
    throw new Error(`the module needs ${missing.join(', ')}, which this page does not provide`);
  }
  return programModule;
}

// One run in a new instance. The memory is copied while the last line is being written:
// main's variables are live then, on the module's stack in linear memory.
async function runProgram(programModule, failAfterLine) {
  let linesWritten = 0;
  let memory = null;
  const wasi = makeWasi({
    failAfterLine,
    onWrite(fd, bytes, liveMemory) {
      if (fd !== 1) {
        return;
      }
      linesWritten += bytes.filter((byte) => byte === 10).length;
      if (linesWritten === REPORT_LINES && memory === null) {
        memory = liveMemory.slice();
      }
    },
  });
  const instance = await WebAssembly.instantiate(programModule, wasi.imports);
  const status = wasi.start(instance);
  const text = new TextDecoder();
  return { stdout: text.decode(wasi.stdout()), stderr: text.decode(wasi.stderr()), status, memory };
}

function showReport(run, failAfterLine) {
  const report = parseReport(run.stdout);
  document.getElementById('report').replaceChildren(
    ...report.lines.map((line) => html('li', {}, html('code', {}, line))));
  const stderr = document.getElementById('stderr');
  stderr.hidden = run.stderr === '';
  document.getElementById('stderr-text').textContent = run.stderr.replace(/\n$/, '');
  const failure = failAfterLine == null ? '' : ` Standard output was made to fail after line ${failAfterLine}, as on a full disk.`;
  const outcome = run.status === 0
    ? 'The whole report was written.'
    : 'The program stopped at the failed write, said why on standard error and reported the failure in its exit status.';
  setStatus(`Exit status ${run.status}. ${outcome}${failure}`);
  return report;
}

function setStatus(text) {
  document.getElementById('status').textContent = text;
}

// Where each object's cell lies in the picture: one row per object in address order, with a
// narrow band where bytes lie between two objects.
function cellGeometry(map) {
  const top = 52;
  const row = 72;
  const gap = 30;
  const x = 200;
  const width = Math.max(340, 16 + 36 * Math.max(...map.objects.map((object) => object.size)) + 110);
  const cells = {};
  const gaps = [];
  let y = top;
  let previous = null;
  for (const object of map.objects) {
    if (previous && object.address > previous.address + previous.size) {
      gaps.push({ y, bytes: object.address - previous.address - previous.size });
      y += gap;
    }
    cells[object.name] = { x, y, width, height: row };
    y += row;
    previous = object;
  }
  return { cells, gaps, width: x + width + 440, height: y + 70 };
}

function valueText(object) {
  return object.type === 'int' ? String(object.value) : hex(object.value);
}

function drawMap(map, memory) {
  const { cells, gaps, width, height } = cellGeometry(map);
  const picture = svg('svg', {
    viewBox: `0 0 ${width} ${height}`, role: 'img', 'aria-labelledby': 'map-title map-description', id: 'map-picture',
  });
  picture.append(
    svg('title', { id: 'map-title' }, 'Memory map of the run'),
    svg('desc', { id: 'map-description' },
      'The objects whose addresses the report prints, lowest address at the top, with their bytes; ' +
      'arrows from each pointer to the int it points at; the two one-past addresses marked at the edge of their object. ' +
      'The table below holds the same map.'),
    svg('defs', {}, svg('marker', {
      id: 'arrowhead', viewBox: '0 0 10 10', refX: 9, refY: 5, markerWidth: 8, markerHeight: 8, orient: 'auto-start-reverse',
    }, svg('path', { d: 'M0,0 L10,5 L0,10 z', class: 'arrowhead' }))),
    svg('text', { x: 200, y: 20, class: 'caption' }, 'Lower addresses at the top: memory runs downward.'),
    svg('text', { x: 200, y: 40, class: 'caption' }, 'Each small box is one byte, lowest address first.'));

  for (const { y, bytes } of gaps) {
    picture.append(svg('text', { x: 210, y: y + 20, class: 'gap' }, `… ${bytes} bytes not drawn …`));
  }
  for (const object of map.objects) {
    const cell = cells[object.name];
    const group = svg('g', {
      class: 'cell', 'data-name': object.name, 'data-address': hex(object.address), 'data-value': valueText(object),
    });
    group.append(
      svg('rect', { x: cell.x, y: cell.y, width: cell.width, height: cell.height, rx: 4, class: 'object' }),
      svg('text', { x: cell.x + 10, y: cell.y + 21, class: 'address' }, hex(object.address)),
      svg('text', { x: cell.x + cell.width - 10, y: cell.y + 21, class: 'name' }, `${object.label} (${object.type})`));
    bytesAt(memory, object.address, object.size).forEach((byte, index) => {
      const x = cell.x + 10 + 36 * index;
      group.append(
        svg('rect', { x, y: cell.y + 32, width: 32, height: 30, class: 'byte' }),
        svg('text', { x: x + 16, y: cell.y + 52, class: 'byte-text', 'data-byte': index }, hexByte(byte)));
    });
    group.append(svg('text', { x: cell.x + 18 + 36 * object.size, y: cell.y + 52, class: 'value' }, `= ${valueText(object)}`));
    picture.append(group);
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
        svg('rect', { x: 2, y: targetY - 24, width: 128, height: 48, rx: 4, class: 'pointer' }),
        svg('text', { x: 12, y: targetY - 5, class: 'name-left' }, `${arrow.from} (int*)`),
        svg('text', { x: 12, y: targetY + 15, class: 'address' }, `= ${hex(map.objects.find((o) => o.name === arrow.to).address)}`));
      path = `M130,${targetY} L${target.x},${targetY}`;
    }
    picture.append(svg('path', {
      d: path, class: 'arrow', 'marker-end': 'url(#arrowhead)', 'data-from': arrow.from, 'data-to': arrow.to,
    }));
  }

  for (const past of map.onePast) {
    const cell = cells[past.of];
    const y = cell.y + cell.height;
    const x = cell.x + cell.width;
    const owner = map.objects.find((object) => object.name === past.of);
    const group = svg('g', { class: 'one-past', 'data-name': past.name, 'data-address': hex(past.address) });
    group.append(
      svg('line', { x1: cell.x - 6, y1: y, x2: x + 24, y2: y, class: 'edge' }),
      svg('text', { x: x + 30, y: y - 4, class: 'past-name' }, `${past.name} = ${hex(past.address)}`),
      svg('text', { x: x + 30, y: y + 13, class: 'past-note' },
        `${past.distance} bytes past ${owner.label}: no object here, never read`));
    if (past.sameAddressAs) {
      const other = map.objects.find((object) => object.name === past.sameAddressAs);
      group.append(svg('text', { x: x + 30, y: y + 29, class: 'past-note' },
        `same address as ${other.label}; not that object`));
    }
    picture.append(group);
  }
  return picture;
}

function mapTable(map, memory) {
  const head = html('tr', {}, ...['Address', 'What lies there', 'Size', 'Value', 'Bytes, lowest address first', 'Pointers']
    .map((title) => html('th', { scope: 'col' }, title)));
  const rows = [];
  for (const object of map.objects) {
    const pointers = map.arrows.map(({ from, to }) => {
      if (from === object.name) {
        return `points at ${map.objects.find((other) => other.name === to).label}`;
      }
      return to === object.name ? `${from} points here` : null;
    }).filter(Boolean);
    rows.push({
      address: object.address,
      cells: [hex(object.address), `${object.label} (${object.type})`, `${object.size} bytes`, valueText(object),
        bytesAt(memory, object.address, object.size).map(hexByte).join(' '), pointers.join('; ') || '—'],
      name: object.name,
    });
    for (const past of map.onePast.filter((p) => p.of === object.name)) {
      rows.push({
        address: past.address,
        cells: [hex(past.address), `${past.name}: no object, never read`, '—', '—', 'not read', '—'],
        name: past.name,
      });
    }
  }
  const body = rows.map((row) => html('tr', { 'data-name': row.name },
    html('th', { scope: 'row' }, row.cells[0]), ...row.cells.slice(1).map((text) => html('td', {}, text))));
  return html('table', { id: 'map-table' },
    html('caption', {}, 'The map as a table, in the order of the picture'),
    html('thead', {}, head), html('tbody', {}, ...body));
}

function showMap(report, memory) {
  const picture = document.getElementById('map');
  const table = document.getElementById('table');
  if (!report || !report.complete || !memory) {
    const why = report ? 'the report is not complete, so not every address is known.' : 'the program did not run.';
    picture.replaceChildren(html('p', {}, `No map: ${why}`));
    table.replaceChildren();
    return;
  }
  const pointerSize = report.values[5][0] - report.values[4][0];
  const map = memoryMap(report.values, pointerSize);
  picture.replaceChildren(drawMap(map, memory));
  table.replaceChildren(mapTable(map, memory));
}

function failAfterLine() {
  const choice = document.getElementById('fail-after').value;
  return choice === 'never' ? null : Number(choice);
}

async function start() {
  const failSelect = document.getElementById('fail-after');
  for (let line = 0; line < REPORT_LINES; line += 1) {
    failSelect.append(html('option', { value: String(line) }, line === 0 ? 'at the first line' : `after line ${line}`));
  }
  const button = document.getElementById('run-again');
  let programModule;
  const runOnce = async () => {
    try {
      programModule = programModule || await compileProgram();
      const run = await runProgram(programModule, failAfterLine());
      showMap(showReport(run, failAfterLine()), run.memory);
      document.body.dataset.runs = String(Number(document.body.dataset.runs || 0) + 1);
    } catch (error) {
      setStatus(`The program could not run: ${error.message}`);
      document.getElementById('report').replaceChildren();
      showMap(null, null);
      document.body.dataset.failed = 'true';
    }
    performance.mark('report-shown');
  };
  button.addEventListener('click', runOnce);
  failSelect.addEventListener('change', runOnce);
  button.disabled = false;
  failSelect.disabled = false;
  await runOnce();
}

// The stepping copies run once the report is on screen, so that they never delay it.
start().then(() => showStepper(document.getElementById('step-through')));
