#pragma once
// Splits a MySQL script into its statements as the command-line client does,
// without a server: the script runner replays what it yields, and the import's
// worker reads dump files with it.
//
// Statements end at the delimiter (";" unless a DELIMITER line changes it)
// outside quotes ('...', "...", `...`) and comments ("-- ", "#", "/* */").
// Conditional comments (/*!NNNNN ... */, /*M!NNNNNN ... */) are statement text
// (a ";" inside one belongs to it). The sandbox line mariadb-dump writes first
// (/*M!999999\- ...*/) is a client directive and is skipped, and so is a UTF-8
// byte-order mark. Comments between statements are dropped (or handed to a
// comment sink); a statement may span lines; the last one needs no delimiter.
//
// The bytes are read through a fixed buffer: memory stays flat whatever the
// script's size, bounded by the longest statement.
//
//   FileSource src(path);
//   StatementReader reader(src);
//   while (auto st = reader.Next()) Send(st->text);
//   if (reader.fault()) Report(*reader.fault());
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace plug::catalogue {

// Where a script's bytes come from.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Reads up to n bytes; 0 at the end. Throws plug::FileIoError on a read error.
    virtual size_t Read(char* out, size_t n) = 0;
    // The total size, for the progress (0 when unknown).
    virtual uint64_t Size() const = 0;
};

// A file's bytes; throws plug::FileIoError when it cannot be opened.
class FileSource : public ByteSource {
  public:
    explicit FileSource(std::string_view path);
    size_t Read(char* out, size_t n) override;
    uint64_t Size() const override { return size_; }

  private:
    std::ifstream in_;
    uint64_t size_ = 0;
    std::string path_;
};

// Bytes held in memory (not copied: they must outlive the source).
class TextSource : public ByteSource {
  public:
    explicit TextSource(std::string_view text) : text_(text) {}
    size_t Read(char* out, size_t n) override;
    uint64_t Size() const override { return text_.size(); }

  private:
    std::string_view text_;
    size_t pos_ = 0;
};

struct Statement {
    std::string_view text;  // valid until the next call of Next()
    uint64_t number = 0;    // from 1
    uint64_t line = 0;      // where it starts, from 1
    uint64_t column = 0;    // byte column on that line, from 1
    uint64_t offset = 0;    // byte offset in the script
    bool delimited = true;  // false for a last statement the script ends without its delimiter
};

// The script ends inside a quote, a comment or a conditional comment.
struct ScriptFault {
    uint64_t statement = 0;  // the number the unfinished statement would have had
    uint64_t line = 0, column = 0, offset = 0;  // where the open construct starts
    std::string text;     // the unfinished statement's first bytes (at most 300)
    std::string message;  // "Unterminated string starting at line ..."
};

class StatementReader {
  public:
    explicit StatementReader(ByteSource& source);
    ~StatementReader();
    StatementReader(const StatementReader&) = delete;
    StatementReader& operator=(const StatementReader&) = delete;

    // The next statement; nullopt at the end of the script.
    std::optional<Statement> Next();
    // After Next() gave nullopt: the open construct the script ended in.
    const std::optional<ScriptFault>& fault() const;
    // Whether a backslash escapes the next character inside '...' and "..."
    // (on unless the server runs with NO_BACKSLASH_ESCAPES). A statement may
    // change the mode: set it before asking for the next one.
    void SetBackslashEscapes(bool on);
    // Whether a line "DELIMITER xyz" between statements changes the delimiter
    // (on by default). Off, such a line is the start of a statement like any
    // other: for scripts whose statements all end with ";".
    void SetDelimiterCommands(bool on);
    // Each comment between statements ("-- ...", "# ...", "/* ... */", the
    // sandbox line) is handed to `sink` with the line it starts on, before the
    // statement after it is yielded: its text from the opening characters to
    // the end of its line (without the line end) or its closing "*/", cut to
    // kErrorTextBytes bytes. A comment the script ends inside is a fault, not
    // handed over.
    using CommentSink = std::function<void(std::string_view comment, uint64_t line)>;
    void SetCommentSink(CommentSink sink);
    // Bytes read up to the end of the last statement, and that as a percentage
    // of the source's size.
    uint64_t offset() const;
    int Percent() const;

    static constexpr size_t kErrorTextBytes = 300;

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace plug::catalogue
