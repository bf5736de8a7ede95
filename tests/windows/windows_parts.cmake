# What the Windows tests of the Windows parts need besides their sources (the
# *_windows_test.cpp files here, which go into the Windows test program): the recording
# stand-in for PowerShell, icacls and Explorer beside the test program, and the program file's
# resources on the test program, whose identity test reads them back. From the Windows test
# build, with cmake/windows_resources.cmake included:
#   include(${CMAKE_SOURCE_DIR}/tests/windows/windows_parts.cmake)
#   kovra_add_windows_parts_tests(TEST_TARGET)
function(kovra_add_windows_parts_tests target)
  set(here "${CMAKE_CURRENT_FUNCTION_LIST_DIR}")
  # The tests copy it under the programs' names into a folder of their own.
  add_executable(kovra_standin "${here}/standin_main.cpp")
  target_link_libraries(kovra_standin PRIVATE shell32)
  target_link_options(kovra_standin PRIVATE -static)
  set_target_properties(kovra_standin PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "$<TARGET_FILE_DIR:${target}>")
  add_dependencies(${target} kovra_standin)

  get_target_property(sources ${target} SOURCES)
  foreach(test platform_windows_test doctor_windows_test identity_windows_test)
    if(NOT "${sources}" MATCHES "${test}\\.cpp")
      target_sources(${target} PRIVATE "${here}/${test}.cpp")
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE "${here}/..")
  target_link_libraries(${target} PRIVATE version shell32)
  kovra_add_windows_resources(${target})
endfunction()
