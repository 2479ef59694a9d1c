# Cross-compiles for 64-bit Windows with Debian's MinGW-w64. The -posix compilers are the ones
# whose C++ runtime has std::thread and std::mutex.
#
# Target libraries are looked for only in ISLES_WINDOWS_PREFIX (scripts/setup.sh --windows
# builds them there), never in the build machine's own /usr, so nothing built for Linux can be
# picked up by mistake. Programs (the host's tools) are looked for on the build machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ISLES_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ISLES_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ISLES_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ISLES_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${ISLES_MINGW_TRIPLE}-dlltool)

if(NOT ISLES_WINDOWS_PREFIX)
    get_filename_component(ISLES_WINDOWS_PREFIX
                           "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/prefix" ABSOLUTE)
endif()
# try_compile projects read this file again; the prefix goes with them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ISLES_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH ${ISLES_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees only the prefix's .pc files, with their paths as written there.
set(ENV{PKG_CONFIG_LIBDIR} "${ISLES_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Test programs and anything else run at build or test time go through Wine.
get_filename_component(CMAKE_CROSSCOMPILING_EMULATOR
                       "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh" ABSOLUTE)
