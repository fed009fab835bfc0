#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>

#include "platform/fs.h"

namespace platform {

std::string SystemHostExecutable() {
    char buf[PATH_MAX + 1];
    // readlink writes no terminator, so the returned length bounds the text; a failure gives an
    // empty path.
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
    // Until this call both names refer to the same file, so its contents are reachable throughout.
    unlink(f.c_str());
    return true;
}

namespace {
FolderFacts FactsOf(const struct stat& st) {
    return FolderFacts{
        FolderId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)},
        FolderStamp{static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                    static_cast<uint64_t>(st.st_ino) ^ (static_cast<uint64_t>(st.st_dev) << 40)}};
}
}  // namespace

bool ListFolder(std::string_view folder, const std::function<void(const DirEntry&)>& on_entry) {
    return ListFolder(folder, nullptr, on_entry);
}

// (A folder's own inode is asked: an entry's, from the listing, is that of the
// folder beneath a mount.)
bool ListFolder(std::string_view folder, const std::function<bool(const FolderFacts&)>& on_facts,
                const std::function<void(const DirEntry&)>& on_entry, std::optional<FolderId>) {
    std::string path(folder.empty() ? std::string_view(".") : folder);
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    std::unique_ptr<DIR, int (*)(DIR*)> owner(fdopendir(fd), &closedir);
    DIR* dir = owner.get();
    if (!dir) {
        close(fd);
        return false;
    }
    if (on_facts) {
        struct stat st;
        if (fstat(fd, &st) != 0) return false;
        if (!on_facts(FactsOf(st))) return true;
    }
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
    auto facts = ExamineFolder(folder);
    if (!facts) return std::nullopt;
    return facts->id;
}

std::optional<FolderFacts> ExamineFolder(std::string_view folder) {
    struct stat st;
    if (stat(std::string(folder.empty() ? std::string_view(".") : folder).c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode))
        return std::nullopt;
    return FactsOf(st);
}

bool StampIdentityExact() { return true; }

// (Where the index compares stamps on Linux, the folder is on a share or a
// user-space file system: their clocks and resolutions are not ours.)
int64_t StampSettleNs(std::string_view) { return 3'000'000'000; }

std::optional<FolderStamp> StampFolder(std::string_view folder) {
    auto facts = ExamineFolder(folder);
    if (!facts) return std::nullopt;
    return facts->stamp;
}

std::optional<std::string> EnvironmentValue(std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

namespace {
class Inotify final : public FolderWatcher {
  public:
    Inotify()
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          mounts_(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)) {}
    ~Inotify() override {
        if (fd_ >= 0) close(fd_);
        if (mounts_ >= 0) close(mounts_);
    }
    bool ok() const { return fd_ >= 0; }

    int Watch(std::string_view folder, std::optional<uint64_t> volume) override {
        const std::string path(folder);
        auto known = volume ? remote_.find(*volume) : remote_.end();
        if (known == remote_.end()) {
            struct statfs fs;
            if (statfs(path.c_str(), &fs) != 0) return -1;
            const bool remote = Remote(static_cast<unsigned long>(fs.f_type));
            if (volume) remote_[*volume] = remote;
            if (remote) return -1;
        } else if (known->second) {
            return -1;
        }
        const int wd =
            inotify_add_watch(fd_, path.c_str(),
                              IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                  IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR);
        return wd < 0 ? -1 : wd;
    }
    void Unwatch(int watch) override { inotify_rm_watch(fd_, watch); }
    void Drain(const std::function<void(int)>& changed, const std::function<void()>& lost,
               const std::function<void()>& recheck) override {
        // The mount table tells of a change by an exceptional condition on
        // the open file, until the file is read again. Without it every
        // lookup would have to look at every folder.
        if (mounts_ < 0) {
            recheck();
        } else {
            pollfd p{mounts_, POLLPRI, 0};
            if (poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR))) {
                char skip[4096];
                lseek(mounts_, 0, SEEK_SET);
                while (read(mounts_, skip, sizeof skip) > 0) {
                }
                recheck();
            }
        }
        alignas(inotify_event) char buf[64 * 1024];
        for (;;) {
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) return;
            for (ssize_t i = 0; i < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + i);
                if (e->mask & IN_Q_OVERFLOW)
                    lost();
                else if (e->wd >= 0)
                    changed(e->wd);
                i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }

  private:
    // File systems whose changes may come from elsewhere, unseen by inotify.
    static bool Remote(unsigned long type) {
        switch (type) {
            case 0x6969:      // NFS
            case 0x517B:      // SMB
            case 0xFF534D42:  // CIFS
            case 0xFE534D42:  // SMB2
            case 0x65735546:  // FUSE
            case 0x01021997:  // 9P
            case 0x5346414F:  // AFS
            case 0x73757245:  // Coda
            case 0x564C:      // NCP
            case 0x00C36400:  // Ceph
                return true;
            default:
                return false;
        }
    }
    int fd_;
    int mounts_;                       // the process's mount table
    std::map<uint64_t, bool> remote_;  // by device
};
}  // namespace

FolderWatcher* FolderWatcher::Get() {
    static Inotify watcher;
    return watcher.ok() ? &watcher : nullptr;
}

// Counts from 1970 as st_mtim does, so the result can be compared with FolderStamp::modified_ns.
int64_t NowNs() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace platform
