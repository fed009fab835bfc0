#pragma once
// The loading stage's plan: which files it loads and in what order. The table
// list of the settings names each file; one with a packed file to download is
// a dump that lands in the dump folder (sqlpath), one without is our own
// conversion script, installed in the plug-in's folder.
//
//   const auto files = LoadList({stage.sql_folder, PluginFolder(ini), stage.table_files,
//                                stage.packed_files}, texts);
#include <string>
#include <vector>

#include "platform/ini.h"
#include "plug/import/import_texts.h"

namespace plug::import {

// The folder of the plug-in's own scripts, with a trailing delimiter: the
// settings name the plug-in file relative to the host's plugins folder, with
// back-slashes ("flib\plug.dll").
std::string PluginFolder(const platform::IniFile& ini);

struct LoadPlan {
    std::string sql_folder;     // the downloaded dumps (with a trailing delimiter)
    std::string plugin_folder;  // our scripts (PluginFolder)
    // The table list: the file to load and, for a dump, its packed file ("" for a script).
    std::vector<std::string> table_files, packed_files;
};

// The files to load, in the table list's order. Throws FileIoError (the text
// kBadTableName and the name) when a listed name is not a plain file name.
std::vector<std::string> LoadList(const LoadPlan& plan, const ImportTexts& texts);

}  // namespace plug::import
