// The settings file reader on any bytes: ANSI, UTF-16 and UTF-8 with their
// byte-order marks, and garbage. Every section and key reads as well-formed
// text, the library settings readers take what they need, and a value written
// is read back from the rewritten file with the sections as they were.
#include "platform/ini.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support/sandbox.h"
#include "platform/text.h"
#include "plug/config/settings.h"

namespace {

// Enough of each file to reach every path without making long inputs quadratic.
constexpr size_t kMaxSections = 8;
constexpr size_t kMaxKeys = 8;

void ReadEverything(const platform::IniFile& ini) {
    auto sections = ini.Sections();
    sections.resize(std::min(sections.size(), kMaxSections));
    for (const auto& s : sections) {
        FUZZ_CHECK(fuzz::IsUtf8(s), "section name is no UTF-8");
        auto lines = ini.ReadSection(s);
        lines.resize(std::min(lines.size(), kMaxKeys));
        for (const auto& line : lines) {
            FUZZ_CHECK(fuzz::IsUtf8(line), "section line is no UTF-8");
            std::string key = line.substr(0, line.find('='));
            FUZZ_CHECK(fuzz::IsUtf8(ini.ReadString(s, key, "")), "value is no UTF-8");
            ini.ReadInteger(s, key, 7);
            ini.ReadBool(s, key, true);
        }
    }
}

void ReadSettings(const platform::IniFile& ini) {
    namespace st = plug::settings;
    st::ReadFormats(ini);
    st::ReadNet(ini, st::NetReader::kDialogOrImport);
    st::Net net = st::ReadNet(ini, st::NetReader::kBookUrl);
    FUZZ_CHECK(fuzz::IsUtf8(net.libpasswd + net.basepasswd + net.proxypasswd),
               "decoded password is no UTF-8");
    st::ReadBookLocations(ini);
    st::CollectionFolders(ini);
    st::ReadTables(ini);
    st::ReadImportOptions(ini);
    st::ReadRegex(ini);
    st::ReadReplacement(ini);
    st::ReadDlPath(ini);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::Sandbox& box = fuzz::Sandbox::Get();
    const std::string path =
        box.Write("library.ini", std::string_view(reinterpret_cast<const char*>(data), size));

    platform::IniFile ini(path);
    ReadEverything(ini);
    ReadSettings(ini);

    const auto before = ini.Sections();
    const bool had = ini.doc().HasSection("FuzzCheck");
    ini.WriteString("FuzzCheck", "written", "value 1");
    const platform::IniFile again(path);
    FUZZ_CHECK(again.ReadString("FuzzCheck", "written", "") == "value 1",
               "a written value does not read back");
    FUZZ_CHECK(again.Sections().size() == before.size() + (had ? 0 : 1),
               "rewriting the file changed its sections");
    return 0;
}
