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
  set(WINE_PREFIX_DIR ${SONVIRE_TEST_RUNTIME}/wineprefix)
  set(PULSE_RUNTIME_DIR ${SONVIRE_TEST_RUNTIME}/pulse)
  configure_file(${CMAKE_SOURCE_DIR}/tools/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)

  # Booted once before any test; stopped after the last.
  add_test(NAME wine_prefix_boot COMMAND ${CMAKE_BINARY_DIR}/wine-run.sh --boot)
  set_tests_properties(wine_prefix_boot PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
  add_test(NAME wine_prefix_stop COMMAND ${CMAKE_BINARY_DIR}/wine-run.sh --stop)
  set_tests_properties(wine_prefix_stop PROPERTIES FIXTURES_CLEANUP wine)
  # A private sound server with the one-clock bus, for the tests that need audio.
  add_test(NAME sound_server_start COMMAND ${CMAKE_SOURCE_DIR}/tools/audio/pulse-bus.sh start ${PULSE_RUNTIME_DIR})
  set_tests_properties(sound_server_start PROPERTIES FIXTURES_SETUP sound TIMEOUT 60)
  add_test(NAME sound_server_stop COMMAND ${CMAKE_SOURCE_DIR}/tools/audio/pulse-bus.sh stop ${PULSE_RUNTIME_DIR})
  set_tests_properties(sound_server_stop PROPERTIES FIXTURES_CLEANUP sound)
  set(SONVIRE_TEST_FIXTURES wine)
endif()

# sonvire_add_test(NAME name SOURCES ... [LIBS ...] [SOUND] [TIMEOUT s])
# One test program linked with GoogleTest's main, registered as one ctest test.
# SOUND marks tests that need the private sound server.
function(sonvire_add_test)
  cmake_parse_arguments(T "SOUND" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tests_support GTest::gmock GTest::gtest_main)
  # Test programs stay in their own folders; they find the shipped programs
  # through a path relative to themselves (the same under Wine and Windows).
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  file(RELATIVE_PATH bin_relative ${CMAKE_CURRENT_BINARY_DIR} ${CMAKE_BINARY_DIR}/bin)
  file(TO_NATIVE_PATH "${bin_relative}" bin_relative)
  string(REPLACE "/" "\\\\" bin_relative "${bin_relative}")
  target_compile_definitions(${T_NAME} PRIVATE SONVIRE_BIN_RELATIVE=L"${bin_relative}")
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_color=no)
  set(fixtures ${SONVIRE_TEST_FIXTURES})
  if(T_SOUND AND CMAKE_CROSSCOMPILING)
    list(APPEND fixtures sound)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(fixtures)
    set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED "${fixtures}")
  endif()
  if(T_SOUND)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK sound LABELS sound)
  endif()
endfunction()
