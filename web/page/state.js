// What the page shows now and what the learner has done with it, shared by the page's views,
// and the parts of the page that predict mode keeps back.
export const $ = (id) => document.getElementById(id);

export const state = {
  run: null,
  predicting: false,
  // Per run shown (live, or each recording): the questions answered, each result, each answer typed.
  progress: new Map(),
  // Per kind of question, across runs: how many right answers in a row (a wrong answer or a
  // shown one starts again from 0). Kept in this tab only.
  tally: new Map(),
  answered: new Set(),
  questions: [],
  views: { lines: [], expressions: [], statements: [], cells: new Map(), rows: new Map() },
};

export function hiddenParts() {
  if (!state.predicting || !state.run) {
    return new Set();
  }
  const open = state.questions.filter((question) => !state.answered.has(question.id));
  const hidden = new Set(open.flatMap((question) => question.hides));
  // The bytes of the other ints show the byte order, which question 4 asks about; number's copy
  // shows number's own bytes.
  if (hidden.has('bytes-number')) {
    ['bytes-potty-target', 'bytes-hotty-target'].forEach((part) => hidden.add(part));
  }
  if (open.length > 0) {
    hidden.add('explanations');
  }
  return hidden;
}

export function setStatus(text) {
  $('status').textContent = text;
}
