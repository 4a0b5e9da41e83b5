# The same cross build with the posix thread model, for the tests: GoogleTest needs its
# std::mutex. The tool that ships is built with mingw-w64-i686.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-i686.cmake)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
unset(TAMRIK_TESTS_TOOLCHAIN)
