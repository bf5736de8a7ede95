# The window: GTK 3 with WebKitGTK 4.1, the page embedded in the executable.
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)

add_executable(kovra ${CMAKE_SOURCE_DIR}/src/main/main.cpp)
target_link_libraries(kovra PRIVATE kovra_core)
install(TARGETS kovra RUNTIME DESTINATION bin)
