#pragma once
// The backup run: writes the chosen data sets of a library into a backup file
// (format: backup_format.h). Rows are streamed from the server to the file, so
// memory does not grow with the data; text is written as the server sends it
// in the connection's character set (utf8mb4: 4-byte characters are kept).
//
//     struct ToMemo : run::Report { ... } log;
//     run::CancelToken cancel;
//     run::Outcome o = RunBackup({conn, {"lib"}, DataSets().set(), "/x/lib.sql", texts},
//                                log, cancel);
#include <string>

#include "plug/userdata/backup_format.h"
#include "plug/userdata/run_log.h"

namespace plug::catalogue {
class Connection;
}

namespace plug::userdata {

// What a backup run works on.
struct BackupArgs {
    catalogue::Connection& conn;
    Databases databases;  // the library and the shared database
    DataSets sets;        // the data sets written
    std::string path;     // the backup file
    BackupTexts texts;
};

// Writes the file through a temporary file beside `path`, renamed over it only
// when complete. Done on success (the log's last lines are kBackupDone and
// kSavedTo with the path). Failed after any failure (a server error, a lost
// connection, a file that cannot be written), with its message; cancelled when
// the token is found cancelled, which it is asked before each table and every
// 1024 rows. Either leaves an existing file at `path` as it was and is said in
// the log (kBackupNotWritten). The window is given its turn (Report::Pump) at
// the same points.
run::Outcome RunBackup(const BackupArgs& args, run::Report& log, const run::CancelToken& cancel);

}  // namespace plug::userdata
