# The Windows tests run under Wine through tests/windows/run-tests, not ctest: starting a Windows
# program there costs far more than on Linux, so each test program runs whole (the shared
# logic's in a few shards), with its output in a file a lingering child cannot hold open.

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
# The shared tests start the recording stand-in too, where the doctor runs PowerShell.
add_dependencies(kovra_tests kovra_test_child kovra_standin)
