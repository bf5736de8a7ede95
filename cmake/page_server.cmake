# The page served on 127.0.0.1 with its guard and transport: the Windows window shows it in a
# browser, the test bridge serves it to the page tests. cpp-httplib is its server.
if(WIN32)
  # Debian's binary package splits cpp-httplib into a header of declarations and a Linux shared
  # library; the whole header-only file comes from its source package
  # (scripts/windows-httplib puts it into KOVRA_HTTPLIB_ROOT).
  find_path(KOVRA_HTTPLIB_INCLUDE httplib.h PATHS ${KOVRA_HTTPLIB_ROOT}
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT KOVRA_HTTPLIB_INCLUDE)
    message(FATAL_ERROR "header-only httplib.h not found in KOVRA_HTTPLIB_ROOT='${KOVRA_HTTPLIB_ROOT}' "
                        "(scripts/windows-httplib fetches it)")
  endif()
  add_library(kovra_httplib INTERFACE)
  target_include_directories(kovra_httplib SYSTEM BEFORE INTERFACE ${KOVRA_HTTPLIB_INCLUDE})
  target_link_libraries(kovra_httplib INTERFACE ws2_32)
else()
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_library(kovra_httplib INTERFACE)
  target_link_libraries(kovra_httplib INTERFACE PkgConfig::HTTPLIB)
endif()
add_library(kovra_page_server STATIC ${CMAKE_SOURCE_DIR}/src/main/page_server.cpp)
target_link_libraries(kovra_page_server PUBLIC kovra_core kovra_httplib)
if(WIN32)
  target_link_libraries(kovra_page_server PUBLIC bcrypt)  # the secret's random source
endif()
