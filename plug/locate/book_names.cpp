/*
 * Turns a book's catalogue values into the names it may be stored under. SchemeMasks builds
 * wildcard masks and takes the shortened checksum from CutMd5, ArcCandidates builds plain entry
 * names, and FindTreeArchive alone touches the disk, probing for a finished path. The functions
 * share no state and can be called in any order. Empty values are tested before decoration,
 * because an added "*" or "_" would hide the emptiness.
 */
#include "plug/locate/book_names.h"

#include "platform/fs.h"
#include "platform/text.h"

namespace plug::locate {

namespace {

// The text of `s` counted in characters (UTF-16 units), as the host counts them.
std::string CharSub(const std::u16string& s, size_t pos, size_t len = std::u16string::npos) {
    // The check comes first because substr throws when the start lies past the end.
    return pos >= s.size() ? std::string() : platform::Utf16ToUtf8(s.substr(pos, len));
}

// The name with its extension (from its last dot) replaced by `ext`, or `ext` appended.
std::string ChangeExt(const std::string& name, std::string_view ext) {
    std::string e = platform::ExtractFileExt(name);
    return name.substr(0, name.size() - e.size()) + std::string(ext);
}

}  // namespace

std::string CutMd5(const std::string& md5) {
    bool ascii = true;
    for (char c : md5) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // In pure ASCII one byte is one UTF-16 unit, so the conversion can be skipped. 32 characters
    // leave 26, 26 leave 20, and 25 give an empty result.
    if (ascii) return md5.size() >= 26 ? md5.substr(6) : std::string();
    const std::u16string m = platform::Utf8ToUtf16(md5);
    return m.size() >= 26 ? CharSub(m, 6) : std::string();
}

std::array<std::string, 8> SchemeMasks(const settings::Formats& f, const std::string& book_id,
                                       const std::string& md5, const std::string& file_name) {
    const std::string cut = CutMd5(md5);
    std::array<std::string, 8> masks;
    // Tests the raw value, not the finished mask. Scheme 7 passes the cut checksum, so a checksum
    // of 10 characters still gets a mask for scheme 6 but none for 7.
    auto set = [&](int scheme, const std::string& value, const std::string& mask) {
        if (f[scheme] && !value.empty()) masks[scheme] = mask;
    };
    set(1, book_id, book_id + ".*");
    set(2, book_id, book_id + " *.*");
    set(3, book_id, "*." + book_id + ".*");
    set(4, file_name, file_name + ".*");
    set(5, file_name, file_name);
    set(6, md5, md5 + "*");
    set(7, cut, "*" + cut + "*");
    return masks;
}

std::optional<std::string> FindTreeArchive(const std::vector<std::string>& folders,
                                           const std::string& md5) {
    if (md5.empty() || md5.find_first_of("/\\:") != std::string::npos) return std::nullopt;
    const std::u16string m = platform::Utf8ToUtf16(md5);
    const std::string first = CharSub(m, 0, 2), second = CharSub(m, 2, 2);
    if (first.find('.') != std::string::npos || second.find('.') != std::string::npos)
        return std::nullopt;
    for (const auto& folder : folders) {
        // The folder is joined as it stands, so it must already end with its delimiter. Checksum
        // "a1b2c3" gives "a1", "b2", then "a1b2c3.zip".
        std::string path =
            folder + first + platform::kPathDelim + second + platform::kPathDelim + md5 + ".zip";
        if (platform::FileExists(path)) return path;
    }
    return std::nullopt;
}

std::vector<std::string> ArcCandidates(const std::string& book_id, const std::string& file_name,
                                       bool fb2_type, bool find) {
    const std::string suffix = fb2_type ? ".fb2" : "";
    // The book's description entry: the file name itself for fb2, else with ".fbd".
    const std::string desc = fb2_type ? file_name : ChangeExt(file_name, ".fbd");
    struct Name {
        // Points at the caller's strings, which outlive this list.
        const std::string* value;  // the catalogue value it is made of
        std::string text;
    };
    // The order is the order of trial. With `find` and an fb2 book, `desc` equals the file name,
    // so "war" yields "war.fb2" twice; repeats are kept.
    const std::vector<Name> names =
        find ? std::vector<Name>{{&book_id, book_id},
                                 {&file_name, desc},
                                 {&file_name, file_name + ".zip"},
                                 {&file_name, file_name + ".rar"},
                                 {&file_name, "_" + desc},
                                 {&file_name, "__" + desc},
                                 {&file_name, file_name},
                                 {&file_name, "_" + file_name},
                                 {&file_name, "__" + file_name}}
             : std::vector<Name>{{&file_name, file_name},          {&file_name, file_name + ".zip"},
                                 {&file_name, file_name + ".rar"}, {&book_id, book_id},
                                 {&file_name, "_" + file_name},    {&file_name, "__" + file_name}};
    std::vector<std::string> out;
    for (const auto& n : names)
        if (!n.value->empty()) out.push_back(n.text + suffix);
    return out;
}

}  // namespace plug::locate
