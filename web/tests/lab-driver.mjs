// Driving the lab as a learner does, for every test that opens one: wait for the compiler,
// press "Compile and run", read the status and the report shown.
import assert from 'node:assert/strict';
import { parseReport } from '../common/report-model.js';
import { readPage } from './learner-view.mjs';

// A compile takes up to a minute on a loaded two-core machine; these catch a hang, not slowness.
export const READY_MS = 180000;
export const COMPILE_MS = 240000;

export function statusShown() {
  const status = [...document.querySelectorAll('[role="status"]')].map((element) => element.textContent.trim());
  return status.find((text) => /^(Exit status|Your program|Stopped|Not compiled)/.test(text)) || null;
}

// Compile and run, then what the page shows once the run (or the compile) has ended.
export async function compileAndRun(tab) {
  await tab.evaluate(() => {
    [...document.querySelectorAll('[role="status"]')].forEach((element) => {
      if (/^(Exit status|Your program|Stopped)/.test(element.textContent.trim())) {
        element.textContent = '';
      }
    });
    return true;
  });
  await tab.click('Compile and run');
  const status = await tab.waitFor(statusShown, [], COMPILE_MS, 'the compile and the run ended');
  return { status, view: await tab.evaluate(readPage) };
}

export function checkReport(view, say) {
  const text = view.report.lines.map((line) => `${line}\n`).join('');
  const report = parseReport(text);
  assert.equal(view.report.lines.length, 13, say('13 lines'));
  assert.ok(report.complete, say(`every line in the report's form:\n${text}`));
  return report.values;
}

// Replaces the editor's text by pasting it: a paste event carrying the text, as the browser
// sends one for Ctrl+V (in Chromium, typing in a large text takes minutes; a paste does not).
// Firefox gives a page-made paste event no data: there callers type the text in (quickly).
export function pasteSource(text) {
  const host = [...document.querySelectorAll('*')].find((element) => element.shadowRoot?.querySelector('[contenteditable]'));
  const content = host.shadowRoot.querySelector('[contenteditable]');
  content.focus();
  document.execCommand('selectAll');
  const clipboardData = new DataTransfer();
  clipboardData.setData('text/plain', text);
  content.dispatchEvent(new ClipboardEvent('paste', { clipboardData, bubbles: true, cancelable: true }));
  return true;
}
