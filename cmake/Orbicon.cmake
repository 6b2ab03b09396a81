# Adds every direct subfolder of <area> that has a CMakeLists.txt, in name order.
# Dependencies between libraries are resolved by name at generate time, so the
# order does not matter.
function(orbicon_add_existing_subdirs area)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${area}
       ${CMAKE_CURRENT_SOURCE_DIR}/${area}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${area}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/${child}/CMakeLists.txt)
      add_subdirectory(${area}/${child})
    endif()
  endforeach()
endfunction()

# orbicon_add_test(<name> SOURCES ... LIBS ...)
# One Qt Test executable, registered with ctest. The executable sets up its own
# temporary HOME (see tests/common/TestMain.h); ctest also points HOME at a
# scratch folder so nothing that runs before main touches the real one.
function(orbicon_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE orbicon_testsupport Qt5::Test ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(scratch ${CMAKE_BINARY_DIR}/test-home/${name})
  file(MAKE_DIRECTORY ${scratch})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ORBICON_PLATFORM=sim;HOME=${scratch};XDG_CONFIG_HOME=${scratch}/.config;XDG_RUNTIME_DIR=${scratch}/run;ORBICON_BIN_DIR=${ORBICON_BIN_DIR};${T_ENV}")
endfunction()
