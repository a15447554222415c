// The learner's debug information read by hand (web/lab/debug-info.js), on small programs
// compiled by the lab's own compiler (npm @yowasp/clang, in node) with the lab's flags and -g,
// as the compiler's thread compiles them for the steps. Each row is one program and what the
// reader must find in it; what a row leaves out is not checked for it. Every row is also held
// against the module itself: each function's code range is a body of its code section, named
// as the "name" section names it. About a minute on a loaded machine; the timeout only
// catches a hang.
import assert from 'node:assert/strict';
import test from 'node:test';
import { customSections, readDebugInfo } from '../lab/debug-info.js';
import { COMPILE_FLAGS, DEBUG_FLAGS } from '../lab/flags.js';

// main: its parameters and locals, each [name, type as written, line, size]; functions: others
// by name, { parameters, locals } alike; structs: each [member, type, offset]; globals: [name,
// type, line, value in memory once the module is loaded (a char pointer's string), or null
// where the linker dropped it];
// frameBase: main's, as DW_AT_frame_base states it; counts: an array's count per dimension.
const ROWS = [
  {
    what: 'two declared on one line, a pointer to const, a const pointer, a pointer to a pointer, a reference',
    source: `int main() {
    int a = 1, *p = &a;
    const int* c = &a;
    int* const q = &a;
    int** pp = &p;
    int& r = a;
    return *p + *c + *q + **pp + r;
}
`,
    main: [['a', 'int', 2, 4], ['p', 'int*', 2, 4], ['c', 'const int*', 3, 4], ['q', 'int* const', 4, 4],
      ['pp', 'int**', 5, 4], ['r', 'int&', 6, 4]],
  },
  {
    what: 'arrays: one dimension, two, a string\'s chars, of pointers, a pointer to one, of const; other base types',
    source: `int main() {
    int scores[3] = {1, 2, 3};
    int grid[2][3] = {};
    char name[] = "hi";
    int* slots[4] = {};
    unsigned long long big = 1;
    double d = 2.5;
    bool flag = true;
    int (*row)[3] = grid;
    const char letters[] = "ab";
    return scores[0] + grid[1][2] + name[0] + (slots[0] == nullptr) + (int)big + (int)d + flag + row[1][0] + letters[0];
}
`,
    main: [['scores', 'int[3]', 2, 12], ['grid', 'int[2][3]', 3, 24], ['name', 'char[3]', 4, 3], ['slots', 'int*[4]', 5, 16],
      ['big', 'unsigned long long', 6, 8], ['d', 'double', 7, 8], ['flag', 'bool', 8, 1], ['row', 'int(*)[3]', 9, 4],
      ['letters', 'const char[3]', 10, 3]],
    counts: { scores: [3], grid: [2, 3], name: [3] },
  },
  {
    what: 'a struct of two ints',
    source: `struct Point { int x; int y; };
int main() {
    Point pt{3, 4};
    Point* to = &pt;
    return pt.x + to->y;
}
`,
    main: [['pt', 'Point', 3, 8], ['to', 'Point*', 4, 4]],
    structs: { Point: [['x', 'int', 0], ['y', 'int', 4]] },
  },
  {
    what: 'a linked list, whose node points at its own type',
    source: `struct Node { int value; Node* next; };
int main() {
    Node second{2, nullptr};
    Node first{1, &second};
    Node* head = &first;
    return head->next->value;
}
`,
    main: [['second', 'Node', 3, 8], ['first', 'Node', 4, 8], ['head', 'Node*', 5, 4]],
    structs: { Node: [['value', 'int', 0], ['next', 'Node*', 4]] },
  },
  {
    what: 'a function of two pointers with a local of its own, and the main that calls it through a pointer',
    source: `void swap(int* a, int* b) {
    int temp = *a;
    *a = *b;
    *b = temp;
}
int main() {
    int x = 1;
    int y = 2;
    void (*exchange)(int*, int*) = swap;
    exchange(&x, &y);
    return x;
}
`,
    functions: { swap: { parameters: [['a', 'int*', 1, 4], ['b', 'int*', 1, 4]], locals: [['temp', 'int', 2, 4]] } },
    main: [['x', 'int', 7, 4], ['y', 'int', 8, 4], ['exchange', 'void(*)(int*, int*)', 9, 4]],
  },
  {
    what: 'globals, one the linker dropped, and main\'s parameters',
    source: `int counter = 5;
const char* greeting = "hello";
double ratio = 0.5;
int unused = 9;
int main(int argc, char** argv) {
    counter += argc;
    return counter + greeting[0] + (int)ratio + (argv != nullptr);
}
`,
    main: [['argc', 'int', 5, 4], ['argv', 'char**', 5, 4]],
    globals: [['counter', 'int', 1, 5], ['greeting', 'const char*', 2, 'hello'], ['ratio', 'double', 3, 0.5], ['unused', 'int', 4, null]],
  },
  {
    what: 'two loops\' i of two types, each in a place of its own',
    source: `int main() {
    int sum = 0;
    for (int i = 0; i < 2; i++) { sum += i; }
    for (double i = 0; i < 1; i++) { sum += 1; }
    return sum;
}
`,
    main: [['sum', 'int', 2, 4], ['i', 'int', 3, 4], ['i', 'double', 4, 8]],
  },
  {
    what: 'a leaf main, which calls nothing: its frame is still a wasm local at -O0',
    source: `int main() {
    int x = 3;
    return x;
}
`,
    main: [['x', 'int', 2, 4]],
    frameBase: { wasm: 'local', index: 0 },
  },
  {
    what: 'a function optimised to keep no frame: its frame base is the stack pointer, a global',
    flags: ['-O1'],
    source: `int twice(int v) { return v * 2; }
int main(int argc, char**) { return twice(argc); }
`,
    frameBase: { wasm: 'global', index: 0 },
  },
];

const quiet = { fetchProgress() {} };
let clang = null;
async function compiled(source, flags = []) {
  clang ||= (await import('@yowasp/clang')).runClang;
  const { 'main.wasm': wasm } = await clang(['clang++', ...COMPILE_FLAGS, ...DEBUG_FLAGS, ...flags, 'main.cpp', '-o', 'main.wasm'],
    { 'main.cpp': source }, quiet);
  return wasm;
}

// The module's own account of its functions: each body's range in the code section (from
// after its size field to its end, counted from the section's contents, as the line table
// counts) with the name the "name" section gives its index.
function bodiesOf(wasm) {
  const module = new WebAssembly.Module(wasm);
  const imported = WebAssembly.Module.imports(module).filter(({ kind }) => kind === 'function').length;
  const names = new Map();
  const nameSection = WebAssembly.Module.customSections(module, 'name')[0];
  let bytes = new Uint8Array(nameSection);
  let at = 0;
  const leb = () => {
    let value = 0;
    for (let scale = 1; ; scale *= 128) {
      const byte = bytes[at++];
      value += (byte & 0x7f) * scale;
      if (byte < 0x80) {
        return value;
      }
    }
  };
  const text = (length) => new TextDecoder().decode(bytes.subarray(at, (at += length)));
  while (at < bytes.length) {
    const [kind, size] = [bytes[at++], leb()];
    const end = at + size;
    if (kind === 1) {
      for (let count = leb(); count > 0; count -= 1) {
        const index = leb();
        names.set(index, text(leb()));
      }
    }
    at = end;
  }
  bytes = wasm;
  at = 8;
  const bodies = [];
  while (at < bytes.length) {
    const [id, size] = [bytes[at++], leb()];
    const end = at + size;
    if (id === 10) {
      const start = at;
      for (let count = leb(), index = imported; count > 0; count -= 1, index += 1) {
        const length = leb();
        bodies.push({ name: names.get(index), start: at - start, end: at - start + length });
        at += length;
      }
    }
    at = end;
  }
  return bodies;
}

// The module loaded, not run: its data segments are then in its memory.
function memoryOf(wasm) {
  const module = new WebAssembly.Module(wasm);
  const imports = {};
  for (const { module: from, name, kind } of WebAssembly.Module.imports(module)) {
    if (kind === 'function') {
      (imports[from] ||= {})[name] = () => { throw new Error(`${name} was not to be called`); };
    }
  }
  return new WebAssembly.Instance(module, imports).exports.memory.buffer;
}

const stringAt = (memory, address) => {
  const bytes = new Uint8Array(memory, address);
  return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
};

const written = (variables) => variables.map(({ name, type, line }) => [name, type && type.name, line, type && type.size]);

test('the debug information read by hand: each program\'s functions, variables, globals and types', { timeout: 600_000 }, async (t) => {
  for (const row of ROWS) {
    await t.test(row.what, async () => {
      const wasm = await compiled(row.source, row.flags);
      const info = readDebugInfo(wasm);
      const main = info.functions.find(({ name }) => name === 'main');
      assert.ok(main, 'main is found');

      const bodies = bodiesOf(wasm);
      for (const fn of info.functions) {
        const body = bodies.find(({ start, end }) => start === fn.start && end === fn.end);
        assert.ok(body, `${fn.name}'s range ${fn.start} to ${fn.end} is one of the module's bodies`);
        assert.ok(fn === main ? ['__original_main', 'main', '__main_argc_argv'].includes(body.name) : body.name.startsWith(`${fn.name}(`),
          `${fn.name} is named ${body.name} in the module`);
      }

      if (row.main) {
        assert.deepEqual(written([...main.parameters, ...main.locals]), row.main);
        const offsets = [...main.parameters, ...main.locals].map(({ frameOffset }) => frameOffset);
        assert.ok(offsets.every((offset) => Number.isInteger(offset) && offset >= 0), 'each in main\'s frame');
        assert.equal(new Set(offsets).size, offsets.length, 'each in a place of its own');
      }
      for (const [name, { parameters, locals }] of Object.entries(row.functions || {})) {
        const fn = info.functions.find((found) => found.name === name);
        assert.deepEqual([written(fn.parameters), written(fn.locals)], [parameters, locals], name);
        assert.ok(fn.frameBase && fn.frameBase.wasm === 'local', `${name} keeps its frame in a local`);
      }
      for (const [name, members] of Object.entries(row.structs || {})) {
        const type = info.types.find((found) => found.kind === 'struct' && found.name === name);
        assert.deepEqual(type.members.map((member) => [member.name, member.type.name, member.offset]), members, name);
        for (const member of type.members.filter((found) => found.type.kind === 'pointer')) {
          assert.equal(member.type.to, type, `${name}::${member.name} points at ${name} itself`);
        }
      }
      for (const [name, counts] of Object.entries(row.counts || {})) {
        const variable = main.locals.find((found) => found.name === name);
        assert.deepEqual(variable.type.counts, counts, name);
      }
      if (row.globals) {
        const memory = memoryOf(wasm);
        assert.deepEqual(info.globals.map(({ name, type, line, address }) => {
          const view = new DataView(memory);
          const value = address === null ? null
            : type.kind === 'base' && type.encoding === 'float' ? view.getFloat64(address, true)
              : type.kind === 'pointer' ? stringAt(memory, view.getUint32(address, true)) : view.getInt32(address, true);
          return [name, type.name, line, value];
        }), row.globals);
      }
      if (row.frameBase) {
        assert.deepEqual(main.frameBase, row.frameBase);
      }
    });
  }
});

// clang writes DWARF 4 for -g on wasm32; DWARF 5 names its strings and addresses through
// tables of their own (.debug_str_offsets, .debug_addr). The same program reads the same.
test('DWARF 5, with its strings and addresses by index, reads as DWARF 4 does', { timeout: 600_000 }, async () => {
  const { source } = ROWS.find(({ what }) => what.startsWith('globals'));
  const [four, five] = [await compiled(source), await compiled(source, ['-gdwarf-5'])];
  assert.ok(!('.debug_str_offsets' in customSections(four)) && '.debug_str_offsets' in customSections(five) && '.debug_addr' in customSections(five));
  const summary = (wasm) => {
    const { functions, globals } = readDebugInfo(wasm);
    return {
      functions: functions.map(({ name, start, end, line, frameBase, parameters, locals }) =>
        ({ name, start, end, line, frameBase, variables: written([...parameters, ...locals]) })),
      globals: globals.map(({ name, type, address }) => [name, type.name, address]),
    };
  };
  assert.deepEqual(summary(five), summary(four));
});

test('a module without debug information is said to have none', () => {
  const empty = new Uint8Array([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]);
  assert.throws(() => readDebugInfo(empty), /no debug information/);
});
