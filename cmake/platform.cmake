# How this build's program is started (with the emulator of a cross build), and what the
# platform is, for the tests and for the table of platforms (tests/platforms.py).
set(program_command ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:pointer-report>)
list(TRANSFORM program_command REPLACE "(.+)" "\"\\1\"" OUTPUT_VARIABLE quoted_command)
list(JOIN quoted_command ", " quoted_command)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/platform.json
     CONTENT "{\"pointer_size\": ${CMAKE_SIZEOF_VOID_P}, \"byte_order\": \"${CMAKE_CXX_BYTE_ORDER}\", \"build_type\": \"${CMAKE_BUILD_TYPE}\", \"command\": [${quoted_command}]}\n")
