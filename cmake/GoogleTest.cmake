# GoogleTest is built from the sources Debian ships, so the same version serves the native,
# the sanitizer and the MinGW builds.
set(VARNEL_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest source tree")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${VARNEL_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# Test names carry the preset ("win64.clock_test"), so one CTest run can hold every preset's tests.
set(VARNEL_TEST_PREFIX "" CACHE STRING "Prefix of every test name")

# varnel_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s])
# One CTest entry per executable: under Wine each process start costs a second or more, so
# tests are not discovered one by one.
function(varnel_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  varnel_warnings(${T_NAME})
  add_test(NAME ${VARNEL_TEST_PREFIX}${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${VARNEL_TEST_PREFIX}${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}"
                                            SKIP_RETURN_CODE 77)
  if(VARNEL_WINE_PREFIX_FIXTURE)
    set_tests_properties(${VARNEL_TEST_PREFIX}${T_NAME}
                         PROPERTIES FIXTURES_REQUIRED ${VARNEL_WINE_PREFIX_FIXTURE})
  endif()
endfunction()
