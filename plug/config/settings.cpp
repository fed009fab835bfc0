/*
 * Translates between the library's INI sections and typed settings, one reader or writer per group
 * of keys. The functions keep no state: the caller supplies the IniFile, and defaults are applied
 * at each read. Passwords are plain text in Net and scrambled in the file. Folder values pass
 * through WithDelim when stored and through ResolveFolder when they are about to be used for
 * searching, so CollectionFolders builds on SearchedBookLocations, which builds on
 * ReadBookLocations.
 */
#include "plug/config/settings.h"

#include "platform/fs.h"
#include "platform/text.h"
#include "plug/misc/password.h"
#include "plug/misc/paths.h"

namespace plug::settings {

Formats ReadFormats(const platform::IniFile& ini) {
    Formats f;
    // The loop starts at 1 so that the array index equals the number in the key; element 0 keeps
    // its initial false. An absent key counts as enabled.
    for (int i = 1; i <= 9; ++i)
        f.on[static_cast<size_t>(i)] =
            ini.ReadBool(kFormatSection, "format" + std::to_string(i), true);
    return f;
}

void WriteFormats(platform::IniFile& ini, const Formats& f) {
    for (int i = 1; i <= 9; ++i) ini.WriteBool(kFormatSection, "format" + std::to_string(i), f[i]);
}

namespace {
std::string DecodePass(const platform::IniFile& ini, std::string_view key) {
    try {
        return UnscramblePass(ini.ReadString(kNetSection, key, ""));
    } catch (const ConversionError&) {
        // Catching here confines a malformed password to its own field, so ReadNet still returns
        // the remaining settings. Other exception types pass through to the caller.
        return {};
    }
}
}  // namespace

Net ReadNet(const platform::IniFile& ini, NetReader reader) {
    Net n;
    // The reader kind changes two fallbacks and nothing else: for kBookUrl an absent http_liburl
    // stays empty and an absent http_timeout becomes 1000 instead of 10000. Values present in the
    // file win for both kinds.
    const bool url = reader == NetReader::kBookUrl;
    n.liburl = ini.ReadString(kNetSection, "http_liburl", url ? "" : kDefaultLibUrl);
    n.libport = ini.ReadInteger(kNetSection, "http_libport", 0);
    n.liblogin = ini.ReadString(kNetSection, "http_liblogin", "");
    n.libpasswd = DecodePass(ini, "http_libpasswd");
    n.baseurl = ini.ReadString(kNetSection, "http_baseurl", kDefaultBaseUrl);
    n.baseport = ini.ReadInteger(kNetSection, "http_baseport", 0);
    n.baselogin = ini.ReadString(kNetSection, "http_baselogin", "");
    n.basepasswd = DecodePass(ini, "http_basepasswd");
    n.enable_proxybase = ini.ReadBool(kNetSection, "enable_proxybase", false);
    n.getdatadb = ini.ReadBool(kNetSection, "getdatadb", true);
    n.enable_proxylib = ini.ReadBool(kNetSection, "enable_proxylib", false);
    n.proxyurl = ini.ReadString(kNetSection, "http_proxyurl", "");
    n.proxyport = ini.ReadInteger(kNetSection, "http_proxyport", 0);
    n.proxylogin = ini.ReadString(kNetSection, "http_proxylogin", "");
    n.proxypasswd = DecodePass(ini, "http_proxypasswd");
    n.thread = ini.ReadInteger(kNetSection, "http_thread", 1);
    n.timeout = ini.ReadInteger(kNetSection, "http_timeout", url ? 1000 : 10000);
    n.trycount = ini.ReadInteger(kNetSection, "http_TryCount", 5);
    n.reconnectafter = ini.ReadInteger(kNetSection, "http_ReconnectAfter", 5000);
    n.delaydownload = ini.ReadInteger(kNetSection, "http_delaydownload", 5000);
    return n;
}

void WriteNet(platform::IniFile& ini, const Net& n) {
    const auto net = kNetSection;
    // The slash is added on writing, not on reading, so ReadNet hands back a default address
    // without one. Code that joins paths to these addresses has to allow for both forms.
    ini.WriteString(net, "http_baseurl", AddUrlSlash(n.baseurl));
    ini.WriteInteger(net, "http_baseport", n.baseport);
    ini.WriteString(net, "http_baselogin", n.baselogin);
    // Net must hold the decoded password here, as ReadNet delivers it; passing an already
    // scrambled value would scramble it a second time.
    ini.WriteString(net, "http_basepasswd", ScramblePass(n.basepasswd));
    ini.WriteString(net, "http_liburl", AddUrlSlash(n.liburl));
    ini.WriteInteger(net, "http_libport", n.libport);
    ini.WriteString(net, "http_liblogin", n.liblogin);
    ini.WriteString(net, "http_libpasswd", ScramblePass(n.libpasswd));
    ini.WriteBool(net, "enable_proxybase", n.enable_proxybase);
    ini.WriteBool(net, "getdatadb", n.getdatadb);
    ini.WriteBool(net, "enable_proxylib", n.enable_proxylib);
    ini.WriteString(net, "http_proxyurl", n.proxyurl);
    ini.WriteInteger(net, "http_proxyport", n.proxyport);
    ini.WriteString(net, "http_proxylogin", n.proxylogin);
    ini.WriteString(net, "http_proxypasswd", ScramblePass(n.proxypasswd));
    ini.WriteInteger(net, "http_thread", n.thread);
    ini.WriteInteger(net, "http_timeout", n.timeout);
    ini.WriteInteger(net, "http_TryCount", n.trycount);
    ini.WriteInteger(net, "http_ReconnectAfter", n.reconnectafter);
    ini.WriteInteger(net, "http_delaydownload", n.delaydownload);
}

std::string WithDelim(std::string_view value) {
    // Empty means that no folder is set. A lone delimiter would instead name a root folder and
    // pass the emptiness tests made by callers.
    return value.empty() ? std::string() : platform::IncludeTrailingDelim(value);
}

// The delimiter goes on before expansion, so ExpandPath sees "." already followed by a delimiter.
std::string ResolveFolder(std::string_view value) { return ExpandPath(WithDelim(value)); }

std::string ReadDlPath(const platform::IniFile& ini) {
    return WithDelim(ini.ReadString(kMainSection, "dlpath", ""));
}
std::string ReadSqlPath(const platform::IniFile& ini) {
    return WithDelim(ini.ReadString(kMainSection, "sqlpath", ""));
}
std::string ReadTmpPath(const platform::IniFile& ini) {
    return WithDelim(ini.ReadString(kMainSection, "tmppath", ""));
}
std::string ReadPlugFileName(const platform::IniFile& ini) {
    return ini.ReadString(kMainSection, "plugfilename", "");
}
void WriteFolders(platform::IniFile& ini, std::string_view dlpath, std::string_view sqlpath,
                  std::string_view tmppath) {
    // The readers apply WithDelim again, which covers values that reached the file by another
    // route, such as a manual edit.
    ini.WriteString(kMainSection, "sqlpath", WithDelim(sqlpath));
    ini.WriteString(kMainSection, "dlpath", WithDelim(dlpath));
    ini.WriteString(kMainSection, "tmppath", WithDelim(tmppath));
}
std::string ReadRegex(const platform::IniFile& ini) {
    return ini.ReadString(kMainSection, "Regex", kDefaultRegex);
}
std::string ReadReplacement(const platform::IniFile& ini) {
    // With the default pair, "fb2-100-200" matches the first alternative and fills group 1, while
    // "100-200" fills group 2. The unused group is empty, so joining both yields "100-200" either
    // way.
    return ini.ReadString(kMainSection, "Replacement", kDefaultReplacement);
}

std::vector<BookLocation> ReadBookLocations(const platform::IniFile& ini) {
    std::vector<BookLocation> out;
    for (const auto& line : ini.ReadSection(kBookLocationSection)) {
        // Splitting at the first "=" lets the folder itself contain one: "2=*D:\a=b" becomes the
        // folder "D:\a=b", not searched. The key is ignored; position in the result follows the
        // order of the lines.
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
        // Keys come from the position, so removing an entry renumbers those after it. An
        // unsearched "D:\Books" at index 0 is written as "1=*D:\Books\". An empty folder is
        // written without its star and therefore reads back as searched, but SearchedBookLocations
        // skips empty folders.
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

std::vector<std::string> CollectionFolders(const platform::IniFile& ini) {
    std::vector<std::string> out;
    // The raw value is enough because ResolveFolder adds the delimiter. The download folder goes
    // first, and duplicates are kept: a folder also listed in BookLocation appears twice.
    std::string dl = ini.ReadString(kMainSection, "dlpath", "");
    if (!dl.empty()) out.push_back(ResolveFolder(dl));
    for (auto& f : SearchedBookLocations(ini)) out.push_back(std::move(f));
    return out;
}

std::vector<std::pair<std::string, std::string>> ReadTables(const platform::IniFile& ini) {
    // A vector of pairs keeps the file's order and repeated names, which a map would lose. A line
    // such as "a=" still yields an entry, with an empty second part.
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
    // These fallbacks repeat the initial values in ImportOptions; change both together so that a
    // default-constructed object and an empty file agree.
    o.download = ini.ReadBool(kImportFormSection, "Download", true);
    o.autoclose = ini.ReadBool(kImportFormSection, "AutoClose", false);
    return o;
}

void WriteImportOptions(platform::IniFile& ini, const ImportOptions& o) {
    ini.WriteBool(kImportFormSection, "Download", o.download);
    ini.WriteBool(kImportFormSection, "AutoClose", o.autoclose);
}

std::string ReadNewsPrevBookId(const platform::IniFile& ini) {
    // Ids are handled as text, so the fallback is the string "0" rather than an empty value.
    return ini.ReadString(kNewsSection, "PrevBookId", "0");
}

void WriteNewsBookIds(platform::IniFile& ini, std::string_view last_book_id,
                      std::string_view prev_book_id) {
    // Both ids have the same type, so swapped arguments would compile unnoticed: the newer id
    // comes first.
    ini.WriteString(kNewsSection, "LastBookId", last_book_id);
    ini.WriteString(kNewsSection, "PrevBookId", prev_book_id);
}

}  // namespace plug::settings
