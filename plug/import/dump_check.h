#pragma once
// What a downloaded dump may do. A dump of the online library is a mysqldump
// of one table, and it runs under the host's MySQL account: each statement is
// checked before it runs against what such a file holds (comments, session
// SETs, DROP TABLE IF EXISTS, CREATE TABLE, LOCK TABLES ... WRITE / UNLOCK
// TABLES, ALTER TABLE ... DISABLE/ENABLE KEYS, INSERT INTO with literal
// values), each naming only the file's own table. Anything else refuses the
// file. So does a file cut short: a last statement without its delimiter, or a
// file that opens with mysqldump's head comment and lacks its closing one.
//
//   const std::string table = DumpTableName("lib.libbook.sql");   // "libbook"
//   DumpCheck check(table);
//   ... for each statement: if (auto why = check.Refused(text); !why.empty()) refuse ...
//   ... each comment between statements: check.Comment(text) ...
//   if (auto why = check.AtEnd(last_delimited); !why.empty()) refuse ...
#include <string>
#include <string_view>

namespace plug::import {

// The table a dump file loads: the part before ".sql" after the last other
// dot ("lib.libbook.sql" -> "libbook", "libbook.sql" -> "libbook"); "" when the
// name has no ".sql" ending or nothing before it.
std::string DumpTableName(std::string_view file_name);

// What a statement a dump may run does (DumpCheck::Refused tells).
enum class DumpStatement {
    kOther,         // DROP, CREATE, ALTER ... KEYS
    kInsert,        // INSERT INTO the table
    kSessionSet,    // SET of a session variable
    kLockTables,    // LOCK TABLES ... WRITE
    kUnlockTables,  // UNLOCK TABLES
};

class DumpCheck {
  public:
    explicit DumpCheck(std::string table) : table_(std::move(table)) {}

    // Why `statement` may not run in a dump of the table ("" when it may);
    // when it may, `kind` (if given) is what it does.
    std::string Refused(std::string_view statement, DumpStatement* kind = nullptr) const;
    // A comment between statements (as written, "-- " included).
    void Comment(std::string_view comment);
    // A statement ran: a closing comment before it was not the last thing.
    void StatementSeen() {
        seen_comment_ = true;  // a head comment comes first or not at all
        completed_ = false;
    }
    // Why the file is cut short ("" when it is whole); `last_delimited`: the
    // last statement ended with its delimiter (true when there was none).
    std::string AtEnd(bool last_delimited) const;

  private:
    std::string table_;
    bool seen_comment_ = false;  // the first comment was looked at
    bool head_ = false;          // the file opens with mysqldump's head comment
    bool completed_ = false;     // mysqldump's closing comment came after the last statement
};

}  // namespace plug::import
