#pragma once
// The restore run: loads a backup file into a library.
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
// Running the same file again after a failure completes the restore without
// a second copy of any group or row.
//
//     run::CancelToken cancel;
//     run::Outcome o = RunRestore({conn, dbs, DataSets().set(), "/x/lib.sql", texts}, log, cancel);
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

// What a restore run works on.
struct RestoreArgs {
    catalogue::Connection& conn;
    Databases databases;  // the library, the shared and the staging databases
    DataSets sets;        // the data sets restored (of those the file holds)
    std::string path;     // the backup file
    BackupTexts texts;
    RestoreHooks hooks = {};
};

// Done when every chosen data set that the file holds was moved into place;
// failed after any failure, which the log states (the outcome's message is the
// first error). A lost connection ends the run. While the file is loaded into
// the staging database the window is given its turn (Report::Pump) and the
// token is asked, before each of the file's statements and every 1024 rows:
// cancelled there, the run drops the staging database, changes nothing else
// and ends cancelled. Past the load it goes to its end.
run::Outcome RunRestore(const RestoreArgs& args, run::Report& log, const run::CancelToken& cancel);

}  // namespace plug::userdata
