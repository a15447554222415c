// Copy: the report to the clipboard as the program wrote it, or as the page shows it while
// predict mode keeps parts of it back.
import { shownLine } from './report-view.js';
import { $, hiddenParts, state } from './state.js';

// The report as the page shows it: predict mode puts '?' where it keeps something back. Null
// when nothing is kept back.
function reportAsShown(run) {
  const hidden = hiddenParts();
  const lines = run.report.lines.map((text, index) => shownLine(index, text, hidden)
    .map((part) => (typeof part === 'string' ? part : part.textContent)).join(''));
  if (lines.every((line, index) => line === run.report.lines[index])) {
    return null;
  }
  const end = run.report.lineEnd === 'CR LF' ? '\r\n' : '\n';
  return lines.map((line) => `${line}${end}`).join('');
}

export async function copyReport() {
  const { stdout } = state.run;
  // While questions are open, what they ask is not handed over through the clipboard either.
  const shown = reportAsShown(state.run);
  const text = shown ?? stdout;
  let copied = true;
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    // Without the clipboard API (some browsers, for pages opened from disk): the copy command,
    // handed the text rather than whatever is selected.
    let handed = false;
    const hand = (event) => {
      event.clipboardData.setData('text/plain', text);
      event.preventDefault();
      handed = true;
    };
    document.addEventListener('copy', hand);
    try {
      copied = document.execCommand('copy') && handed;
    } finally {
      document.removeEventListener('copy', hand);
    }
  }
  const lines = stdout.split('\n').length - 1;
  let said = 'This browser did not let the page copy the report: select its lines and copy them yourself.';
  if (copied) {
    said = shown === null ? `Copied the ${lines} lines the program wrote, exactly as written.`
      : `Copied the ${lines} lines as shown: what predict mode keeps back is copied as ?, not as the program wrote it.`;
  }
  $('copy-status').textContent = said;
}
