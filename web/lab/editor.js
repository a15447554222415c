// The editor (CodeMirror 6 with its C++ mode): clang's messages underlined at their lines and
// listed under it, the memory mistakes the steps found marked at theirs, and the line of the
// step shown lit.
import { cpp } from '@codemirror/lang-cpp';
import { indentUnit } from '@codemirror/language';
import { lintGutter, setDiagnostics } from '@codemirror/lint';
import { StateEffect, StateField } from '@codemirror/state';
import { Decoration } from '@codemirror/view';
import { basicSetup, EditorView } from 'codemirror';
import { html } from '../common/map-view.js';
import { plainWords } from './messages.js';

const $ = (id) => document.getElementById(id);

// At most this many of clang's messages are listed and underlined: a two-line macro can make
// ten thousand warnings, and drawing them all held the page's thread for seconds.
export const DIAGNOSTICS_SHOWN = 100;
// Clang's marks on the program last compiled, kept to be shown with its mistakes' marks.
let compilerMarks = [];

// Clang's messages for `source`, listed under the editor with a plain sentence beside the usual
// ones, and underlined in the editor while it still holds that source (an edit, a Reset or a try
// made during the compile leaves the new text unmarked). `unplaced`: what the compiler or the
// linker said without a line of the program, listed when nothing else is.
export function showDiagnostics(view, diagnostics, source, unplaced = '') {
  const doc = view.state.doc;
  const shown = diagnostics.slice(0, DIAGNOSTICS_SHOWN);
  const sameText = doc.toString() === source;
  const marks = !sameText ? [] : shown.filter((d) => d.kind !== 'note' && d.line <= doc.lines).map((d) => {
    const line = doc.line(d.line);
    // From the column named to the line's end; a column at the end (a missing ";") marks the line.
    let from = Math.min(line.from + d.column - 1, line.to);
    if (from === line.to) {
      from = line.from + line.text.search(/\S|$/);
    }
    return { from, to: line.to, severity: d.kind === 'error' ? 'error' : 'warning', message: d.message };
  });
  compilerMarks = marks;
  view.dispatch(setDiagnostics(view.state, marks));
  if (marks.length > 0) {
    view.dispatch({ effects: EditorView.scrollIntoView(marks[0].from, { y: 'center' }) });
  }
  const items = shown.map((d) => {
    const plain = plainWords(d.message);
    return html('li', { class: d.kind }, `Line ${d.line}, column ${d.column}, ${d.kind}: ${d.message}`,
      ...(plain ? [html('br'), html('span', { class: 'plain' }, plain)] : []));
  });
  if (diagnostics.length > shown.length) {
    const more = diagnostics.length - shown.length;
    items.push(html('li', { class: 'more' }, `... and ${more.toLocaleString('en')} more message${more === 1 ? '' : 's'} ` +
      `(only the first ${DIAGNOSTICS_SHOWN} are listed and underlined).`));
  }
  if (items.length === 0 && unplaced.trim()) {
    const lines = unplaced.trim().split('\n');
    items.push(...lines.slice(0, DIAGNOSTICS_SHOWN).map((text) => html('li', { class: 'error' }, text)));
  }
  if (!sameText && shown.length > 0) {
    items.unshift(html('li', { class: 'note' }, 'The editor\'s text changed during this compile, so these messages are not ' +
      'underlined: their line numbers are those of the program as it was when you pressed "Compile and run".'));
  }
  $('diagnostics').replaceChildren(...items);
  $('diagnostics-block').hidden = items.length === 0;
}

// The memory mistakes a program's steps found, marked at their lines beside clang's messages while
// the editor still holds the program that ran: mistakes as errors, leaks (at the line that made
// the block) as warnings. found: [{ line, kind: 'error' | 'warning', message }].
export function markMistakes(view, source, found) {
  const doc = view.state.doc;
  if (doc.toString() !== source || found.length === 0) {
    return;
  }
  const marks = found.filter((one) => one.line && one.line <= doc.lines).map((one) => {
    const line = doc.line(one.line);
    return { from: line.from + line.text.search(/\S|$/), to: line.to, severity: one.kind, message: one.message };
  });
  view.dispatch(setDiagnostics(view.state, [...compilerMarks, ...marks]));
}

// The line the step shown was made by, lit in the editor and scrolled into its view; cleared
// by any edit. null lights none.
const lightLine = StateEffect.define();
export function lightSourceLine(view, line) {
  const effects = [lightLine.of(line)];
  if (line) {
    effects.push(EditorView.scrollIntoView(view.state.doc.line(line).from, { y: 'nearest' }));
  }
  view.dispatch({ effects });
}
const litLine = StateField.define({
  create: () => Decoration.none,
  update(lit, transaction) {
    const effect = transaction.effects.find((e) => e.is(lightLine));
    if (effect) {
      const { value: line } = effect;
      return line ? Decoration.set([Decoration.line({ class: 'cm-stepLine' }).range(transaction.state.doc.line(line).from)]) : Decoration.none;
    }
    return transaction.docChanged ? Decoration.none : lit;
  },
  provide: (field) => EditorView.decorations.from(field),
});
const underline = (colour) => ({ textDecorationLine: 'underline', textDecorationStyle: 'wavy', textDecorationColor: colour });

// The editor in the element given, holding the text given; onChange(text) after each edit.
export function makeEditor(host, text, onChange = () => {}) {
  // In a shadow root, where the editor's own styles are constructed style sheets: the page's
  // policy allows no style element, and such sheets are not one.
  const root = host.attachShadow({ mode: 'open' });
  const view = new EditorView({
    doc: text,
    extensions: [basicSetup, cpp(), lintGutter(), litLine, EditorView.contentAttributes.of({ 'aria-label': 'The program\'s source' }),
      // The program's own indentation: four spaces.
      indentUnit.of('    '),
      EditorView.updateListener.of((update) => update.docChanged && onChange(update.state.doc.toString())),
      // Underlines drawn by the browser: the editor's own are images in data: URLs, which the page's policy refuses.
      // Written as longhands: WebKit refuses a text-decoration shorthand that names a style or a colour.
      EditorView.theme({
        '&': { fontSize: '0.95rem', maxHeight: '32rem' }, '.cm-scroller': { overflow: 'auto' },
        '.cm-lintRange-error': { backgroundImage: 'none', ...underline('#c00000') },
        '.cm-lintRange-warning': { backgroundImage: 'none', ...underline('#8a5a00') },
        '.cm-stepLine': { backgroundColor: '#fff1c2', outline: '1px solid #8a5a00' },
        // The gutter's marks drawn as text: the editor's own are images in data: URLs too.
        '.cm-lint-marker': { content: 'normal', backgroundImage: 'none', width: 'auto', height: 'auto', fontWeight: 'bold' },
        '.cm-lint-marker-error::before': { content: '"!"', color: '#c00000' },
        '.cm-lint-marker-warning::before': { content: '"?"', color: '#8a5a00' },
      })],
    root,
  });
  root.append(view.dom);
  return view;
}
