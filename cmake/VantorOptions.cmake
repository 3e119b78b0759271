# Compiler flags shared by every target of the project.
add_compile_options(-Wall -Wextra)

# CI builds treat every warning as an error, so none accumulates unseen.
option(VANTOR_WERROR "Treat compiler warnings as errors" OFF)
if(VANTOR_WERROR)
  add_compile_options(-Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ 12 at -O3 reports overlapping copies inside std::string's own
    # assignment (a known false positive of its flow analysis): shown, not fatal.
    add_compile_options(-Wno-error=restrict)
  endif()
endif()

if(VANTOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VANTOR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VANTOR_FUZZ needs clang (configure with CXX=clang++)")
  endif()
  # Coverage instrumentation everywhere, so the fuzzers see into the core libraries.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Build time: two whole configurations must build cold on a two-core machine
# within the CI budget. Sources of a target are compiled in batches (one
# translation unit parses Qt's headers once for many files), and executables
# are linked by mold, which links the sanitizer-instrumented test programs in a
# fraction of the time GNU ld takes.
option(VANTOR_UNITY_BUILD "Compile each target's sources in batches" ON)
if(VANTOR_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 12)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ warns of a type from an anonymous namespace used by another type when
    # it is defined outside the main file, as in a header; in a batch every
    # source is included by the batch's file, so the warning says nothing there.
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endif()
find_program(VANTOR_MOLD mold)
if(VANTOR_MOLD)
  add_link_options(-fuse-ld=mold)
endif()
