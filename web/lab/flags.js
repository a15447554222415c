// How the lab compiles a learner's program: C++17 as the program itself is written, at -O0 so
// that every statement of main stays a store of its own.
export const SOURCE_NAME = 'main.cpp';
export const OUTPUT_NAME = 'main.wasm';
export const COMPILE_FLAGS = ['-std=c++17', '-O0', '-Wall', '-Wextra'];
