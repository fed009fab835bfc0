/*
 * Translates between the sections of an ini file and the plain structs, strings and lists the
 * program works with. Readers fill in a default where a key is missing, and writers put values
 * into the form the readers take back: passwords scrambled, folders ending in a delimiter,
 * switched-off book locations marked with a star. No state is kept here, so each call works
 * straight on the IniFile it is given. Folder values are stored and read unexpanded; ResolveFolder
 * expands them when a list of usable folders is built.
 */
#include "plug/config/settings.h"

#include <variant>

#include "platform/fs.h"
#include "platform/text.h"
#include "plug/misc/password.h"
#include "plug/misc/paths.h"

namespace plug::settings {

namespace {
// The [format] key of scheme `i`.
std::string FormatKey(int i) { return "format" + std::to_string(i); }
}  // namespace

Formats ReadFormats(const platform::IniFile& ini) {
    Formats f;
    // Schemes are numbered from 1, in the keys "format1" to "format9" and in the slots of `on`
    // alike. A missing key reads as switched on.
    for (int i = 1; i <= 9; ++i)
        f.on[static_cast<size_t>(i)] = ini.ReadBool(kFormatSection, FormatKey(i), true);
    return f;
}

void WriteFormats(platform::IniFile& ini, const Formats& f) {
    for (int i = 1; i <= 9; ++i) ini.WriteBool(kFormatSection, FormatKey(i), f[i]);
}

namespace {
// A stored value that cannot be unscrambled gives an empty password, so one damaged entry does not
// keep the remaining settings from being read.
std::string DecodePass(const platform::IniFile& ini, std::string_view key) {
    try {
        return UnscramblePass(ini.ReadString(kNetSection, key, ""));
    } catch (const ConversionError&) {
        return {};
    }
}

// The keys of the other sections.
constexpr const char* kDlPath = "dlpath";
constexpr const char* kSqlPath = "sqlpath";
constexpr const char* kTmpPath = "tmppath";
constexpr const char* kPlugFileName = "plugfilename";
constexpr const char* kRegex = "Regex";
constexpr const char* kReplacement = "Replacement";
constexpr const char* kDownload = "Download";
constexpr const char* kAutoClose = "AutoClose";
constexpr const char* kPrevBookId = "PrevBookId";
constexpr const char* kLastBookId = "LastBookId";

// The [net] keys, in the order they are written; each is read with the value
// Net holds before as its default.
struct NetKey {
    const char* key;
    // The type of the member pointed to selects the ini call: text, integer or boolean. ReadNet
    // and WriteNet both branch on it, so a new setting of these types needs just a row in
    // kNetKeys.
    std::variant<std::string Net::*, int Net::*, bool Net::*> field;
    // Matters for text fields alone. kUrl acts on writing, where AddUrlSlash is applied; on
    // reading, the address is taken as stored.
    enum class As { kPlain, kUrl, kPassword } as = As::kPlain;
};
using As = NetKey::As;
const NetKey kNetKeys[] = {
    {"http_baseurl", &Net::baseurl, As::kUrl},
    {"http_baseport", &Net::baseport},
    {"http_baselogin", &Net::baselogin},
    {"http_basepasswd", &Net::basepasswd, As::kPassword},
    {"http_liburl", &Net::liburl, As::kUrl},
    {"http_libport", &Net::libport},
    {"http_liblogin", &Net::liblogin},
    {"http_libpasswd", &Net::libpasswd, As::kPassword},
    {"enable_proxybase", &Net::enable_proxybase},
    {"getdatadb", &Net::getdatadb},
    {"enable_proxylib", &Net::enable_proxylib},
    {"http_proxyurl", &Net::proxyurl},
    {"http_proxyport", &Net::proxyport},
    {"http_proxylogin", &Net::proxylogin},
    {"http_proxypasswd", &Net::proxypasswd, As::kPassword},
    {"http_thread", &Net::thread},
    {"http_timeout", &Net::timeout},
    {"http_TryCount", &Net::trycount},
    {"http_ReconnectAfter", &Net::reconnectafter},
    {"http_delaydownload", &Net::delaydownload},
};
}  // namespace

// The defaults that depend on `reader` must be set before the loop, because the loop passes each
// field's current value as the fallback. With kBookUrl, for example, a file without "http_timeout"
// gives 1000, and one that has the key gives the stored number.
Net ReadNet(const platform::IniFile& ini, NetReader reader) {
    Net n;
    const bool url = reader == NetReader::kBookUrl;
    n.liburl = url ? "" : kDefaultLibUrl;
    n.baseurl = kDefaultBaseUrl;
    if (url) n.timeout = 1000;
    for (const NetKey& k : kNetKeys) {
        if (auto* text = std::get_if<std::string Net::*>(&k.field)) {
            // Passwords are the exception to the fallback: a missing key goes through DecodePass
            // as empty text, and what the field held before is not used.
            n.*(*text) = k.as == As::kPassword ? DecodePass(ini, k.key)
                                               : ini.ReadString(kNetSection, k.key, n.*(*text));
        } else if (auto* number = std::get_if<int Net::*>(&k.field)) {
            n.*(*number) = ini.ReadInteger(kNetSection, k.key, n.*(*number));
        } else {
            auto flag = std::get<bool Net::*>(k.field);
            n.*flag = ini.ReadBool(kNetSection, k.key, n.*flag);
        }
    }
    return n;
}

void WriteNet(platform::IniFile& ini, const Net& n) {
    for (const NetKey& k : kNetKeys) {
        if (auto* text = std::get_if<std::string Net::*>(&k.field)) {
            const std::string& v = n.*(*text);
            ini.WriteString(kNetSection, k.key,
                            k.as == As::kUrl        ? AddUrlSlash(v)
                            : k.as == As::kPassword ? ScramblePass(v)
                                                    : v);
        } else if (auto* number = std::get_if<int Net::*>(&k.field)) {
            ini.WriteInteger(kNetSection, k.key, n.*(*number));
        } else {
            ini.WriteBool(kNetSection, k.key, n.*std::get<bool Net::*>(k.field));
        }
    }
}

// An empty value stays empty instead of becoming a lone delimiter, since emptiness is how the
// folder lists below recognise an unset folder.
std::string WithDelim(std::string_view value) {
    return value.empty() ? std::string() : platform::IncludeTrailingDelim(value);
}

// The delimiter is added before expansion. The callers here drop empty values first, so ExpandPath
// is not asked to resolve an unset folder.
std::string ResolveFolder(std::string_view value) { return ExpandPath(WithDelim(value)); }

std::string ReadDlPath(const platform::IniFile& ini) {
    return WithDelim(ini.ReadString(kMainSection, kDlPath, ""));
}
std::string ReadSqlPath(const platform::IniFile& ini) {
    return WithDelim(ini.ReadString(kMainSection, kSqlPath, ""));
}
std::string ReadTmpPath(const platform::IniFile& ini) {
    return WithDelim(ini.ReadString(kMainSection, kTmpPath, ""));
}
std::string ReadPlugFileName(const platform::IniFile& ini) {
    return ini.ReadString(kMainSection, kPlugFileName, "");
}
// All three folders have the same type, so arguments in the wrong order still compile; the
// parameter order also differs from the order of the writes.
void WriteFolders(platform::IniFile& ini, std::string_view dlpath, std::string_view sqlpath,
                  std::string_view tmppath) {
    ini.WriteString(kMainSection, kSqlPath, WithDelim(sqlpath));
    ini.WriteString(kMainSection, kDlPath, WithDelim(dlpath));
    ini.WriteString(kMainSection, kTmpPath, WithDelim(tmppath));
}
std::string ReadRegex(const platform::IniFile& ini) {
    return ini.ReadString(kMainSection, kRegex, kDefaultRegex);
}
std::string ReadReplacement(const platform::IniFile& ini) {
    return ini.ReadString(kMainSection, kReplacement, kDefaultReplacement);
}

// The key before "=" is ignored, and the list follows the order of the lines. "2=*D:\Books" gives
// the folder "D:\Books" with `searched` false; just one star is removed. An empty value still
// yields an entry, so positions are kept for whoever edits the list.
std::vector<BookLocation> ReadBookLocations(const platform::IniFile& ini) {
    std::vector<BookLocation> out;
    for (const auto& line : ini.ReadSection(kBookLocationSection)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string v = platform::Trim(std::string_view(line).substr(eq + 1));
        BookLocation b;
        if (!v.empty() && v[0] == '*') {
            b.searched = false;
            v.erase(0, 1);
        }
        b.folder = v;
        out.push_back(std::move(b));
    }
    return out;
}

void WriteBookLocations(platform::IniFile& ini, const std::vector<BookLocation>& locations) {
    std::vector<std::pair<std::string, std::string>> entries;
    entries.reserve(locations.size());
    for (size_t i = 0; i < locations.size(); ++i) {
        const auto& b = locations[i];
        // Keys count from 1 by position, so an unsearched second entry becomes key "2" with a star
        // before its folder. The inner parentheses are needed: without them "+" would bind to "*"
        // alone, and a searched folder would be written as empty text. An empty folder is written
        // without its star.
        entries.emplace_back(
            std::to_string(i + 1),
            b.folder.empty() ? std::string() : (b.searched ? "" : "*") + WithDelim(b.folder));
    }
    ini.WriteSection(kBookLocationSection, entries);
}

std::vector<std::string> SearchedBookLocations(const platform::IniFile& ini) {
    std::vector<std::string> out;
    for (const auto& b : ReadBookLocations(ini))
        if (b.searched && !b.folder.empty()) out.push_back(ResolveFolder(b.folder));
    return out;
}

// The download folder comes first, then the searched locations in file order. Duplicates are kept,
// so a download folder that is also a searched location appears twice.
std::vector<std::string> CollectionFolders(const platform::IniFile& ini) {
    std::vector<std::string> out;
    // Read raw and tested before resolving, so that an unset download folder adds no entry.
    std::string dl = ini.ReadString(kMainSection, kDlPath, "");
    if (!dl.empty()) out.push_back(ResolveFolder(dl));
    for (auto& f : SearchedBookLocations(ini)) out.push_back(std::move(f));
    return out;
}

// Splits at the first "=", so "a = b=c" gives the pair "a" and "b=c". Lines without "=" are
// skipped; repeated names stay as separate pairs in file order.
std::vector<std::pair<std::string, std::string>> ReadTables(const platform::IniFile& ini) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& line : ini.ReadSection(kTablesSection)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        out.emplace_back(platform::Trim(std::string_view(line).substr(0, eq)),
                         platform::Trim(std::string_view(line).substr(eq + 1)));
    }
    return out;
}

ImportOptions ReadImportOptions(const platform::IniFile& ini) {
    ImportOptions o;
    o.download = ini.ReadBool(kImportFormSection, kDownload, true);
    o.autoclose = ini.ReadBool(kImportFormSection, kAutoClose, false);
    return o;
}

void WriteImportOptions(platform::IniFile& ini, const ImportOptions& o) {
    ini.WriteBool(kImportFormSection, kDownload, o.download);
    ini.WriteBool(kImportFormSection, kAutoClose, o.autoclose);
}

// Book ids are handled as text throughout; "0" stands in when none has been stored.
std::string ReadNewsPrevBookId(const platform::IniFile& ini) {
    return ini.ReadString(kNewsSection, kPrevBookId, "0");
}

// The last id comes before the previous one in the parameters. Both are string views, so swapping
// them would compile and store each under the other's key.
void WriteNewsBookIds(platform::IniFile& ini, std::string_view last_book_id,
                      std::string_view prev_book_id) {
    ini.WriteString(kNewsSection, kLastBookId, last_book_id);
    ini.WriteString(kNewsSection, kPrevBookId, prev_book_id);
}

}  // namespace plug::settings
