# Cross build for 32-bit Windows with Debian's MinGW-w64 (the posix-threads
# compiler variant, for std::thread). Everything is linked statically, so
# plug.dll and the programs import system DLLs only.
#
# The third-party libraries come from the prefix that scripts/build-win32-deps
# fills: PLUG_WIN32_PREFIX (cache or environment variable), by default the
# build/win32-deps link that the script leaves in the source tree.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(PLUG_MINGW_TRIPLE i686-w64-mingw32)
find_program(CMAKE_C_COMPILER ${PLUG_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER ${PLUG_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER ${PLUG_MINGW_TRIPLE}-windres)
find_program(CMAKE_AR ${PLUG_MINGW_TRIPLE}-gcc-ar-posix)
find_program(CMAKE_RANLIB ${PLUG_MINGW_TRIPLE}-gcc-ranlib-posix)

if(NOT PLUG_WIN32_PREFIX)
    if(DEFINED ENV{PLUG_WIN32_PREFIX})
        set(PLUG_WIN32_PREFIX "$ENV{PLUG_WIN32_PREFIX}")
    else()
        set(PLUG_WIN32_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../build/win32-deps")
    endif()
endif()
get_filename_component(PLUG_WIN32_PREFIX "${PLUG_WIN32_PREFIX}" REALPATH)
# try_compile projects read this file again; hand them the prefix too.
set(ENV{PLUG_WIN32_PREFIX} "${PLUG_WIN32_PREFIX}")

set(CMAKE_FIND_ROOT_PATH /usr/${PLUG_MINGW_TRIPLE} "${PLUG_WIN32_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config looks into the prefix alone, never at the build machine's libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${PLUG_WIN32_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
