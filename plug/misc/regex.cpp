/*
 * Splits a text at its first non-digit and expands a replacement text against the matches of a
 * PCRE2 pattern. RegexReplace compiles the pattern unless the calling thread's cached one has the
 * same text, then walks the subject match by match and returns the text built for the last one.
 * The compiled pattern and its match data are replaced together, because the match data is sized
 * from the pattern.
 */
#include "plug/misc/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <memory>

namespace plug {

bool SplitRange(std::string_view text, std::string& first, std::string& second) {
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= '0' && c <= '9') continue;
        // The UTF-8 lead byte gives the separator's length, so an en dash (three bytes from E2) is
        // dropped whole; min keeps substr in range when the text ends inside a character.
        size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        first = std::string(text.substr(0, i));
        second = std::string(text.substr(std::min(text.size(), i + len)));
        return true;
    }
    return true;
}

std::optional<std::string> RegexReplace(std::string_view subject, std::string_view pattern,
                                        std::string_view replacement) {
    std::optional<std::string> last;
    // The last pattern stays compiled (per thread): the lookups apply one
    // pattern to every archive of the collection.
    struct Compiled {
        std::string pattern;
        std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> re{nullptr, &pcre2_code_free};
        std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> md{
            nullptr, &pcre2_match_data_free};
    };
    thread_local Compiled compiled;
    if (!compiled.re || compiled.pattern != pattern) {
        int err = 0;
        PCRE2_SIZE err_off = 0;
        compiled.re.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()),
                                        pattern.size(), 0, &err, &err_off, nullptr));
        // Emptied before the error check, so a failed compile leaves no half-valid entry and the
        // next call compiles again.
        compiled.md.reset();
        compiled.pattern.clear();
        if (!compiled.re) {
            PCRE2_UCHAR msg[256];
            pcre2_get_error_message(err, msg, sizeof msg);
            throw RegexError(std::string(reinterpret_cast<char*>(msg)) + " at offset " +
                             std::to_string(err_off));
        }
        compiled.md.reset(pcre2_match_data_create_from_pattern(compiled.re.get(), nullptr));
        compiled.pattern = std::string(pattern);
    }
    pcre2_code* re = compiled.re.get();
    pcre2_match_data* md = compiled.md.get();
    auto s = reinterpret_cast<PCRE2_SPTR>(subject.data());
    PCRE2_SIZE start = 0;
    while (start <= subject.size()) {
        int rc = pcre2_match(re, s, subject.size(), start, 0, md, nullptr);
        // Negative covers both "no match" and a match error; text from earlier matches is still
        // returned.
        if (rc < 0) break;
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        uint32_t pairs = pcre2_get_ovector_count(md);
        std::string text;
        for (size_t i = 0; i < replacement.size(); ++i) {
            char c = replacement[i];
            if (c == '\\' && i + 1 < replacement.size() && replacement[i + 1] >= '0' &&
                replacement[i + 1] <= '9') {
                uint32_t g = static_cast<uint32_t>(replacement[++i] - '0');
                if (g < pairs && g < static_cast<uint32_t>(rc) && ov[2 * g] != PCRE2_UNSET)
                    text.append(subject.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
            } else {
                text += c;
            }
        }
        last = std::move(text);
        // An empty match steps one byte on, otherwise it would be found again forever.
        start = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
    }
    return last;
}

}  // namespace plug
