// What a compiled program did, as the learner reads it: its output, its standard error, the
// memory map when the output has the report's form, and one sentence on how it ended; or why a
// compile failed.
import { drawMap, html, mapTable } from '../shared/map-view.js';
import { bytesAt, memoryMap, parseReport } from '../shared/report-model.js';
import { HEADERS } from './flags.js';
import { RUN_LIMIT_SECONDS } from './threads.js';

const $ = (id) => document.getElementById(id);

function outcome(run) {
  if (run.stoppedFor === 'time') {
    return `Stopped: your program was still running after ${RUN_LIMIT_SECONDS} seconds, so the lab ended it. ` +
      'A loop whose condition never becomes false runs for ever. What it wrote before that is shown below.';
  }
  if (run.stoppedFor === 'output') {
    return 'Stopped: your program wrote more than 1 MB, so the lab ended it. A loop that prints may never end.';
  }
  if (run.missing) {
    return `Your program could not run: it needs ${run.missing.join(', ')}, which this lab does not provide.`;
  }
  if (run.trap) {
    return `Your program crashed: WebAssembly stopped it ("${run.trap}"). ` +
      'Where a PC would have stopped it with a segmentation fault (the system ending a program that touched memory ' +
      'it may not) or an abort, WebAssembly stops the program like this.';
  }
  const input = run.readsInput ? ' Standard input is empty here: each read your program makes gets end of file ' +
    '(nothing more to read), so std::cin reads nothing and the variable keeps what it held.' : '';
  const meaning = run.status === 0 ? ' (0: the program ended normally)' : ' (not 0: the program says something went wrong)';
  return `Exit status ${run.status}${meaning}.${input}`;
}

// What a failed compile or link needs said beyond the messages at their lines.
export function compileFailure(text, atLines) {
  if (/undefined symbol: main\b/.test(text)) {
    return 'Your program has no main function: a C++ program starts at main, so there is nothing to run.';
  }
  const unknown = text.match(/fatal error: '([^']+)' file not found/);
  if (unknown) {
    return `Your program did not compile: the lab has no header <${unknown[1]}>. It holds the C++ standard library's ` +
      `usual headers (${HEADERS.map((header) => `<${header}>`).join(', ')}) and what they include.`;
  }
  const other = atLines ? '' : ` ${text.trim()}`;
  return 'Your program did not compile: clang\'s messages are listed under the editor, and the lines they name are ' +
    `underlined in it.${other}`;
}

export function showRun(run) {
  $('report').textContent = run.stdout;
  $('stderr').hidden = run.stderr === '';
  $('stderr-text').textContent = run.stderr.replace(/\n$/, '');
  const report = parseReport(run.stdout);
  let about = '';
  if (report.complete) {
    const map = memoryMap(report.values, 4);
    const memory = new Uint8Array(run.memory);
    const bytes = Object.fromEntries(map.objects.map((object) => [object.name, bytesAt(memory, object.address, object.size)]));
    $('map').replaceChildren(drawMap(map, bytes).element);
    $('table').replaceChildren(mapTable(map, bytes).element);
    $('table-block').hidden = false;
    $('map-note').hidden = false;
    about = ' What it wrote has the report\'s 13-line form, so its memory is drawn below.';
  } else {
    const addresses = [...new Set(run.stdout.match(/0x[0-9a-f]+/g) || [])];
    const said = addresses.length > 0 ? ` The addresses it printed: ${addresses.join(', ')}.` : '';
    $('map').replaceChildren(html('p', {}, `No map: what your program wrote is not in the report's 13-line form.${said}`));
    $('table').replaceChildren();
    $('table-block').hidden = true;
    $('map-note').hidden = true;
  }
  $('status').textContent = `${outcome(run)}${about}`;
}

// What the previous program wrote, cleared when a new compile starts.
export function clearRun() {
  $('report').textContent = '';
  $('stderr').hidden = true;
  $('map').replaceChildren();
  $('table').replaceChildren();
  $('table-block').hidden = true;
  $('map-note').hidden = true;
}
