# Cross-builds a static 32-bit Windows console tamrik.exe with Debian's MinGW-w64, and runs
# its tests under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

# The win32 thread model: its runtime imports only what Windows XP SP3 has. The posix one
# pulls in winpthreads, which imports GetTickCount64 (Vista and later).
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static, so that the exe needs no DLL beyond those every Windows has.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# GoogleTest needs std::mutex, which the win32 thread model of this compiler lacks: the
# tests are built with this toolchain instead, and run the exe built here.
set(TAMRIK_TESTS_TOOLCHAIN ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-i686-posix.cmake)

# Run the built programs under Wine, through a wrapper that keeps Wine's prefix in the
# build tree and its server out of CTest's pipes.
if(NOT TAMRIK_WINE_PREFIX)
  set(TAMRIK_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR env "WINEPREFIX=${TAMRIK_WINE_PREFIX}"
    "${CMAKE_CURRENT_LIST_DIR}/wine-run")
