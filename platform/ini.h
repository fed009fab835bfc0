#pragma once
// INI files with the semantics of the system's private-profile functions:
// section and key names compare without regard to case; a value is the text
// after the first "=" (spaces around it dropped); the first section or key of a
// name wins; writing replaces a value in place, appends new keys at the end of
// their section and new sections at the end of the file.
//
// The file is read as the system's ANSI code page, or as UTF-16 when it starts
// with a UTF-16 byte-order mark (UTF-8 with its mark is read too); it is written
// back in the encoding it was read in. Lines a write does not change are written
// back byte for byte (bytes the code page does not define, invalid sequences and
// line ends included). Every write replaces the file in one step (a temporary
// file in the same folder renamed over it), so a failed write never leaves a
// half-written file behind.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class IniWriteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Parsed INI text in memory. Text is UTF-8.
class IniDocument {
  public:
    IniDocument() = default;
    explicit IniDocument(std::string_view utf8_text) { Parse(utf8_text); }
    void Parse(std::string_view utf8_text);
    std::string Text() const;  // lines joined with CR LF

    bool HasSection(std::string_view section) const;
    // As the system's profile reader gives it: a value between a matching
    // pair of quotes loses them.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view def) const;
    // As written: the text after the first "=", blanks around it trimmed,
    // quotes kept (an in-memory INI file's reading).
    std::string ReadRaw(std::string_view section, std::string_view key, std::string_view def) const;
    bool HasKey(std::string_view section, std::string_view key) const;
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;
    // The section's entries as "key=value" lines, in file order.
    std::vector<std::string> ReadSection(std::string_view section) const;
    std::vector<std::string> Sections() const;

    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    void EraseSection(std::string_view section);
    // Replaces a section with these entries, in one pass: as EraseSection and
    // a WriteString of each entry would, the section then standing at the end.
    void WriteSection(std::string_view section,
                      const std::vector<std::pair<std::string, std::string>>& entries);

    // The lines with the bytes they were read from (terminator included; nullopt
    // for a line written since), for a writer that keeps what it did not change.
    void SetLines(std::vector<std::string> lines, std::vector<std::optional<std::string>> raw);
    // The file's bytes: each line's own bytes when it has them, else `encode`
    // of its text and CR LF.
    std::string Bytes(const std::function<std::string(std::string_view)>& encode) const;

  private:
    // Index of the first header line of `section`, or npos.
    size_t FindSection(std::string_view section) const;
    size_t SectionEnd(size_t header) const;  // one past the section's last line
    size_t FindKey(size_t header, std::string_view key) const;
    // The value as written (see ReadRaw); nullopt when the key is not there.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    void Insert(size_t at, std::string line);
    void Erase(size_t from, size_t to);
    std::vector<std::string> lines_;
    std::vector<std::optional<std::string>> raw_;  // parallel to lines_
};

// Parses an integer value: decimal, or hexadecimal after "0x"/"0X"; false when unparsable.
bool ParseIniInteger(std::string_view text, int32_t& out);

enum class IniEncoding { kAnsi, kUtf16, kUtf8Bom };

// A settings file on disk. Each write goes straight to the file (as the
// private-profile functions do); reads see the file as loaded or last written.
class IniFile {
  public:
    explicit IniFile(std::string path);
    const std::string& path() const { return path_; }
    const IniDocument& doc() const { return doc_; }

    std::string ReadString(std::string_view s, std::string_view k, std::string_view def) const {
        return doc_.ReadString(s, k, def);
    }
    int32_t ReadInteger(std::string_view s, std::string_view k, int32_t def) const {
        return doc_.ReadInteger(s, k, def);
    }
    bool ReadBool(std::string_view s, std::string_view k, bool def) const {
        return doc_.ReadBool(s, k, def);
    }
    std::vector<std::string> ReadSection(std::string_view s) const { return doc_.ReadSection(s); }
    std::vector<std::string> Sections() const { return doc_.Sections(); }

    // Each throws IniWriteError, naming the file, when the file cannot be written;
    // the file then keeps its previous content.
    void WriteString(std::string_view s, std::string_view k, std::string_view v);
    void WriteInteger(std::string_view s, std::string_view k, int32_t v);
    void WriteBool(std::string_view s, std::string_view k, bool v);
    void EraseSection(std::string_view s);
    void WriteSection(std::string_view s,
                      const std::vector<std::pair<std::string, std::string>>& entries);

    // Batches writes into one replacement of the file: Begin/Commit.
    void BeginUpdate() { ++batch_; }
    void Commit();  // throws IniWriteError

  private:
    void Flush();
    std::string path_;
    IniDocument doc_;
    IniEncoding encoding_ = IniEncoding::kAnsi;
    int batch_ = 0;
    bool dirty_ = false;
};

// Reads a file whose bytes are decoded with `code_page` without looking for a
// byte-order mark (the language file). A missing file reads as empty.
IniDocument ReadIniWithCodePage(std::string_view path, unsigned code_page);

// Writes `bytes` to `path` through a temporary file in the same folder renamed
// over it. Throws IniWriteError naming the file.
void ReplaceFileContent(std::string_view path, std::string_view bytes);

}  // namespace platform
