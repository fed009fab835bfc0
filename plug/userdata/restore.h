#pragma once
// The import run: loads a backup file into a library.
//
//  1. The file is checked whole before anything runs (backup_reader.h); a file
//     that is not a backup, or one cut short, is refused and nothing changes.
//  2. It is read again, as data, and what it holds is written into the staging
//     database by statements of our own: the database, each table's definition
//     as the reader parsed it, its rows by the row loader (catalogue/row_load.h,
//     LOAD DATA LOCAL where the connection offers it). No byte of the file
//     reaches the server as statement text.
//  3. The chosen data sets it holds are prepared: the download queue takes the
//     library's name and its finished entries go to the end of the shared
//     queue; the groups are merged into the shared group tree (group_merge.h).
//  4. Each data set is moved into place as one step: a library table by one
//     RENAME TABLE that puts the old table aside and the staged one in; the
//     library's rows of a shared table in one transaction. Whatever fails,
//     every table holds its old or its new rows.
//  5. The staging database is dropped.
//
// Running the same file again after a failure completes the import without
// a second copy of any group or row.
#include <functional>
#include <string>
#include <string_view>

#include "plug/userdata/backup_format.h"
#include "plug/userdata/run_log.h"

namespace plug::catalogue {
class Connection;
}

namespace plug::userdata {

struct RestoreHooks {
    // Runs before each statement of the load into the staging database
    // ("replay"; a table's rows are one), each group of the
    // merge ("merge"), each table swap ("swap"), each shared table's delete
    // and insert ("transfer") and their taking effect ("commit"): where a test
    // makes the server go away.
    std::function<void(std::string_view step)> before;
};

// Done when every chosen data set that the file holds was moved into place;
// failed after any failure, which the log states (the outcome's message is the
// first error). A lost connection ends the run. The report's Cancelled() is
// asked while the file is loaded into the staging database: a stop there
// drops it and changes nothing else.
run::Outcome RestoreBackup(catalogue::Connection& conn, const Databases& dbs, DataSets sets,
                           const std::string& path, const BackupTexts& texts, run::Report& log,
                           const RestoreHooks& hooks = {});

}  // namespace plug::userdata
