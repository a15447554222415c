// How the lab compiles a learner's program: C++17 as the program itself is written, at -O0 so
// that every statement of main stays a store of its own.
export const SOURCE_NAME = 'main.cpp';
export const OUTPUT_NAME = 'main.wasm';
// Without exceptions: the lab's C++ library is built without them, so with them on, the
// library's own inline code (std::vector's push_back, say) would call a throw that no library
// provides, and the program would not link. With them off, a throw in the learner's own code is
// an error at its line.
export const COMPILE_FLAGS = ['-std=c++17', '-O0', '-Wall', '-Wextra', '-fno-exceptions'];
// For the steps, the program is compiled a second time, with debug information: its line table
// ties each store to a line, and it names main's variables. It changes no instruction, and the
// precompiled header (made without it) still fits. The first compile, for the report, goes
// without: in Chromium it made each compile two to three times as long.
export const DEBUG_FLAGS = ['-g'];

// A precompiled header of <iostream>, made with the same flags when the lab is built, read
// before a program that includes <iostream> itself: the compile then skips parsing it and
// makes the same module. A program that does not include it is compiled without it, so that
// what it forgot to include is missing, as with any compiler.
export const PCH_HEADER_NAME = 'lab-iostream.hpp';
export const PCH_NAME = 'lab-iostream.pch';
export const PCH_HEADER = '#include <iostream>\n';
export const usesPch = (source) => /^\s*#\s*include\s*<iostream>/m.test(source);
export const PCH_FLAGS = ['-include-pch', PCH_NAME];

// The headers the lab holds, with all they include: those a first-year program may include.
export const HEADERS = ['iostream', 'cstdio', 'vector', 'string', 'map', 'set', 'array', 'algorithm', 'cmath',
  'cstdlib', 'cstring', 'cstdint', 'climits', 'cstddef', 'cassert', 'cctype', 'iomanip', 'sstream', 'memory',
  'utility', 'limits', 'numeric', 'stdexcept', 'string_view', 'unordered_map', 'list', 'deque', 'stdio.h',
  'stdlib.h', 'string.h'];

// How much of each output stream a run keeps: a program that writes more is stopped there.
export const OUTPUT_LIMIT = 1 << 20;
// How long a program may run, counted from when it begins: a longer one is ended.
export const RUN_LIMIT_SECONDS = 5;
