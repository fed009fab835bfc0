#pragma once
// One walk of the collection folders: every file under each folder, in all
// sub-folders, in the order the file system gives them. A folder that cannot be
// read and a name that is not valid text are reported and passed over (the
// folders are kept: unreadable()); folders reached through links are walked,
// each folder once per root, so a link loop cannot make the walk go round.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"

namespace plug::actual {

struct CollectionFile {
    std::string path;  // full path as found
    size_t name_pos;   // where the bare name starts in `path`
    std::string_view Name() const { return std::string_view(path).substr(name_pos); }
};

class CollectionWalk {
  public:
    // `problem` receives the path of each folder or name passed over (as bytes,
    // which need not be UTF-8); `stop` is asked every 64 entries (it gives the
    // window its turn; true ends the walk, which is then incomplete).
    CollectionWalk(std::function<void(const std::string&)> problem, std::function<bool()> stop)
        : problem_(std::move(problem)), stop_(std::move(stop)) {}

    // The files under `folder` (ending with a delimiter), walked on first use.
    const std::vector<CollectionFile>& Files(const std::string& folder);
    bool complete() const { return complete_; }
    // Every file under the folders, in their order; a folder listed twice gives its files twice.
    std::vector<const CollectionFile*> Files(const std::vector<std::string>& folders);
    // The folders walked so far that could not be read (a root that is
    // absent, a sub-folder without access, a link whose target is gone).
    const std::vector<std::string>& unreadable() const { return unreadable_; }
    // Whether a folder was passed over as met before (through a link): its
    // files then stand under another path only.
    bool met_twice() const { return met_twice_; }

  private:
    // The folders entered under one root. Without links the folders form a
    // tree and none is met twice, so they are only noted; at the first folder
    // reached through a link their identities are taken, and from then on each
    // folder's as it is entered (one stat each).
    struct Entered {
        std::vector<std::string> noted;
        std::set<platform::FolderId> ids;
        bool identifying = false;
        // False when the folder was met before (it is then not walked again).
        bool Enter(const std::string& folder, bool through_link);
    };
    // Folders reached through links are entered; each folder once per root, so
    // link loops end.
    void Walk(const std::string& folder, bool through_link, std::vector<CollectionFile>& out,
              Entered& entered);

    std::function<void(const std::string&)> problem_;
    std::function<bool()> stop_;
    std::map<std::string, std::vector<CollectionFile>> walked_;
    std::vector<std::string> unreadable_;
    bool complete_ = true;
    bool met_twice_ = false;
    unsigned counter_ = 0;
};

}  // namespace plug::actual
