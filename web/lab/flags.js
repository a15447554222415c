// How the lab compiles a learner's program: C++17 as the program itself is written, at -O0 so
// that every statement of main stays a store of its own.
export const SOURCE_NAME = 'main.cpp';
export const OUTPUT_NAME = 'main.wasm';
export const COMPILE_FLAGS = ['-std=c++17', '-O0', '-Wall', '-Wextra'];

// A precompiled header of the headers most programs here include, made with the same flags
// when the lab is built, and read before each program: a compile then skips parsing them,
// and makes the same module as without it. A program that includes them again includes
// nothing new; one that does not still compiles, with their names declared.
export const PCH_HEADER_NAME = 'lab-headers.hpp';
export const PCH_NAME = 'lab-headers.pch';
export const PCH_HEADER = '#include <cstdio>\n#include <iostream>\n#include <string>\n#include <vector>\n';
export const PCH_FLAGS = ['-include-pch', PCH_NAME];

// The headers the lab holds, with all they include: those a first-year program may include.
export const HEADERS = ['iostream', 'cstdio', 'vector', 'string', 'map', 'set', 'array', 'algorithm', 'cmath',
  'cstdlib', 'cstring', 'cstdint', 'climits', 'cstddef', 'cassert', 'cctype', 'iomanip', 'sstream', 'memory',
  'utility', 'limits', 'numeric', 'stdexcept', 'string_view', 'unordered_map', 'list', 'deque', 'stdio.h',
  'stdlib.h', 'string.h'];
