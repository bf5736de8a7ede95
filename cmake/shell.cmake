# The window: GTK 3 with WebKitGTK 4.1, the page embedded in the executable (cmake/ui_assets.cmake).
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)

file(GLOB KOVRA_SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/main/shell/*.cpp)
list(FILTER KOVRA_SHELL_SOURCES EXCLUDE REGEX "_windows\\.cpp$")
add_executable(kovra ${CMAKE_SOURCE_DIR}/src/main/main.cpp ${KOVRA_SHELL_SOURCES})
target_link_libraries(kovra PRIVATE kovra_core PkgConfig::WEBKIT)
install(TARGETS kovra RUNTIME DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/icons/com.kovra.connect.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/icons/128x128.png
  DESTINATION share/icons/hicolor/128x128/apps RENAME com.kovra.connect.png)
install(FILES ${CMAKE_SOURCE_DIR}/icons/32x32.png
  DESTINATION share/icons/hicolor/32x32/apps RENAME com.kovra.connect.png)
install(FILES ${CMAKE_SOURCE_DIR}/icons/128x128@2x.png
  DESTINATION share/icons/hicolor/256x256/apps RENAME com.kovra.connect.png)
