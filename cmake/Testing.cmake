# Test support: GoogleTest built by the project's own compiler, and, when
# cross-compiling, every test program run through Wine in a prefix that lives
# inside the build tree (so no prefix in $HOME is ever used or needed).

set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
if(NOT EXISTS ${GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${GTEST_SOURCE_DIR} "
                      "(set GTEST_SOURCE_DIR, or -DSONVIRE_BUILD_TESTS=OFF)")
endif()
add_subdirectory(${GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(SONVIRE_TEST_RUNTIME ${CMAKE_BINARY_DIR}/test-runtime)
if(CMAKE_CROSSCOMPILING)
  if(CMAKE_VERSION VERSION_LESS 3.19)  # cmake_language(DEFER) below
    message(FATAL_ERROR "the tests need CMake 3.19 or later")
  endif()
  set(WINE_PREFIX_DIR ${SONVIRE_TEST_RUNTIME}/wineprefix)
  # The sound server's folder as tests name it; each test's sandbox puts its
  # own server's folder in its place (tools/test-sandbox.py).
  set(PULSE_RUNTIME_DIR ${SONVIRE_TEST_RUNTIME}/pulse)
  configure_file(${CMAKE_SOURCE_DIR}/tools/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)

  # Booted once before any test: the prefix every sandbox starts from.
  add_test(NAME wine_prefix_boot COMMAND ${CMAKE_BINARY_DIR}/wine-run.sh --boot)
  set_tests_properties(wine_prefix_boot PROPERTIES FIXTURES_SETUP wine TIMEOUT 300 LABELS quick)

  # Every test runs in a sandbox of its own (tools/test-sandbox.py: its own
  # Wine prefix and wine server, display, temporary folder and, for a test
  # labelled or fixtured "sound", sound server), so that tests run side by
  # side. CMake before 3.29 has no launcher for tests, so add_test itself
  # puts the sandbox in front of each command: a test registered the usual
  # way, by sonvire_add_test or by add_test(NAME ... COMMAND ...), is
  # sandboxed without saying so.
  function(add_test)
    cmake_parse_arguments(T "COMMAND_EXPAND_LISTS" "NAME;WORKING_DIRECTORY" "COMMAND;CONFIGURATIONS" ${ARGN})
    if(NOT T_NAME OR NOT T_COMMAND)
      _add_test(${ARGN})
      return()
    endif()
    list(POP_FRONT T_COMMAND program)
    if(TARGET ${program})  # ctest would have put the emulator in front of a target's program
      set(program ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${program}>)
    endif()
    set(passed_on "")
    if(T_WORKING_DIRECTORY)
      list(APPEND passed_on WORKING_DIRECTORY ${T_WORKING_DIRECTORY})
    endif()
    if(T_CONFIGURATIONS)
      list(APPEND passed_on CONFIGURATIONS ${T_CONFIGURATIONS})
    endif()
    if(T_COMMAND_EXPAND_LISTS)
      list(APPEND passed_on COMMAND_EXPAND_LISTS)
    endif()
    _add_test(NAME ${T_NAME} ${passed_on}
              COMMAND /usr/bin/python3 -B ${CMAKE_SOURCE_DIR}/tools/test-sandbox.py ${SONVIRE_TEST_RUNTIME}
                      ${T_NAME} -- ${program} ${T_COMMAND})
    # Its properties are known once its folder's CMakeLists.txt has set them.
    # (A deferred call reads its arguments when it runs: EVAL fixes the name now.)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL sonvire_sandbox_properties [[${T_NAME}]])")
  endfunction()
endif()

# A sandboxed test's properties, finished at the end of its folder: each
# needs the booted prefix; one that needs sound gets its own server, so a
# lock on a shared one ("sound", as tests were registered before sandboxes)
# is dropped; one that needs none is in the quick loop (ctest -L quick).
function(sonvire_sandbox_properties name)
  get_property(labels TEST ${name} PROPERTY LABELS)
  get_property(fixtures TEST ${name} PROPERTY FIXTURES_REQUIRED)
  get_property(locks TEST ${name} PROPERTY RESOURCE_LOCK)
  if("sound" IN_LIST labels OR "sound" IN_LIST fixtures)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT SONVIRE_TEST_SOUND=1)
    list(APPEND labels sound)
  else()
    list(APPEND labels quick)
  endif()
  list(REMOVE_DUPLICATES labels)
  list(REMOVE_ITEM fixtures sound)
  list(REMOVE_ITEM locks sound)
  list(APPEND fixtures wine)
  list(REMOVE_DUPLICATES fixtures)
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" FIXTURES_REQUIRED "${fixtures}"
                       RESOURCE_LOCK "${locks}")
endfunction()

# sonvire_add_test(NAME name SOURCES ... [LIBS ...] [SOUND] [TIMEOUT s] [SHARDS n])
# One test program linked with GoogleTest's main, registered as one ctest
# test, or as n (name_1 ... name_n) that each run their share of its tests
# (GoogleTest's sharding), side by side.
# SOUND marks tests that need a sound server (their sandbox's own).
function(sonvire_add_test)
  cmake_parse_arguments(T "SOUND" "NAME;TIMEOUT;SHARDS" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tests_support GTest::gmock GTest::gtest_main)
  # Test programs stay in their own folders; they find the shipped programs
  # through a path relative to themselves (the same under Wine and Windows).
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  file(RELATIVE_PATH bin_relative ${CMAKE_CURRENT_BINARY_DIR} ${CMAKE_BINARY_DIR}/bin)
  file(TO_NATIVE_PATH "${bin_relative}" bin_relative)
  string(REPLACE "/" "\\\\" bin_relative "${bin_relative}")
  target_compile_definitions(${T_NAME} PRIVATE SONVIRE_BIN_RELATIVE=L"${bin_relative}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(labels "")
  if(T_SOUND)
    set(labels sound)
  endif()
  if(NOT T_SHARDS)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_color=no)
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${labels}")
    return()
  endif()
  foreach(shard RANGE 1 ${T_SHARDS})
    math(EXPR shard_index "${shard} - 1")
    add_test(NAME ${T_NAME}_${shard} COMMAND ${T_NAME} --gtest_color=no)
    set_tests_properties(${T_NAME}_${shard} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${labels}"
                         ENVIRONMENT "GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${shard_index}")
  endforeach()
endfunction()
