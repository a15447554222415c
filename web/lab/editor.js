// The editor (CodeMirror 6 with its C++ mode): clang's messages underlined at their lines and
// listed under it, and the line of the step shown lit.
import { cpp } from '@codemirror/lang-cpp';
import { lintGutter, setDiagnostics } from '@codemirror/lint';
import { StateEffect, StateField } from '@codemirror/state';
import { Decoration } from '@codemirror/view';
import { basicSetup, EditorView } from 'codemirror';
import { html } from '../shared/map-view.js';

const $ = (id) => document.getElementById(id);

export function showDiagnostics(view, diagnostics) {
  const doc = view.state.doc;
  const marks = diagnostics.filter((d) => d.kind !== 'note' && d.line <= doc.lines).map((d) => {
    const line = doc.line(d.line);
    // From the column named to the line's end; a column at the end (a missing ";") marks the line.
    let from = Math.min(line.from + d.column - 1, line.to);
    if (from === line.to) {
      from = line.from + line.text.search(/\S|$/);
    }
    return { from, to: line.to, severity: d.kind === 'error' ? 'error' : 'warning', message: d.message };
  });
  view.dispatch(setDiagnostics(view.state, marks));
  if (marks.length > 0) {
    view.dispatch({ effects: EditorView.scrollIntoView(marks[0].from, { y: 'center' }) });
  }
  $('diagnostics').replaceChildren(...diagnostics.map((d) => html('li', { class: d.kind },
    `Line ${d.line}, column ${d.column}, ${d.kind}: ${d.message}`)));
  $('diagnostics-block').hidden = diagnostics.length === 0;
}

// The line the step shown was made by, lit in the editor; cleared by any edit.
export const lightLine = StateEffect.define();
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

// The editor in the element given, holding the text given.
export function makeEditor(host, text) {
  // In a shadow root, where the editor's own styles are constructed style sheets: the page's
  // policy allows no style element, and such sheets are not one.
  const root = host.attachShadow({ mode: 'open' });
  const view = new EditorView({
    doc: text,
    extensions: [basicSetup, cpp(), lintGutter(), litLine, EditorView.contentAttributes.of({ 'aria-label': 'The program\'s source' }),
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
