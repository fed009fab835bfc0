#pragma once
// The library settings file: every section and key the plug-in reads or writes,
// with its defaults. Readers open the file, take what they need and close it.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ini.h"

namespace plug::settings {

// Section names as the host writes them ("FomatFile" is spelled so on purpose).
inline constexpr std::string_view kFormatSection = "FomatFile";
inline constexpr std::string_view kNetSection = "Net";
inline constexpr std::string_view kMainSection = "main";
inline constexpr std::string_view kBookLocationSection = "BookLocation";
inline constexpr std::string_view kImportFormSection = "ImportForm";
inline constexpr std::string_view kNewsSection = "news";
inline constexpr std::string_view kTablesSection = "Tables";

// The online library's web site and its dump folder.
inline constexpr std::string_view kDefaultLibUrl = "https://flibusta.is";
inline constexpr std::string_view kDefaultBaseUrl = "https://flibusta.is/sql";

inline constexpr std::string_view kDefaultRegex = R"(fb2[-\.](\d+[-\.]\d+)|(\d+[-\.]\d+))";
inline constexpr std::string_view kDefaultReplacement = R"(\1\2)";

// format1..format9; index 0 unused.
struct Formats {
    std::array<bool, 10> on{false, true, true, true, true, true, true, true, true, true};
    bool operator[](int i) const { return on[static_cast<size_t>(i)]; }
};
Formats ReadFormats(const platform::IniFile& ini);
void WriteFormats(platform::IniFile& ini, const Formats& f);

// Who reads the Net section: the web-address export has its own defaults.
enum class NetReader { kDialogOrImport, kBookUrl };

struct Net {
    std::string liburl;
    int libport = 0;
    std::string liblogin, libpasswd;  // passwords decoded
    std::string baseurl;
    int baseport = 0;
    std::string baselogin, basepasswd;
    bool enable_proxybase = false;
    bool getdatadb = true;
    bool enable_proxylib = false;
    std::string proxyurl;
    int proxyport = 0;
    std::string proxylogin, proxypasswd;
    int thread = 1;
    int timeout = 10000;
    int trycount = 5;
    int reconnectafter = 5000;
    int delaydownload = 5000;
};
// Stored passwords that are no valid scrambled value read as empty.
Net ReadNet(const platform::IniFile& ini, NetReader reader = NetReader::kDialogOrImport);
// Writes every key ReadNet reads, the passwords scrambled, the two web
// addresses with their trailing slash.
void WriteNet(platform::IniFile& ini, const Net& n);

// A folder value as readers use it: trailing delimiter added, "." resolved
// against the host folder. The empty value stays empty.
std::string ResolveFolder(std::string_view value);
// Adds a trailing delimiter to a non-empty value.
std::string WithDelim(std::string_view value);

// `main` folders as stored (delimiter added when not empty, not resolved).
std::string ReadDlPath(const platform::IniFile& ini);
std::string ReadSqlPath(const platform::IniFile& ini);
std::string ReadTmpPath(const platform::IniFile& ini);
std::string ReadPlugFileName(const platform::IniFile& ini);
// dlpath, sqlpath and tmppath, each with its trailing delimiter when not empty.
void WriteFolders(platform::IniFile& ini, std::string_view dlpath, std::string_view sqlpath,
                  std::string_view tmppath);
std::string ReadRegex(const platform::IniFile& ini);
std::string ReadReplacement(const platform::IniFile& ini);

// One line of BookLocation: the folder (text after the first "=") and whether
// it is searched (no leading "*").
struct BookLocation {
    std::string folder;
    bool searched = true;
};
// Every entry as listed, for the settings dialog (lines without "=" left out).
std::vector<BookLocation> ReadBookLocations(const platform::IniFile& ini);
// Replaces the section with the entries 1..n ("*" before a folder not searched;
// an empty folder stays an empty value).
void WriteBookLocations(platform::IniFile& ini, const std::vector<BookLocation>& locations);
// The searched BookLocation folders, resolved.
std::vector<std::string> SearchedBookLocations(const platform::IniFile& ini);
// dlpath (when not empty) then the searched BookLocation folders, resolved.
std::vector<std::string> CollectionFolders(const platform::IniFile& ini);

// Tables: (file to load, compressed file to download), both trimmed, in file order.
std::vector<std::pair<std::string, std::string>> ReadTables(const platform::IniFile& ini);

struct ImportOptions {
    bool download = true;
    bool autoclose = false;
};
ImportOptions ReadImportOptions(const platform::IniFile& ini);
// Both options at once (the import dialog writes them together).
void WriteImportOptions(platform::IniFile& ini, const ImportOptions& o);

// `news`: the highest book id before and after the last import that added books.
std::string ReadNewsPrevBookId(const platform::IniFile& ini);
// LastBookId first, then PrevBookId.
void WriteNewsBookIds(platform::IniFile& ini, std::string_view last_book_id,
                      std::string_view prev_book_id);

}  // namespace plug::settings
