# Cross build for 32-bit Windows with Debian's mingw-w64, the "win32" thread
# model variant (packages g++-mingw-w64-i686-win32, gcc-mingw-w64-i686-win32).
#
# Why not the "posix" variant: its C++ runtime is built on winpthreads, which
# every executable then carries linked in (about 32 KB of the bootstrap,
# which starts no thread), and whose DLL-free static form needs its own TLS
# callbacks at startup. The win32 variant's runtime uses the system's own
# critical sections and TLS.
#
# What that rules out in code built here (GCC 12): <thread>, <mutex>,
# <condition_variable>, <future>, <shared_mutex>, std::call_once and
# std::async are not provided by the win32 variant (they fail to compile).
# Work on several threads goes through the platform's own worker seam over
# the Win32 thread API; thread_local and function-local statics work.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(MINGW_PREFIX i686-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${MINGW_PREFIX}-gcc-win32 REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${MINGW_PREFIX}-g++-win32 REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${MINGW_PREFIX}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# No DLLs beyond Windows' own: the C++ runtime is linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
