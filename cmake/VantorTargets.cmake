# Helpers that keep the per-folder CMakeLists short and uniform.

# Debian's CMake packages of some libraries export only a NONE configuration:
# every build type of ours takes that one.
function(vantor_use_none_config)
  foreach(target IN LISTS ARGN)
    set_target_properties(${target} PROPERTIES
      MAP_IMPORTED_CONFIG_DEBUG NONE
      MAP_IMPORTED_CONFIG_RELEASE NONE
      MAP_IMPORTED_CONFIG_RELWITHDEBINFO NONE
      MAP_IMPORTED_CONFIG_MINSIZEREL NONE)
  endforeach()
endfunction()

# Adds every direct child folder of DIR that has a CMakeLists.txt, in name order.
function(vantor_add_children dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir}
       ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# vantor_add_test(NAME name SOURCES ... LIBS ... [TIMEOUT s] [COST s])
# One GoogleTest executable, registered with ctest; widget tests run offscreen.
# COST is about how long the program runs (seconds): ctest starts the longest
# first, so the few programs that follow the simulator's streams for minutes do
# not start last and hold up the end of a parallel run on a fresh clone.
function(vantor_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;COST" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Helpers shared by several test programs (the simulator as a child process).
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT T_COST)
    set(T_COST 10)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} COST ${T_COST}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VANTOR_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output;VANTOR_BIN_DIR=${CMAKE_BINARY_DIR}/bin;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp:print_suppressions=0")
endfunction()

# vantor_add_bench(NAME name SOURCES ... LIBS ...)
function(vantor_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_include_directories(${B_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
endfunction()

# vantor_add_fuzz(NAME name SOURCES ... LIBS ... CORPUS dir)
# Registered in a list that scripts/test.sh reads to run each target briefly.
function(vantor_add_fuzz)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets/${F_NAME}.txt
       CONTENT "$<TARGET_FILE:${F_NAME}> ${F_CORPUS}\n")
endfunction()

# vantor_forbid_link(TARGET target FORBIDDEN lib...)
# Fails the configuration when one of the forbidden libraries is in the
# target's link closure: the linker, not a promise, keeps the GUI out of the
# core. Call it after every library the target links is defined.
function(vantor_forbid_link)
  cmake_parse_arguments(L "" "TARGET" "FORBIDDEN" ${ARGN})
  set(pending ${L_TARGET})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    if(current IN_LIST L_FORBIDDEN)
      message(FATAL_ERROR "${L_TARGET} must not link ${current}")
    endif()
    if(TARGET ${current})
      get_target_property(aliased ${current} ALIASED_TARGET)
      if(aliased)
        list(APPEND pending ${aliased})
      endif()
      foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property(deps ${current} ${prop})
        if(deps)
          foreach(dep IN LISTS deps)
            # Generator expressions such as $<LINK_ONLY:x> name x.
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
            if(NOT dep MATCHES "^\\$<")
              list(APPEND pending ${dep})
            endif()
          endforeach()
        endif()
      endforeach()
    endif()
  endwhile()
endfunction()
