// Predict mode's questions under the report: an answer box for each, its result, the tally of
// right answers in a row and "Another run" once every question is answered.
import { LINE_CODE } from '../common/code.js';
import { html } from '../common/map-view.js';
import { check, KIND_WORDS } from './predict.js';
import { practiceRuns } from './recorded-runs.js';
import { redraw, showPeek } from './report-view.js';
import { $, saveState, state } from './state.js';

// What the learner has done with the run shown: kept per run while other runs are shown.
export function progressOf(run) {
  if (!state.progress.has(run.key)) {
    state.progress.set(run.key, { answered: new Set(), results: {}, typed: {} });
  }
  return state.progress.get(run.key);
}

const RESULT = {
  right: ['\u2713 Right: ', 'right'],
  shown: ['Shown: ', 'shown'],
  wrong: ['\u2717 Not yet: ', 'wrong'],
  unread: ['? Could not be read: ', 'wrong'],
};
const STATE_WORDS = { right: 'answered', shown: 'answer shown', wrong: 'not yet right' };

// Each element scrolled into view as little as needed, the last (the one that matters most)
// last: on a phone a question's lines, its part of the map and its reply may not all fit.
const bringIntoView = (...elements) => elements.forEach((element) => element.scrollIntoView({ block: 'nearest' }));

// The questions, built once for each run shown with predict mode on; answering one changes
// only its own result, so the keyboard focus and what was typed stay where they are.
export function showPredictions() {
  const panel = $('questions');
  state.views.given = [];
  state.views.peek = null;
  if (!state.predicting || !state.run || state.questions.length === 0) {
    panel.replaceChildren();
    panel.hidden = true;
    return;
  }
  panel.hidden = false;
  if (!state.run.report.complete) {
    panel.replaceChildren(html('li', { class: 'rules' }, 'The questions need all 13 lines: to answer them, choose "never (a normal run)" ' +
      'under "Make standard output fail". Your answers so far are kept.'));
    return;
  }
  const progress = progressOf(state.run);
  const items = state.questions.map((question, index) => {
    const number = index + 1;
    const id = `answer-${question.id}`;
    const result = html('p', { class: 'result', id: `result-${question.id}` });
    const mark = html('span', { class: 'state' });
    const input = html('input', { type: 'text', id, autocomplete: 'off', spellcheck: 'false', 'aria-describedby': result.id });
    input.value = progress.typed[question.id] || '';
    input.addEventListener('input', () => { progress.typed[question.id] = input.value; saveState(); });
    // The lines it starts from, then the lines it asks about, each with what it prints, kept in
    // step with the report (see redraw) so that a line kept back there is kept back here too.
    const lineItem = (line, asked) => {
      const code = html('code', {});
      state.views.given.push({ line, code });
      return html('li', {}, asked ? `Line ${line} prints `
        : `Line ${line}: `, ...(asked ? [html('code', {}, LINE_CODE[line - 1].expression.split(', ')[0]), ': '] : []), code);
    };
    const given = [...question.given.map((line) => lineItem(line, false)), ...question.asks.map((line) => lineItem(line, true))];
    const lines = html('ul', { class: 'given' }, ...given);
    const peek = html('div', { class: 'peek map' });
    const hint = question.hint ? html('div', { class: 'hint' }, question.hint) : '';
    const item = html('li', { class: 'question' }, html('label', { for: id }, `${number}. ${question.prompt}`), mark, hint, given.length ? lines : '', peek);
    // Working on it, the learner sees its lines and its part of the map beside the box.
    const names = [...new Set([...question.given, ...question.asks].flatMap((line) => LINE_CODE[line - 1].names))];
    const keepInView = () => {
      if (state.views.peek?.holder !== peek) {
        state.views.peek?.holder.replaceChildren();
        state.views.peek = { holder: peek, names };
        showPeek();
      }
      (given.length ? lines : item).scrollIntoView({ block: 'nearest' });
      peek.scrollIntoView({ block: 'nearest' });
      input.scrollIntoView({ block: 'nearest' });
    };
    input.addEventListener('focus', keepInView);
    input.addEventListener('click', keepInView);
    const say = (kind, text) => {
      if (kind === 'waiting') {
        // Not an answer: nothing is marked or counted, and nothing kept, as it holds only until
        // the question it waits for is answered.
        paint();
        result.textContent = text;
        result.className = 'result';
      } else {
        const again = (progress.results[question.id] || [])[0] === 'right' && kind === 'right';
        progress.results[question.id] = [kind, text];
        const streak = state.tally.get(question.kind) || 0;
        // Checking an answer already right again is no new right answer.
        state.tally.set(question.kind, kind === 'right' ? streak + (again ? 0 : 1) : (kind === 'unread' ? streak : 0));
        saveState();
        showTally();
        paint();
      }
      // Said again in the live region even when the words are the same as before, a frame
      // later; by then another run may be shown, which must not hear this run's answer.
      $('question-news').textContent = '';
      const run = state.run;
      requestAnimationFrame(() => { if (state.run === run) $('question-news').textContent = `Question ${number}: ${result.textContent}`; });
    };
    // Question 7, once answered or shown: this run's report beside a second run's.
    const secondRun = question.id === 'next-run' && html('div', { class: 'second-run' });
    const paint = () => {
      if (secondRun) {
        secondRun.replaceChildren(...(progress.answered.has(question.id) ? [secondRunTable(state.run)] : []));
      }
      const [kind, text] = progress.results[question.id] || [];
      result.textContent = kind ? `${RESULT[kind][0]}${text}` : '';
      result.className = `result ${kind ? RESULT[kind][1] : ''}`;
      const words = kind && (kind === 'unread' ? 'wrong' : kind);
      item.className = `question ${words || ''}`;
      mark.textContent = words ? ` (${STATE_WORDS[words]})` : '';
    };
    const reveal = (kind, text) => {
      progress.answered.add(question.id);
      state.answered = progress.answered;
      say(kind, text);
      // A question that waited for this one no longer says so.
      items.forEach((other) => other !== items[index] && other.paint());
      redraw();
    };
    const explained = () => (question.explain ? question.explain() : question.reason());
    const checkAnswer = () => {
      const verdict = check(question, input.value, progress.answered);
      if (verdict.unreadable) {
        say('unread', verdict.reason || `write ${verdict.form}.`);
      } else if (verdict.waiting) {
        say('waiting', `Not checked yet: ${verdict.reason}`);
      } else if (verdict.right) {
        reveal('right', `${question.shown(question.answer)}. ${question.explain ? question.explain() : ''}`.trim());
        const next = items.slice(index + 1).concat(items.slice(0, index)).find((other) => !progress.answered.has(other.question.id));
        if (next) {
          // Firefox scrolls to a box focused by a script after the script has run: the box's
          // own handler scrolls (keepInView), then the reply and the next question's text.
          next.input.focus({ preventScroll: true });
          bringIntoView(next.item.firstChild, result);
          return;
        }
      } else {
        say('wrong', verdict.reason);
      }
      input.focus();
      bringIntoView(input, result);
    };
    const checkButton = html('button', { type: 'button', 'aria-label': `Check question ${number}` }, 'Check');
    checkButton.addEventListener('click', checkAnswer);
    const showButton = html('button', { type: 'button', class: 'secondary', 'aria-label': `Show the answer to question ${number}` }, 'Show the answer');
    showButton.addEventListener('click', () => {
      // Question 6's answer would give away line 3 while question 1 is open.
      const waiting = question.needs && !progress.answered.has(question.needs);
      if (waiting) {
        say('waiting', `Not shown yet: ${check(question, '', progress.answered).reason}`);
      } else {
        reveal('shown', `${question.shown(question.answer)}. ${explained()}`);
      }
      input.focus();
      // Asked for by keyboard or pointer, the reply comes into view wherever the box was.
      bringIntoView(input, result);
    });
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        checkAnswer();
      }
    });
    item.append(html('div', { class: 'answer' }, input, checkButton, showButton), result, secondRun || '');
    paint();
    return { question, input, item, paint };
  });
  const another = html('button', { type: 'button', id: 'another-run', 'aria-describedby': 'another-why' }, 'Another run');
  another.addEventListener('click', anotherRun);
  panel.replaceChildren(html('li', { class: 'rules' }, `This run: ${rulesOf(state.run)}`),
    ...items.map(({ item }) => item),
    html('li', { class: 'practice' }, html('p', { id: 'tally' }), html('p', { id: 'another' },
      html('span', { id: 'another-why' }), ' ', another)));
  showTally();
}

// The run's 13 lines beside what a second run of the same build, started the same way, printed:
// a changed line is marked in words, an unchanged one says so instead of repeating itself.
function secondRunTable(run) {
  const first = run.stdout.split(/\r?\n/).slice(0, 13);
  const second = new Map(run.nextRun.changed.map((line, index) => [line, run.nextRun.lines[index]]));
  const text = (line) => (line === '' ? html('span', { class: 'empty' }, '(an empty line)') : html('code', {}, line));
  const rows = first.map((line, index) => {
    const number = index + 1;
    const changed = second.has(number);
    return html('tr', { class: changed ? 'changed' : '' }, html('th', { scope: 'row' }, changed ? `${number}, changed` : String(number)),
      html('td', {}, text(line)), html('td', {}, changed ? text(second.get(number)) : 'the same'));
  });
  const caption = second.size > 0
    ? `A second run of this build, started the same way: ${second.size} lines printed other addresses (marked "changed"); the other lines were the same.`
    : 'A second run of this build, started the same way, printed the same 13 lines.';
  return html('table', {}, html('caption', {}, caption),
    html('thead', {}, html('tr', {}, html('th', { scope: 'col' }, 'Line'), html('th', { scope: 'col' }, 'This run printed'),
      html('th', { scope: 'col' }, 'A second run printed'))),
    html('tbody', {}, ...rows));
}

// The rules the answers depend on, in one line: another run may have other ones.
function rulesOf(run) {
  return `${run.platform}, ${KIND_WORDS[run.made]}; ${run.pointerSize}-byte pointers; ${run.byteOrder}-endian.`;
}

const KINDS = {
  address: 'addresses one past', value: 'values read through a pointer', bytes: 'bytes of a value',
  'yes or no': 'the same address or not', lines: 'what a second run changes',
};

// The tally per kind of question, and "Another run" once every question here is answered.
function showTally() {
  const tally = $('tally');
  if (!tally) {
    return;
  }
  const kinds = [...state.tally.keys()];
  tally.textContent = kinds.length === 0 ? '' : `Right in a row: ${kinds.map((kind) => `${KINDS[kind]}: ${state.tally.get(kind)}`).join('; ')}. ` +
    'Each counts right answers one after another; a wrong or shown one starts it at 0.';
  const done = state.questions.every((question) => state.answered.has(question.id));
  const next = nextRunToPractise();
  $('another').hidden = !next;
  $('another-run').disabled = !done;
  $('another-why').textContent = done
    ? 'Every question on this run is answered. The same questions on another run, another pointer size or byte order first:'
    : `"Another run" opens once all ${state.questions.length} questions here are answered (or their answers shown): ` +
      'the same questions on another run, another pointer size or byte order first.';
}

// A run whose questions are not all answered yet: first one whose pointer size and byte order
// no answered run had, then one that differs in either, then any.
function nextRunToPractise() {
  const runs = practiceRuns();
  const finished = (run) => state.progress.has(run.key) && state.progress.get(run.key).answered.size > 0 &&
    (run.key !== state.run.key || state.questions.every((question) => state.answered.has(question.id)));
  const done = runs.filter(finished);
  const open = runs.filter((run) => !finished(run) && run.key !== state.run.key);
  const differs = (run, count) => done.every((other) => (other.pointerSize !== run.pointerSize) + (other.byteOrder !== run.byteOrder) >= count);
  return open.find((run) => differs(run, 2)) || open.find((run) => differs(run, 1)) || open[0] || null;
}

function anotherRun() {
  const next = nextRunToPractise();
  if (next) {
    // Chosen as a learner chooses: WebKit compares a later choice with the one the select held
    // when it last took the focus, so it takes the focus here, after the change.
    $('run-choice').selectedIndex = next.index;
    $('run-choice').focus();
    $('run-choice').dispatchEvent(new Event('change'));
    // The new run's rules (pointer size, byte order, emulated or native) stay in view above
    // question 1, the box the focus goes to. Firefox scrolls to a box focused by a script once
    // the script has run, so the rules are scrolled to again in the next frame.
    const rulesInView = () => $('questions').querySelector('.rules')?.scrollIntoView({ block: 'start' });
    $('questions').querySelector('input')?.focus({ preventScroll: true });
    rulesInView();
    requestAnimationFrame(rulesInView);
  }
}
