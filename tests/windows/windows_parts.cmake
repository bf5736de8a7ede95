# Windows tests of starting programs (the system's programs, command lines, batch files,
# consoles), of the doctor's Windows ways (permission fix, desktop-app test, Store start,
# install consoles) and of the program file's identity. They run under Wine with a recording
# stand-in in place of PowerShell, icacls and Explorer. From the Windows test build, once the
# test executable exists and cmake/windows_resources.cmake is included:
#   include(${CMAKE_SOURCE_DIR}/tests/windows/windows_parts.cmake)
#   kovra_add_windows_parts_tests(TEST_TARGET)
function(kovra_add_windows_parts_tests target)
  set(here "${CMAKE_CURRENT_FUNCTION_LIST_DIR}")
  # The stand-in lies beside the test program, which copies it under the programs' names.
  add_executable(kovra_standin "${here}/standin_main.cpp")
  target_link_libraries(kovra_standin PRIVATE shell32)
  target_link_options(kovra_standin PRIVATE -static)
  set_target_properties(kovra_standin PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "$<TARGET_FILE_DIR:${target}>")
  add_dependencies(${target} kovra_standin)

  target_sources(${target} PRIVATE
    "${here}/platform_windows_test.cpp"
    "${here}/doctor_windows_test.cpp"
    "${here}/identity_windows_test.cpp")
  target_include_directories(${target} PRIVATE "${here}/..")
  target_link_libraries(${target} PRIVATE version shell32)
  # The identity test reads its own program file, which carries the program's resources.
  kovra_add_windows_resources(${target})
endfunction()
