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
