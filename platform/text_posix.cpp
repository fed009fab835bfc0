/*
 * Converts between UTF-8 and 8-bit code pages through iconv, and reads the time format and decimal
 * separator from the user's locale. Decoding and encoding share one loop, Convert, which replaces
 * bad input and goes on; a code page iconv cannot open is retried as 1251. The ANSI and OEM
 * settings are only stored here: the conversions take their code page as an argument and do not
 * consult them.
 */
#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <atomic>
#include <ctime>
#include <string>

#include "platform/text.h"

namespace platform {

std::string DecodeUtf8Lenient(std::string_view bytes);

namespace {

std::atomic<unsigned> g_ansi_code_page{kCodePage1251};
std::atomic<unsigned> g_oem_code_page{kCodePage866};

std::string IconvName(unsigned code_page) { return "CP" + std::to_string(code_page); }

// Converts with iconv, replacing what cannot be converted by `bad` and going on.
std::string Convert(std::string_view in, const char* to, const char* from, std::string_view bad,
                    bool* ok) {
    iconv_t cd = iconv_open(to, from);
    // iconv_open fails for a pair of encodings it does not know. The caller learns it through
    // `ok`, since an empty result alone also comes from empty input.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        if (ok) *ok = false;
        return {};
    }
    if (ok) *ok = true;
    std::string out;
    out.reserve(in.size() * 2);
    char buf[4096];
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, dst - buf);
        if (r == static_cast<size_t>(-1)) {
            // The buffer is full, not the input bad: iconv has already moved src and left past
            // what it converted, so the next pass goes on with an empty buffer.
            if (errno == E2BIG) continue;
            // Invalid or unmappable input: replace one byte (decoding) or one
            // UTF-8 character (encoding) and go on.
            out.append(bad);
            size_t step = 1;
            if (std::string_view(from) == "UTF-8") {
                unsigned char c = static_cast<unsigned char>(*src);
                // The lead byte gives the character's length, so one character yields one
                // replacement: 0xD0 skips 2 bytes, 0xE2 skips 3. A stray continuation byte skips
                // 1.
                step = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
                // A character cut off at the end may claim more bytes than remain; without the
                // limit the unsigned `left` would wrap round.
                if (step > left) step = left;
            }
            src += step;
            left -= step;
            // Puts the converter back into its initial state before it resumes after the skipped
            // bytes.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace

bool IsKnownCodePage(unsigned code_page) {
    if (code_page == kCodePageUtf8) return true;
    iconv_t cd = iconv_open("UTF-8", IconvName(code_page).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
}

std::string DecodeCodePage(std::string_view bytes, unsigned code_page) {
    if (code_page == kCodePageUtf8) return DecodeUtf8Lenient(bytes);
    bool ok = false;
    std::string out = Convert(bytes, "UTF-8", IconvName(code_page).c_str(), "\xEF\xBF\xBD", &ok);
    if (!ok) out = Convert(bytes, "UTF-8", "CP1251", "\xEF\xBF\xBD", nullptr);
    return out;
}

std::string EncodeCodePage(std::string_view utf8, unsigned code_page) {
    if (code_page == kCodePageUtf8) return DecodeUtf8Lenient(utf8);
    bool ok = false;
    std::string out = Convert(utf8, IconvName(code_page).c_str(), "UTF-8", "?", &ok);
    if (!ok) out = Convert(utf8, "CP1251", "UTF-8", "?", nullptr);
    return out;
}

unsigned AnsiCodePage() { return g_ansi_code_page.load(); }
void SetAnsiCodePage(unsigned code_page) { g_ansi_code_page.store(code_page); }
unsigned OemCodePage() { return g_oem_code_page.load(); }
void SetOemCodePage(unsigned code_page) { g_oem_code_page.store(code_page); }

// The locale the user's environment names (LC_ALL, LC_TIME, LANG ...), read
// without changing the process's own.
namespace {
template <typename F>
auto WithUserLocale(int mask, F&& f) {
    locale_t user = newlocale(mask, "", static_cast<locale_t>(0));
    // The environment may name a locale that is not installed; "C" stands in for it.
    if (!user) user = newlocale(mask, "C", static_cast<locale_t>(0));
    // The result must own its text: what nl_langinfo_l returns belongs to the locale, which is
    // freed next.
    auto result = f(user);
    freelocale(user);
    return result;
}
}  // namespace

std::string LongTimeText(int hour, int minute, int second) {
    return WithUserLocale(LC_TIME_MASK, [&](locale_t loc) {
        std::tm t{};
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        char buf[64];
        const size_t n = strftime_l(buf, sizeof buf, nl_langinfo_l(T_FMT, loc), &t, loc);
        return std::string(buf, n);
    });
}

std::string DecimalSeparator() {
    return WithUserLocale(LC_NUMERIC_MASK, [](locale_t loc) {
        const char* sep = nl_langinfo_l(RADIXCHAR, loc);
        return std::string(sep && *sep ? sep : ".");
    });
}

}  // namespace platform
