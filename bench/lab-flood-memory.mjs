// The lab's compile of ten thousand warnings, watched from outside the browser: every 2 s, the
// resident memory of each of the engine's content processes (WebKit's web processes, Chromium's
// renderers, Firefox's content processes, where the lab's workers run too) beside what the page
// says, until its steps are told or the page stops answering its driver. When it stops, the
// largest process's main thread is watched for 10 s more (its state and the CPU it used), to
// tell a page that is busy from one that waits. It reports; it never fails on a figure.
// Usage: node bench/lab-flood-memory.mjs [--engine webkit] [--lab DIR] (after cmake --workflow --preset web)
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launch } from '../web/tests/engines.mjs';
import { pasteSource } from '../web/tests/lab-driver.mjs';

const root = dirname(dirname(fileURLToPath(import.meta.url)));
const args = Object.fromEntries(process.argv.slice(2).flatMap((word, i, words) =>
  word.startsWith('--') ? [[word.slice(2), words[i + 1]]] : []));
const engineName = args.engine || 'webkit';
const lab = args.lab || join(root, 'build', 'web', 'lab');
const FLOOD = '#define A(x) x x x x x x x x x x\nint main() {\n    A(A(A(A(1;))))\n}\n';

const read = (path) => {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return '';
  }
};
// The processes below this one: the engine's (others on the machine are not counted).
function ours() {
  const parents = new Map(readdirSync('/proc').filter((entry) => /^\d+$/.test(entry)).map((pid) => {
    const stat = read(`/proc/${pid}/stat`);
    return [pid, stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]];
  }));
  const below = (pid) => pid !== undefined && pid !== '0' && pid !== '1' && (pid === String(process.pid) || below(parents.get(pid)));
  return [...parents.keys()].filter((pid) => pid !== String(process.pid) && below(pid));
}
// [pid, MiB resident] of each content process, the largest first.
function contentProcesses() {
  return ours().flatMap((pid) => {
    const status = read(`/proc/${pid}/status`);
    const name = /Name:\s+(\S+)/.exec(status)?.[1] || '';
    const content = /WebKitWebProces|Isolated Web Co|Web Content/.test(name) ||
      (/chromium/.test(name) && read(`/proc/${pid}/cmdline`).includes('--type=renderer'));
    return content ? [[Number(pid), Math.round(Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] || 0) / 1024)]] : [];
  }).sort((a, b) => b[1] - a[1]);
}
// A thread's state letter and its CPU time (user + system) in seconds.
function threadState(pid) {
  const stat = read(`/proc/${pid}/task/${pid}/stat`);
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return { state: fields[0], cpu: (Number(fields[11]) + Number(fields[12])) / 100 };
}

const t0 = Date.now();
const log = (text) => console.log(`${((Date.now() - t0) / 1000).toFixed(1).padStart(6)} s  ${text}`);
const sampler = setInterval(() => log(`MiB ${contentProcesses().map(([pid, mib]) => `${pid}:${mib}`).join(' ')}`), 2000);
const engine = await launch(engineName);
try {
  const tab = await engine.open(pathToFileURL(`${lab}/lab.html`).href);
  await tab.waitForText('The compiler is ready.', 180000);
  log('the compiler is ready');
  await tab.evaluate(pasteSource, FLOOD);
  await tab.click('Compile and run');
  let said = '';
  for (const until = Date.now() + 600000; Date.now() < until;) {
    const now = await tab.evaluate(() => ['status', 'steps-status'].map((id) => document.getElementById(id).textContent.slice(0, 60)).join(' | '));
    if (now !== said) {
      log(now);
    }
    said = now;
    if (/\| (No steps|Your main|Your program|The steps could)/.test(now)) {
      break;
    }
    await new Promise((resolve) => { setTimeout(resolve, 1000); });
  }
} catch (error) {
  log(`the page stopped answering: ${error.message}`);
  const [largest] = contentProcesses();
  if (largest) {
    const before = threadState(largest[0]);
    await new Promise((resolve) => { setTimeout(resolve, 10000); });
    const after = threadState(largest[0]);
    log(`process ${largest[0]} (${largest[1]} MiB): its main thread ${after.state === 'R' ? 'running' : `in state ${after.state}`}, ` +
      `${(after.cpu - before.cpu).toFixed(1)} s of CPU in the last 10 s`);
  }
} finally {
  clearInterval(sampler);
  await engine.close();
}
