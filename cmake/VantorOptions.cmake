# Compiler flags shared by every target of the project.
add_compile_options(-Wall -Wextra)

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
