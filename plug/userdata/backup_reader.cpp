/*
 * Passes a backup file through the catalogue's dump reader, set up with this format's tables,
 * database name and end marker, and turns each refusal into a BadBackupFile with its line and
 * reason. Bytes come through Source, which stops at binary content before the parser sees it. Next
 * must be called until kEnd before a file counts as whole; CheckBackupFile does just that, and the
 * backup run uses it on its temporary file before replacing the chosen one.
 */
#include "plug/userdata/backup_reader.h"

#include <cstring>

#include "plug/userdata/backup_format.h"

namespace plug::userdata {

namespace {

using catalogue::DumpEvent;
using catalogue::DumpRefusal;
using catalogue::DumpRefused;

// The backup's layout as the dump reader checks it.
catalogue::BackupLayout Layout() {
    catalogue::BackupLayout layout;
    // The name written in the file, not Databases::staging: a run that stages in another database
    // still reads files that say importtmp.
    layout.database = std::string(kFileStaging);
    for (auto t : BackupTables()) layout.tables.emplace_back(t);
    layout.end_marker = std::string(kEndMarker);
    return layout;
}

// Why the reader refused the file, as the log says it.
BadBackupFile Refusal(const DumpRefused& e) {
    const char* why = "";
    switch (e.why()) {
        case DumpRefusal::kCutShort:
            why = "the file ends before the backup does";
            break;
        case DumpRefusal::kCharset:
            why = "a character set a backup is not written in:";
            break;
        case DumpRefusal::kSetting:
            why = "a setting a backup does not make:";
            break;
        case DumpRefusal::kGlobal:
            why = "a global setting:";
            break;
        case DumpRefusal::kStatement:
            // The same refusal has two meanings: without a detail there was no statement to quote,
            // so the head itself is reported as absent.
            why = e.detail().empty() ? "the file does not hold the head of a backup file"
                                     : "not a statement a backup holds here:";
            break;
        case DumpRefusal::kOtherTable:
            why = "a table or database a backup does not hold:";
            break;
        case DumpRefusal::kTableOption:
            why = "a table option a backup does not restore:";
            break;
        case DumpRefusal::kColumn:
            why = "a column definition a backup does not restore:";
            break;
        case DumpRefusal::kKey:
            why = "a key a backup does not restore:";
            break;
        case DumpRefusal::kValue:
            why = "not a literal value:";
            break;
        case DumpRefusal::kColumnCount:
            why = "a row with more or fewer values than columns";
            break;
        case DumpRefusal::kNoDefinition:
            why = "rows before their table's definition";
            break;
        case DumpRefusal::kSyntax:
            why = "a statement that does not parse:";
            break;
        case DumpRefusal::kTooLong:
            why = "a statement or value longer than a backup writes";
            break;
    }
    std::string message = "line " + std::to_string(e.line()) + ": " + why;
    if (!e.detail().empty()) message += " " + e.detail();
    return BadBackupFile(e.why() == DumpRefusal::kCutShort, message);
}

}  // namespace

// The file's bytes, refused as a binary file at the first NUL byte: no
// statement of a backup holds one (the file writes every value as text).
class BackupReader::Source : public catalogue::ByteSource {
  public:
    explicit Source(const std::string& path) : file_(path) {}
    size_t Read(char* out, size_t n) override {
        const size_t got = file_.Read(out, n);
        // Only the got bytes are searched, as the rest of the buffer was not filled by this read.
        // The reported position is zero-based over the whole file: after 4096 earlier bytes, a NUL
        // at index 10 is byte 4106. The exception is already a BadBackupFile, so the handlers in
        // Next and NextRow let it pass unchanged.
        if (const void* nul = std::memchr(out, '\0', got))
            throw BadBackupFile(
                false, "byte " +
                           std::to_string(
                               offset_ + static_cast<size_t>(static_cast<const char*>(nul) - out)) +
                           ": a binary file, not a backup file");
        offset_ += got;
        return got;
    }
    uint64_t Size() const override { return file_.Size(); }

  private:
    catalogue::FileSource file_;
    // Bytes handed out by earlier reads, advanced only after a block has passed the NUL check.
    uint64_t offset_ = 0;
};

// The reader works on *source_, so source_ must stay declared before reader_: it is then built
// first and destroyed last.
BackupReader::BackupReader(const std::string& path)
    : source_(std::make_unique<Source>(path)),
      reader_(std::make_unique<catalogue::DumpReader>(*source_, Layout())) {}

// Defined here because unique_ptr needs the complete Source type to delete it, and the header only
// declares it.
BackupReader::~BackupReader() = default;

DumpEvent BackupReader::Next() {
    try {
        const DumpEvent e = reader_->Next();
        // The name is copied at the CREATE TABLE event, so created() keeps it when table() moves
        // on to a later definition.
        if (e == DumpEvent::kCreateTable) created_.push_back(reader_->table().name);
        return e;
    } catch (const DumpRefused& e) {
        throw Refusal(e);
    }
}

// A refusal can also surface in the middle of a table's rows, after earlier rows were already
// handed out; a caller that acts on rows at once must allow for that.
bool BackupReader::NextRow(catalogue::SqlRow& row) {
    try {
        return reader_->NextRow(row);
    } catch (const DumpRefused& e) {
        throw Refusal(e);
    }
}

std::vector<std::string> CheckBackupFile(const std::string& path) {
    BackupReader r(path);
    // (The rows the loop leaves unread are read past: checked, not kept.)
    while (r.Next() != DumpEvent::kEnd) {
    }
    return r.created();
}

}  // namespace plug::userdata
