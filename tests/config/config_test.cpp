/*
 * Checks how settings, host configuration and dialog texts are read from INI-style files. Each
 * test writes its input into a temporary folder, hands the path to a reader and compares the
 * parsed values, defaults included. Readers that depend on the host's location need a FakeHost
 * alive around the calls, since the path of the host executable is state outside the test. The
 * text tests first use plain key families and then a typed list, whose enum and entry table come
 * from one macro.
 */
#include <gtest/gtest.h>

#include "platform/fs.h"
#include "platform/text.h"
#include "plug/actual/actual_texts.h"
#include "plug/config/host_config.h"
#include "plug/config/settings.h"
#include "plug/config/texts.h"
#include "plug/import/import_texts.h"
#include "plug/misc/password.h"
#include "plug/setup/setup_texts.h"
#include "plug/userdata/backup_texts.h"
#include "tests/support/temp_dir.h"

using namespace plug;
using platform::IniFile;
using testing_support::TempDir;

namespace {
// Stands in for the host: its executable lives in `dir`, so the host
// configuration file and the language file are found there.
struct FakeHost {
    TempDir dir;
    // The folder already exists here because members are built before the constructor body. Only a
    // path is set: no executable is created, so the readers can use nothing but its folder.
    FakeHost() { platform::OverrideHostExecutable(dir.str() + "Shelvana.exe"); }
    // Runs before `dir` is destroyed. Without it the path would go on naming this test's folder in
    // later tests of the same process.
    ~FakeHost() { platform::OverrideHostExecutable(""); }
};
}  // namespace

TEST(Settings, MissingFileReadsAllDefaults) {
    TempDir dir;
    IniFile ini(dir.str() + "none.ini");
    auto f = settings::ReadFormats(ini);
    // The format switches are numbered from 1, as in the keys format1, format2 and so on, so the
    // loop starts at 1.
    for (int i = 1; i <= 9; ++i) EXPECT_TRUE(f[i]) << i;
    auto net = settings::ReadNet(ini);
    EXPECT_EQ(net.liburl, "https://flibusta.is");
    EXPECT_EQ(net.baseurl, "https://flibusta.is/sql");
    EXPECT_EQ(net.timeout, 10000);
    EXPECT_EQ(net.thread, 1);
    EXPECT_EQ(net.trycount, 5);
    EXPECT_TRUE(net.getdatadb);
    // Defaults depend on which reader asks: for the same missing file the book URL reader gets no
    // library address and a timeout of 1000 instead of 10000.
    auto url = settings::ReadNet(ini, settings::NetReader::kBookUrl);
    EXPECT_EQ(url.liburl, "");
    EXPECT_EQ(url.timeout, 1000);
    EXPECT_TRUE(settings::CollectionFolders(ini).empty());
    EXPECT_EQ(settings::ReadRegex(ini), R"(fb2[-\.](\d+[-\.]\d+)|(\d+[-\.]\d+))");
    // The two groups belong to alternatives, so one of them at most takes part in a match and \1\2
    // yields that one. In "fb2-100-200" group 1 holds "100-200"; in a bare "100-200" it is group
    // 2.
    EXPECT_EQ(settings::ReadReplacement(ini), R"(\1\2)");
    auto opts = settings::ReadImportOptions(ini);
    EXPECT_TRUE(opts.download);
    EXPECT_FALSE(opts.autoclose);
}

// One file mixes good and odd values, so each reader has to cope with its own odd lines without
// upsetting the others.
TEST(Settings, FoldersPasswordsAndTables) {
    FakeHost host;
    std::string h = host.dir.str();
    std::string text =
        "[FomatFile]\nformat1=yes\nformat2=0\n"
        "[Main]\ndlpath=./dl\nsqlpath=/sql\n"
        "[Net]\nhttp_libpasswd=" +
        ScramblePass("secret") +
        "\nhttp_basepasswd=ZZ\n"
        "http_timeout=0x10\n"
        "[BookLocation]\n1=/books/\nword=/more\n3=*/off/\n4=\nnoequals\n5=./rel/\n"
        "[Tables]\n lib.libbook.sql = lib.libbook.sql.gz \nlocal.sql=\n";
    IniFile ini(host.dir.Write("lib.ini", text));
    auto f = settings::ReadFormats(ini);
    EXPECT_TRUE(f[1]);  // "yes" is no number: the default
    EXPECT_FALSE(f[2]);
    auto net = settings::ReadNet(ini);
    EXPECT_EQ(net.libpasswd, "secret");
    EXPECT_EQ(net.basepasswd, "");  // not a scrambled value: read as empty
    // The number is written as 0x10, so a hexadecimal prefix is honoured: 16, neither 10 nor the
    // default.
    EXPECT_EQ(net.timeout, 16);
    // The reader only adds the closing slash. The leading "./" stays, and is resolved against the
    // host's folder by CollectionFolders below.
    EXPECT_EQ(settings::ReadDlPath(ini), "./dl/");
    EXPECT_EQ(settings::ReadSqlPath(ini), "/sql/");
    // The download folder comes first, then the book locations in file order. Location 3 is left
    // out for its asterisk and location 4 because it is empty; "word" counts although its key is
    // no number.
    EXPECT_EQ(settings::CollectionFolders(ini),
              (std::vector<std::string>{h + "dl/", "/books/", "/more/", h + "rel/"}));
    // The same list without the download folder, which comes from [Main] and is no book location.
    EXPECT_EQ(settings::SearchedBookLocations(ini),
              (std::vector<std::string>{"/books/", "/more/", h + "rel/"}));
    auto all = settings::ReadBookLocations(ini);
    // Five entries, not six: "noequals" has no equals sign and is dropped, while the empty
    // location 4 keeps its place. The size is asserted first because the indexes below rely on it.
    ASSERT_EQ(all.size(), 5u);
    // The asterisk is a mark in front of the path: it is cut off the folder and turns `searched`
    // off.
    EXPECT_EQ(all[2].folder, "/off/");
    EXPECT_FALSE(all[2].searched);
    EXPECT_EQ(all[3].folder, "");
    // Blanks around key and value are trimmed, and a table with an empty value is still listed.
    EXPECT_EQ(settings::ReadTables(ini),
              (std::vector<std::pair<std::string, std::string>>{
                  {"lib.libbook.sql", "lib.libbook.sql.gz"}, {"local.sql", ""}}));
}

TEST(HostConfig, DefaultsAndKeys) {
    FakeHost host;
    EXPECT_EQ(HostConfigPath(), host.dir.str() + "Shelvana.ini");
    // No Shelvana.ini has been written yet, so these are the built-in values.
    auto def = ReadMySqlSettings();
    EXPECT_EQ(def.server, "127.0.0.1");
    EXPECT_EQ(def.port, 3306);
    EXPECT_EQ(def.user, "root");
    EXPECT_EQ(def.password, "");
    EXPECT_EQ(LanguageFilePath(), host.dir.str() + "Russian.lng");

    // Written after the first reads on purpose: the new values below can only appear if each call
    // reads the file again.
    host.dir.Write("Shelvana.ini",
                   "[main]\nlang=English\n[MySQL]\nmysql_server=db.local\nmysql_port=3307\n"
                   "mysql_username=lib\nmysql_password=plain\n");
    // The database name is the caller's argument; the file has no key for it.
    auto s = ReadMySqlSettings("lib");
    EXPECT_EQ(s.database, "lib");
    EXPECT_EQ(s.server, "db.local");
    EXPECT_EQ(s.port, 3307);
    EXPECT_EQ(s.user, "lib");
    EXPECT_EQ(s.password, "plain");
    EXPECT_EQ(LanguageFilePath(), host.dir.str() + "English.lng");
}

// A list of three texts with keys and one of the plug-in's own, as a dialog declares it.
#define PLUG_TEST_TEXTS(X)               \
    X(kSettings, "tx_0000", "Настройки") \
    X(kNetwork, "tx_0001", "Сеть")       \
    X(kFolders, "tx_0002", "Папки")      \
    X(kOwnMessage, "", "Сообщение")
// Enum and table are both made from the one list, so an enumerator's number is also the index of
// its entry. Adding a text in the middle shifts both together, and its key number must follow.
enum class TestText { PLUG_TEST_TEXTS(PLUG_TEXT_ENUM) };
template <>
struct plug::TextCatalog<TestText> {
    static constexpr std::string_view kPrefix = "tx_";
    static constexpr TextEntry kEntries[] = {PLUG_TEST_TEXTS(PLUG_TEXT_ENTRY)};
};
using TestTexts = TextList<TestText>;

TEST(LangTexts, CodePagesDefaultsAndEmptyValues) {
    static const std::vector<std::string_view> defaults = {"Настройки", "Сеть", "Папки"};
    LangFamily family{"tx_", defaults};
    // The index becomes four digits after the prefix, so 0, 1 and 2 give the keys tx_0000, tx_0001
    // and tx_0002 used in the list above.
    const std::string settings_key = LangKey("tx_", 0), network_key = LangKey("tx_", 1),
                      folders_key = LangKey("tx_", 2);
    TempDir dir;

    // Missing file: every built-in text stays.
    EXPECT_EQ(ReadLangTexts(dir.str() + "none.lng", family),
              (std::vector<std::string>{"Настройки", "Сеть", "Папки"}));

    // 1251 bytes without a codepage key; an empty value replaces the text.
    std::string cp1251 = "[Custom Resource Strings]\r\n" + settings_key + "=" +
                         platform::EncodeCodePage("Настройки библиотеки", 1251) + "\r\n" +
                         folders_key + "=\r\n[Other]\r\n" + network_key + "=no\r\n";
    // The network text keeps its default because its key stands under [Other]: only the custom
    // strings section is read.
    EXPECT_EQ(ReadLangTexts(dir.Write("a.lng", cp1251), family),
              (std::vector<std::string>{"Настройки библиотеки", "Сеть", ""}));

    // UTF-8 with codepage 65001 is read as UTF-8; without the key, as 1251.
    std::string utf8 =
        "[custom resource strings]\n" + network_key + "=Network ✓\n" + settings_key + "=Ёлка\n";
    // The section name matches in any case, the codepage key works even after the texts it
    // governs, and the key's number, not the line order, puts the settings text first.
    EXPECT_EQ(ReadLangTexts(dir.Write("b.lng", utf8 + "codepage=65001\n"), family).front(), "Ёлка");
    // The expected text is garbled on purpose: the four letters are eight UTF-8 bytes, and 1251
    // turns each byte into a character of its own.
    EXPECT_EQ(ReadLangTexts(dir.Write("c.lng", utf8), family).front(),
              platform::DecodeCodePage("Ёлка", 1251));
    // An unknown code page reads as 1251.
    EXPECT_EQ(ReadLangTexts(dir.Write("d.lng", cp1251 + "codepage=777\r\n"), family).front(),
              "Настройки библиотеки");
    EXPECT_EQ(LangKey("pl_fl_", 46), "pl_fl_0046");
    // Values as written: quotes around a text are part of it, blanks around it are not.
    EXPECT_EQ(ReadLangTexts(dir.Write("e.lng", "[Custom Resource Strings]\r\n" + settings_key +
                                                   " = \"Настройки\" \r\n" + network_key +
                                                   "='Сеть'\r\ncodepage=65001\r\n"),
                            family),
              (std::vector<std::string>{"\"Настройки\"", "'Сеть'", "Папки"}));

    // The same file through a typed list: the own message keeps its text.
    const TestTexts builtin;
    EXPECT_EQ(builtin[TestText::kNetwork], "Сеть");
    // Reads the a.lng written earlier in this test, so that write has to stay ahead of this line.
    const auto texts = TestTexts::FromLangFile(dir.str() + "a.lng");
    EXPECT_EQ(texts[TestText::kSettings], "Настройки библиотеки");
    EXPECT_EQ(texts[TestText::kNetwork], "Сеть");
    EXPECT_EQ(texts[TestText::kFolders], "");
    EXPECT_EQ(texts[TestText::kOwnMessage], "Сообщение");
    // The own message has an empty key, which must not be reported as misplaced.
    EXPECT_TRUE(MisplacedTextKeys<TestText>().empty());
}

// Every dialog's list gives each key at the position its number names, so the
// lists cannot drift from the language files.
TEST(LangTexts, EveryDialogsKeysFollowTheirPositions) {
    // Comparing with an empty list, instead of asking empty(), makes a failure print the offending
    // keys.
    EXPECT_EQ(MisplacedTextKeys<import::ImportText>(), std::vector<std::string>{});
    EXPECT_EQ(MisplacedTextKeys<actual::ActualText>(), std::vector<std::string>{});
    EXPECT_EQ(MisplacedTextKeys<actual::PrecheckText>(), std::vector<std::string>{});
    EXPECT_EQ(MisplacedTextKeys<setup::SetupText>(), std::vector<std::string>{});
    EXPECT_EQ(MisplacedTextKeys<userdata::BackupText>(), std::vector<std::string>{});
}
