# Cross build for Windows x86-64 with Debian's mingw-w64 (posix threads, for
# std::thread). Third-party libraries come from one prefix that
# scripts/windows-deps.sh fills; ZAVO_WIN_DEPS names it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_ASM_COMPILER ${triple}-gcc-posix)

if(NOT DEFINED ZAVO_WIN_DEPS AND DEFINED ENV{ZAVO_WIN_DEPS})
  set(ZAVO_WIN_DEPS $ENV{ZAVO_WIN_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
if(ZAVO_WIN_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${ZAVO_WIN_DEPS}/prefix)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# Windows 10 API level (ConPTY, per-monitor DPI); lean headers; no min/max
# macros; the C runtime's gmtime_r and friends. In the flags, so the
# precompiled Beast header sees them too.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DWIN32_LEAN_AND_MEAN -DNOMINMAX -DUNICODE -D_UNICODE -D_POSIX_THREAD_SAFE_FUNCTIONS")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")
# Self-contained programs: no mingw runtime DLLs to ship.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
