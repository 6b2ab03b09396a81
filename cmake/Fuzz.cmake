# -DORBICON_FUZZ=ON (with clang++): libFuzzer targets, everything compiled
# with AddressSanitizer and UndefinedBehaviorSanitizer and the fuzzer's
# coverage. Targets are added with orbicon_add_fuzz_target() and written
# with ORBICON_FUZZ_TARGET (tests/fuzz/FuzzHarness.h), so the same source
# also runs in the seed replay test of a normal build.
option(ORBICON_FUZZ "Build the libFuzzer targets (clang++, ASan, UBSan)" OFF)
if(ORBICON_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ORBICON_FUZZ needs clang++ (Debian packages 'clang' and 'libclang-rt-14-dev'): "
      "configure with -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# orbicon_add_fuzz_target(<name> SOURCES ... LIBS ...): a libFuzzer program
# in build/fuzz, only with ORBICON_FUZZ.
function(orbicon_add_fuzz_target name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ORBICON_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_compile_definitions(${name} PRIVATE ORBICON_FUZZ_ENTRY)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()
