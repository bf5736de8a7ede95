# What the Windows build (cmake/mingw-w64-x86_64.cmake, scripts/build-windows) uses in place of
# the Linux packages: the header-only libraries from this machine's include folder, libcurl built
# for Windows with Schannel, and the Win32 import libraries of mingw-w64.

# Whole-build definitions for windows.h and Asio: no old helper headers, no min/max macros,
# Windows 10 interfaces, the wide (W) functions by default.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 UNICODE _UNICODE)

include(${CMAKE_CURRENT_LIST_DIR}/path_check.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/windows_resources.cmake)

# The header-only libraries are the same files on both systems, but /usr/include as a whole
# holds glibc's headers and must not come before mingw's: a folder of links to only those
# libraries takes its place.
set(kovra_header_links ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${kovra_header_links})
foreach(entry nlohmann tl toml++ asio asio.hpp)
  find_path(kovra_header_${entry} ${entry} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT kovra_header_${entry})
    message(FATAL_ERROR "${entry} not found in /usr/include (scripts/install-deps --windows)")
  endif()
  file(CREATE_LINK ${kovra_header_${entry}}/${entry} ${kovra_header_links}/${entry} SYMBOLIC)
endforeach()
# Debian's /usr/include/httplib.h is the header of a split build (its code is in a Linux .so);
# the whole header-only library comes from the source package (scripts/build-windows).
# The page server (the window and the test bridge) is built on it.
set(KOVRA_HTTPLIB_HEADER "" CACHE FILEPATH "cpp-httplib's whole header-only httplib.h")
if(NOT EXISTS "${KOVRA_HTTPLIB_HEADER}")
  message(FATAL_ERROR "KOVRA_HTTPLIB_HEADER: the header-only httplib.h (scripts/build-windows fetches it)")
endif()
file(CREATE_LINK ${KOVRA_HTTPLIB_HEADER} ${kovra_header_links}/httplib.h SYMBOLIC)
add_library(kovra_header_only INTERFACE)
target_include_directories(kovra_header_only SYSTEM INTERFACE ${kovra_header_links})
add_library(nlohmann_json::nlohmann_json ALIAS kovra_header_only)

# libcurl, static, from CURL_ROOT (scripts/build-windows builds it from Debian's source package).
find_path(CURL_INCLUDE_DIR curl/curl.h PATHS ${CURL_ROOT}/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_library(CURL_LIBRARY libcurl.a PATHS ${CURL_ROOT}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_library(KOVRA_MINGW_ZLIB libz.a)
if(NOT CURL_INCLUDE_DIR OR NOT CURL_LIBRARY OR NOT KOVRA_MINGW_ZLIB)
  message(FATAL_ERROR "libcurl for Windows not found in CURL_ROOT='${CURL_ROOT}' "
                      "(scripts/build-windows builds it), or mingw's zlib is missing")
endif()
add_library(CURL::libcurl STATIC IMPORTED)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION ${CURL_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${CURL_INCLUDE_DIR}
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "${KOVRA_MINGW_ZLIB};ws2_32;crypt32;bcrypt;secur32;advapi32")

# The Win32 libraries the platform layer calls: Winsock (and Asio's mswsock), the registry,
# DPAPI, the shell's known folders (their ids live in uuid), Toolhelp and job objects (kernel32),
# the system's random source (bcrypt), a window brought to the front (user32).
set(KOVRA_SYSTEM_LIBRARIES ws2_32 mswsock advapi32 crypt32 shell32 ole32 uuid bcrypt user32)

