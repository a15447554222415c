// The page: runs the program's module, shows what it wrote beside the code behind each line,
// draws the memory it printed, offers recorded runs of other platforms in the same form, and
// asks the learner to predict values before they are shown. This module wires the controls to
// the views: live-run.js runs the module, recorded-runs.js holds the other platforms' runs,
// report-view.js draws a run, questions-view.js asks predict mode's questions, copy-report.js
// copies the report.
import { MAIN_STATEMENTS } from '../common/code.js';
import { drawMap, html } from '../common/map-view.js';
import { memoryMap } from '../common/report-model.js';
import { showStepper } from '../common/stepper.js';
import { copyReport } from './copy-report.js';
import { compileProgram, failAfterLine, LIVE_NEXT_RUN, REPORT_LINES, runProgram } from './live-run.js';
import { howMade, questionsFor } from './predict.js';
import { showPredictions, progressOf } from './questions-view.js';
import { loadRecordings, recordedRun, recordingLabel, recordings } from './recorded-runs.js';
import { light, lightLine, redraw, showExpressions, showMap, showOutcome, showReport } from './report-view.js';
import { $, loadState, saveState, setStatus, state } from './state.js';

// What a second run of each run on offer printed, for question 7's rule.
const secondRuns = () => [{ made: 'wasm', changed: LIVE_NEXT_RUN.changed },
  ...recordings.filter((recording) => recording.nextRun).map((recording) => ({ made: howMade(recording.ran), changed: recording.nextRun.changed }))];

// The last live run that wrote the whole report. A live run whose writes were made to fail
// wrote the first lines of that same report, so it keeps back what that run's open questions
// keep back.
let wholeLive = null;

function show(run) {
  state.run = run;
  const asked = run.report.complete ? run : run.live && wholeLive;
  state.questions = asked ? questionsFor({ ...asked, values: asked.report.values, secondRuns: secondRuns() }) : [];
  state.answered = progressOf(run).answered;
  $('run-again').hidden = !run.live;
  $('shown-kind').textContent = run.live ? 'Live in this browser:' : 'Recorded, not live:';
  $('shown').className = run.live ? 'shown live' : 'shown recorded';
  $('shown').hidden = false;
  $('hex-intro').hidden = false;
  $('run-about').textContent = run.live && state.liveRuns > 1 ? `${run.about} Run ${state.liveRuns} in this tab.` : run.about;
  // Step through main steps the page's own module, whatever run is shown.
  $('step-build').hidden = run.live;
  showOutcome(run);
  showExpressions(run);
  showPredictions();
  redraw();
  $('copy').disabled = false;
  $('copy-status').textContent = '';
  // What was said of another run's answer is not this run's to hear.
  $('question-news').textContent = '';
}

// No run to show: the live run could not run, and no recording is chosen.
function showNothing(message) {
  state.run = null;
  setStatus(message);
  $('shown').hidden = true;
  $('hex-intro').hidden = true;
  $('questions').replaceChildren();
  $('questions').hidden = true;
  $('report').replaceChildren();
  $('expressions').replaceChildren();
  $('line-ends').textContent = '';
  $('stderr').hidden = true;
  $('map').replaceChildren();
  $('table').replaceChildren();
  $('table-block').hidden = true;
  $('copy').disabled = true;
  $('copy-status').textContent = '';
}

// One line on how to see everything, or how to hide it again.
function showPredictNote() {
  $('predict-note').textContent = state.predicting
    ? '? marks an answer kept back for you to work out. To see everything at once, untick "Predict, then check".'
    : 'Every answer is shown.';
}

async function wire(programModule) {
  // Unpacked while the module is compiled and run (an unpacking takes tasks of its own, which
  // the first report does not wait for: it is drawn in the page's first task).
  const runChoice = $('run-choice');
  const recordingsLoaded = loadRecordings().then(() => recordings.map((recording) => html('option', {}, recordingLabel(recording))),
    // A browser that cannot unpack them still runs the program; the list says what is missing.
    () => [html('option', { disabled: '' }, 'The recorded runs could not be unpacked in this browser')]).then((recorded) => {
    runChoice.replaceChildren(html('option', {}, 'Live, in this browser (WebAssembly)'), ...recorded);
    runChoice.disabled = false;
  });
  const failSelect = $('fail-after');
  failSelect.replaceChildren(html('option', {}, 'never (a normal run)'),
    ...Array.from({ length: REPORT_LINES }, (_, line) => html('option', {}, line === 0 ? 'at the first line' : `after line ${line}`)));
  state.views.statements = MAIN_STATEMENTS.map((statement) => html('code', { class: 'statement' }, statement.code,
    statement.note ? html('span', { class: 'note' }, `  // ${statement.note}`) : ''));
  $('statements').replaceChildren(...state.views.statements.flatMap((element) => [element, '\n']));
  // A box that scrolls sideways on a narrow screen is reached by keyboard too.
  $('statements').setAttribute('tabindex', '0');

  let live = null;
  setStatus('Running the program…');
  const runLive = async () => {
    try {
      programModule = programModule || await compileProgram();
      const first = live === null;
      live = await runProgram(programModule, failAfterLine());
      state.liveRuns += 1;
      // The first run is always whole: the failure switch starts at "never".
      wholeLive = live.report.complete ? live : wholeLive;
      if (first) {
        // The first report alone in a frame, painted before the map and the rest are built.
        state.run = live;
        showReport(live);
        // The questions compare kinds of run: they wait for the recordings, the first report does not.
        await recordingsLoaded;
        await new Promise((resolve) => { requestAnimationFrame(() => setTimeout(resolve)); });
      }
      await recordingsLoaded;
      // A recorded run chosen while this one ran (or was being painted) stays shown.
      if (runChoice.selectedIndex === 0) {
        show(live);
      }
    } catch (error) {
      showNothing(`The program could not run in this browser: it did not run the program's WebAssembly (the browser said: ${
        error.message.replace(/\.$/, '')}). The recorded runs still work: choose one under "Run shown".`);
    }
    performance.mark('report-shown');
  };
  runChoice.addEventListener('change', () => {
    const index = runChoice.selectedIndex;
    if (index === 0) {
      return live ? show(live) : runLive();
    }
    return show(recordedRun(recordings[index - 1], index - 1));
  });
  $('run-again').addEventListener('click', runLive);
  failSelect.addEventListener('change', runLive);
  // What this tab had before a reload, else predict mode on; the box shows which.
  loadState();
  $('predict').checked = state.predicting;
  showPredictNote();
  $('predict').addEventListener('change', (event) => {
    state.predicting = event.target.checked;
    saveState();
    showPredictNote();
    $('copy-status').textContent = '';
    if (state.run) {
      showPredictions();
      redraw();
    }
  });
  $('copy').addEventListener('click', copyReport);
  $('report').addEventListener('focusin', (event) => lightLine(event.target));
  $('report').addEventListener('mouseover', (event) => lightLine(event.target));
  $('report').addEventListener('click', (event) => lightLine(event.target));
  $('report').addEventListener('focusout', () => light(null));
  $('report').addEventListener('mouseleave', () => light(null));
  for (const control of [failSelect, $('run-again'), $('predict')]) {
    control.disabled = false;
  }
  return runLive();
}

$('controls').hidden = false;
// Beside the report on a wide screen; under it on a narrow one, closed until asked for.
$('expressions-box').open = !matchMedia('(max-width: 50rem)').matches;
// A narrower window or a larger font may need the other form of the map.
new ResizeObserver(() => {
  if (state.run && state.run.report.complete) {
    const { narrow } = state.views;
    const rem = parseFloat(getComputedStyle(document.documentElement).fontSize);
    const wide = drawMap(memoryMap(state.run.report.values, state.run.pointerSize), null).width * (rem / 16) <= $('map').clientWidth;
    if (wide === narrow) {
      showMap(state.run);
    }
  }
}).observe($('report'));
// The stepping copies run once the report is on screen, so that they never delay it.
// The stepper runs two more modules: only once the report is on screen, so that it never
// holds back the first thing a learner reads.
wire(null).then(() => requestAnimationFrame(() => setTimeout(() => showStepper($('steppers')))));
