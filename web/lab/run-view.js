// What a compiled program did, as the learner reads it: its output, its standard error, the
// memory map when the output has the report's form, and one sentence on how it ended; or why a
// compile failed.
import { drawMap, html, mapTable } from '../common/map-view.js';
import { bytesAt, memoryMap, parseReport } from '../common/report-model.js';
import { outcome } from './messages.js';

const $ = (id) => document.getElementById(id);

// Lines of output are drawn this many at a time, a frame apart, and at most OUTPUT_LINES_SHOWN
// of them: 100,000 lines drawn at once held the page's thread for seconds.
const LINES_PER_FRAME = 2000;
export const OUTPUT_LINES_SHOWN = 20000;
let drawing = 0;

// The output as numbered lines (the numbers are the list's own, so a line's text is its own),
// in a box of its own that scrolls. Resolves once every shown line is drawn.
export async function showOutput(text) {
  const mine = ++drawing;
  const list = $('report');
  list.replaceChildren();
  const lines = text === '' ? [] : text.replace(/\n$/, '').split('\n');
  const shown = lines.slice(0, OUTPUT_LINES_SHOWN);
  for (let at = 0; at < shown.length; at += LINES_PER_FRAME) {
    if (at > 0) {
      await new Promise((resolve) => { requestAnimationFrame(() => setTimeout(resolve)); });
      if (mine !== drawing) {
        return;
      }
    }
    const part = document.createDocumentFragment();
    for (const line of shown.slice(at, at + LINES_PER_FRAME)) {
      part.append(html('li', {}, line));
    }
    list.append(part);
  }
  $('report-more').hidden = lines.length <= shown.length;
  $('report-more').textContent = `Lines ${(shown.length + 1).toLocaleString('en')} to ${lines.length.toLocaleString('en')} ` +
    `are not shown: only the first ${OUTPUT_LINES_SHOWN.toLocaleString('en')} are.`;
}

export function showRun(run) {
  const drawn = showOutput(run.stdout);
  $('stderr').hidden = run.stderr === '';
  $('stderr-text').textContent = run.stderr.replace(/\n$/, '');
  const report = parseReport(run.stdout);
  let about = '';
  if (report.complete) {
    const map = memoryMap(report.values, 4);
    const memory = new Uint8Array(run.memory);
    const bytes = Object.fromEntries(map.objects.map((object) => [object.name, bytesAt(memory, object.address, object.size)]));
    // The wide picture, which scrolls sideways in a narrow column: it keeps every pointer's
    // arrow, which the one-column form draws as a name inside the cell pointed at.
    $('map').replaceChildren(drawMap(map, bytes).element);
    $('table').replaceChildren(mapTable(map, bytes).element);
    $('table-block').hidden = false;
    $('map-note').hidden = false;
    about = ' What it wrote has the report\'s 13-line form, so its memory is drawn below.';
  } else {
    const addresses = [...new Set(run.stdout.match(/0x[0-9a-f]+/g) || [])];
    const said = addresses.length > 0 ? ` The addresses it printed: ${addresses.join(', ')}.` : '';
    // Said in words that hold for any program: the learner's own may have no number, tommy or report.
    $('map').replaceChildren(html('p', {}, 'Nothing is drawn here this time: this picture is made from the 13 lines the ' +
      'original program prints, and your program printed something else. Its memory is shown step by step under ' +
      `"Step through your program".${said}`));
    $('table').replaceChildren();
    $('table-block').hidden = true;
    $('map-note').hidden = true;
  }
  $('status').textContent = `${outcome(run)}${about}`;
  return drawn;
}

// What the previous program wrote, cleared when a new compile starts.
export function clearRun() {
  drawing += 1;
  $('report').replaceChildren();
  $('report-more').hidden = true;
  $('stderr').hidden = true;
  $('map').replaceChildren();
  $('table').replaceChildren();
  $('table-block').hidden = true;
  $('map-note').hidden = true;
}
