# The one version of plug.dll and aliasdump.exe. The release line (a.b.c) is
# the VERSION file; the full version is `git describe --tags --dirty` when a
# tag v<a.b.c> is there, otherwise <a.b.c>-g<commit>[-dirty]. It is found at
# build time (cmake/version/write.cmake, run on every build, writes its
# outputs only when they change), so a new commit needs no new configure:
#   <build>/version/plug_version.h    the VERSIONINFO values, for the .rc files;
#   <build>/version/version.txt       the full version (scripts/release names
#                                     the archive by it).
# plug_version_resource(<target> NAME <file name> DESCRIPTION <text>
#                       [MANIFEST <file>]) gives a Windows target its
# VERSIONINFO resource (and a manifest).
set(PLUG_VERSION_DIR ${PROJECT_BINARY_DIR}/version)
set(PLUG_VERSION_HEADER ${PLUG_VERSION_DIR}/plug_version.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/VERSION)
add_custom_target(plug_version
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUT_DIR=${PLUG_VERSION_DIR}
            -P ${CMAKE_CURRENT_LIST_DIR}/version/write.cmake
    BYPRODUCTS ${PLUG_VERSION_HEADER} ${PLUG_VERSION_DIR}/version.txt
    COMMENT "The version from VERSION and git"
    VERBATIM)

function(plug_version_resource target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;DESCRIPTION;MANIFEST" "")
    if(NOT WIN32)
        return()
    endif()
    set(PLUG_RC_NAME "${arg_NAME}")
    set(PLUG_RC_DESCRIPTION "${arg_DESCRIPTION}")
    get_target_property(_type ${target} TYPE)
    if(_type STREQUAL "SHARED_LIBRARY")
        set(PLUG_RC_FILETYPE VFT_DLL)
    else()
        set(PLUG_RC_FILETYPE VFT_APP)
    endif()
    set(PLUG_RC_MANIFEST "")
    if(arg_MANIFEST)
        # (windres reads the file named here when it compiles the .rc.)
        set(PLUG_RC_MANIFEST "1 24 \"${arg_MANIFEST}\"")
    endif()
    set(_rc ${PLUG_VERSION_DIR}/${target}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version/version.rc.in ${_rc} @ONLY)
    target_sources(${target} PRIVATE ${_rc})
    set(_deps ${PLUG_VERSION_HEADER})
    if(arg_MANIFEST)
        list(APPEND _deps ${arg_MANIFEST})
    endif()
    set_source_files_properties(${_rc} TARGET_DIRECTORY ${target} PROPERTIES
        OBJECT_DEPENDS "${_deps}")
    target_include_directories(${target} PRIVATE $<$<COMPILE_LANGUAGE:RC>:${PLUG_VERSION_DIR}>)
    add_dependencies(${target} plug_version)
endfunction()
