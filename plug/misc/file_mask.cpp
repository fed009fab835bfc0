#include "plug/misc/file_mask.h"

#include <memory>

#include "platform/fs.h"
#include "platform/text.h"

namespace plug {

namespace {
// An ASCII character lower-cased (what platform::ToLower makes of it).
char16_t LowerAscii(unsigned char c) {
    return static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
}
}  // namespace

std::u16string FileMask::Lower(std::string_view text) {
    bool ascii = true;
    for (char ch : text) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
    if (!ascii) return platform::Utf8ToUtf16(platform::ToLower(text));
    std::u16string out;
    out.reserve(text.size());
    for (char ch : text) out += LowerAscii(static_cast<unsigned char>(ch));
    return out;
}

FileMask::FileMask(std::string_view mask) {
    const std::u16string m = Lower(mask);
    all_ = !m.empty();
    for (size_t i = 0; i < m.size(); ++i) {
        char16_t c = m[i];
        Token t;
        t.kind = Token::kChar;
        if (c == u'*') {
            if (!tokens_.empty() && tokens_.back().kind == Token::kStar) continue;
            t.kind = Token::kStar;
        } else if (c == u'?') {
            t.kind = Token::kAny;
        } else if (c == u'[') {
            const size_t close = SetEnd(m, i);
            if (close == std::u16string::npos)
                throw InvalidMaskError("Invalid mask: " + std::string(mask));
            t.kind = Token::kSet;
            size_t j = i + 1;
            if (j < close && m[j] == u'!') {
                t.negate = true;
                ++j;
            }
            for (; j < close; ++j) {
                if (j + 2 < close && m[j + 1] == u'-') {
                    t.ranges.emplace_back(m[j], m[j + 2]);
                    j += 2;
                } else {
                    t.ranges.emplace_back(m[j], m[j]);
                }
            }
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
                // With no ranges, "[]" matches no character and "[!]" matches any one.
                return in != t.negate;
            }
            default:
                return false;
        }
    };
    while (ni < n.size()) {
        if (ti < tokens_.size() && tokens_[ti].kind == Token::kStar) {
            star_t = ti++;
            star_n = ni;
        } else if (ti < tokens_.size() && one(tokens_[ti], n[ni])) {
            ++ti;
            ++ni;
        } else if (star_t != std::string::npos) {
            // The last star takes one more character and matching resumes just after it. For "*ab"
            // on "aab", b fails against the second a, so the star takes the first a and the rest
            // matches.
            ti = star_t + 1;
            ni = ++star_n;
        } else {
            return false;
        }
    }
    while (ti < tokens_.size() && tokens_[ti].kind == Token::kStar) ++ti;
    // A token left over still needs a character, so "a?" fails on "a".
    return ti == tokens_.size();
}

bool FileMask::Matches(std::string_view name) const {
    if (all_) return true;
    // A mask that starts with a letter of its own turns most names away at
    // their first byte, before the name is lower-cased.
    if (!tokens_.empty() && tokens_[0].kind == Token::kChar && tokens_[0].ch < 0x80) {
        if (name.empty()) return false;
        const auto c = static_cast<unsigned char>(name[0]);
        if (c < 0x80 && LowerAscii(c) != tokens_[0].ch) return false;
    }
    // Most names are short ASCII: lower-case them on the stack, without allocating.
    char16_t buf[256];
    if (name.size() <= std::size(buf)) {
        size_t i = 0;
        for (; i < name.size(); ++i) {
            auto c = static_cast<unsigned char>(name[i]);
            if (c >= 0x80) break;
            buf[i] = LowerAscii(c);
        }
        if (i == name.size()) return MatchesLower(std::u16string_view(buf, i));
    }
    return MatchesLower(std::u16string_view(Lower(name)));
}

// Matches are added to what the caller's list already holds.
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

}  // namespace plug
