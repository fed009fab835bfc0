# Third-party libraries, found through pkg-config on Linux and in the
# cross-built prefix (PKG_CONFIG_LIBDIR pointing into it) for Windows.
find_package(PkgConfig REQUIRED)
if(WIN32)
    set(_plug_static STATIC_)
    set(PKG_CONFIG_USE_STATIC_LIBS ON)
    # Static archives only: an import library (libz.dll.a, libpthread.dll.a)
    # would make plug.dll depend on a DLL that is not the system's.
    set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
endif()
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(ZLIB_PC REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(MARIADB REQUIRED IMPORTED_TARGET libmariadb)
find_package(Threads REQUIRED)

add_library(plug_deps INTERFACE)
target_link_libraries(plug_deps INTERFACE
    PkgConfig::PCRE2 PkgConfig::LIBZIP PkgConfig::MARIADB PkgConfig::ZLIB_PC Threads::Threads)
if(WIN32)
    # Windows links everything statically: libcurl (Schannel) comes along, and
    # each library's private dependencies (zlib, bcrypt, ws2_32, secur32,
    # crypt32, ...) follow it, since the imported targets carry the public
    # flags only.
    pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
    target_link_libraries(plug_deps INTERFACE PkgConfig::CURL
        ${PCRE2_STATIC_LDFLAGS} ${LIBZIP_STATIC_LDFLAGS} ${MARIADB_STATIC_LDFLAGS}
        ${CURL_STATIC_LDFLAGS} ${ZLIB_PC_STATIC_LDFLAGS})
    target_compile_definitions(plug_deps INTERFACE PCRE2_STATIC ZIP_STATIC CURL_STATICLIB)
else()
    pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
    target_link_libraries(plug_deps INTERFACE PkgConfig::CURL)
endif()
