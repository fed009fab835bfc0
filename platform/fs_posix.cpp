#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>

#include "platform/fs.h"

namespace platform {

std::string SystemHostExecutable() {
    char buf[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

bool CopyFileReplace(std::string_view from, std::string_view to) {
    std::error_code ec;
    return std::filesystem::copy_file(ToPath(from), ToPath(to),
                                      std::filesystem::copy_options::overwrite_existing, ec) &&
           !ec;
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
        entry.is_link = false;
        unsigned char type = d->d_type;
        struct stat st;
        if (type == DT_UNKNOWN)
            type = fstatat(dfd, n, &st, AT_SYMLINK_NOFOLLOW) != 0 ? DT_UNKNOWN
                   : S_ISDIR(st.st_mode)                          ? DT_DIR
                   : S_ISLNK(st.st_mode)                          ? DT_LNK
                                                                  : DT_REG;
        if (type == DT_LNK) {
            // A link to a file is a file; a link to a folder is a folder (the
            // walks enter each folder once, by its identity); a link whose
            // target cannot be read is listed as a folder that cannot be.
            const bool target = fstatat(dfd, n, &st, 0) == 0;
            entry.is_dir = !target || S_ISDIR(st.st_mode);
            entry.is_link = entry.is_dir;
        } else {
            entry.is_dir = type == DT_DIR;
        }
        on_entry(entry);
    }
    return true;
}

std::optional<FolderId> IdentifyFolder(std::string_view folder) {
    struct stat st;
    if (stat(std::string(folder.empty() ? std::string_view(".") : folder).c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode))
        return std::nullopt;
    return FolderId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::optional<FolderStamp> StampFolder(std::string_view folder) {
    struct stat st;
    if (stat(std::string(folder.empty() ? std::string_view(".") : folder).c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode))
        return std::nullopt;
    return FolderStamp{static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                       static_cast<uint64_t>(st.st_ino) ^ (static_cast<uint64_t>(st.st_dev) << 40)};
}

std::optional<std::string> EnvironmentValue(std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

int64_t NowNs() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace platform
