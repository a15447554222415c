// How the lab compiles a learner's program: C++17 as the program itself is written, at -O0 so
// that every statement of main stays a store of its own.
export const SOURCE_NAME = 'main.cpp';
export const OUTPUT_NAME = 'main.wasm';
// Without exceptions: the lab's C++ library is built without them, so with them on, the
// library's own inline code (std::vector's push_back, say) would call a throw that no library
// provides, and the program would not link. With them off, a throw in the learner's own code is
// an error at its line. Without memory.fill and memory.copy in the learner's code: a memset or
// memcpy is then a call of the library's function, which the steps follow (a memory.fill is not
// an access the stepping copy sees). The precompiled header is made with the same flags, as it
// must be.
export const COMPILE_FLAGS = ['-std=c++17', '-O0', '-Wall', '-Wextra', '-fno-exceptions', '-mno-bulk-memory', '-mno-bulk-memory-opt'];
// For the steps, the program is compiled a second time, with debug information: its line table
// ties each load and store to a line, and it names every function's variables and their types.
// Two more things for the steps, neither of which moves a variable: every function with a frame
// moves the stack pointer to it (without a red zone, a function that calls nothing keeps its
// frame below the stack pointer, where the steps could not find it), and clang checks each
// array index against the array's length, calling a function the lab provides (imported, as
// nothing in the module defines it), which notes the mistake and lets the program go on. The
// precompiled header (made without these) still fits. The first compile, for the report, goes
// without: in Chromium debug information made each compile two to three times as long.
export const DEBUG_FLAGS = ['-g', '-Xclang', '-disable-red-zone', '-fsanitize=array-bounds', '-fsanitize-minimal-runtime',
  '-Wl,--allow-undefined'];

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
