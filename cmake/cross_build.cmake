# A cross build of this source tree in a folder of the native build's own,
# for tests that run its programs under an emulator (qemu, wine).
#
#   mavo_cross_build(NAME TOOLCHAIN FILE BINARY_DIR DIR
#                    BYPRODUCTS FILE... UNIT_TESTS FILE)
#
# makes the target mavo_NAME: the tool built with the toolchain file, in
# Release, in DIR.  When the GoogleTest sources are at hand
# (MAVO_GTEST_SOURCE_DIR; Debian's libgtest-dev ships them), GoogleTest is
# cross-built first (target gtest_NAME) and the unit tests with the tool,
# as UNIT_TESTS, and MAVO_CROSS_UNIT_TESTS is set ON in the caller.  The
# build runs again only when a file it is made from changes
# (cmake/build_inputs.cmake).
include(ExternalProject)
include(${CMAKE_CURRENT_LIST_DIR}/build_inputs.cmake)
set(MAVO_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest sources, cross-built for the unit tests under emulators")

function(mavo_cross_build name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TOOLCHAIN;BINARY_DIR;UNIT_TESTS" "BYPRODUCTS")
  set(byproducts ${arg_BYPRODUCTS})
  set(unit_args -DBUILD_TESTING=OFF)
  set(depends)
  set(have_gtest OFF)
  if(EXISTS ${MAVO_GTEST_SOURCE_DIR}/CMakeLists.txt)
    set(have_gtest ON)
    set(gtest_prefix ${CMAKE_CURRENT_BINARY_DIR}/gtest-${name})
    ExternalProject_Add(gtest_${name}
      SOURCE_DIR ${MAVO_GTEST_SOURCE_DIR}
      PREFIX ${CMAKE_CURRENT_BINARY_DIR}/gtest-${name}-steps
      INSTALL_DIR ${gtest_prefix}
      CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${arg_TOOLCHAIN}
                 -DCMAKE_BUILD_TYPE=Release
                 -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
                 -DBUILD_GMOCK=OFF
                 -DINSTALL_GTEST=ON)
    set(unit_args
        -DBUILD_TESTING=ON
        -DGTest_DIR=${gtest_prefix}/lib/cmake/GTest
        # Tests are listed when ctest runs, never by running them at build time.
        -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST)
    set(depends gtest_${name})
    list(APPEND byproducts ${arg_UNIT_TESTS})
  endif()
  ExternalProject_Add(mavo_${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${arg_BINARY_DIR}
    PREFIX ${CMAKE_CURRENT_BINARY_DIR}/mavo-${name}-steps
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${arg_TOOLCHAIN}
               -DCMAKE_BUILD_TYPE=Release
               ${unit_args}
    DEPENDS ${depends}
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${byproducts})
  mavo_build_inputs(inputs)
  ExternalProject_Add_StepDependencies(mavo_${name} build ${inputs})
  set(MAVO_CROSS_UNIT_TESTS ${have_gtest} PARENT_SCOPE)
endfunction()
