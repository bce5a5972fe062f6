# Cross-compiling the Windows programs with Debian's MinGW-w64 (package
# g++-mingw-w64-x86-64-posix: GCC 12 with POSIX threads, so std::thread and
# std::mutex work; no <format>). Use:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The programs link the C and C++ runtimes statically: they need only
# Windows' own DLLs. Tests run under Wine when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TRACKER_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TRACKER_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRACKER_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TRACKER_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TRACKER_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime, including winpthread, so nothing but system DLLs is needed.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run through Wine (its launcher picks wine64 for a 64-bit program).
find_program(TRACKER_WINE NAMES wine)
if(TRACKER_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TRACKER_WINE})
endif()
