/*
 * Small helpers that resolve paths against the host folder, tidy addresses and file names, and
 * read a file's leading bytes.
 */
#include "plug/misc/paths.h"

#include <algorithm>
#include <fstream>

#include "platform/fs.h"

namespace plug {

std::string ExpandPath(std::string_view path) {
    if (path.empty()) return {};
    // The first two characters are dropped, so "./books" becomes the host folder plus "books". The
    // min keeps substr from throwing on a lone ".".
    if (path[0] == '.')
        return platform::HostFolder() + std::string(path.substr(std::min<size_t>(2, path.size())));
    return std::string(path);
}

std::string AddUrlSlash(std::string_view url) {
    std::string u(url);
    if (!u.empty() && u.back() != '/') u += '/';
    return u;
}

// Each replacement is one for one, so the length stays the same: "a/b:c" becomes "a_b_c".
std::string SafeFileName(std::string_view name) {
    std::string out(name);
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
    if (in.gcount() != 4)
        throw FileIoError("Read beyond end of file \"" + std::string(file_name) + "\"");
    return head;
}

}  // namespace plug
