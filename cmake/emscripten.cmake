# The WebAssembly build (Debian: emscripten, node-acorn): emscripten's own
# toolchain file, wherever this machine's emscripten keeps it (Debian:
# /usr/share/emscripten).  Its tests run the tool under node.
find_program(MAVO_EM_CONFIG em-config)
if(NOT MAVO_EM_CONFIG)
  set(MAVO_TOOLCHAIN_MISSING "no em-config: install emscripten and node-acorn")
  return()
endif()
execute_process(COMMAND ${MAVO_EM_CONFIG} EMSCRIPTEN_ROOT
                OUTPUT_VARIABLE MAVO_EMSCRIPTEN_ROOT
                OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
include(${MAVO_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)

find_program(MAVO_NODE NAMES node nodejs)
if(NOT MAVO_NODE)
  set(MAVO_TOOLCHAIN_MISSING "no node: install nodejs")
  return()
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${MAVO_NODE})

# emscripten's optimiser runs under node and needs acorn.  A node that is
# not Debian's own does not look where Debian's node-acorn is installed.
find_path(MAVO_ACORN_DIR acorn/package.json
          PATHS /usr/share/nodejs /usr/lib/nodejs
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(MAVO_ACORN_DIR)
  set(mavo_node_path ${MAVO_ACORN_DIR})
  if(DEFINED ENV{NODE_PATH} AND NOT "$ENV{NODE_PATH}" STREQUAL "")
    string(APPEND mavo_node_path ":$ENV{NODE_PATH}")
  endif()
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${mavo_node_path})
endif()
