/*
 * Checks the text layer: conversion between UTF-8, UTF-16 and single-byte code pages, validation
 * of UTF-8, case folding, and the length-prefixed UTF-16 strings handed over as Bstr. Conversions
 * run in both directions where nothing is lost, and one way where a replacement character or '?'
 * stands in for what cannot be expressed. The ANSI code page is shared state, so the test that
 * changes it also sets it back.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/bstr.h"

using namespace platform;

TEST(Text, Utf8Utf16RoundTripIncludingSurrogatesAndCyrillic) {
    for (std::string s : {"", "abc", "Привет, мир", "日本", "\xF0\x9F\x93\x9A book"})
        EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
    // A character beyond U+FFFF takes four bytes in UTF-8 and a surrogate pair, two units, in
    // UTF-16.
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x93\x9A").size(), 2u);
    // Invalid UTF-8 becomes U+FFFD instead of being dropped or crashing.
    EXPECT_EQ(Utf8ToUtf16("a\xFF"
                          "b"),
              u"a\uFFFDb");
}

// The real U+FFFD in the table must pass, so decoding the text and looking for replacement
// characters would not be a valid check.
TEST(Text, WellFormedUtf8) {
    struct {
        const char* bytes;
        bool well_formed;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {"Книга.fb2", true},
        {"\xEF\xBF\xBD is a real replacement character", true},
        {"\xF0\x9F\x93\x9A", true},
        {"\xD0\x9A\xD0\xBD\xD0\xB8\xD0\xB3\xC0\xB0.fb2", false},  // over-long C0 B0
        {"\xE0\x80\xAF", false},                                  // over-long slash
        {"\xED\xA0\x80", false},                                  // a surrogate
        {"\xF4\x90\x80\x80", false},                              // past U+10FFFF
        {"\xD0", false},                                          // cut short
        {"\x9A", false},                                          // a stray continuation
        {"\xC1\xF0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsWellFormedUtf8(c.bytes), c.well_formed) << c.bytes;
}

TEST(Text, CodePages) {
    struct Case {
        unsigned cp;
        std::string bytes, utf8;
    } cases[] = {
        {1251, "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
        {1251, "\xA8\xB8", "Ёё"},
        {65001, "Привет", "Привет"},
        {1252, "caf\xE9", "café"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeCodePage(c.bytes, c.cp), c.utf8) << c.cp;
        EXPECT_EQ(EncodeCodePage(c.utf8, c.cp), c.bytes) << c.cp;
    }
    // 0x98 is undefined in 1251; characters 1251 lacks are written as '?'.
    EXPECT_EQ(DecodeCodePage("a\x98z", 1251), "a\uFFFDz");
    EXPECT_EQ(EncodeCodePage("a日z", 1251), "a?z");
    EXPECT_TRUE(IsKnownCodePage(1251));
    EXPECT_TRUE(IsKnownCodePage(65001));
    EXPECT_FALSE(IsKnownCodePage(12345));
    EXPECT_EQ(DecodeCodePage("\xCF", 12345), "П");  // unknown code pages read as 1251
}

TEST(Text, AnsiCodePageIsASettingDefaulting1251) {
    EXPECT_EQ(AnsiCodePage(), 1251u);
    SetAnsiCodePage(1252);
    EXPECT_EQ(AnsiCodePage(), 1252u);
    // The setting outlives this test, and others in the same process would otherwise decode with
    // 1252. A failed EXPECT does not return early, so this line is still reached.
    SetAnsiCodePage(1251);
}

TEST(Text, LowerFoldsLatinAndCyrillic) {
    EXPECT_EQ(ToLower("ABC.FB2"), "abc.fb2");
    EXPECT_EQ(ToLower("ПРИВЕТ ЁЖ Ѓ"), "привет ёж ѓ");
    EXPECT_EQ(ToLower("ÀÉÖ ŁŃ ΑΩ"), "àéö łń αω");
    EXPECT_EQ(ToLower(u"ДОМ"), u"дом");
    EXPECT_TRUE(EqualsNoCase("FomatFile", "fomatfile"));
    EXPECT_TRUE(EqualsNoCase("Раздел", "РАЗДЕЛ"));
}

TEST(Bstr, LayoutAndOwnership) {
    Bstr s = SysAllocString(u"книга");
    ASSERT_NE(s, nullptr);
    // The length stands in the four bytes before the first character and counts bytes without the
    // terminator: five letters of two bytes give 10. It is copied out with memcpy rather than read
    // through a cast pointer.
    uint32_t prefix;
    std::memcpy(&prefix, reinterpret_cast<char*>(s) - 4, 4);
    EXPECT_EQ(prefix, 10u);
    EXPECT_EQ(SysStringLen(s), 5u);
    EXPECT_EQ(SysStringByteLen(s), 10u);
    EXPECT_EQ(s[5], 0);
    EXPECT_EQ(BstrToUtf8(s), "книга");

    // An output variable is freed and replaced; the empty text leaves null.
    BstrAssignUtf8(&s, "other");
    EXPECT_EQ(BstrToUtf8(s), "other");
    BstrAssignUtf8(&s, "");
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(BstrToUtf8(nullptr), "");
    SysFreeString(nullptr);

    // Embedded zeros count: the length comes from the prefix.
    Bstr z = SysAllocStringLen(u"a\0b", 3);
    // The expected text is also built with its length; from the literal alone it would end after
    // "a".
    EXPECT_EQ(BstrView(z), std::u16string(u"a\0b", 3));
    SysFreeString(z);
}
