#include <windows.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/fs.h"
#include "platform/text.h"

namespace platform {

static std::wstring Wide(std::string_view utf8) { return Utf8ToWide(utf8); }
static std::string Narrow(const wchar_t* w, size_t n) { return WideToUtf8({w, n}); }

std::string SystemHostExecutable() {
    std::wstring buf(32768, L'\0');
    // The returned length leaves out the terminator and is 0 on failure, which then gives an empty
    // path.
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    return Narrow(buf.data(), n);
}

// (The C++ library's copy_file cannot replace here: it takes any two files of
// one drive for the same file, since its file identity is always 0.)
bool CopyFileReplace(std::string_view from, std::string_view to) {
    return CopyFileW(Wide(from).c_str(), Wide(to).c_str(), FALSE) != 0;
}

bool RenameNoReplace(std::string_view from, std::string_view to) {
    // With no flags set, MOVEFILE_REPLACE_EXISTING is absent and the move fails when the target
    // exists.
    return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), 0) != 0;
}

namespace {
// FILETIME (100 ns since 1601) in nanoseconds since 1970.
int64_t UnixNs(const FILETIME& ft) {
    const int64_t ticks =
        static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    // A tick is 100 ns, so a FILETIME one tick after the start of 1970 gives 100.
    return (ticks - 116444736000000000LL) * 100;
}
}  // namespace

namespace {
int64_t UnixNs(const LARGE_INTEGER& t) {
    FILETIME ft{static_cast<DWORD>(t.QuadPart), static_cast<DWORD>(t.QuadPart >> 32)};
    return UnixNs(ft);
}

struct HandleCloser {
    void operator()(HANDLE x) const { CloseHandle(x); }
};

// An open folder's facts, its identity `known_id` when given. The identity
// costs a question to the volume's driver (under Wine, a trip to another
// process, which was most of a walk's cost there): the walks take a folder's
// identity from its parent's listing where that gives it.
std::optional<FolderFacts> FactsOf(HANDLE h, std::optional<FolderId> known_id = std::nullopt) {
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ||
        !(basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    FolderId id;
    FILE_ID_INFO file_id;
    if (known_id) {
        id = *known_id;
    } else if (GetFileInformationByHandleEx(h, FileIdInfo, &file_id, sizeof file_id)) {
        uint64_t low, high;
        std::memcpy(&low, file_id.FileId.Identifier, 8);
        std::memcpy(&high, file_id.FileId.Identifier + 8, 8);
        id = FolderId{file_id.VolumeSerialNumber, low ^ high};
    } else {  // before Windows 8
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(h, &info)) return std::nullopt;
        id = FolderId{info.dwVolumeSerialNumber,
                      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    }
    return FolderFacts{id, FolderStamp{UnixNs(basic.LastWriteTime),
                                       static_cast<uint64_t>(UnixNs(basic.CreationTime))}};
}
}  // namespace

namespace {
// Hands an entry on ("." and ".." left out).
void Report(DirEntry& entry, const wchar_t* n, size_t length, DWORD attributes,
            const std::function<void(const DirEntry&)>& on_entry) {
    if (n[0] == L'.' && (length == 1 || (length == 2 && n[1] == L'.'))) return;
    entry.name = Narrow(n, length);
    entry.is_dir = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Junctions, folder links and mount points are entered (the walks enter
    // each folder once, by its identity).
    entry.is_link = entry.is_dir && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    on_entry(entry);
}
}  // namespace

bool ListFolder(std::string_view folder, const std::function<void(const DirEntry&)>& on_entry) {
    WIN32_FIND_DATAW fd;
    // (No short names, and the entries fetched in large batches.)
    HANDLE h = FindFirstFileExW(Wide(IncludeTrailingDelim(folder) + "*").c_str(), FindExInfoBasic,
                                &fd, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) return false;
    struct FindCloser {
        void operator()(HANDLE x) const { FindClose(x); }
    };
    std::unique_ptr<void, FindCloser> owner(h);
    DirEntry entry;
    do {
        Report(entry, fd.cFileName, wcslen(fd.cFileName), fd.dwFileAttributes, on_entry);
    } while (FindNextFileW(h, &fd));
    return true;
}

bool ListFolder(std::string_view folder, const std::function<bool(const FolderFacts&)>& on_facts,
                const std::function<void(const DirEntry&)>& on_entry,
                std::optional<FolderId> known_id) {
    HANDLE h = CreateFileW(Wide(folder).c_str(), FILE_LIST_DIRECTORY,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::unique_ptr<void, HandleCloser> owner(h);
    std::optional<FolderFacts> facts;
    if (on_facts) {
        facts = FactsOf(h, known_id);
        if (!facts) return false;
        if (!on_facts(*facts)) return true;
    }
    // The entries from the open folder, many to a call. (A callback may list
    // another folder meanwhile: each listing has its own buffer.)
    std::vector<uint64_t> buffer(64 * 1024 / sizeof(uint64_t));
    const DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(uint64_t));
    DirEntry entry;
    for (bool first = true;; first = false) {
        if (!GetFileInformationByHandleEx(h, FileIdBothDirectoryInfo, buffer.data(), bytes)) {
            // A file system that gives no listing this way is listed the
            // usual way.
            if (first && GetLastError() != ERROR_NO_MORE_FILES) return ListFolder(folder, on_entry);
            return true;
        }
        const char* p = reinterpret_cast<const char*>(buffer.data());
        for (;;) {
            const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(p);
            // A folder that is no reparse point lies on this folder's volume,
            // with the number the listing gives.
            entry.id.reset();
            if (facts && (e->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(e->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                entry.id = FolderId{facts->id.volume, static_cast<uint64_t>(e->FileId.QuadPart)};
            Report(entry, e->FileName, e->FileNameLength / sizeof(wchar_t), e->FileAttributes,
                   on_entry);
            if (e->NextEntryOffset == 0) break;
            p += e->NextEntryOffset;
        }
    }
}

std::optional<FolderId> IdentifyFolder(std::string_view folder) {
    auto facts = ExamineFolder(folder);
    if (!facts) return std::nullopt;
    return facts->id;
}

std::optional<FolderFacts> ExamineFolder(std::string_view folder) {
    HANDLE h =
        CreateFileW(Wide(folder).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::unique_ptr<void, HandleCloser> owner(h);
    return FactsOf(h);
}

bool StampIdentityExact() { return false; }

int64_t StampSettleNs(std::string_view folder) {
    constexpr int64_t kCoarse = 3'000'000'000, kSystemClock = 100'000'000;
    wchar_t root[MAX_PATH + 1];
    if (!GetVolumePathNameW(Wide(folder).c_str(), root, MAX_PATH + 1)) return kCoarse;
    const UINT type = GetDriveTypeW(root);
    if (type != DRIVE_FIXED && type != DRIVE_RAMDISK) return kCoarse;
    wchar_t fs[MAX_PATH + 1];
    if (!GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, fs, MAX_PATH + 1))
        return kCoarse;
    return _wcsicmp(fs, L"NTFS") == 0 || _wcsicmp(fs, L"ReFS") == 0 ? kSystemClock : kCoarse;
}

std::optional<FolderStamp> StampFolder(std::string_view folder) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(Wide(folder).c_str(), GetFileExInfoStandard, &data) ||
        !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    return FolderStamp{UnixNs(data.ftLastWriteTime),
                       static_cast<uint64_t>(UnixNs(data.ftCreationTime))};
}

std::optional<std::string> EnvironmentValue(std::string_view name) {
    const std::wstring n = Wide(name);
    // This call counts the terminator and the second does not: "abc" gives 4, then 3, and resize
    // drops the spare character. A variable set to empty text gives 1 here, which keeps it apart
    // from one that is not set.
    DWORD size = GetEnvironmentVariableW(n.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring v(size, L'\0');
    size = GetEnvironmentVariableW(n.c_str(), v.data(), size);
    v.resize(size);
    return WideToUtf8(v);
}

// Not built on Windows: the callers compare the folders' stamps.
FolderWatcher* FolderWatcher::Get() { return nullptr; }

int64_t NowNs() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return UnixNs(ft);
}

}  // namespace platform
