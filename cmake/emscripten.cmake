# The WebAssembly build: emscripten's own toolchain file, wherever this
# machine's emscripten keeps it (Debian: /usr/share/emscripten).
find_program(MAVO_EM_CONFIG em-config)
if(NOT MAVO_EM_CONFIG)
  message(FATAL_ERROR "no em-config: emscripten is not installed (Debian: emscripten)")
endif()
execute_process(COMMAND ${MAVO_EM_CONFIG} EMSCRIPTEN_ROOT
                OUTPUT_VARIABLE MAVO_EMSCRIPTEN_ROOT
                OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
include(${MAVO_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)
