/*
 * Checks small helpers: path expansion, file masks, folder walks, URL and file name fixes,
 * password scrambling, file heads, range splitting and regex replacement. The tests do not build
 * on each other's results, and those that need real files write them into a TempDir of their own.
 * Mask rules are tested on FileMask first, then through MatchList and FindFiles, which apply them
 * to lists and folders. The range text that RegexReplace takes out of an archive's path, such as
 * 000024-074391, is also an input of the SplitRange test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/fs.h"
#include "platform/pump.h"
#include "plug/misc/file_mask.h"
#include "plug/misc/find_files.h"
#include "plug/misc/password.h"
#include "plug/misc/paths.h"
#include "plug/misc/regex.h"
#include "tests/support/temp_dir.h"

using namespace plug;
using platform::kPathDelim;
using testing_support::TempDir;

// The host executable is set to a fixed path, so the expected folder does not depend on where the
// test program lies.
TEST(ExpandPath, ResolvesDotPathsAgainstTheHostFolder) {
    platform::OverrideHostExecutable("/opt/host/shelvana.exe");
    EXPECT_EQ(ExpandPath(""), "");
    EXPECT_EQ(ExpandPath("./Books/"), "/opt/host/Books/");
    EXPECT_EQ(ExpandPath("../Books/"), "/opt/host//Books/");  // both dots go, the delimiter stays
    EXPECT_EQ(ExpandPath("/srv/books/"), "/srv/books/");
    EXPECT_EQ(ExpandPath("."), "/opt/host/");
    platform::OverrideHostExecutable("");
}

// Masks ignore case, also for Cyrillic, and have to cover the whole name. The dot is an ordinary
// character, so "12345.*" does not match "12345". "?" takes one character and not one byte: "ж" is
// two bytes in UTF-8 and still fits.
TEST(FileMask, Language) {
    struct Case {
        const char* mask;
        const char* name;
        bool match;
    } cases[] = {
        {"12345.*", "12345.fb2", true},
        {"12345.*", "112345.fb2", false},
        {"12345.*", "12345", false},
        {"*.fb2", "BOOK.FB2", true},
        {"12345 *.*", "12345 Title.fb2", true},
        {"12345 *.*", "12345.fb2", false},
        {"*.12345.*", "a.b.12345.zip", true},
        {"?.txt", "ab.txt", false},
        {"?.txt", "ж.txt", true},
        {"[a-c]x", "Bx", true},
        {"[!a-c]x", "bx", false},
        {"[!a-c]x", "dx", true},
        {"book[2010].fb2", "book[2010].fb2", false},  // a set of 2, 0 and 1
        {"book[2010].fb2", "book0.fb2", true},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"a*b*c", "aXbYbZc", true},
        {"Книга*", "КНИГА 1.fb2", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileMask(c.mask).Matches(c.name), c.match) << c.mask << " vs " << c.name;
    // The constructor itself raises on the unclosed set; no name has to be matched first.
    EXPECT_THROW(FileMask("abc[12"), InvalidMaskError);
}

// Only the part after the last delimiter counts: /12345.d/x.fb2 is left out because its name is
// x.fb2. Matches are appended, so what the list held before stays in front.
TEST(MatchList, MatchesTheNamePartAndRaisesOnlyWhenTesting) {
    std::vector<std::string> files = {"/a/12345.fb2", "/b/12345.zip", "/c/112345.fb2",
                                      "/12345.d/x.fb2"};
    std::vector<std::string> out = {"kept"};
    EXPECT_TRUE(MatchList("12345.*", files, out));
    EXPECT_EQ(out, (std::vector<std::string>{"kept", "/a/12345.fb2", "/b/12345.zip"}));
    std::vector<std::string> none;
    EXPECT_FALSE(MatchList("nothing", files, none));
    EXPECT_FALSE(MatchList("bad[", {}, none));  // no name tested, no error
    EXPECT_THROW(MatchList("bad[", files, none), InvalidMaskError);
}

TEST(FindFiles, WalksRecursivelyInPlaceAndPumpsMessages) {
    TempDir dir;
    dir.Write("top.FB2", "x");
    dir.Write("sub/deep/inner.fb2", "x");
    dir.Write("sub/other.txt", "x");
    dir.Write(".hidden.fb2", "x");
    int pumped = 0;
    // The old pump is kept and put back after the walk, because the counting one refers to a local
    // variable of this test.
    auto old = platform::SetMessagePump([&] { ++pumped; });
    std::vector<std::string> all = {"already"};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // no pump of late
    FindFiles(dir.str(), "*", all, true);
    platform::SetMessagePump(old);
    // Four files and the entry already there; the folders themselves are not listed. This must be
    // an ASSERT, since begin() + 1 below needs a list that is not empty.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0], "already");
    std::vector<std::string> rest(all.begin() + 1, all.end());
    // The order in which a folder gives its entries depends on the file system, so the names are
    // sorted before comparing.
    std::sort(rest.begin(), rest.end());
    std::string d = dir.str();
    EXPECT_EQ(rest,
              (std::vector<std::string>{d + ".hidden.fb2",
                                        d + "sub" + kPathDelim + "deep" + kPathDelim + "inner.fb2",
                                        d + "sub" + kPathDelim + "other.txt", d + "top.FB2"}));
    // From the first entry on, no more often than every few milliseconds.
    EXPECT_GE(pumped, 1);
    // The tree has six entries, four files and the folders sub and deep, so even one pump for each
    // stays within the bound.
    EXPECT_LE(pumped, 6);

    // A sub-folder's files come where the folder is met, before the rest of its parent.
    std::vector<std::string> fb2;
    FindFiles(d.substr(0, d.size() - 1), "*.fb2", fb2, true);  // delimiter added
    EXPECT_EQ(fb2.size(), 3u);
    std::vector<std::string> flat;
    FindFiles(d, "*.fb2", flat, false);
    // Without recursion inner.fb2 drops out; top.FB2 and .hidden.fb2 remain.
    EXPECT_EQ(flat.size(), 2u);
    std::vector<std::string> missing;
    FindFiles(d + "nope", "*", missing, true);
    EXPECT_TRUE(missing.empty());
    EXPECT_THROW(FindFiles(d, "[", missing, true), InvalidMaskError);
}

TEST(Text, AddUrlSlashAndSafeFileName) {
    EXPECT_EQ(AddUrlSlash(""), "");
    EXPECT_EQ(AddUrlSlash("http://a"), "http://a/");
    EXPECT_EQ(AddUrlSlash("http://a/"), "http://a/");
    EXPECT_EQ(SafeFileName("a/b:c?d"), "a_b_c_d");
    // Nine forbidden characters give nine underscores: a run of them is not merged into one.
    EXPECT_EQ(SafeFileName("*|\\\":<>?/ok"), "_________ok");
}

// Each character becomes its code point minus 3 in hex, with at least two digits: "a" is 61, which
// gives 5E.
TEST(Scramble, RoundTripAndLimits) {
    EXPECT_EQ(ScramblePass(""), "");
    EXPECT_EQ(ScramblePass("abc"), "5E5F60");  // offset 3
    for (std::string s : {"secret", "Ünïcödé", "p@ss w0rd!"})
        EXPECT_EQ(UnscramblePass(ScramblePass(s)), s) << s;
    // Below the offset: eight digits; past offset+255: more digits; neither comes back.
    EXPECT_EQ(ScramblePass(std::string(1, '\x01')), "FFFFFFFE");
    // U+042F minus 3 is 42C, three digits, which no longer fit the two digits for each character
    // that reading back expects.
    EXPECT_EQ(ScramblePass("Я"), "42C");
    EXPECT_NE(UnscramblePass(ScramblePass("Я")), "Я");
    EXPECT_EQ(UnscramblePass("5E5"), "");
    EXPECT_EQ(UnscramblePass(""), "");
    EXPECT_THROW(UnscramblePass("ZZ"), ConversionError);
}

TEST(ReadFileHead, ReadsFourBytesOrRaises) {
    TempDir dir;
    // A zip signature under an .fb2 name: the result comes from the bytes and not from the
    // extension.
    auto head = ReadFileHead(dir.Write("z.fb2", std::string("PK\x03\x04rest", 8)));
    EXPECT_EQ(head, (std::array<uint8_t, 4>{80, 75, 3, 4}));
    EXPECT_THROW(ReadFileHead(dir.Write("short", "PK")), FileIoError);
    EXPECT_THROW(ReadFileHead(dir.str() + "missing"), FileIoError);
}

// Without a separator the call still returns true and leaves both outputs as they were, so callers
// must preset them. A separator of several bytes, such as "ж", is skipped whole.
TEST(SplitRange, Cases) {
    struct Case {
        const char* text;
        const char* first;
        const char* second;
    } cases[] = {{"123-456", "123", "456"}, {"123", "f", "s"},
                 {"-456", "", "456"},       {"000024-074391", "000024", "074391"},
                 {"1.2", "1", "2"},         {"", "f", "s"},
                 {"12ж34", "12", "34"}};
    for (const auto& c : cases) {
        std::string f = "f", s = "s";
        EXPECT_TRUE(SplitRange(c.text, f, s));
        EXPECT_EQ(f, c.first) << c.text;
        EXPECT_EQ(s, c.second) << c.text;
    }
}

// The path's 2010-11 matches first, through the second group, but the later match wins. A group
// that took no part adds nothing, so \1\2 yields whichever one matched. The fb2 alternative keeps
// the 2 of "fb2" from being read as the start of a range.
TEST(RegexReplace, ReturnsTheLastMatchsReplacement) {
    const std::string pattern = R"(fb2[-\.](\d+[-\.]\d+)|(\d+[-\.]\d+))";
    EXPECT_EQ(RegexReplace("/lib/2010-11/fb2-000024-074391.zip", pattern, R"(\1\2)"),
              "000024-074391");
    EXPECT_EQ(RegexReplace("/lib/f.fb2.100001-101000.zip", pattern, R"(\1\2)"), "100001-101000");
    EXPECT_EQ(RegexReplace("no digits", pattern, R"(\1\2)"), std::nullopt);
    EXPECT_EQ(RegexReplace("Fb2-1-2", "fb2", "x"), std::nullopt);  // case-sensitive
    EXPECT_EQ(RegexReplace("abc", "", "<\\0>"), "<>");             // empty matches advance
    EXPECT_THROW(RegexReplace("x", "(", "y"), RegexError);
}
