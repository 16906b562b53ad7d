# Cross-build for 64-bit Windows with Debian's mingw-w64 (posix thread model, which the C++
# standard threads need). libgcc and libstdc++ are linked statically, so that the programs need
# no DLL that a Windows installation (or Wine) lacks.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FEEDPROBE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FEEDPROBE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FEEDPROBE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${FEEDPROBE_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${FEEDPROBE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests run under Wine.
find_program(FEEDPROBE_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
set(CMAKE_CROSSCOMPILING_EMULATOR ${FEEDPROBE_WINE})
