#pragma once
// How the actualization reads a collection file's name: the book identifier in
// it, the multi-book archive test, and the catalogue values each identification
// rule asks for. Pure functions of the name, shared by the scan and its tests.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plug/config/settings.h"

namespace plug::actual {

// The pattern of the multi-book archive test; no setting changes it (the
// lookups in multi-book archives read their own from the settings file).
inline constexpr std::string_view kMultiArcRegex = R"(fb2[-\.](\d+[-]\d+)|(\d+[-]\d+))";

// The name without its last extension (from its last dot); unchanged without a dot.
std::string_view StripExt(std::string_view name);
// Length in characters (UTF-16 units).
size_t CharLength(std::string_view s);
// platform::ToLower of `s` into `out` (its buffer is reused): ASCII bytes are
// lowered here, the rest from the first byte above 0x7F by platform::ToLower.
void LowerInto(std::string_view s, std::string& out);
std::string Lower(std::string_view s);
// A decimal integer with an optional sign that fits in 32 signed bits.
std::optional<int32_t> Int32(std::string_view s);

// The book identifier a file name gives under formats 1, 2 and 3, or "".
std::string BookIdFromName(std::string_view name, const settings::Formats& f);

// Whether the bare name is that of a multi-book archive (matched with the
// scan's fixed pattern and the settings' replacement).
bool IsMultiArc(std::string_view name, const std::string& replacement);

// What each identification rule asks of the catalogue for one file, in the
// order the rules are tried; a rule whose format is off or whose value would be
// empty is absent (an empty value never identifies a book).
struct FileKeys {
    std::optional<std::string> tree_md5;   // format 8: md5 like this (the whole digest)
    std::optional<int64_t> book_id;        // formats 1-3: this book id
    std::optional<std::string> file_name;  // format 5: this catalogue file name
    std::optional<std::string> stem1;      // format 4: the name less one extension
    std::optional<std::string> stem2;      // format 4: less two, when `stem1` finds nothing
    std::optional<std::string> md5;        // format 6: md5 like this
    std::optional<std::string> md5_tail;   // format 7: the digest ends with this
    bool Any() const {
        return tree_md5 || book_id || file_name || stem1 || stem2 || md5 || md5_tail;
    }
};
// `name` is the bare name as found, `path` the full path as found.
FileKeys KeysOf(std::string_view name, std::string_view path, const settings::Formats& f);

}  // namespace plug::actual

namespace plug::actual {
// A LIKE pattern that matches exactly `s`: "%", "_" and the escape character
// "!" are escaped with "!" (write LIKE ... ESCAPE '!').
std::string LikeExactly(std::string_view s);
}  // namespace plug::actual
