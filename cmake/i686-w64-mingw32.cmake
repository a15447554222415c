# 32-bit Windows console program, cross-built with MinGW-w64 (Debian g++-mingw-w64-i686)
# and run under wine for the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

# The posix thread model: GoogleTest needs std::mutex, which the win32 model lacks in GCC 12.
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static: the .exe runs alone, with no compiler runtime DLL beside it (the stack protector's
# libssp included). ASLR and DEP stay on, and the link leaves out its timestamp, so that the
# same sources give the same .exe. NO_SEH: nothing in the program registers a structured
# exception handler (C++ exceptions here unwind by DWARF tables, and the C runtime installs
# none), which tests/packages.py checks in the code itself.
set(CMAKE_CXX_FLAGS_INIT "-fstack-protector-strong")
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -fstack-protector-strong -Wl,--dynamicbase,--nxcompat,--no-seh,--no-insert-timestamp")

find_program(WINE_PROGRAM wine)
if(WINE_PROGRAM)
  # WINEDEBUG=-all keeps wine's own diagnostics off the program's standard error.
  # Where the kernel runs 32-bit code only under qemu user emulation, a guest address space
  # just over the 2 GiB a 32-bit Windows program gets cuts wine's start-up from about a
  # minute to seconds; elsewhere the variable is unused.
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all QEMU_RESERVED_VA=0x80400000 ${WINE_PROGRAM})
endif()
