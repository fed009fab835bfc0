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

# plug_layer_check(<static library>): on Linux, links the library whole into a
# throw-away shared object with only the libraries it declares, refusing
# undefined symbols: code that uses a layer it did not declare (an include that
# runs backwards) fails to link there.
option(PLUG_LAYER_CHECK "Link each subsystem alone with its declared dependencies" ON)
function(plug_layer_check lib)
    if(WIN32 OR NOT PLUG_LAYER_CHECK)
        return()
    endif()
    set(_empty ${PROJECT_BINARY_DIR}/layer_check_empty.cpp)
    if(NOT EXISTS ${_empty})
        file(WRITE ${_empty} "// The layer checks link their library and nothing else.\n")
    endif()
    add_library(${lib}_layer_check SHARED ${_empty})
    target_link_libraries(${lib}_layer_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
    target_link_options(${lib}_layer_check PRIVATE -Wl,--no-undefined)
    set_target_properties(${lib}_layer_check PROPERTIES LIBRARY_OUTPUT_DIRECTORY
                          ${PROJECT_BINARY_DIR}/layer_check)
endfunction()

# plug_subsystem(<folder> DEPS <libraries>...): the static library plug_<folder>
# of the plug-in's subsystem folder (the exported entry points left out), with
# the libraries its code may use, checked by plug_layer_check.
function(plug_subsystem name)
    cmake_parse_arguments(S "" "" "DEPS" ${ARGN})
    plug_collect_sources(_src ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
    list(FILTER _src EXCLUDE REGEX "/exports/shims_[^/]*\\.cpp$")
    if(NOT _src)  # headers alone
        add_library(plug_${name} INTERFACE)
        target_include_directories(plug_${name} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(plug_${name} INTERFACE ${S_DEPS})
    else()
        add_library(plug_${name} STATIC ${_src})
        target_include_directories(plug_${name} PUBLIC ${PROJECT_SOURCE_DIR})
        target_link_libraries(plug_${name} PUBLIC ${S_DEPS} plug_deps)
        plug_layer_check(plug_${name})
    endif()
    set(PLUG_SUBSYSTEMS ${PLUG_SUBSYSTEMS} plug_${name} PARENT_SCOPE)
endfunction()

# Every folder of the calling directory with sources must be a declared subsystem.
function(plug_check_subsystems)
    file(GLOB _dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
    foreach(_dir ${_dirs})
        get_filename_component(_n ${_dir} NAME)
        file(GLOB _cpp ${_dir}/*.cpp)
        if(IS_DIRECTORY ${_dir} AND _cpp AND NOT TARGET plug_${_n})
            message(FATAL_ERROR "plug/${_n} has sources but no plug_subsystem() line")
        endif()
    endforeach()
endfunction()
