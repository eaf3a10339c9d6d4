# Project-wide compile rules and the helpers every module's CMakeLists uses.

# The board's compiler treats plain char as unsigned; the shared records and
# frame code rely on it, so the host build does the same.
add_compile_options(-funsigned-char -Wall -Wextra -Wno-missing-field-initializers)
# Warnings stop our own builds (scripts/build and CI turn this on), where the
# compilers and flags are the ones we try. A plain configure leaves it off: a
# packager's newer compiler or other build type may warn where we never
# looked, and that should not leave them without a program.
if(VESK_WERROR)
  add_compile_options(-Werror)
endif()
add_compile_definitions(_GNU_SOURCE)
if(VESK_BOARD STREQUAL "HOST")
  add_compile_definitions(VESK_BOARD_HOST=1)
else()
  add_compile_definitions(VESK_BOARD_DEVICE=1)
endif()

if(VESK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(VESK_SANITIZE=1)
endif()

# The thread-sanitizer tree: every program, test and library instrumented,
# and every program of it carries its own report settings (so a report fails
# a test however the program was started, in a sandbox or by hand).
if(VESK_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(VESK_TSAN=1)
  add_library(vesk_tsan_options OBJECT ${CMAKE_CURRENT_LIST_DIR}/tsan_options.c)
  link_libraries(vesk_tsan_options)
endif()

# The fuzz tree: every library the targets link carries libFuzzer's coverage
# and the sanitizers; only the fuzz programs link the fuzzer itself.
if(VESK_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(VESK_SANITIZE=1)
endif()

# vesk_add_gtest(<name> SOURCES <files...> LIBS <targets...> [SERIAL <gtest filter>])
# One GoogleTest program, in an IPC namespace and a /tmp of its own, each of
# its cases registered with CTest so that ctest -j runs them side by side. Cases matching SERIAL measure a rule on
# the real clock (a write delay, say): ctest runs them alone, so the other
# tests' load does not stretch what they measure.
function(vesk_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT;SERIAL" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  # Its own IPC namespace and /tmp (sim/sandbox/sim_test_ns.cpp).
  target_link_libraries(${name} PRIVATE ${T_LIBS} sim_test_ns sim_ns GTest::gtest GTest::gmock GTest::gtest_main
                                        Threads::Threads)
  if(T_SERIAL)
    gtest_discover_tests(${name}
      DISCOVERY_TIMEOUT 60 TEST_FILTER "-${T_SERIAL}"
      PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
    gtest_discover_tests(${name}
      DISCOVERY_TIMEOUT 60 TEST_FILTER "${T_SERIAL}"
      PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}" RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(${name}
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  endif()
endfunction()

# vesk_add_bench(<name> SOURCES <files...> LIBS <targets...>)
# Benchmarks are built with everything else but never run by ctest.
function(vesk_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# vesk_gcc12_vector_copy_quiet(<sources...>)
# GCC 12 at -O3 warns, wrongly, that std::vector<uint8_t>::insert of one
# vector's bytes at the end of another writes or reads out of bounds once
# the growth path is inlined (-Warray-bounds, -Wstringop-overflow, and
# -Wstringop-overread when the first is off). The frame builders of a few
# tests and simulated devices do just that; for that compiler alone their
# files go without these three checks. Call it in the folder that adds the
# files to a target.
function(vesk_gcc12_vector_copy_quiet)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS
      -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
endfunction()
