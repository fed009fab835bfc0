# plug_collect_sources(<var> <glob>...): the C++ sources matching the globs,
# without the other platform's files (*_win.cpp is Windows only, *_posix.cpp
# everything else). New files are picked up without touching any CMakeLists.
function(plug_collect_sources var)
    file(GLOB_RECURSE _files CONFIGURE_DEPENDS ${ARGN})
    if(WIN32)
        list(FILTER _files EXCLUDE REGEX "_posix\\.cpp$")
    else()
        list(FILTER _files EXCLUDE REGEX "_win\\.cpp$")
    endif()
    set(${var} ${_files} PARENT_SCOPE)
endfunction()
