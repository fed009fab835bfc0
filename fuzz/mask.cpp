// File masks and the mask list against a plain dynamic-programming matcher.
// Input: the mask on the first line, then one name (or path) per line.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/sandbox.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "plug/misc/file_mask.h"

namespace {

// One position of a mask: a star, any one character, or a set of ranges (a
// plain character is a set of one).
struct Item {
    // With no flag set the item is a plain set, so an ordinary letter needs only its one range.
    bool star = false, any = false, negate = false;
    std::vector<std::pair<char16_t, char16_t>> ranges;
    bool Holds(char16_t c) const {
        if (any) return true;
        bool in = false;
        for (auto [lo, hi] : ranges) in = in || (c >= lo && c <= hi);
        // An empty set holds nothing, so "[]" matches no character, while "[!]" flips that and
        // matches any one.
        return in != negate;
    }
};

// The mask read as the documentation of FileMask says; nullopt for a "[" without "]".
std::optional<std::vector<Item>> Read(std::u16string_view m) {
    std::vector<Item> items;
    for (size_t i = 0; i < m.size(); ++i) {
        Item it;
        if (m[i] == u'*') {
            it.star = true;
        } else if (m[i] == u'?') {
            it.any = true;
        } else if (m[i] == u'[') {
            // The first "]" after the bracket closes the set, so a set cannot contain "]" itself.
            size_t close = m.find(u']', i + 1);
            if (close == std::u16string_view::npos) return std::nullopt;
            size_t j = i + 1;
            if (j < close && m[j] == u'!') it.negate = true, ++j;
            for (; j < close; ++j) {
                // A dash makes a range only with a character on both sides before the bracket:
                // "[a-c]" gives the range a to c, "[a-]" the two single characters a and "-".
                if (j + 2 < close && m[j + 1] == u'-') {
                    it.ranges.emplace_back(m[j], m[j + 2]);
                    j += 2;
                } else {
                    it.ranges.emplace_back(m[j], m[j]);
                }
            }
            i = close;
        } else {
            it.ranges.emplace_back(m[i], m[i]);
        }
        items.push_back(std::move(it));
    }
    return items;
}

// Whether the whole name matches, by the table of (items used, characters used).
bool Matches(const std::vector<Item>& items, std::u16string_view name) {
    // row[k] says whether the items so far match exactly the first k characters; before any item
    // only the empty prefix does.
    std::vector<char> row(name.size() + 1, 0), next(name.size() + 1);
    row[0] = 1;
    for (const Item& it : items) {
        // k must rise, since a star extends a match from next[k - 1] in the same row. For "a*" and
        // "abc" the rows go 1000, 0100, 0111, and the last cell says it matches.
        for (size_t k = 0; k <= name.size(); ++k) {
            if (it.star)
                next[k] = row[k] || (k > 0 && next[k - 1]);
            else
                next[k] = k > 0 && row[k - 1] && it.Holds(name[k - 1]);
        }
        row.swap(next);
    }
    return row[name.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    size_t nl = in.find('\n');
    std::string mask_text(in.substr(0, nl));
    std::vector<std::string> files;
    // Without a line break the whole input is the mask and the list stays empty; a trailing break
    // adds one empty name.
    while (nl != std::string_view::npos) {
        size_t from = nl + 1;
        nl = in.find('\n', from);
        files.emplace_back(in.substr(from, nl == std::string_view::npos ? nl : nl - from));
    }

    // The mask is lower-cased before it is read, so the bounds of its ranges are folded as the
    // names are.
    const auto items = Read(platform::Utf8ToUtf16(platform::ToLower(mask_text)));
    std::optional<plug::FileMask> mask;
    try {
        mask.emplace(mask_text);
    } catch (const plug::InvalidMaskError&) {
    }
    FUZZ_CHECK(mask.has_value() == items.has_value(), "mask accepted or refused wrongly");

    std::vector<std::string> expected;
    for (const auto& f : files) {
        const std::string name = platform::ExtractFileName(f);
        const std::u16string lower = platform::ToLower(platform::Utf8ToUtf16(name));
        if (!mask) continue;
        // The check above made mask and items agree, so items has a value here.
        const bool want = Matches(*items, lower);
        FUZZ_CHECK(mask->Matches(name) == want, "a name matched differently");
        FUZZ_CHECK(mask->MatchesLower(std::u16string_view(lower)) == want,
                   "a lower-cased name matched differently");
        FUZZ_CHECK(mask->MatchesLower(platform::ToLower(name)) == want,
                   "a lower-cased UTF-8 name matched differently");
        // The path goes in as given, not the bare name that was matched.
        if (want) expected.push_back(f);
    }

    std::vector<std::string> got;
    bool any = false;
    try {
        any = plug::MatchList(mask_text, files, got);
        // An invalid mask must throw when there are files to test, and must not throw for an empty
        // list.
        FUZZ_CHECK(mask || files.empty(), "the list took an invalid mask");
    } catch (const plug::InvalidMaskError&) {
        FUZZ_CHECK(!mask && !files.empty(), "the list refused a valid mask");
        return 0;
    }
    // Order and repeated names count too, and the result is true exactly when something was
    // selected.
    FUZZ_CHECK(got == expected && any == !expected.empty(), "the list selected differently");
    return 0;
}
