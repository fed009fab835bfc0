#pragma once
// Text conversions. Inside the system every string is UTF-8 in a std::string;
// UTF-16 appears only at the exported interface and at Win32 calls.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// Whether the bytes are well-formed UTF-8: no stray or missing continuation
// bytes, no over-long forms, no surrogates, nothing past U+10FFFF.
bool IsWellFormedUtf8(std::string_view bytes);

#ifdef _WIN32
// The same for the Win32 calls, whose wchar_t text is UTF-16.
inline std::wstring Utf8ToWide(std::string_view utf8) {
    std::u16string u = Utf8ToUtf16(utf8);
    return std::wstring(u.begin(), u.end());
}
inline std::string WideToUtf8(std::wstring_view wide) {
    return Utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}
#endif

constexpr unsigned kCodePageUtf8 = 65001;
constexpr unsigned kCodePage1251 = 1251;
constexpr unsigned kCodePage866 = 866;

// Decodes 8-bit text written in a Windows code page into UTF-8. Bytes invalid in
// the code page become U+FFFD; an unknown code page decodes as 1251.
std::string DecodeCodePage(std::string_view bytes, unsigned code_page);
// Encodes UTF-8 into a Windows code page; characters it cannot hold become '?'.
std::string EncodeCodePage(std::string_view utf8, unsigned code_page);
// Whether the code page is one this platform can convert.
bool IsKnownCodePage(unsigned code_page);

// The system's ANSI code page: the real one on Windows; on Linux a setting of
// this layer, 1251 unless changed.
unsigned AnsiCodePage();
void SetAnsiCodePage(unsigned code_page);
// The system's OEM code page (the one of the console and of most archivers'
// entry names): the real one on Windows; on Linux a setting of this layer,
// 866 unless changed.
unsigned OemCodePage();
void SetOemCodePage(unsigned code_page);

// Lower-cases Latin, Latin-1, Latin Extended-A, Greek and Cyrillic letters.
std::string ToLower(std::string_view utf8);
std::u16string ToLower(std::u16string_view utf16);

// ASCII-only helpers for keys and names.
std::string AsciiLower(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
std::string Trim(std::string_view s);
// A decimal integer: an optional sign and digits, nothing else (no blanks); nullopt
// for anything else or a value out of range. The one parser of numbers typed,
// read from files or received as text.
std::optional<int64_t> ParseInteger(std::string_view s);
// The local time now as strftime's `format` writes it ("%H:%M:%S").
std::string LocalTimeText(const char* format);
// A time of day in the user's locale's long time format ("8:20:17" in the
// Russian locale of Windows), and the local time now so.
std::string LongTimeText(int hour, int minute, int second);
std::string LongTimeNow();
// The user's locale's decimal separator ("," in the Russian locale).
std::string DecimalSeparator();

#ifdef _WIN32
// The process's command line, the program's name first, in UTF-8 (the C
// runtime's argv is in the ANSI code page, which holds no other script).
std::vector<std::string> CommandLineArguments();
#endif

}  // namespace platform
