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

# orbicon_public_headers(<target> [PREFIX <prefix>])
# The target's include roots: its own folder (private) and, for the code that
# links it, a folder of links to just its own headers (those listed in its
# sources) as "<prefix>/<Header>.h". A sibling folder's headers are so only
# reachable by linking the sibling. PREFIX defaults to the folder's path under
# platform/ (usb, usb/sim, ...); an empty PREFIX exposes bare "<Header>.h".
function(orbicon_public_headers target)
  cmake_parse_arguments(H "" "PREFIX" "" ${ARGN})
  if("PREFIX" IN_LIST H_KEYWORDS_MISSING_VALUES)
    set(H_PREFIX "")
  elseif(NOT DEFINED H_PREFIX)
    file(RELATIVE_PATH H_PREFIX ${PROJECT_SOURCE_DIR}/platform ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  set(dir ${root})
  if(H_PREFIX)
    set(dir ${root}/${H_PREFIX})
  endif()
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${dir})
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    if(source MATCHES "\\.h$")
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      get_filename_component(name ${source} NAME)
      file(CREATE_LINK ${path} ${dir}/${name} SYMBOLIC)
    endif()
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
endfunction()

# Common headers compiled once: the Qt Core classes every library uses and,
# for the tests, the test framework's. A target that takes a precompiled
# header from another (REUSE_FROM) must be compiled with the same flags, so
# the libraries share orbicon_pch and the tests orbicon_test_pch.
set(ORBICON_PCH_HEADERS
  <QByteArray> <QDebug> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject>
  <QList> <QMap> <QMutex> <QObject> <QPointer> <QSharedPointer> <QString>
  <QStringList> <QThread> <QTimer> <QVariant> <QVector>
  <algorithm> <functional> <memory> <mutex> <vector>)
# qtest.h itself tests the QT_*_LIB macros of the modules a test links, so it
# stays out; its parts do not.
set(ORBICON_TEST_PCH_HEADERS ${ORBICON_PCH_HEADERS}
  <QApplication> <QCoreApplication> <QSignalSpy> <QtTest/qtestcase.h>)

# The heavy libraries compile against the shared precompiled Qt headers.
function(orbicon_use_pch target)
  if(ORBICON_PCH)
    target_precompile_headers(${target} REUSE_FROM orbicon_pch)
    target_compile_options(${target} PRIVATE -Winvalid-pch)
  endif()
endfunction()

# Tests build fast rather than run fast: under RelWithDebInfo they are not
# optimised and carry line tables only (the libraries they test keep -O2 -g).
function(orbicon_test_flags target)
  target_compile_options(${target} PRIVATE
    $<$<CONFIG:RelWithDebInfo>:-O0> $<$<CONFIG:RelWithDebInfo>:-g1> -Winvalid-pch)
endfunction()

# orbicon_add_test(<name> [NETNS] SOURCES ... LIBS ... [LABELS ...])
# One Qt Test executable, registered with ctest. The executable sets up its own
# temporary HOME (see tests/common/TestMain.h); ctest also points HOME at a
# scratch folder so nothing that runs before main touches the real one. NETNS:
# the test runs in a network namespace of its own (tests/common/netns).
function(orbicon_add_test name)
  cmake_parse_arguments(T "NETNS" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE orbicon_testsupport Qt5::Test ${T_LIBS})
  orbicon_test_flags(${name})
  if(ORBICON_PCH)
    target_precompile_headers(${name} REUSE_FROM orbicon_test_pch)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_NETNS)
    # Programs on fixed ports: the test and what it starts get a network of their own.
    add_test(NAME ${name} COMMAND sh ${PROJECT_SOURCE_DIR}/tests/common/netns/own-network.sh $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(scratch ${CMAKE_BINARY_DIR}/test-home/${name})
  file(MAKE_DIRECTORY ${scratch})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ORBICON_PLATFORM=sim;HOME=${scratch};XDG_CONFIG_HOME=${scratch}/.config;XDG_RUNTIME_DIR=${scratch}/run;ORBICON_BIN_DIR=${ORBICON_BIN_DIR};${T_ENV}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
