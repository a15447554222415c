# WebAssembly (wasm32, WASI), built by clang with Debian's wasi-libc and libc++ for wasm32,
# linked by lld, and run by node's built-in WASI through wasi-run.mjs beside this file.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)

# GoogleTest is built from source, without threads, which WASI does not have.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH /usr/lib/wasm32-wasi)
set(gtest_disable_pthreads ON CACHE BOOL "")

find_program(NODE_PROGRAM node)
if(NODE_PROGRAM)
  # --no-warnings: WASI is experimental in node, which would say so on standard error.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${NODE_PROGRAM} --no-warnings ${CMAKE_CURRENT_LIST_DIR}/wasi-run.mjs)
endif()

# WASI's C++ runtime has no exceptions, and WASI has no dup() for GoogleTest's capture of
# output: everything, GoogleTest included, is built without them.
add_compile_options(-fno-exceptions)
add_compile_definitions(GTEST_HAS_STREAM_REDIRECTION=0)
