// What the page shows now and what the learner has done with it, shared by the page's views,
// and the parts of the page that predict mode keeps back.
export const $ = (id) => document.getElementById(id);

export const state = {
  run: null,
  // How many times the live run has run in this page, so that "Run again" is seen to run.
  liveRuns: 0,
  // On until the learner asks to see everything: the first screen gives no answer away.
  predicting: true,
  // Per run shown (live, or each recording): the questions answered, each result, each answer typed.
  progress: new Map(),
  // Per kind of question, across runs: how many right answers in a row (a wrong answer or a
  // shown one starts again from 0). Kept in this tab only.
  tally: new Map(),
  answered: new Set(),
  questions: [],
  views: { lines: [], expressions: [], statements: [], cells: new Map(), rows: new Map(), given: [] },
};

export function hiddenParts() {
  if (!state.predicting || !state.run) {
    return new Set();
  }
  const open = state.questions.filter((question) => !state.answered.has(question.id));
  const hidden = new Set(open.flatMap((question) => question.hides));
  // The bytes of the other ints show the byte order, which question 4 asks about; number's copy
  // shows number's own bytes, and its value, which question 3 asks about.
  if (hidden.has('bytes-number')) {
    ['bytes-potty-target', 'bytes-hotty-target'].forEach((part) => hidden.add(part));
  }
  if (hidden.has('line-8')) {
    hidden.add('bytes-potty-target');
  }
  // One past number or tommy may be where potty's or hotty's int lies (x86-64's line 9 is its
  // line 3): the addresses they hold stay back with both, on every run, so that which line is
  // kept back tells nothing either.
  if (hidden.has('line-3') || hidden.has('line-6')) {
    ['line-9', 'line-12'].forEach((part) => hidden.add(part));
  }
  if (open.length > 0) {
    hidden.add('explanations');
  }
  return hidden;
}

export function setStatus(text) {
  $('status').textContent = text;
}

// Answers, results and the mode, kept across a reload of this tab. A page opened from a file
// may have no session storage, or refuse it: it then starts afresh, and says nothing.
const SAVED = 'pointer-report-answers';

export function saveState() {
  try {
    sessionStorage.setItem(SAVED, JSON.stringify({
      predicting: state.predicting,
      tally: [...state.tally],
      progress: [...state.progress].map(([key, { answered, results, typed }]) => [key, { answered: [...answered], results, typed }]),
    }));
  } catch {
    // Nowhere to keep it.
  }
}

export function loadState() {
  try {
    const saved = JSON.parse(sessionStorage.getItem(SAVED));
    if (!saved) {
      return;
    }
    state.predicting = saved.predicting !== false;
    state.tally = new Map(saved.tally);
    state.progress = new Map(saved.progress.map(([key, { answered, results, typed }]) => [key, { answered: new Set(answered), results, typed }]));
  } catch {
    // Nothing kept, or not readable: start afresh.
  }
}
