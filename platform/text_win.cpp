/*
 * Does the code page conversions and locale queries with Win32 calls, going through UTF-16 between
 * an 8-bit code page and UTF-8. A conversion calls the system twice, once for the size and once to
 * fill the buffer. The code page getters return the system's value unless a non-zero override is
 * set.
 */
#include <windows.h>
// (windows.h first)
#include <shellapi.h>

#include <string>

#include "platform/text.h"

namespace platform {

std::string DecodeUtf8Lenient(std::string_view bytes);

namespace {
unsigned g_ansi_override = 0;  // tests may pin it; 0 means the system's
unsigned g_oem_override = 0;
}  // namespace

bool IsKnownCodePage(unsigned code_page) {
    return code_page == kCodePageUtf8 || IsValidCodePage(code_page);
}

std::string DecodeCodePage(std::string_view bytes, unsigned code_page) {
    if (code_page == kCodePageUtf8) return DecodeUtf8Lenient(bytes);
    if (!IsValidCodePage(code_page)) code_page = kCodePage1251;
    // MultiByteToWideChar treats a zero length as an error, so empty text returns before the call.
    if (bytes.empty()) return {};
    // With an explicit length the count includes no terminating null, so the string gets exactly n
    // units.
    int n =
        MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
    return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

std::string EncodeCodePage(std::string_view utf8, unsigned code_page) {
    if (code_page == kCodePageUtf8) return DecodeUtf8Lenient(utf8);
    // An invalid code page encodes as 1251, the same fallback as in decoding.
    if (!IsValidCodePage(code_page)) code_page = kCodePage1251;
    std::u16string w = Utf8ToUtf16(utf8);
    if (w.empty()) return {};
    auto* wp = reinterpret_cast<const wchar_t*>(w.data());
    int n =
        WideCharToMultiByte(code_page, 0, wp, static_cast<int>(w.size()), nullptr, 0, "?", nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(code_page, 0, wp, static_cast<int>(w.size()), out.data(), n, "?", nullptr);
    return out;
}

unsigned AnsiCodePage() { return g_ansi_override ? g_ansi_override : GetACP(); }
void SetAnsiCodePage(unsigned code_page) { g_ansi_override = code_page; }
unsigned OemCodePage() { return g_oem_override ? g_oem_override : GetOEMCP(); }
void SetOemCodePage(unsigned code_page) { g_oem_override = code_page; }

std::string LongTimeText(int hour, int minute, int second) {
    SYSTEMTIME t{};
    t.wHour = static_cast<WORD>(hour);
    t.wMinute = static_cast<WORD>(minute);
    t.wSecond = static_cast<WORD>(second);
    wchar_t buf[64];
    // A null format with no flags selects the locale's own time format. A time out of range, such
    // as hour 24, makes the call return 0 and the result empty.
    const int n = GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &t, nullptr, buf, 64);
    // n counts the terminating null: "8:20:17" gives 8, of which 7 characters are kept.
    return n > 1 ? WideToUtf8({buf, static_cast<size_t>(n - 1)}) : std::string();
}

std::string DecimalSeparator() {
    wchar_t buf[8];
    const int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buf, 8);
    return n > 1 ? WideToUtf8({buf, static_cast<size_t>(n - 1)}) : std::string(".");
}

std::vector<std::string> CommandLineArguments() {
    std::vector<std::string> args;
    int argc = 0;
    // The array and its strings are one block, released by the single LocalFree below; the
    // arguments are copied out first.
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return args;
    for (int i = 0; i < argc; ++i)
        args.push_back(Utf16ToUtf8(reinterpret_cast<const char16_t*>(argv[i])));
    LocalFree(argv);
    return args;
}

}  // namespace platform
