# The window on Windows: the page server and Edge in app mode (src/main/shell/*_windows.cpp), a
# program of the graphical subsystem. The installer is built from it by scripts/build-installer.
file(GLOB KOVRA_WINDOWS_SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/main/shell/*_windows.cpp)
add_executable(kovra WIN32 ${CMAKE_SOURCE_DIR}/src/main/main.cpp ${KOVRA_WINDOWS_SHELL_SOURCES})
target_link_libraries(kovra PRIVATE kovra_page_server)
# Icon, manifest and version resource (cmake/windows_resources.cmake).
kovra_add_windows_resources(kovra)

if(KOVRA_BUILD_TESTS)
  # The window test's stand-in for Edge (tests/windows/window-test).
  add_executable(msedge-stand-in ${CMAKE_SOURCE_DIR}/tests/windows/stand_in_msedge.cpp)
  set_target_properties(msedge-stand-in PROPERTIES OUTPUT_NAME msedge)
  target_link_libraries(msedge-stand-in PRIVATE shell32)
endif()
