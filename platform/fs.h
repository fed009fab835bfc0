#pragma once
// File-system access by UTF-8 path text. Paths are built by appending names to
// folders that end with the platform's delimiter, as the settings hold them.
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

#ifdef _WIN32
constexpr char kPathDelim = '\\';
#else
constexpr char kPathDelim = '/';
#endif

// Whether c separates folders in a path on this platform ('\\' and '/' on Windows).
bool IsPathDelim(char c);
std::string IncludeTrailingDelim(std::string_view path);
// The text after the last delimiter (or drive colon on Windows).
std::string ExtractFileName(std::string_view path);
// The text up to and including the last delimiter.
std::string ExtractFilePath(std::string_view path);
// The extension with its dot ("" when none), as the name's last dot gives it.
std::string ExtractFileExt(std::string_view path);

std::filesystem::path ToPath(std::string_view utf8);
std::string FromPath(const std::filesystem::path& p);

bool FileExists(std::string_view path);       // an existing file, not a folder
bool DirectoryExists(std::string_view path);  // an existing folder
// Creates the folder with its missing parents; false when it cannot.
bool ForceDirectories(std::string_view path);
// Copies, replacing an existing target; false on failure.
bool CopyFileReplace(std::string_view from, std::string_view to);
// Renames without replacing an existing target; false on failure.
bool RenameNoReplace(std::string_view from, std::string_view to);
// Renames, replacing an existing target in one step; false on failure.
bool RenameReplace(std::string_view from, std::string_view to);
bool DeleteFileAt(std::string_view path);
std::optional<std::string> ReadWholeFile(std::string_view path);

// A file that replaces `target` only when it is complete: write to path(), then
// Commit() renames it over the target in one step. A file that was never
// committed is removed when the object goes, so a failed or abandoned write
// leaves the target as it was. The name is unique across threads and processes.
//
//   TempFileBeside tmp(target);
//   std::ofstream out(ToPath(tmp.path()), std::ios::binary);
//   ... write, check out ...
//   out.close();
//   if (!out || !tmp.Commit()) ... the target is unchanged ...
class TempFileBeside {
  public:
    explicit TempFileBeside(std::string_view target);
    ~TempFileBeside();
    TempFileBeside(const TempFileBeside&) = delete;
    TempFileBeside& operator=(const TempFileBeside&) = delete;
    const std::string& path() const { return temp_; }
    const std::string& target() const { return target_; }
    // Renames the temporary file over the target; false when that fails (the
    // temporary file is then removed).
    bool Commit();

  private:
    std::string target_, temp_;
    bool committed_ = false;
};

// The folder of the running process's executable, with a trailing delimiter.
std::string HostFolder();
// The executable's full path.
std::string HostExecutable();
// Makes HostExecutable() answer `path` instead (tests stand in for the host
// this way); the empty text restores the real one.
void OverrideHostExecutable(std::string path);

// Which folder a path reaches (device and inode, or volume serial and file
// index): two paths to one folder, through links or not, give the same. A walk
// that follows links enters each folder once, so link loops end.
struct FolderId {
    uint64_t volume = 0, index = 0;
    auto operator<=>(const FolderId&) const = default;
};
std::optional<FolderId> IdentifyFolder(std::string_view folder);

struct DirEntry {
    std::string name;
    bool is_dir = false;
    // A folder reached through a link (a symbolic link, a junction, a mount
    // point), or a link whose target cannot be read (is_dir then too: listing
    // it fails, as an unreadable folder's listing does).
    bool is_link = false;
    // The entry's identity where the listing gives it (on Windows, of a folder
    // that is no reparse point, listed with its folder's facts); nothing
    // elsewhere. A walk hands it on to the folder's own listing.
    std::optional<FolderId> id;
};
// Lists a folder's entries ("." and ".." left out) in the order the file
// system returns them, every attribute admitted. False when it cannot be read.
bool ListFolder(std::string_view folder, const std::function<void(const DirEntry&)>& on_entry);

// A folder's last change of its entries (a file or folder made, removed or
// renamed in it changes it), in nanoseconds since 1970 as the file system keeps
// it, and an identity of what the path reaches where the system gives one
// cheaply (0 elsewhere). Nothing when the path reaches no folder.
struct FolderStamp {
    int64_t modified_ns = 0;
    uint64_t identity = 0;
    bool operator==(const FolderStamp&) const = default;
};
std::optional<FolderStamp> StampFolder(std::string_view folder);
// Whether a stamp's identity tells folders apart exactly (device and inode on
// Linux): one that changes means another folder at the path, a file system
// mounted on it or taken off it. (On Windows it is the creation time, which
// the two looks at a folder take on different sides of a link.)
bool StampIdentityExact();
// How long after a folder's last change a later change may still leave its
// stamp as it was: the file system's timestamp resolution and clock, with a
// margin. Three seconds (two-second FAT times, a share's clock) but on a
// local NTFS or ReFS volume of Windows, whose times are the system clock's
// (a tick of about 16 ms): there 100 ms.
int64_t StampSettleNs(std::string_view folder);
// Both at once (one look at the folder).
struct FolderFacts {
    FolderId id;
    FolderStamp stamp;
};
std::optional<FolderFacts> ExamineFolder(std::string_view folder);
// ListFolder with the folder's facts, from the same opening of it and taken
// before its entries are read, given to `on_facts` first: when it answers
// false, no entry is read. (One opening instead of two: on Windows each costs
// a trip to the system, which under Wine is the larger part of a walk.) Their
// identity is `known_id` where given (the folder's entry's `id` in its parent's
// listing) and the system knows no better. False when the folder cannot be
// read.
bool ListFolder(std::string_view folder, const std::function<bool(const FolderFacts&)>& on_facts,
                const std::function<void(const DirEntry&)>& on_entry,
                std::optional<FolderId> known_id = std::nullopt);
// The system clock in the same reckoning.
int64_t NowNs();

// Change notifications of folders, where the system gives reliable ones
// (inotify on local Linux file systems, which has every change queued before
// the call that made it returns; none on network or user-space file systems,
// nor on Windows, where the callers compare stamps instead: there the records
// of a change may arrive after the next lookup has asked). One object per
// process; its methods are not thread-safe.
class FolderWatcher {
  public:
    // Null when the system gives no notifications.
    static FolderWatcher* Get();
    // A watch of the folder's entries (made, removed, renamed, moved in or
    // out) and of the folder itself; -1 when it cannot be watched reliably.
    // Two paths to one folder give the same watch.
    // `volume`: the folder's FolderId::volume, when known (spares a look at
    // its file system).
    virtual int Watch(std::string_view folder, std::optional<uint64_t> volume) = 0;
    virtual void Unwatch(int watch) = 0;
    // Reports each watch whose folder changed since the last call (several
    // times, maybe), lost() when the watches no longer hold (every folder is
    // to be listed anew), and recheck() when they may have missed what a
    // folder's stamp still tells (every stamp is to be compared once): a file
    // system mounted or unmounted since the last call (a watched folder may
    // now be, or no longer be, a mount point, which its watch does not report:
    // it stays on the folder beneath), or more changes than the system kept.
    virtual void Drain(const std::function<void(int)>& changed, const std::function<void()>& lost,
                       const std::function<void()>& recheck) = 0;

  protected:
    virtual ~FolderWatcher() = default;
};

// A variable of the process's environment as it is now (changes made by any
// module of the process included); nothing when it is not set.
std::optional<std::string> EnvironmentValue(std::string_view name);

}  // namespace platform
