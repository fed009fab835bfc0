/*
 * Turns a bare file name into the values used to look its book up. KeysOf does the main work: it
 * strips extensions, lowers the name where a format needs it, and leaves numeric ids to
 * BookIdFromName. IsMultiArc recognises archives named after a range of ids, and LikeExactly
 * escapes a value for an SQL LIKE. Nothing here keeps state, and text is handled as UTF-8, with
 * the digest lengths of formats 6 and 8 counted in UTF-16 units.
 */
#include "plug/actual/names.h"

#include "platform/fs.h"
#include "platform/text.h"
#include "plug/misc/regex.h"

namespace plug::actual {

std::string_view StripExt(std::string_view name) {
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

size_t CharLength(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Continuation bytes add nothing, as their character was counted at its lead byte.
        if ((c & 0xC0) == 0x80) continue;
        n += c >= 0xF0 ? 2 : 1;  // a character beyond the BMP is two UTF-16 units
    }
    return n;
}

void LowerInto(std::string_view s, std::string& out) {
    // The resize may move the buffer, so s must not point into out.
    out.resize(s.size());
    size_t i = 0;
    for (; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) break;
        out[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    if (i == s.size()) return;
    // A byte below 0x80 ends any sequence, so the rest is lowered on its own.
    out.resize(i);
    out += platform::ToLower(s.substr(i));
}

std::string Lower(std::string_view s) {
    std::string out;
    LowerInto(s, out);
    return out;
}

std::optional<int32_t> Int32(std::string_view s) {
    auto v = platform::ParseInteger(s);
    if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(*v);
}

// Formats are tried in the order 1, 2, 3 and the first number wins: "123.fb2" gives 123 by format
// 1, "123 Title.fb2" by format 2 and "Title.123.fb2" by format 3. The id is returned as spelt in
// the name.
std::string BookIdFromName(std::string_view name, const settings::Formats& f) {
    const std::string_view s = StripExt(name);
    if (f[1] && Int32(s)) return std::string(s);
    if (f[2]) {
        if (size_t blank = s.find(' '); blank != std::string_view::npos) {
            std::string head = platform::Trim(s.substr(0, blank + 1));
            if (Int32(head)) return head;
        }
    }
    if (f[3]) {
        std::string_view t = StripExt(name);
        // Two rounds reach the id in "Title.123.fb2.zip": the first sees "fb2", the second "123".
        for (int round = 0; round < 2; ++round) {
            size_t dot = t.rfind('.');
            if (dot != std::string_view::npos && Int32(t.substr(dot + 1)))
                return std::string(t.substr(dot + 1));
            t = StripExt(t);
        }
    }
    return {};
}

namespace {
// Whether the name holds a digit, "-" and a digit in a row: the pattern of the
// multi-book archive test matches nothing else, so other names skip PCRE.
bool HasDigitRange(std::string_view n) {
    for (size_t i = 1; i + 1 < n.size(); ++i)
        if (n[i] == '-' && n[i - 1] >= '0' && n[i - 1] <= '9' && n[i + 1] >= '0' && n[i + 1] <= '9')
            return true;
    return false;
}
}  // namespace

bool IsMultiArc(std::string_view name, const std::string& replacement) {
    // Lowering keeps the digits and "-" and makes no others.
    if (!HasDigitRange(name)) return false;
    const std::string n = Lower(name);
    std::string text;
    try {
        text = RegexReplace(n, kMultiArcRegex, replacement).value_or("");
    } catch (const RegexError&) {
        return false;
    }
    std::string a, b;
    size_t cut = 0;
    while (cut < text.size() && text[cut] >= '0' && text[cut] <= '9') ++cut;
    // With "100-200" the leading digits give a and whatever follows the one separator gives b;
    // without a separator both stay empty and the name is refused.
    if (cut < text.size()) {
        a = text.substr(0, cut);
        b = text.substr(cut + 1);
    }
    auto lo = Int32(a), hi = Int32(b);
    if (!lo || !hi || *hi < *lo) return false;
    // Rebuilt from the text, not the numbers, so leading zeros survive. The whole name must equal
    // it after a prefix: "f.fb2.100-200.zip" passes, "my 100-200.zip" does not.
    const std::string range = a + "-" + b + ".zip";
    for (std::string_view prefix : {"f.", "f.fb2.", "f.n.", "", "usr"})
        if (n == std::string(prefix) + range) return true;
    return false;
}

FileKeys KeysOf(std::string_view name, std::string_view path, const settings::Formats& f) {
    FileKeys k;
    // The extension (from the last dot) is ".zip" exactly when the name ends so.
    bool zip = name.size() >= 4;
    for (size_t i = 0; zip && i < 4; ++i) {
        const char c = name[name.size() - 4 + i];
        zip = (c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c) == ".zip"[i];
    }
    // Only formats 6 and 8 read the lowered name.
    const std::string lower = f[6] || (f[8] && zip) ? Lower(name) : std::string();
    if (f[8] && zip) {
        std::string n(StripExt(lower));
        const std::u16string u = platform::Utf8ToUtf16(n);
        if (u.size() == 32) {
            const std::string tree = platform::Utf16ToUtf8(u.substr(0, 2)) + platform::kPathDelim +
                                     platform::Utf16ToUtf8(u.substr(2, 2)) + platform::kPathDelim +
                                     n;
            // The file must lie in folders named after its first four characters: a name starting
            // "abcd" needs "ab", then "cd".
            if (path.find(tree) != std::string_view::npos) k.tree_md5 = n;
        }
    }
    if (f[1] || f[2] || f[3]) {
        // BookIdFromName takes off one extension, so ".zip" goes first: "123.fb2.zip" becomes
        // "123.fb2" and then 123.
        std::string id = BookIdFromName(zip ? StripExt(name) : name, f);
        // A non-empty id has already passed Int32, so the dereference has a value.
        if (!id.empty()) k.book_id = *Int32(id);
    }
    if (f[5] && !name.empty()) k.file_name = std::string(name);
    if (f[4]) {
        std::string_view s1 = StripExt(name), s2 = StripExt(s1);
        if (!s1.empty()) k.stem1 = std::string(s1);
        if (!s2.empty()) k.stem2 = std::string(s2);
    }
    if (f[6]) {
        std::string_view n = StripExt(StripExt(lower));
        if (CharLength(n) >= 32) k.md5 = std::string(n);
    }
    if (f[7]) {
        std::string_view n = StripExt(name);
        bool hex = n.size() == 26;
        // The name is not lowered for this test, so a capital letter rules it out.
        for (char c : n) hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
        if (hex) k.md5_tail = std::string(n);
    }
    return k;
}

}  // namespace plug::actual

namespace plug::actual {
std::string LikeExactly(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        // For example, "50%_a!" becomes "50!%!_a!!".
        if (c == '%' || c == '_' || c == '!') out += '!';
        out += c;
    }
    return out;
}
}  // namespace plug::actual
