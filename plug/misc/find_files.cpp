/*
 * Walks a folder and appends the paths of the files a mask matches. One callback takes the entries
 * of a folder as they come: a file is tested against the mask, and a sub-folder is walked at once
 * in a recursive call. The compiled mask and the set of folder ids entered so far are shared by
 * reference through the whole recursion.
 */
#include "plug/misc/find_files.h"

#include <memory>
#include <set>

#include "platform/fs.h"
#include "platform/pump.h"
#include "plug/misc/file_mask.h"

namespace plug {

namespace {
// Folders reached through links are entered; each folder once, so link loops end.
void FindFilesIn(const std::string& folder, std::unique_ptr<FileMask>& mask,
                 std::string_view mask_text, std::vector<std::string>& list, bool recursive,
                 std::set<platform::FolderId>& entered,
                 std::optional<platform::FolderId> known_id = std::nullopt) {
    auto on_entry = [&](const platform::DirEntry& e) {
        platform::ProcessMessagesWhileBusy();
        if (e.is_dir) {
            if (recursive)
                FindFilesIn(folder + e.name + platform::kPathDelim, mask, mask_text, list, true,
                            entered, e.id);
            return;
        }
        // Compiled at the first file met, then reused; a walk that meets no file never checks the
        // mask.
        if (!mask) mask = std::make_unique<FileMask>(mask_text);  // an invalid mask throws here
        if (mask->Matches(e.name)) list.push_back(folder + e.name);
    };
    if (!recursive) {
        platform::ListFolder(folder, on_entry);
        return;
    }
    platform::ListFolder(
        folder, [&](const platform::FolderFacts& facts) { return entered.insert(facts.id).second; },
        on_entry, known_id);
}
}  // namespace

void FindFiles(std::string_view folder, std::string_view mask, std::vector<std::string>& list,
               bool recursive) {
    std::unique_ptr<FileMask> m;
    std::set<platform::FolderId> entered;
    FindFilesIn(platform::IncludeTrailingDelim(folder), m, mask, list, recursive, entered);
}

}  // namespace plug
