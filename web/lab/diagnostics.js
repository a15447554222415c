// Clang's diagnostics, read from its plain-text output: "main.cpp:LINE:COLUMN: KIND: MESSAGE".
// Lines that continue one (the source line quoted, the caret) are left out: the editor marks
// the place itself.
const DIAGNOSTIC = /^([^:\n]+):(\d+):(\d+): (error|warning|note|fatal error): (.*)$/gm;

export function readDiagnostics(text, file) {
  return [...text.matchAll(DIAGNOSTIC)]
    .filter((match) => match[1] === file)
    .map((match) => ({
      line: Number(match[2]), column: Number(match[3]), kind: match[4] === 'fatal error' ? 'error' : match[4], message: match[5],
    }));
}
