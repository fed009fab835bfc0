#pragma once
// The import's loading of one file into the library database. A dump of the
// online library is downloaded: it is read as data, never run, and the
// server sees only the statements written here from its definition and
// rows. A conversion script of ours is replayed statement by statement, the
// header patch applied to the bytes as they are read (the file itself is
// never written), failures counted and reported, and a statement longer than
// the server accepts ending the file instead of being gathered in memory.
//
//   struct Errors : run::Report { ... } report;   // called on the loading thread
//   LoadArgs a{db, path};
//   a.options.patch_header = true;
//   const run::Outcome r = RunLoad(a, report, cancel);
//   if (!r.done()) ... r.message ...
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "plug/catalogue/dump_reader.h"
#include "plug/catalogue/statement_reader.h"
#include "plug/import/import_texts.h"
#include "plug/run/run.h"

namespace plug::catalogue {
class Connection;
}

namespace plug::import {

// The head of a file that the patch looks at.
inline constexpr size_t kPatchRegion = 4095;
// The phrases the patch replaces, and the `Modified` column's replacement
// (BTREE's is as many spaces).
inline constexpr std::string_view kBtree = "USING BTREE";
inline constexpr std::string_view kModified =
    "`Modified` timestamp NULL DEFAULT NULL ON UPDATE CURRENT_TIMESTAMP,";
inline constexpr std::string_view kModifiedFixed =
    "`Modified` timestamp NOT NULL DEFAULT '2009-11-29 05:00:00',       ";
static_assert(kModified.size() == kModifiedFixed.size());

// Replaces, with case, every "USING BTREE" by 11 spaces and the `Modified`
// column's "NULL DEFAULT NULL ON UPDATE CURRENT_TIMESTAMP," definition by a
// "NOT NULL DEFAULT '2009-11-29 05:00:00'," one of the same length, in
// `region` up to its first zero byte. The length never changes.
void PatchDumpHeader(std::string& region);

// A file's bytes with PatchDumpHeader applied to its first kPatchRegion bytes.
// When the bytes read past the end of the last statement (StatementDone) pass
// `max_statement` (0: no limit), the statement being gathered is longer than
// the server accepts: Read throws plug::FileIoError with a clear message.
class PatchedFileSource : public catalogue::ByteSource {
  public:
    PatchedFileSource(std::string_view path, bool patch, uint64_t max_statement);
    size_t Read(char* out, size_t n) override;
    uint64_t Size() const override { return file_.Size(); }
    // The reader has yielded a statement that ends at `offset`.
    void StatementDone(uint64_t offset) { done_ = offset; }

  private:
    catalogue::FileSource file_;
    std::string head_;
    size_t head_pos_ = 0;
    uint64_t read_ = 0;
    uint64_t max_statement_;
    uint64_t done_ = 0;
};

// The turn that the loads running at the same time take at adding their
// dumps' unique keys: two of the server's table copies at once take several
// times as long as one after the other (each builds its AUTO_INCREMENT key
// row by row in the server's one MyISAM key cache). One table may lead, the
// one whose keys are on the run's longest path (libbook): once its file is
// kLeaderSoon percent read, no other table takes a turn before the leader
// has had its own, so that it never waits behind a table that came ready
// just before it.
class UniqueKeysTurn {
  public:
    static constexpr int kLeaderSoon = 80;

    // `leader`: the dump table (any case) whose keys go first; "" for none.
    explicit UniqueKeysTurn(std::string leader = {});
    // The load of `table` has read `percent` of its file.
    void Progress(std::string_view table, int percent);
    // Waits for `table`'s turn: false when `stop` was cancelled first.
    bool Take(std::string_view table, const run::CancelToken& stop);
    void Give(std::string_view table);
    // The load of `table` is over, however it ended: a leader's turn is not
    // waited for any more.
    void Over(std::string_view table);

  private:
    bool IsLeader(std::string_view table) const;

    std::mutex m_;
    std::condition_variable cv_;
    const std::string leader_;
    int leader_percent_ = 0;
    bool leader_over_ = false;  // had its turn, or will not have one
    bool held_ = false;
};

struct LoadOptions {
    bool patch_header = true;
    // The file's name in the log ("" for the name of the path).
    std::string name;
    // Failures past this many are summed up in one line (MoreErrorsLine)
    // instead of being reported one by one.
    int max_reported = 100;
    // The texts of the lines the loading writes itself.
    ImportTexts texts;
    // A downloaded dump's table (DumpTableName): the file is read as data
    // (plug/catalogue/dump_reader.h) and the server runs only statements we
    // write from it: the table's definition into the connection's database,
    // its rows by the row loader, in the file's order. A refused statement,
    // a file cut short or the first failure ends the file, failed. "" for
    // our own scripts, which are replayed statement by statement.
    std::string dump_table;
    // Columns a dump's table gets when its definition lacks them (our
    // scripts read them, and an older generation of the dump has none).
    std::vector<catalogue::ColumnDef> added_columns;
    // The first failing statement ends the file (our conversion scripts).
    bool stop_on_error = false;
    // Runs before each statement: where a test makes the server go away.
    std::function<void(uint64_t statement)> before;
    // When set, a dump's ENABLE KEYS is not run but our statement for it put
    // here: the rows are in without it, and the caller builds the keys
    // later, when nothing reads the table any more.
    std::vector<std::string>* deferred_keys = nullptr;
    // When set, taken while a dump's unique keys are added (see UniqueKeysTurn).
    UniqueKeysTurn* unique_keys_turn = nullptr;
    // When set, asked once a dump's rows are all in (at the file's end),
    // before the unique keys are added, where that ALTER TABLE copies the
    // rows in their order (MyISAM, Aria; the copy lets readers in until its
    // end), else after it: what only reads the rows may start now. An
    // outcome other than done ends the file with it, its message told by
    // the caller.
    std::function<run::Outcome()> rows_in;
    // Asked before each statement, with its text: may wait until the
    // statement can run. Cancelled ends the file there, cancelled; failed
    // ends it, failed, its message reported as the file's error.
    std::function<run::Outcome(std::string_view statement)> gate;
};

// What a load counts, beside its outcome.
struct LoadCounts {
    uint64_t executed = 0;
    uint64_t failed = 0;   // failing statements, and a fault that ended the file
    bool stopped = false;  // the file was not read to its end
};

// What a load works on.
struct LoadArgs {
    catalogue::Connection& db;
    std::string path;
    LoadOptions options = {};
    LoadCounts* counts = nullptr;  // where the load puts its counts, when set
};

// Loads the file at args.path on args.db: a dump as data, our script by
// replaying it. Done when every statement ran; failed when one failed or a
// fault ended the file (the message is the first one reported); cancelled
// when the token was found cancelled before a statement (or, in a dump's
// rows, every 1024 rows). Never throws: a file that cannot be read, a lost
// connection or an oversized statement ends the file, failed. The report,
// called on the loading thread, gets each failure as a line (the first
// options.max_reported of them, then one line summing up the rest) and the
// part of the file read, in percent, as it changes. A script's statement
// size limit is the server's max_allowed_packet.
run::Outcome RunLoad(const LoadArgs& args, run::Report& report, const run::CancelToken& cancel);

// A dump's table definition as the server it goes to takes it: a server
// that is not MariaDB has no Aria, and its parser knows none of Aria's
// options, so an Aria table becomes a MyISAM one (the engine Aria grew from,
// whose keys and rows it stores alike) without PAGE_CHECKSUM, TRANSACTIONAL
// and ROW_FORMAT=PAGE. On MariaDB the definition is unchanged.
void FitToServer(catalogue::TableDef& def, bool mariadb);

// The line that sums up the failures not reported one by one.
std::string MoreErrorsLine(const ImportTexts& texts, uint64_t more);

// A failed statement's line: the server's message, the statement's number
// and its line in the file.
std::string StatementFailureText(const std::string& message, uint64_t number, uint64_t line);

}  // namespace plug::import
