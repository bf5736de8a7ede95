# The page served on 127.0.0.1 with its guard and transport: the Windows window shows it in a
# browser, the test bridge serves it to the page tests. Its server is the program's own
# (src/platform/listener.h); cpp-httplib serves and calls only in the tests' fake services.
add_library(kovra_httplib INTERFACE)
if(WIN32)
  # Header-only (cmake/windows.cmake links the whole header from the source package), on Winsock.
  target_link_libraries(kovra_httplib INTERFACE kovra_header_only ws2_32)
else()
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  target_link_libraries(kovra_httplib INTERFACE PkgConfig::HTTPLIB)
endif()
add_library(kovra_page_server STATIC ${CMAKE_SOURCE_DIR}/src/main/page_server.cpp)
target_link_libraries(kovra_page_server PUBLIC kovra_core)
