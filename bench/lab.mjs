// The lab's benchmark ("change main and run it"): in each engine, the lab served from its
// folder by python3's http.server, timed as a learner meets it: the compiler ready after the
// page opens, the first compile and run of the original main (edit to report on screen), a
// later one after a one-click change, the longest gap between the page's animation frames during
// each compile and run and from a cancel until the compiler is ready again (the page must never
// freeze: at most 200 ms), and the peak memory of all
// the browser's processes; beside
// a compile and link of the same main by Debian's clang for wasm32 in the same run (the ratio is
// the figure). It reports; it never fails on a figure.
// With --cycles N, N compile-run-step cycles in a row (in place of --later), and the memory
// after the first and after the last: what stays behind after each should not grow.
// With --read S, the first edit comes S seconds after the compiler is ready, as a learner reads first.
// The first press compiles the original as the lab opens with it, which the lab compiles ahead
// while the learner reads; with --first-try NAME, one of the lab's tries is clicked first, so
// that the first press compiles a program the lab has not seen. Later presses alternate between
// two tries, each a program compiled afresh.
// With --floor, in place of the lab: the memory of the browser with an empty page, then with a
// page that does nothing but compile clang's module (the lab's own file) in a worker and keep
// it: below that no lab with this compiler can go.
// Held to fewer cores (a school laptop's two), as `taskset -c 0,1 node bench/lab.mjs`: the
// browser's processes keep the affinity they are started with.
// With --file, the lab is opened from its folder on the disk (a file: URL), as a learner double-clicks it.
// Usage: node bench/lab.mjs [--engines chromium,firefox] [--later N | --cycles N | --floor] [--read S] [--first-try NAME] [--file]
// (after cmake --workflow --preset web)
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launch } from '../web/tests/engines.mjs';

const root = dirname(dirname(fileURLToPath(import.meta.url)));
const args = Object.fromEntries(process.argv.slice(2).flatMap((word, i, words) =>
  word.startsWith('--') ? [[word.slice(2), words[i + 1]]] : []));
const engines = (args.engines || 'chromium,firefox').split(',');
const later = args.cycles ? Number(args.cycles) - 1 : Number(args.later || 2);
const lab = join(root, 'build', 'web', 'lab');
const source = join(root, 'examples', 'report.cpp');

// Debian's clang, compiling and linking the same file for wasm32 at -O0 with debug information
// (as the lab compiles, for its steps), as many times.
function debianCompile() {
  const started = process.hrtime.bigint();
  execFileSync('clang++', ['--target=wasm32-wasi', '-std=c++17', '-O0', '-g', '-fno-exceptions', source, '-o',
    join(root, 'build', 'web', 'bench-lab-reference.wasm')]);
  return Number(process.hrtime.bigint() - started) / 1e6;
}

// The memory of every process below this one (the browser's), in MiB: PSS (proportional set
// size, from /proc/PID/smaps_rollup: a page shared by n processes counts 1/n in each, so the
// browser's shared pages count once) and, beside it, RSS (shared pages once per process). Also
// each process's PSS with a short name of what it is, the largest first.
function processName(pid) {
  try {
    const type = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').find((word) => word.startsWith('--type='));
    return `${pid} ${readFileSync(`/proc/${pid}/comm`, 'utf8').trim()}${type ? ` (${type.slice(7)})` : ''}`;
  } catch {
    return String(pid);
  }
}
function treeMemory() {
  const stats = readdirSync('/proc').filter((entry) => /^\d+$/.test(entry)).flatMap((pid) => {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      return [{ pid: Number(pid), parent: Number(status.match(/^PPid:\s+(\d+)/m)[1]) }];
    } catch {
      return [];
    }
  });
  const tree = [];
  for (let parents = new Set([process.pid]); parents.size > 0;) {
    const children = stats.filter((stat) => parents.has(stat.parent) && stat.pid !== server.pid);
    tree.push(...children);
    parents = new Set(children.map((child) => child.pid));
  }
  const each = tree.flatMap(({ pid }) => {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const kb = (field) => Number(rollup.match(new RegExp(`^${field}:\\s+(\\d+)`, 'm'))?.[1] || 0);
      return [{ pid, pss: kb('Pss') / 1024, rss: kb('Rss') / 1024 }];
    } catch {
      return [];
    }
  });
  return {
    pss: each.reduce((sum, one) => sum + one.pss, 0),
    rss: each.reduce((sum, one) => sum + one.rss, 0),
    each: each.sort((a, b) => b.pss - a.pss),
  };
}

function statusShown() {
  const status = [...document.querySelectorAll('[role="status"]')].map((element) => element.textContent.trim());
  return status.find((text) => /^(Exit status|Your program|Stopped)/.test(text)) || null;
}

// The page's main thread, watched from now until the frame after stopWatch: a frame every
// ~16 ms unless something holds it; the longest interval between two frames is the freeze.
function startWatch(tab) {
  return tab.evaluate(() => {
    const watch = { longest: 0, last: performance.now(), on: true };
    const frame = (now) => {
      watch.longest = Math.max(watch.longest, now - watch.last);
      watch.last = now;
      if (watch.on) {
        requestAnimationFrame(frame);
      }
    };
    requestAnimationFrame(frame);
    window.benchFrameWatch = watch;
    return true;
  });
}

// One more frame closes the last interval, so a freeze at the very end is counted too.
function stopWatch(tab) {
  return tab.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => {
    window.benchFrameWatch.on = false;
    resolve(window.benchFrameWatch.longest);
  })));
}

async function timedRun(tab) {
  await tab.evaluate(() => {
    performance.clearMeasures();
    [...document.querySelectorAll('[role="status"]')].forEach((element) => {
      if (/^(Exit status|Your program|Stopped)/.test(element.textContent.trim())) {
        element.textContent = '';
      }
    });
    return true;
  });
  await startWatch(tab);
  const started = Date.now();
  await tab.click('Compile and run');
  const status = await tab.waitFor(statusShown, [], 300000, 'a compile and run');
  const wall = Date.now() - started;
  const gap = await stopWatch(tab);
  const measures = await tab.evaluate(() => Object.fromEntries(performance.getEntriesByType('measure').map((m) => [m.name, m.duration])));
  // The steps of main come after the report: a second compile, the compiler's tools, binaryen
  // and a second run; the frames are watched until they are shown too.
  await tab.evaluate(() => {
    window.benchFrameWatch = { longest: 0, last: performance.now(), on: true };
    const frame = (now) => {
      const watch = window.benchFrameWatch;
      watch.longest = Math.max(watch.longest, now - watch.last);
      watch.last = now;
      if (watch.on) {
        requestAnimationFrame(frame);
      }
    };
    requestAnimationFrame(frame);
    return true;
  });
  await tab.waitForText('one at a time: press Next', 300000);
  const steps = Date.now() - started;
  const stepsGap = await tab.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => {
    window.benchFrameWatch.on = false;
    resolve(window.benchFrameWatch.longest);
  })));
  return { wall, steps, stepsGap, compile: measures['lab-compile'], run: measures['lab-run'], gap, ok: /^Exit status 0\b/.test(status) };
}

// A compile cancelled a moment after it began (a later compile takes about a second): the longest gap between frames from the press on Cancel
// until the compiler, started again, is ready (the page hands it its files once more).
async function cancelGap(tab) {
  await tab.click('Compile and run');
  await new Promise((resolve) => setTimeout(resolve, 200));
  await startWatch(tab);
  await tab.click('Stop');
  await tab.waitForText('Stopped: you pressed Stop during the compile.', 60000);
  await tab.waitForText('The compiler is ready.', 300000);
  return stopWatch(tab);
}

// The floor's pages: an empty one, and one that compiles clang's module from the lab's own
// script of it (base64 of its gzipped bytes, in pieces), unpacked as it is compiled, as the lab does.
const FLOOR_PAGE = `<!DOCTYPE html><html lang="en"><title>floor</title><p id="said">empty</p><script>
if (location.hash === '#clang') {
  const script = document.createElement('script');
  script.src = 'toolchain/llvm.core.wasm.js';
  script.onload = () => {
    const worker = new Worker('floor-worker.js');
    worker.onmessage = ({ data }) => { document.getElementById('said').textContent = data; };
    worker.postMessage(self.labFiles['llvm.core.wasm']);
    delete self.labFiles;
  };
  document.head.append(script);
}
</script></html>`;
const FLOOR_WORKER = `onmessage = async ({ data: pieces }) => {
  const bytes = pieces.map((piece) => Uint8Array.from(atob(piece), (c) => c.charCodeAt(0)));
  const stream = new ReadableStream({ pull(c) { if (bytes.length > 0) { c.enqueue(bytes.shift()); } else { c.close(); } } })
    .pipeThrough(new DecompressionStream('gzip'));
  self.kept = await WebAssembly.compileStreaming(new Response(stream, { headers: { 'content-type': 'application/wasm' } }));
  postMessage('compiled');
};`;
function floorFolder() {
  const folder = mkdtempSync(join(tmpdir(), 'lab-floor-'));
  symlinkSync(join(lab, 'toolchain'), join(folder, 'toolchain'));
  writeFileSync(join(folder, 'floor.html'), FLOOR_PAGE);
  writeFileSync(join(folder, 'floor-worker.js'), FLOOR_WORKER);
  return folder;
}

if (!existsSync(join(lab, 'lab.html'))) {
  throw new Error(`no lab in ${lab}: build the web preset first`);
}
const floor = 'floor' in args ? floorFolder() : null;
const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', floor || lab],
  { stdio: ['ignore', 'pipe', 'ignore'] });
try {
  let said = '';
  while (!/port (\d+)/.test(said)) {
    said += (await once(server.stdout, 'data'))[0];
  }
  const base = `http://127.0.0.1:${said.match(/port (\d+)/)[1]}`;
  // --file: opened from the disk as a learner double-clicks it, not served.
  const url = 'file' in args ? pathToFileURL(join(lab, 'lab.html')).href : `${base}/lab.html`;
  for (const name of floor ? engines : []) {
    const engine = await launch(name, {});
    const mib = (value) => `${value.toFixed(0)} MiB`;
    try {
      const empty = await engine.open(`${base}/floor.html`);
      await new Promise((resolve) => setTimeout(resolve, 5000));
      const idle = treeMemory();
      await empty.close();
      await new Promise((resolve) => setTimeout(resolve, 3000));
      let peak = treeMemory();
      const poll = setInterval(() => {
        const now = treeMemory();
        peak = now.pss > peak.pss ? now : peak;
      }, 250);
      const opened = Date.now();
      const tab = await engine.open(`${base}/floor.html#clang`);
      await tab.waitForText('compiled', 300000);
      const compiled = Date.now() - opened;
      await new Promise((resolve) => setTimeout(resolve, 20000));
      clearInterval(poll);
      const settledThen = treeMemory();
      console.log(`${engine.version}, the floor: the browser with an empty page ${mib(idle.pss)} PSS; with a page that only ` +
        `compiles clang's module in a worker and keeps it (compiled ${(compiled / 1000).toFixed(1)} s after opening), ` +
        `peak ${mib(peak.pss)} PSS, ${mib(settledThen.pss)} 20 s later`);
      console.log(`  at the peak, PSS by process: ${peak.each.filter((one) => one.pss >= 5).map((one) => `${processName(one.pid)} ${mib(one.pss)}`).join('; ')}`);
      await tab.close();
    } finally {
      await engine.close();
    }
  }
  const reference = [debianCompile(), debianCompile(), debianCompile()].sort((a, b) => a - b)[1];
  console.log(`Debian's clang++ (${execFileSync('clang++', ['--version']).toString().split('\n')[0]}), the same main for wasm32 at -O0, compile and link: ${reference.toFixed(0)} ms (median of 3)`);
  for (const name of floor ? [] : engines) {
    const engine = await launch(name, {});
    let peak = { pss: 0, rss: 0, each: [] };
    let peakRss = 0;
    const poll = setInterval(() => {
      const now = treeMemory();
      peak = now.pss > peak.pss ? now : peak;
      peakRss = Math.max(peakRss, now.rss);
    }, 250);
    const mib = (value) => `${value.toFixed(0)} MiB`;
    // What a learner's laptop keeps after a cycle: a moment after the steps are shown, and again
    // after 20 s more, as a learner reads them (the browser gives memory back when it collects).
    const settled = async () => {
      await new Promise((resolve) => setTimeout(resolve, 2000));
      const atOnce = treeMemory();
      await new Promise((resolve) => setTimeout(resolve, 20000));
      return { ...atOnce, later: treeMemory() };
    };
    try {
      const opened = Date.now();
      const tab = await engine.open(url);
      await tab.waitForText('The compiler is ready.', 300000);
      const ready = Date.now() - opened;
      const atReady = treeMemory();
      // A learner reads a while before the first edit (--read seconds; 0: at once).
      await new Promise((resolve) => setTimeout(resolve, Number(args.read || 0) * 1000));
      if (args['first-try']) {
        await tab.click(`Try ${args['first-try']}`);
      }
      const first = await timedRun(tab);
      const afterFirst = await settled();
      const next = [];
      for (let i = 0; i < later; i += 1) {
        await tab.click(i % 2 === 0 ? 'Try potty = &number;' : 'Try *tommy = 7;');
        next.push(await timedRun(tab));
      }
      const peakUntilSteps = peak;
      const afterLast = await settled();
      const cancelled = await cancelGap(tab);
      const median = [...next].sort((a, b) => a.wall - b.wall)[Math.floor(next.length / 2)];
      const longest = Math.max(...[first, ...next].map((r) => r.gap));
      console.log(`${engine.version}: compiler ready ${(ready / 1000).toFixed(1)} s after opening; ` +
        `first edit${args['first-try'] ? ` (${args['first-try']})` : ' (the original)'}${args.read ? ` (${args.read} s after ready)` : ''} to report ${(first.wall / 1000).toFixed(1)} s (compile ${(first.compile / 1000).toFixed(1)} s, run ${first.run.toFixed(0)} ms); ` +
        `later ones ${next.map((r) => (r.wall / 1000).toFixed(1)).join(', ')} s, ` +
        `steps of main shown ${[first, ...next].map((r) => (r.steps / 1000).toFixed(1)).join(', ')} s after each press ` +
        `(longest gap between frames meanwhile ${[first, ...next].map((r) => r.stepsGap.toFixed(0)).join(', ')} ms), ` +
        `${(median.wall / reference).toFixed(1)}x Debian's clang; peak memory of all its processes ${mib(peakUntilSteps.pss)} PSS ` +
        `(RSS ${mib(peakRss)}; at most 1,000 MiB PSS: ${peakUntilSteps.pss <= 1000 ? 'met' : 'not met'}); ` +
        `when the compiler was ready ${mib(atReady.pss)} PSS; after the first cycle ${mib(afterFirst.pss)} PSS (RSS ${mib(afterFirst.rss)}), ` +
        `after cycle ${later + 1} ${mib(afterLast.pss)} PSS (RSS ${mib(afterLast.rss)}; within 10%: ${afterLast.pss <= afterFirst.pss * 1.1 ? 'met' : 'not met'}); ` +
        `20 s later: after the first ${mib(afterFirst.later.pss)}, after cycle ${later + 1} ${mib(afterLast.later.pss)} PSS ` +
        `(within 10%: ${afterLast.later.pss <= afterFirst.later.pss * 1.1 ? 'met' : 'not met'}); ` +
        `longest gap between frames during a compile ${[first, ...next].map((r) => r.gap.toFixed(0)).join(', ')} ms ` +
        `(at most 200 ms: ${longest <= 200 ? 'met' : 'not met'}); from a cancel until the compiler is ready again ${cancelled.toFixed(0)} ms ` +
        `(${cancelled <= 200 ? 'met' : 'not met'})` +
        `${[first, ...next].every((r) => r.ok) ? '' : ' (a run did not end with exit status 0)'}`);
      const where = (memory) => memory.each.filter((one) => one.pss >= 5)
        .map((one) => `${processName(one.pid)} ${mib(one.pss)} (RSS ${mib(one.rss)})`).join('; ');
      console.log(`  at the peak, PSS by process: ${where(peakUntilSteps)}`);
      console.log(`  after cycle ${later + 1}, PSS by process: ${where(afterLast)}`);
      await tab.close();
    } finally {
      clearInterval(poll);
      await engine.close();
    }
  }
} finally {
  server.kill();
  if (floor) {
    rmSync(floor, { recursive: true });
  }
}
