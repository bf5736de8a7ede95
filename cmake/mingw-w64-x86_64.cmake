# Cross-building for Windows x86-64 with Debian's mingw-w64 (the posix thread model, so that
# std::thread and std::mutex work), everything linked statically into each executable.
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(kovra_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${kovra_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${kovra_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${kovra_mingw}-windres)
set(CMAKE_AR ${kovra_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${kovra_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers come from the mingw tree only; programs (cmake -P, the compilers) from
# this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${kovra_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained exe: no libstdc++, libgcc or winpthread DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests and the test bridge run under Wine.
find_program(KOVRA_WINE64 wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
if(KOVRA_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KOVRA_WINE64})
endif()
