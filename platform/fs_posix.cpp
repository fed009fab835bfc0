#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <memory>

#include "platform/fs.h"

namespace platform {

std::string SystemHostExecutable() {
    char buf[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

bool RenameNoReplace(std::string_view from, std::string_view to) {
    std::string f(from), t(to);
    // A hard link fails when the target exists; then the old name goes.
    if (link(f.c_str(), t.c_str()) != 0) return false;
    unlink(f.c_str());
    return true;
}

bool ListFolder(std::string_view folder, const std::function<void(const DirEntry&)>& on_entry) {
    std::string path(folder.empty() ? std::string_view(".") : folder);
    std::unique_ptr<DIR, int (*)(DIR*)> owner(opendir(path.c_str()), &closedir);
    DIR* dir = owner.get();
    if (!dir) return false;
    int dfd = dirfd(dir);
    DirEntry entry;
    while (dirent* d = readdir(dir)) {
        const char* n = d->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        entry.name.assign(n);
        if (d->d_type == DT_DIR) {
            entry.is_dir = true;
        } else if (d->d_type == DT_UNKNOWN) {
            struct stat st;
            entry.is_dir = fstatat(dfd, n, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        } else if (d->d_type == DT_LNK) {
            // A link to a file is a file; links to folders are not followed, so a
            // link loop cannot make a walk recurse forever.
            struct stat st;
            if (fstatat(dfd, n, &st, 0) != 0 || S_ISDIR(st.st_mode)) continue;
            entry.is_dir = false;
        } else {
            entry.is_dir = false;
        }
        on_entry(entry);
    }
    return true;
}

}  // namespace platform
