#include <windows.h>

#include <memory>

#include "platform/fs.h"
#include "platform/text.h"

namespace platform {

static std::wstring Wide(std::string_view utf8) { return Utf8ToWide(utf8); }
static std::string Narrow(const wchar_t* w, size_t n) { return WideToUtf8({w, n}); }

std::string SystemHostExecutable() {
    std::wstring buf(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    return Narrow(buf.data(), n);
}

// (The C++ library's copy_file cannot replace here: it takes any two files of
// one drive for the same file, since its file identity is always 0.)
bool CopyFileReplace(std::string_view from, std::string_view to) {
    return CopyFileW(Wide(from).c_str(), Wide(to).c_str(), FALSE) != 0;
}

bool RenameNoReplace(std::string_view from, std::string_view to) {
    return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), 0) != 0;
}

bool ListFolder(std::string_view folder, const std::function<void(const DirEntry&)>& on_entry) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(Wide(IncludeTrailingDelim(folder) + "*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    struct FindCloser {
        void operator()(HANDLE x) const { FindClose(x); }
    };
    std::unique_ptr<void, FindCloser> owner(h);
    DirEntry entry;
    do {
        const wchar_t* n = fd.cFileName;
        if (n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0))) continue;
        entry.name = Narrow(n, wcslen(n));
        entry.is_dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Junctions, folder links and mount points are entered (the walks enter
        // each folder once, by its identity).
        entry.is_link = entry.is_dir && (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
        on_entry(entry);
    } while (FindNextFileW(h, &fd));
    return true;
}

std::optional<FolderId> IdentifyFolder(std::string_view folder) {
    auto facts = ExamineFolder(folder);
    if (!facts) return std::nullopt;
    return facts->id;
}

namespace {
// FILETIME (100 ns since 1601) in nanoseconds since 1970.
int64_t UnixNs(const FILETIME& ft) {
    const int64_t ticks =
        static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    return (ticks - 116444736000000000LL) * 100;
}
}  // namespace

std::optional<FolderFacts> ExamineFolder(std::string_view folder) {
    HANDLE h =
        CreateFileW(Wide(folder).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
    return FolderFacts{
        FolderId{info.dwVolumeSerialNumber,
                 (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow},
        FolderStamp{UnixNs(info.ftLastWriteTime),
                    static_cast<uint64_t>(UnixNs(info.ftCreationTime))}};
}

bool StampIdentityExact() { return false; }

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
