#include "plug/actual/walk.h"

#include <cstdint>

#include "platform/fs.h"
#include "platform/pump.h"

namespace plug::actual {

namespace {

// The length of the well-formed UTF-8 character at s[i], 0 when there is none.
size_t CharAt(std::string_view s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    const size_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    uint32_t cp = c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        const auto d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no text.
    static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

bool IsValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const size_t n = CharAt(s, i);
        if (!n) return false;
        i += n;
    }
    return true;
}

std::string ShowableText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (const size_t n = CharAt(s, i)) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";  // U+FFFD
            ++i;
        }
    }
    return out;
}

const std::vector<CollectionFile>& CollectionWalk::Files(const std::string& folder) {
    auto it = walked_.find(folder);
    if (it != walked_.end()) return it->second;
    std::vector<CollectionFile>& out = walked_[folder];
    Walk(folder, out);
    return out;
}

std::vector<const CollectionFile*> CollectionWalk::Files(const std::vector<std::string>& folders) {
    std::vector<const CollectionFile*> all;
    for (const auto& folder : folders)
        for (const auto& f : Files(folder)) all.push_back(&f);
    return all;
}

void CollectionWalk::Walk(const std::string& folder, std::vector<CollectionFile>& out) {
    if (!complete_) return;
    // A sub-folder's files where it is met, as the lookups list the collection.
    const bool read = platform::ListFolder(folder, [&](const platform::DirEntry& e) {
        if (!complete_) return;
        if ((++counter_ & 63) == 0) {
            platform::ProcessMessages();
            if (stop_ && stop_()) {
                complete_ = false;
                return;
            }
        }
        if (!IsValidUtf8(e.name)) {
            problem_(folder + e.name);
            return;
        }
        if (e.is_dir)
            Walk(folder + e.name + platform::kPathDelim, out);
        else
            out.push_back({folder + e.name, folder.size()});
    });
    if (!read) problem_(folder);
}

}  // namespace plug::actual
