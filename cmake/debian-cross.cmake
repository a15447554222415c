# Linux on another CPU, cross-built with Debian's g++-<triple> (g++-aarch64-linux-gnu, ...)
# and run under qemu user emulation, with the target's libraries from /usr/<triple>.
# POINTER_REPORT_TRIPLE picks the target, for example aarch64-linux-gnu.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES POINTER_REPORT_TRIPLE)
if(NOT POINTER_REPORT_TRIPLE)
  message(FATAL_ERROR "Set POINTER_REPORT_TRIPLE to a Debian cross triple, such as aarch64-linux-gnu")
endif()

string(REGEX MATCH "^[^-]+" cpu ${POINTER_REPORT_TRIPLE})
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${cpu})
set(CMAKE_C_COMPILER ${POINTER_REPORT_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${POINTER_REPORT_TRIPLE}-g++)

# The host's libraries and packages do not fit: GoogleTest is built from source.
set(CMAKE_FIND_ROOT_PATH /usr/${POINTER_REPORT_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu names a few CPUs its own way.
set(qemu_cpu ${cpu})
if(cpu MATCHES "^i[3-6]86$")
  set(qemu_cpu i386)
elseif(cpu STREQUAL "powerpc")
  set(qemu_cpu ppc)
endif()
find_program(QEMU_PROGRAM qemu-${qemu_cpu}-static)
if(QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_PROGRAM} -L /usr/${POINTER_REPORT_TRIPLE})
endif()
