/*
 * Matches names against masks, collects files by mask, and converts paths, URLs, scrambled texts
 * and regex replacements. FileMask parses its mask into tokens once, and a match then walks those
 * tokens. FindFiles and MatchList build their mask at the first file they meet, so an invalid one
 * raises nothing when there is no file to test. Masks and scrambled texts are handled in UTF-16
 * units, and ScramblePass and UnscramblePass must use the same offset.
 */
#include "plug/misc/utils.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/fs.h"
#include "platform/pump.h"
#include "platform/text.h"

namespace plug {

// ---------------------------------------------------------------- FileMask

FileMask::FileMask(std::string_view mask) {
    // The mask is lower-cased here once, so the matching side has to bring lower-cased names.
    std::u16string m = platform::Utf8ToUtf16(platform::ToLower(mask));
    // Holds for a mask of stars alone, since any other token clears it below. An empty mask has no
    // tokens and matches only the empty name.
    all_ = !m.empty();
    for (size_t i = 0; i < m.size(); ++i) {
        char16_t c = m[i];
        Token t;
        t.kind = Token::kChar;
        if (c == u'*') {
            // A run of stars becomes one token: "a**b" is stored as a, star, b.
            if (!tokens_.empty() && tokens_.back().kind == Token::kStar) continue;
            t.kind = Token::kStar;
        } else if (c == u'?') {
            t.kind = Token::kAny;
        } else if (c == u'[') {
            // The first "]" closes the set, so a set cannot contain one. "[]" matches no character
            // and "[!]" matches any one.
            size_t close = m.find(u']', i + 1);
            if (close == std::u16string::npos)
                throw InvalidMaskError("Invalid mask: " + std::string(mask));
            t.kind = Token::kSet;
            size_t j = i + 1;
            if (j < close && m[j] == u'!') {
                t.negate = true;
                ++j;
            }
            for (; j < close; ++j) {
                // A range needs a character on both sides of the dash: "[a-c]" gives a..c, while
                // "[a-]" gives "a" and "-" as single characters.
                if (j + 2 < close && m[j + 1] == u'-') {
                    t.ranges.emplace_back(m[j], m[j + 2]);
                    j += 2;
                } else {
                    t.ranges.emplace_back(m[j], m[j]);
                }
            }
            // The loop's own increment then steps past the bracket.
            i = close;
        } else {
            t.ch = c;
        }
        if (t.kind != Token::kStar) all_ = false;
        tokens_.push_back(std::move(t));
    }
}

bool FileMask::MatchesLower(std::string_view lower_name) const {
    return all_ || MatchesLower(std::u16string_view(platform::Utf8ToUtf16(lower_name)));
}

bool FileMask::MatchesLower(std::u16string_view n) const {
    if (all_) return true;
    // Greedy matching with backtracking to the last star: linear in practice.
    size_t ti = 0, ni = 0, star_t = std::string::npos, star_n = 0;
    auto one = [&](const Token& t, char16_t c) {
        switch (t.kind) {
            case Token::kChar:
                return t.ch == c;
            case Token::kAny:
                return true;
            case Token::kSet: {
                bool in = false;
                for (auto& [lo, hi] : t.ranges)
                    if (c >= lo && c <= hi) in = true;
                return in != t.negate;
            }
            default:
                return false;
        }
    };
    while (ni < n.size()) {
        if (ti < tokens_.size() && tokens_[ti].kind == Token::kStar) {
            // The star first takes nothing; its place and the name's are kept for a later retry.
            star_t = ti++;
            star_n = ni;
        } else if (ti < tokens_.size() && one(tokens_[ti], n[ni])) {
            ++ti;
            ++ni;
        } else if (star_t != std::string::npos) {
            // On a mismatch the last star takes one more character and the tokens after it start
            // again. With "*ab" on "aab", "b" fails at the second "a", the star takes the first
            // "a", and the rest matches.
            ti = star_t + 1;
            ni = ++star_n;
        } else {
            return false;
        }
    }
    while (ti < tokens_.size() && tokens_[ti].kind == Token::kStar) ++ti;
    // The name is used up, so the mask matches only if nothing but stars was left.
    return ti == tokens_.size();
}

bool FileMask::Matches(std::string_view name) const {
    if (all_) return true;
    // Most names are short ASCII: lower-case them on the stack, without allocating.
    char16_t buf[256];
    if (name.size() <= std::size(buf)) {
        size_t i = 0;
        for (; i < name.size(); ++i) {
            auto c = static_cast<unsigned char>(name[i]);
            // The quick lower-casing is right for ASCII only; one other byte sends the whole name
            // through platform::ToLower below.
            if (c >= 0x80) break;
            buf[i] = static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        }
        if (i == name.size()) return MatchesLower(std::u16string_view(buf, i));
    }
    return MatchesLower(platform::ToLower(name));
}

// ---------------------------------------------------------------- paths

std::string ExpandPath(std::string_view path) {
    if (path.empty()) return {};
    // Drops the dot and the delimiter after it; min lets a lone "." give the host folder itself.
    if (path[0] == '.')
        return platform::HostFolder() + std::string(path.substr(std::min<size_t>(2, path.size())));
    return std::string(path);
}

namespace {
void FindFilesIn(const std::string& folder, std::unique_ptr<FileMask>& mask,
                 std::string_view mask_text, std::vector<std::string>& list, bool recursive) {
    // Names are joined straight to the folder, so `folder` must end in a delimiter: FindFiles adds
    // it for the top folder and the recursion for the others.
    platform::ListFolder(folder, [&](const platform::DirEntry& e) {
        platform::ProcessMessages();
        if (e.is_dir) {
            if (recursive)
                FindFilesIn(folder + e.name + platform::kPathDelim, mask, mask_text, list, true);
            return;
        }
        // The mask is passed by reference through the recursion, so it is parsed once for the
        // whole tree.
        if (!mask) mask = std::make_unique<FileMask>(mask_text);  // an invalid mask throws here
        if (mask->Matches(e.name)) list.push_back(folder + e.name);
    });
}
}  // namespace

void FindFiles(std::string_view folder, std::string_view mask, std::vector<std::string>& list,
               bool recursive) {
    std::unique_ptr<FileMask> m;
    FindFilesIn(platform::IncludeTrailingDelim(folder), m, mask, list, recursive);
}

bool MatchList(std::string_view mask, const std::vector<std::string>& files,
               std::vector<std::string>& matches) {
    bool any = false;
    std::unique_ptr<FileMask> m;
    for (const auto& f : files) {
        if (!m) m = std::make_unique<FileMask>(mask);
        if (m->Matches(platform::ExtractFileName(f))) {
            matches.push_back(f);
            any = true;
        }
    }
    return any;
}

std::string AddUrlSlash(std::string_view url) {
    std::string u(url);
    // An empty address stays empty and does not turn into "/".
    if (!u.empty() && u.back() != '/') u += '/';
    return u;
}

// ---------------------------------------------------------------- passwords

std::string ScramblePass(std::string_view text) {
    std::string out;
    for (char16_t c : platform::Utf8ToUtf16(text)) {
        // Works on UTF-16 units, not bytes: "A" is 65, less 3 is 62, written as "3E".
        int32_t d = static_cast<int32_t>(c) - kScrambleOffset;
        char buf[16];
        if (d < 0)
            std::snprintf(buf, sizeof buf, "%08X", static_cast<uint32_t>(d));
        else
            std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(d));
        out += buf;
    }
    return out;
}

std::string UnscramblePass(std::string_view text) {
    // Empty or odd-length input gives an empty text, not an error; a bad digit throws from `hex`.
    if (text.empty() || text.size() % 2 != 0) return {};
    auto hex = [&](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw ConversionError("'" + std::string(text) + "' is not a valid hexadecimal value");
    };
    std::u16string out;
    // Each pair of digits gives one UTF-16 unit: "3E" is 62, plus 3 is 65, "A".
    for (size_t i = 0; i < text.size(); i += 2)
        out += static_cast<char16_t>(hex(text[i]) * 16 + hex(text[i + 1]) + kScrambleOffset);
    return platform::Utf16ToUtf8(out);
}

std::string SafeFileName(std::string_view name) {
    std::string out(name);
    // These are all ASCII, so replacing byte by byte leaves multi-byte UTF-8 characters whole and
    // the length unchanged: "a:b?" becomes "a_b_".
    for (char c : std::string_view("*|\\\":<>?/"))
        for (auto& ch : out)
            if (ch == c) ch = '_';
    return out;
}

std::array<uint8_t, 4> ReadFileHead(std::string_view file_name) {
    std::array<uint8_t, 4> head{0, 0, 0, 0};
    std::ifstream in(platform::ToPath(file_name), std::ios::binary);
    if (!in) throw FileIoError("Cannot open file \"" + std::string(file_name) + "\"");
    in.read(reinterpret_cast<char*>(head.data()), 4);
    // A short read throws, so a caller does not take the initial zeros for file content.
    if (in.gcount() != 4)
        throw FileIoError("Read beyond end of file \"" + std::string(file_name) + "\"");
    return head;
}

bool SplitRange(std::string_view text, std::string& first, std::string& second) {
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= '0' && c <= '9') continue;
        size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // "7-12" gives "7" and "12"; a separator in front, as in "-5", gives an empty first part.
        first = std::string(text.substr(0, i));
        second = std::string(text.substr(std::min(text.size(), i + len)));
        return true;
    }
    return true;
}

// ---------------------------------------------------------------- regex

std::optional<std::string> RegexReplace(std::string_view subject, std::string_view pattern,
                                        std::string_view replacement) {
    std::optional<std::string> last;
    int err = 0;
    PCRE2_SIZE err_off = 0;
    // Compiled on every call; the owner frees it also when a later step throws.
    std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> re(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &err,
                      &err_off, nullptr),
        &pcre2_code_free);
    if (!re) {
        PCRE2_UCHAR msg[256];
        pcre2_get_error_message(err, msg, sizeof msg);
        throw RegexError(std::string(reinterpret_cast<char*>(msg)) + " at offset " +
                         std::to_string(err_off));
    }
    // Sized from the pattern, so there is a pair of offsets for the whole match and for each
    // group.
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> md(
        pcre2_match_data_create_from_pattern(re.get(), nullptr), &pcre2_match_data_free);
    auto s = reinterpret_cast<PCRE2_SPTR>(subject.data());
    PCRE2_SIZE start = 0;
    while (start <= subject.size()) {
        int rc = pcre2_match(re.get(), s, subject.size(), start, 0, md.get(), nullptr);
        if (rc < 0) break;
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
        uint32_t pairs = pcre2_get_ovector_count(md.get());
        std::string text;
        for (size_t i = 0; i < replacement.size(); ++i) {
            char c = replacement[i];
            if (c == '\\' && i + 1 < replacement.size() && replacement[i + 1] >= '0' &&
                replacement[i + 1] <= '9') {
                uint32_t g = static_cast<uint32_t>(replacement[++i] - '0');
                // rc is one more than the highest group that took part. For "(a)|(b)" on "a" rc is
                // 2, so "\2" adds nothing; a lower group that took no part is PCRE2_UNSET and adds
                // nothing either.
                if (g < pairs && g < static_cast<uint32_t>(rc) && ov[2 * g] != PCRE2_UNSET)
                    text.append(subject.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
            } else {
                text += c;
            }
        }
        last = std::move(text);
        // Stepping one past an empty match keeps the loop moving; the loop test still allows an
        // empty match at the very end of the subject.
        start = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
    }
    return last;
}

}  // namespace plug
