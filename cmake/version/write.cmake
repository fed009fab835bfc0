# cmake -DSOURCE_DIR=<tree> -DOUT_DIR=<folder> -P write.cmake: the version of
# the tree (cmake/PlugVersion.cmake says which) into OUT_DIR/plug_version.h and
# OUT_DIR/version.txt, each written only when its text changes.
file(STRINGS ${SOURCE_DIR}/VERSION line LIMIT_COUNT 1)
string(STRIP "${line}" line)
if(NOT line MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "VERSION: not a.b.c: '${line}'")
endif()
set(numeric "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")

function(git out)
    execute_process(COMMAND git ${ARGN} WORKING_DIRECTORY ${SOURCE_DIR}
                    OUTPUT_VARIABLE text OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE rc ERROR_QUIET)
    if(rc EQUAL 0)
        set(${out} "${text}" PARENT_SCOPE)
    else()
        set(${out} "" PARENT_SCOPE)
    endif()
endfunction()

git(described describe --tags --dirty --match "v${line}*")
git(commit rev-parse --short=12 HEAD)
git(dirty status --porcelain --untracked-files=no)
if(described MATCHES "^v(.*)$")
    set(full "${CMAKE_MATCH_1}")
elseif(commit)
    set(full "${line}-g${commit}")
    if(dirty)
        string(APPEND full "-dirty")
    endif()
else()
    set(full "${line}")
endif()

# The copyright year is the commit's (the same for every build of it).
git(year log -1 --format=%cd --date=format-local:%Y)
if(NOT year)
    string(TIMESTAMP year "%Y" UTC)
endif()

file(CONFIGURE OUTPUT ${OUT_DIR}/plug_version.h CONTENT [[
#define PLUG_VERSION_NUMERIC @numeric@
#define PLUG_VERSION_LINE "@line@"
#define PLUG_VERSION_FULL "@full@"
#define PLUG_VERSION_COPYRIGHT "Copyright (C) @year@ the plug-flibusta developers"
]] @ONLY)
file(CONFIGURE OUTPUT ${OUT_DIR}/version.txt CONTENT "${full}\n")
