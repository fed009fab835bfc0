/*
 * Reads and edits INI text while leaving untouched lines byte for byte as they were. IniDocument
 * holds the decoded lines in lines_ and each line's original bytes in raw_; the two must stay
 * equally long, and an edited or new line has no raw bytes, so Bytes encodes it afresh. IniFile
 * picks the encoding from the byte order mark, splits the file into the document, and sends each
 * change through Flush, which writes the whole file or, within a batch, leaves that to the last
 * Commit. ReplaceFileContent does the writing through a temporary file and throws IniWriteError on
 * failure.
 */
#include "platform/ini.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include "platform/fs.h"
#include "platform/text.h"

namespace platform {
namespace {

constexpr size_t npos = std::string::npos;

// The name of a section header line, or false when the line is no header.
bool HeaderName(std::string_view line, std::string& name) {
    std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[') return false;
    // The first ']' ends the name and anything after it is ignored: "[ a ] ; note" gives "a".
    size_t close = t.find(']');
    if (close == npos) return false;
    name = Trim(std::string_view(t).substr(1, close - 1));
    return true;
}

// Splits at the first '=', so "a = b=c" gives "a" and "b=c". A commented entry such as ";a=1"
// yields the key ";a" and therefore does not match "a".
bool SplitEntry(std::string_view line, std::string& key, std::string& value) {
    size_t eq = line.find('=');
    if (eq == npos) return false;
    key = Trim(line.substr(0, eq));
    value = Trim(line.substr(eq + 1));
    return true;
}

// Removes one pair of equal quotes at most. The size test keeps a lone quote character, which is
// its own front and back, as it is.
std::string Unquote(std::string v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

}  // namespace

// A line end at the very end of the text adds no empty line: "a\r\nb\r\n" gives the two lines "a"
// and "b". No raw bytes are kept, so Bytes would encode all of them with "\r\n".
void IniDocument::Parse(std::string_view text) {
    lines_.clear();
    raw_.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == npos ? npos : nl - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines_.emplace_back(line);
        if (nl == npos) break;
        pos = nl + 1;
    }
    raw_.resize(lines_.size());
}

void IniDocument::SetLines(std::vector<std::string> lines,
                           std::vector<std::optional<std::string>> raw) {
    lines_ = std::move(lines);
    raw_ = std::move(raw);
    // Keeps the two lists equally long whatever was passed in; lines without a raw counterpart
    // count as new.
    raw_.resize(lines_.size());
}

// encode also produces the line ends, so they have the right width in UTF-16. It must use the
// encoding the raw bytes are in, since both are joined into one output.
std::string IniDocument::Bytes(const std::function<std::string(std::string_view)>& encode) const {
    std::string out;
    const std::string crlf = encode("\r\n"), lf = encode("\n");
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (raw_[i]) {
            out += *raw_[i];
            // The file's last line had no line end; a line now follows it.
            if (i + 1 < lines_.size() && !raw_[i]->ends_with(lf)) out += crlf;
        } else {
            out += encode(lines_[i]);
            out += crlf;
        }
    }
    return out;
}

// The empty raw entry marks the line as new. Both lists are changed at the same index, otherwise
// later lines would be written with another line's bytes.
void IniDocument::Insert(size_t at, std::string line) {
    lines_.insert(lines_.begin() + static_cast<ptrdiff_t>(at), std::move(line));
    raw_.insert(raw_.begin() + static_cast<ptrdiff_t>(at), std::nullopt);
}

// Removes the lines from `from` up to but not including `to`, with their raw bytes.
void IniDocument::Erase(size_t from, size_t to) {
    lines_.erase(lines_.begin() + static_cast<ptrdiff_t>(from),
                 lines_.begin() + static_cast<ptrdiff_t>(to));
    raw_.erase(raw_.begin() + static_cast<ptrdiff_t>(from),
               raw_.begin() + static_cast<ptrdiff_t>(to));
}

std::string IniDocument::Text() const {
    std::string out;
    for (const auto& l : lines_) {
        out += l;
        out += "\r\n";
    }
    return out;
}

// Finds the first section of that name, ignoring case and surrounding blanks; the readers do not
// look into a later duplicate.
size_t IniDocument::FindSection(std::string_view section) const {
    std::string name;
    for (size_t i = 0; i < lines_.size(); ++i)
        if (HeaderName(lines_[i], name) && EqualsNoCase(name, Trim(section))) return i;
    return npos;
}

// Index of the next header, or the line count when there is none. Blank lines and comments before
// the next header thus belong to this section.
size_t IniDocument::SectionEnd(size_t header) const {
    std::string name;
    size_t i = header + 1;
    while (i < lines_.size() && !HeaderName(lines_[i], name)) ++i;
    return i;
}

// The first matching key wins, and the search stops at the next header, so a key of the same name
// in another section is not found.
size_t IniDocument::FindKey(size_t header, std::string_view key) const {
    std::string k, v;
    std::string want = Trim(key);
    for (size_t i = header + 1, end = SectionEnd(header); i < end; ++i)
        if (SplitEntry(lines_[i], k, v) && EqualsNoCase(k, want)) return i;
    return npos;
}

bool IniDocument::HasSection(std::string_view section) const {
    return FindSection(section) != npos;
}

bool IniDocument::HasKey(std::string_view section, std::string_view key) const {
    size_t h = FindSection(section);
    return h != npos && FindKey(h, key) != npos;
}

// Nothing means a missing section or key; a key with no text after '=' gives an empty string.
// Quotes are kept here and removed by ReadString.
std::optional<std::string> IniDocument::Find(std::string_view section, std::string_view key) const {
    size_t h = FindSection(section);
    if (h == npos) return std::nullopt;
    size_t i = FindKey(h, key);
    if (i == npos) return std::nullopt;
    std::string k, v;
    SplitEntry(lines_[i], k, v);
    return v;
}

std::string IniDocument::ReadRaw(std::string_view section, std::string_view key,
                                 std::string_view def) const {
    auto v = Find(section, key);
    return v ? *v : std::string(def);
}

std::string IniDocument::ReadString(std::string_view section, std::string_view key,
                                    std::string_view def) const {
    auto v = Find(section, key);
    return v ? Unquote(*v) : std::string(def);
}

// Accepts an optional sign, then decimal digits or hexadecimal ones after "0x" or "$". The whole
// trimmed text has to be a number; on false, out keeps its value.
bool ParseIniInteger(std::string_view text, int32_t& out) {
    std::string t = Trim(text);
    if (t.empty()) return false;
    bool neg = false;
    size_t i = 0;
    if (t[0] == '-' || t[0] == '+') {
        neg = t[0] == '-';
        i = 1;
    }
    int base = 10;
    if (t.size() > i + 1 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (i < t.size() && t[i] == '$') {
        base = 16;
        ++i;
    }
    // Refuses a sign or prefix with no digits after it, such as "-", "0x" or "$".
    if (i >= t.size()) return false;
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        char c = t[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * base + d;
        // Hexadecimal texts may spell the full 32 bits (0xFFFFFFFF is -1).
        if (v > (base == 16 ? 0xFFFFFFFFLL : 0x80000000LL)) return false;
    }
    // 0xFFFFFFFF is 4294967295, and less 4294967296 it is -1. The sign is applied afterwards, so
    // "-0xFFFFFFFF" gives 1.
    if (base == 16 && v > std::numeric_limits<int32_t>::max()) v -= 0x100000000LL;
    if (neg) v = -v;
    if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min())
        return false;
    out = static_cast<int32_t>(v);
    return true;
}

int32_t IniDocument::ReadInteger(std::string_view section, std::string_view key,
                                 int32_t def) const {
    int32_t v;
    // A missing key reads as empty text, which is no number, so it gives def just as unreadable
    // text does. ReadString has removed quotes, so "5" in quotes reads as 5.
    return ParseIniInteger(ReadString(section, key, ""), v) ? v : def;
}

bool IniDocument::ReadBool(std::string_view section, std::string_view key, bool def) const {
    // Any number but 0 is true. A word such as "true" is no number and gives def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

// Returns whole trimmed lines, not just keys, and includes lines without '='. Blank lines and
// those starting with ';' are left out.
std::vector<std::string> IniDocument::ReadSection(std::string_view section) const {
    std::vector<std::string> out;
    size_t h = FindSection(section);
    if (h == npos) return out;
    for (size_t i = h + 1, end = SectionEnd(h); i < end; ++i) {
        std::string t = Trim(lines_[i]);
        if (t.empty() || t[0] == ';') continue;
        out.push_back(t);
    }
    return out;
}

std::vector<std::string> IniDocument::Sections() const {
    std::vector<std::string> out;
    std::string name;
    for (const auto& l : lines_)
        if (HeaderName(l, name)) out.push_back(name);
    return out;
}

void IniDocument::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
    std::string entry = Trim(key) + "=" + std::string(value);
    size_t h = FindSection(section);
    if (h == npos) {
        // The section is missing, so WriteSection has nothing to erase and simply appends it with
        // this one entry.
        WriteSection(section, {{Trim(key), std::string(value)}});
        return;
    }
    size_t i = FindKey(h, key);
    if (i != npos) {
        std::string k, v;
        SplitEntry(lines_[i], k, v);
        // Keeps the key as the file spells it: writing "b" under "name" turns "Name = a" into
        // "Name=b".
        std::string line = k + "=" + std::string(value);
        // An identical line keeps its raw bytes, and with them its original line end.
        if (line != lines_[i]) {
            lines_[i] = std::move(line);
            raw_[i].reset();
        }
        return;
    }
    // A new key goes after the section's last non-blank line.
    size_t end = SectionEnd(h);
    while (end > h + 1 && Trim(lines_[end - 1]).empty()) --end;
    // In "[s]", "a=1", a blank line, "[t]", the section ends at index 3 and end steps back to 2,
    // so the new key stands before the blank line. A section without entries gets it right below
    // its header.
    Insert(end, entry);
}

// Replaces the section as a whole: every section of that name goes, comments included, and the new
// one is appended at the end of the file. Empty entries therefore just delete it.
void IniDocument::WriteSection(std::string_view section,
                               const std::vector<std::pair<std::string, std::string>>& entries) {
    EraseSection(section);
    if (entries.empty()) return;
    // A new section goes at the end, after a blank line when the file has text.
    size_t end = lines_.size();
    while (end > 0 && Trim(lines_[end - 1]).empty()) --end;
    // Dropping the trailing blank lines first leaves exactly one blank line before the new header.
    Erase(end, lines_.size());
    if (!lines_.empty()) Insert(lines_.size(), "");
    lines_.reserve(lines_.size() + entries.size() + 1);
    raw_.reserve(lines_.capacity());
    Insert(lines_.size(), "[" + Trim(section) + "]");
    for (const auto& [k, v] : entries) Insert(lines_.size(), Trim(k) + "=" + v);
}

void IniDocument::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void IniDocument::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void IniDocument::EraseSection(std::string_view section) {
    // Repeats the search because duplicates may exist and each Erase shifts the indexes. It ends
    // because every pass removes at least the header found.
    for (size_t h = FindSection(section); h != npos; h = FindSection(section))
        Erase(h, SectionEnd(h));
}

// ---------------------------------------------------------------------------

namespace {

std::string DecodeUtf16Le(std::string_view bytes) {
    std::u16string w;
    w.reserve(bytes.size() / 2);
    // Takes the low byte first: 0x41 0x00 gives 'A'. The casts stop bytes from 0x80 up from being
    // sign-extended, and an odd last byte is left out.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        w += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                   (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return Utf16ToUtf8(w);
}

std::string EncodeUtf16Le(std::string_view utf8) {
    std::u16string w = Utf8ToUtf16(utf8);
    std::string out;
    out.reserve(w.size() * 2);
    for (char16_t c : w) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

}  // namespace

namespace {

// Splits a file's bytes into lines, each with its terminator ("\n" or "\r\n"
// in units of `unit` bytes, little-endian), and decodes each line's text
// without the terminator.
void SplitRawLines(std::string_view b, size_t unit,
                   const std::function<std::string(std::string_view)>& decode, IniDocument& doc) {
    std::vector<std::string> lines;
    std::vector<std::optional<std::string>> raw;
    // Whether the unit at `at` is the character c: its first byte is c and the rest are 0. The
    // caller has to make sure a whole unit is there.
    auto is = [&](size_t at, char c) {
        if (b[at] != c) return false;
        for (size_t k = 1; k < unit; ++k)
            if (b[at + k] != 0) return false;
        return true;
    };
    size_t start = 0;
    const size_t usable = b.size() - b.size() % unit;
    for (size_t i = 0; i < usable; i += unit) {
        // A line ends at a line feed or at the last whole unit, so a last line without a line end
        // is still collected.
        if (!is(i, '\n') && i + unit < usable) continue;
        size_t end = i + unit;  // one past the line's bytes with its terminator
        size_t text_end = is(i, '\n') ? i : end;
        // Drops a '\r' only before a line feed and only when it belongs to this line. For "a\r\nb"
        // the first line has the text "a" and the raw bytes "a\r\n", the second has "b" for both.
        if (text_end == i && text_end >= start + unit && is(text_end - unit, '\r'))
            text_end -= unit;
        lines.push_back(decode(b.substr(start, text_end - start)));
        raw.emplace_back(b.substr(start, end - start));
        start = end;
    }
    if (start < b.size()) {  // an odd byte left at the end of a UTF-16 file
        // The single byte decodes to no text in UTF-16, but its raw copy lets Bytes write it back.
        lines.push_back(decode(b.substr(start)));
        raw.emplace_back(b.substr(start));
    }
    doc.SetLines(std::move(lines), std::move(raw));
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {
    auto bytes = ReadWholeFile(path_);
    // A file that cannot be read leaves the document empty; a later write then starts from that.
    if (!bytes) return;
    std::string_view b = *bytes;
    if (b.size() >= 2 && b[0] == '\xFF' && b[1] == '\xFE') {
        encoding_ = IniEncoding::kUtf16;
        // The mark is cut off before splitting, so it does not end up in the first line; Flush
        // puts it back.
        SplitRawLines(b.substr(2), 2, DecodeUtf16Le, doc_);
    } else if (b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF") {
        encoding_ = IniEncoding::kUtf8Bom;
        SplitRawLines(
            b.substr(3), 1, [](std::string_view l) { return DecodeCodePage(l, kCodePageUtf8); },
            doc_);
    } else {
        const unsigned cp = AnsiCodePage();
        SplitRawLines(
            b, 1, [cp](std::string_view l) { return DecodeCodePage(l, cp); }, doc_);
    }
}

void IniFile::Flush() {
    // Within a batch the change stays in the document, and dirty_ tells Commit that a write is
    // due.
    if (batch_ > 0) {
        dirty_ = true;
        return;
    }
    std::string bytes;
    switch (encoding_) {
        case IniEncoding::kUtf16:
            bytes = "\xFF\xFE" + doc_.Bytes(EncodeUtf16Le);
            break;
        case IniEncoding::kUtf8Bom:
            bytes = "\xEF\xBB\xBF" + doc_.Bytes([](std::string_view t) { return std::string(t); });
            break;
        case IniEncoding::kAnsi: {
            const unsigned cp = AnsiCodePage();
            bytes = doc_.Bytes([cp](std::string_view t) { return EncodeCodePage(t, cp); });
            break;
        }
    }
    ReplaceFileContent(path_, bytes);
}

// This and the other write methods change the document first and then call Flush, so outside a
// batch each call writes the whole file, even when the value was already there.
void IniFile::WriteString(std::string_view s, std::string_view k, std::string_view v) {
    doc_.WriteString(s, k, v);
    Flush();
}
void IniFile::WriteInteger(std::string_view s, std::string_view k, int32_t v) {
    doc_.WriteInteger(s, k, v);
    Flush();
}
void IniFile::WriteBool(std::string_view s, std::string_view k, bool v) {
    doc_.WriteBool(s, k, v);
    Flush();
}
void IniFile::EraseSection(std::string_view s) {
    doc_.EraseSection(s);
    Flush();
}
void IniFile::WriteSection(std::string_view s,
                           const std::vector<std::pair<std::string, std::string>>& entries) {
    doc_.WriteSection(s, entries);
    Flush();
}

// Closes one level of a batch: with batch_ at 2 the first call only counts down, and the second
// writes if anything changed.
void IniFile::Commit() {
    if (batch_ > 0) --batch_;
    if (batch_ == 0 && dirty_) {
        dirty_ = false;
        Flush();
    }
}

// Decodes the whole file with the given code page, without looking for a byte order mark. An
// unreadable file gives an empty document.
IniDocument ReadIniWithCodePage(std::string_view path, unsigned code_page) {
    auto bytes = ReadWholeFile(path);
    if (!bytes) return IniDocument();
    return IniDocument(DecodeCodePage(*bytes, code_page));
}

void ReplaceFileContent(std::string_view path, std::string_view bytes) {
    std::string target(path);
    std::string folder = ExtractFilePath(target);
    // Throws, so nothing after a call to it runs; tmp, once made, then removes its file.
    auto fail = [&](const std::string& why) {
        throw IniWriteError("Cannot write file \"" + target + "\"" +
                            (why.empty() ? "" : ": " + why));
    };
    {
        // A read-only file stays as it is, as the system's writer would leave it.
        std::error_code ec;
        auto st = std::filesystem::status(ToPath(target), ec);
        // A target that does not exist or cannot be examined passes here, and the steps below
        // decide.
        if (!ec && std::filesystem::exists(st) &&
            (st.permissions() & std::filesystem::perms::owner_write) ==
                std::filesystem::perms::none)
            fail("access denied");
    }
    TempFileBeside tmp(target);
    {
        std::ofstream out(ToPath(tmp.path()), std::ios::binary | std::ios::trunc);
        if (!out)
            fail(folder.empty() || DirectoryExists(folder) ? "access denied" : "folder not found");
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing writes out what is still buffered, so the check has to come after it to notice a
        // full disk. The stream must also be closed before Commit renames the file.
        out.close();
        if (!out) fail("write failed");
    }
    if (!tmp.Commit()) fail("access denied");
}

}  // namespace platform
