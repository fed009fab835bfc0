/*
 * Exercises INI reading and writing at two levels: a document parsed from text in memory, and a
 * file object that loads such text and puts changes back on disk. The document tests fix the
 * lookup, parsing and editing rules by comparing whole results. The file tests write raw bytes
 * into a temporary folder, change something through the file object, then compare the bytes on
 * disk. That way encodings, line ends and untouched lines are checked as well as values. Without a
 * batch a write reaches the disk at once, while between BeginUpdate and Commit it is held back.
 */
#include "platform/ini.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs.h"
#include "tests/support/temp_dir.h"

using namespace platform;
using testing_support::ReadAll;
using testing_support::TempDir;

TEST(IniDocument, ReadsWithPrivateProfileRules) {
    IniDocument d(
        "; comment\r\n"
        "[Net]\r\n"
        "  http_liburl = http://a/b?x=1 \r\n"
        "http_thread=0x10\r\n"
        "http_timeout=12abc\r\n"
        "quoted=\"  spaced  \"\r\n"
        "empty=\r\n"
        "[net]\r\n"
        "http_thread=99\r\n"
        "[FomatFile]\n"
        "format1=yes\n"
        "format2=0\n"
        "format3=-1\n"
        "[Пусто]\n");
    // Section and key match without regard to case, and the blanks around the value are dropped.
    // The line is split at its first '=', so the one inside "?x=1" stays in the value.
    EXPECT_EQ(d.ReadString("NET", "HTTP_LIBURL", "def"), "http://a/b?x=1");
    EXPECT_EQ(d.ReadInteger("Net", "http_thread", 1), 16);  // first section of a name wins
    EXPECT_EQ(d.ReadInteger("Net", "http_timeout", 7), 7);  // unparsable gives the default
    EXPECT_EQ(d.ReadString("Net", "quoted", ""), "  spaced  ");
    // A key that is present but empty gives the empty text; the default is only for a missing key
    // or section.
    EXPECT_EQ(d.ReadString("Net", "empty", "def"), "");
    EXPECT_EQ(d.ReadString("Net", "missing", "def"), "def");
    EXPECT_EQ(d.ReadString("Nope", "x", "def"), "def");
    // "yes" is not an integer, so the default comes back. Asking twice with opposite defaults
    // proves that the text itself is not read as true.
    EXPECT_TRUE(d.ReadBool("FomatFile", "format1", true));
    EXPECT_FALSE(d.ReadBool("FomatFile", "format1", false));
    EXPECT_FALSE(d.ReadBool("FomatFile", "format2", true));
    // A value other than zero counts as true, so -1 does too.
    EXPECT_TRUE(d.ReadBool("FomatFile", "format3", false));
    // Names come in file order with their own spelling. "net" is listed although lookups go to
    // "Net", and a section without entries is listed as well.
    EXPECT_EQ(d.Sections(), (std::vector<std::string>{"Net", "net", "FomatFile", "Пусто"}));
    EXPECT_EQ(d.ReadSection("fomatfile"),
              (std::vector<std::string>{"format1=yes", "format2=0", "format3=-1"}));
}

// Hexadecimal may use all 32 bits and wraps, so 0xFFFFFFFF gives -1, while decimal must fit the
// signed range: 2147483648 is refused. Blanks around the number are allowed, but a bare "0x", a
// fraction or the empty text is not.
TEST(IniDocument, IntegerParsing) {
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"42", true, 42},         {"-7", true, -7},         {"0x1F", true, 31},
        {"0XfF", true, 255},      {"0xFFFFFFFF", true, -1}, {"2147483647", true, 2147483647},
        {"2147483648", false, 0}, {"", false, 0},           {"0x", false, 0},
        {"1.5", false, 0},        {" 12 ", true, 12},       {"99999999999999999999", false, 0}};
    for (const auto& c : cases) {
        int32_t v = 0;
        EXPECT_EQ(ParseIniInteger(c.text, v), c.ok) << c.text;
        // The number is compared only for accepted texts; what a refused text leaves in v is not
        // part of the rule.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(IniDocument, WritesInPlaceAppendsAndErases) {
    IniDocument d("[main]\r\ndlpath=old\r\n\r\n[BookLocation]\r\n1=a\r\n2=b\r\n[Net]\r\nx=1\r\n");
    d.WriteString("MAIN", "DLPATH", "new");  // replaced in place, key spelling kept
    d.WriteString("main", "sqlpath", "s");   // appended after the section's last entry
    d.EraseSection("bookLocation");
    d.WriteInteger("Tables", "n", -3);  // new section at the end
    d.WriteBool("Net", "flag", true);
    // The blank line that ended [main] stays behind the appended sqlpath, the erased section goes
    // with its header and both entries, and the new section is set off by a blank line of its own.
    EXPECT_EQ(d.Text(),
              "[main]\r\ndlpath=new\r\nsqlpath=s\r\n\r\n[Net]\r\nx=1\r\nflag=1\r\n\r\n"
              "[Tables]\r\nn=-3\r\n");
}

TEST(IniFile, MissingFileReadsDefaultsAndFirstWriteCreatesIt) {
    TempDir dir;
    std::string path = dir.str() + "lib.ini";
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("Net", "http_liburl", "d"), "d");
    ini.WriteString("Net", "http_liburl", "x");
    // The first section of a new file gets no blank line before it.
    EXPECT_EQ(ReadAll(ToPath(path)), "[Net]\r\nhttp_liburl=x\r\n");
}

TEST(IniFile, KeepsAnsiAndUtf16Encodings) {
    TempDir dir;
    // ANSI (code page 1251) in, ANSI out.
    std::string ansi = dir.Write("a.ini", "[main]\r\ndlpath=C:\\\xCA\xED\xE8\xE3\xE8\\\r\n");
    {
        IniFile ini(ansi);
        EXPECT_EQ(ini.ReadString("main", "dlpath", ""), "C:\\Книги\\");
        // The source literal is UTF-8 (D0 A2); in the file it must become the single byte D2 of
        // code page 1251.
        ini.WriteString("main", "tmppath", "Т");
    }
    EXPECT_EQ(ReadAll(ToPath(ansi)),
              "[main]\r\ndlpath=C:\\\xCA\xED\xE8\xE3\xE8\\\r\ntmppath=\xD2\r\n");

    // UTF-16 with its byte-order mark in, UTF-16 out.
    std::string w = "\xFF\xFE";
    // Each code unit goes out low byte first, which is the order the mark FF FE announces.
    for (char16_t c : std::u16string(u"[main]\r\nlang=Русский\r\n")) {
        w += static_cast<char>(c & 0xFF);
        w += static_cast<char>(c >> 8);
    }
    std::string utf16 = dir.Write("w.ini", w);
    {
        IniFile ini(utf16);
        EXPECT_EQ(ini.ReadString("main", "lang", ""), "Русский");
        ini.WriteString("main", "lang", "English");
    }
    // A second object is opened so that the value comes from the disk and not from the memory of
    // the one that wrote it.
    IniFile again(utf16);
    EXPECT_EQ(again.ReadString("main", "lang", ""), "English");
    EXPECT_EQ(ReadAll(ToPath(utf16)).substr(0, 2), "\xFF\xFE");
}

// Gives the little-endian bytes of the text without a byte-order mark, which the caller puts in
// front. Units are copied unchecked, so a lone surrogate passes through as the test data needs.
std::string Utf16(std::u16string_view text) {
    std::string w;
    for (char16_t c : text) {
        w += static_cast<char>(c & 0xFF);
        w += static_cast<char>(c >> 8);
    }
    return w;
}

// A write changes the lines it writes and nothing else: bytes the code page does
// not define, invalid sequences, lone surrogates and line ends of the other
// lines stay as they were.
TEST(IniFile, KeepsTheBytesOfTheLinesItDoesNotChange) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string before, after;
    } cases[] = {
        // 0x98 is no character of code page 1251; LF line ends, no end on the last line.
        {"ansi.ini", "[main]\nname=\x98\xCA\nkeep=1\n[Net]\nhttp_thread=1",
         "[main]\nname=\x98\xCA\nkeep=1\ntmppath=\xD2\r\n[Net]\nhttp_thread=4\r\n"},
        // An invalid UTF-8 sequence in a key nobody writes.
        {"utf8.ini", "\xEF\xBB\xBF[main]\r\nbad=\xC3\x28\xFF\r\n[Net]\r\nhttp_thread=1\r\n",
         "\xEF\xBB\xBF[main]\r\nbad=\xC3\x28\xFF\r\ntmppath=\xD0\xA2\r\n[Net]\r\nhttp_thread="
         "4\r\n"},
        // A lone surrogate in UTF-16.
        {"utf16.ini", "\xFF\xFE" + Utf16(u"[main]\r\nbad=\xD800x\r\n[Net]\r\nhttp_thread=1\r\n"),
         "\xFF\xFE" + Utf16(u"[main]\r\nbad=\xD800x\r\ntmppath=Т\r\n[Net]\r\nhttp_thread=4\r\n")},
    };
    for (const auto& c : cases) {
        std::string path = dir.Write(c.name, c.before);
        IniFile ini(path);
        // The new key goes after the last entry of [main] and ends in CRLF even where its
        // neighbours end in LF. In the ANSI case the rewritten last line also gains the CRLF it
        // lacked.
        ini.WriteString("main", "tmppath", "Т");
        ini.WriteInteger("Net", "http_thread", 4);
        ini.WriteInteger("Net", "http_thread", 4);  // the same value again changes nothing
        EXPECT_EQ(ReadAll(ToPath(path)), c.after) << c.name;
    }
}

TEST(IniFile, WritesALongSectionInOnePass) {
    TempDir dir;
    std::string path = dir.Write("s.ini", "[BookLocation]\r\n1=old\r\n[Net]\r\nx=1\r\n");
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 1; i <= 20000; ++i)
        entries.emplace_back(std::to_string(i), "/books/" + std::to_string(i));
    IniFile ini(path);
    // The section is replaced as a whole: the old "1=old" is gone, and the section now stands
    // after [Net], where it used to be first.
    ini.WriteSection("BookLocation", entries);
    IniFile again(path);
    EXPECT_EQ(again.Sections(), (std::vector<std::string>{"Net", "BookLocation"}));
    auto lines = again.ReadSection("BookLocation");
    // Stops the test on a wrong count, since front() and back() need a list that is not empty.
    ASSERT_EQ(lines.size(), 20000u);
    EXPECT_EQ(lines.front(), "1=/books/1");
    EXPECT_EQ(lines.back(), "20000=/books/20000");
    EXPECT_EQ(again.ReadString("Net", "x", ""), "1");
}

TEST(IniFile, FailedWriteNamesTheFileAndKeepsItsContent) {
    TempDir dir;
    std::string path = dir.Write("ro.ini", "[Net]\r\nx=1\r\n");
    // Only the file is read-only. Its folder stays writable, so renaming a new file over it could
    // succeed; an error is expected all the same.
    std::filesystem::permissions(ToPath(path), std::filesystem::perms::owner_read);
    IniFile ini(path);
    try {
        ini.WriteString("Net", "x", "2");
        FAIL() << "a read-only file was written";
    } catch (const IniWriteError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
    }
    EXPECT_EQ(ReadAll(ToPath(path)), "[Net]\r\nx=1\r\n");

    IniFile nofolder(dir.str() + "missing" + kPathDelim + "x.ini");
    EXPECT_THROW(nofolder.WriteString("a", "b", "c"), IniWriteError);
    // No temporary file is left behind.
    int files = 0;
    // Each regular file adds one, so the total of 1 is ro.ini alone.
    for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST(IniFile, BatchedWritesReplaceTheFileOnce) {
    TempDir dir;
    std::string path = dir.str() + "b.ini";
    IniFile ini(path);
    ini.BeginUpdate();
    ini.WriteString("a", "x", "1");
    ini.WriteString("a", "y", "2");
    EXPECT_FALSE(FileExists(path));
    ini.Commit();
    EXPECT_EQ(ReadAll(ToPath(path)), "[a]\r\nx=1\r\ny=2\r\n");
}

TEST(IniFile, GarbageReadsAsDefaults) {
    TempDir dir;
    // The length is given because the text starts with a zero byte, at which a plain C string
    // would end.
    std::string path = dir.Write("g.ini", std::string("\x00\x01\xFE garbage =\n[[[\n=\n", 18));
    IniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("Net", "http_thread", 1), 1);
    EXPECT_EQ(ini.ReadString("main", "dlpath", ""), "");
}
