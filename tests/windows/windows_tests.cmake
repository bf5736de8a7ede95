# The Windows tests run under Wine (tests/windows/run-tests). Starting a Windows program there
# costs far more than on Linux, so the test program is not started once per test: it runs in a
# few shards (GoogleTest's own sharding), each one Wine process running its share of the tests.
set(KOVRA_WINDOWS_TEST_SHARDS 4 CACHE STRING "Wine processes the unit tests are spread over")

# The small program the Windows tests start where the Linux tests use shell scripts.
add_executable(kovra_test_child ${CMAKE_CURRENT_LIST_DIR}/test_child.cpp)
target_link_options(kovra_test_child PRIVATE -municode)

# The Windows platform layer against the real system (Wine here): registry, DPAPI, processes,
# files. A program of its own, run whole once.
file(GLOB_RECURSE kovra_windows_test_sources CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_LIST_DIR}/../*_windows_test.cpp)
add_executable(kovra_windows_tests ${kovra_windows_test_sources})
target_link_libraries(kovra_windows_tests PRIVATE kovra_test_support GTest::gtest_main)
add_dependencies(kovra_windows_tests kovra_test_child)
# The Windows-only parts' tests: recording stand-ins for PowerShell, icacls and Explorer, and
# the program file's resources read back.
include(${CMAKE_CURRENT_LIST_DIR}/windows_parts.cmake)
kovra_add_windows_parts_tests(kovra_windows_tests)
add_dependencies(kovra_tests kovra_test_child)
add_test(NAME windows_platform COMMAND kovra_windows_tests --gtest_brief=1)
set_tests_properties(windows_platform PROPERTIES TIMEOUT 600 LABELS windows)

math(EXPR kovra_last_shard "${KOVRA_WINDOWS_TEST_SHARDS} - 1")
foreach(shard RANGE ${kovra_last_shard})
  add_test(NAME windows_unit_shard_${shard}
           COMMAND kovra_tests --gtest_brief=1)
  set_tests_properties(windows_unit_shard_${shard} PROPERTIES
    ENVIRONMENT "GTEST_TOTAL_SHARDS=${KOVRA_WINDOWS_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}"
    TIMEOUT 1800
    LABELS windows)
endforeach()
