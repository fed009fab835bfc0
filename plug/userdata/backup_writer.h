#pragma once
// The export run: writes the chosen data sets of a library into a backup file
// (format: backup_format.h). Rows are streamed from the server to the file, so
// memory does not grow with the data; text is written as the server sends it
// in the connection's character set (utf8mb4: 4-byte characters are kept).
//
//     struct ToMemo : run::Report { ... } log;
//     run::Outcome o = WriteBackup(conn, {"lib"}, DataSets().set(), "/x/lib.sql", texts, log);
#include <string>

#include "plug/userdata/backup_format.h"
#include "plug/userdata/run_log.h"

namespace plug::catalogue {
class Connection;
}

namespace plug::userdata {

// Writes the file through a temporary file beside `path`, renamed over it only
// when complete. True on success (the log's last lines are kBackupDone and
// kSavedTo with the path); false after any failure (a server error, a lost
// connection, a file that cannot be written), which leaves an existing file at
// `path` as it was and is said in the log. Done on success; failed after any
// failure, with its message.
run::Outcome WriteBackup(catalogue::Connection& conn, const Databases& dbs, DataSets sets,
                         const std::string& path, const BackupTexts& texts, run::Report& log);

}  // namespace plug::userdata
