/*
 * Lists the files under collection folders and keeps one list per root, so a root asked for again
 * is answered from memory. Walk lists a folder, descends into each sub-folder at the point it is
 * met, and asks Entered first whether that folder was already seen under this root. The flag
 * complete_ is shared by all roots: once the stop callback returns true, later walks return at
 * once, so a list is whole only while complete() holds.
 */
#include "plug/actual/walk.h"

#include "platform/fs.h"
#include "platform/text.h"

namespace plug::actual {

const std::vector<CollectionFile>& CollectionWalk::Files(const std::string& folder) {
    auto it = walked_.find(folder);
    if (it != walked_.end()) return it->second;
    // A std::map keeps its elements in place when others are added, so the pointers handed out
    // stay valid as long as the walker.
    std::vector<CollectionFile>& out = walked_[folder];
    Entered entered;
    Walk(folder, false, out, entered);
    return out;
}

std::vector<const CollectionFile*> CollectionWalk::Files(const std::vector<std::string>& folders) {
    std::vector<const CollectionFile*> all;
    for (const auto& folder : folders)
        for (const auto& f : Files(folder)) all.push_back(&f);
    return all;
}

bool CollectionWalk::Entered::Enter(const std::string& folder, bool through_link) {
    if (!identifying && !through_link) {
        noted.push_back(folder);
        return true;
    }
    if (!identifying) {
        identifying = true;
        // Folders entered before the first link get their identities now, or a link back to an
        // ancestor would not be recognised.
        for (const auto& f : noted)
            if (const auto id = platform::IdentifyFolder(f)) ids.insert(*id);
        noted.clear();
    }
    const auto id = platform::IdentifyFolder(folder);
    return !id || ids.insert(*id).second;
}

void CollectionWalk::Walk(const std::string& folder, bool through_link,
                          std::vector<CollectionFile>& out, Entered& entered) {
    if (!complete_) return;
    if (!entered.Enter(folder, through_link)) {  // met before, through a link
        met_twice_ = true;
        return;
    }
    // A sub-folder's files where it is met, as the lookups list the collection.
    const bool read = platform::ListFolder(folder, [&](const platform::DirEntry& e) {
        // The listing goes on after a stop, so the remaining entries are skipped here one by one.
        if (!complete_) return;
        if ((++counter_ & 63) == 0) {
            if (stop_ && stop_()) {
                complete_ = false;
                return;
            }
        }
        if (!platform::IsWellFormedUtf8(e.name)) {
            problem_(folder + e.name);
            return;
        }
        if (e.is_dir)
            Walk(folder + e.name + platform::kPathDelim, e.is_link, out, entered);
        else
            out.push_back({folder + e.name, folder.size()});
    });
    if (!read) {
        unreadable_.push_back(folder);
        problem_(folder);
    }
}

}  // namespace plug::actual
