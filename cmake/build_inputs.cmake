# The files that a build of this source tree in a folder of its own (an
# ExternalProject of the tests: the package, a cross build) is made from.
# Such a build is not run at every build of its parent: its build step
# depends on these files and runs again when one of them changes, and its
# own build system then does the least work.  The list errs on the side
# of too many files (a change to one that does not matter costs a build
# that finds nothing to do); the glob is redone at every build, so a new
# source file counts too.
function(mavo_build_inputs out)
  set(root ${PROJECT_SOURCE_DIR})
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS
       ${root}/src/* ${root}/cmake/* ${root}/doc/* ${root}/tests/unit/*
       ${root}/bench/micro/* ${root}/web/*)
  file(GLOB top CONFIGURE_DEPENDS
       ${root}/CMakeLists.txt ${root}/CMakePresets.json ${root}/LICENSE
       ${root}/tests/CMakeLists.txt ${root}/bench/CMakeLists.txt
       ${root}/fuzz/CMakeLists.txt ${root}/fuzz/*.cc ${root}/fuzz/*.h)
  set(${out} ${inputs} ${top} PARENT_SCOPE)
endfunction()
