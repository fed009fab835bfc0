# cmake -DOUT=header -DLIBRARY=library.sql -DMAIN=main.sql -P embed_sql.cmake
file(READ ${LIBRARY} _library)
file(READ ${MAIN} _main)
file(WRITE ${OUT} "#pragma once\n// Generated from standin/schema/*.sql; do not edit.\n#include <string_view>\n"
    "namespace standin::schema {\n"
    "inline constexpr std::string_view kLibrarySql = R\"schema(${_library})schema\";\n"
    "inline constexpr std::string_view kMainSql = R\"schema(${_main})schema\";\n"
    "}  // namespace standin::schema\n")
