/*
 * Handles UTF-8 path text and the file operations that need no platform-specific calls. ToPath and
 * FromPath convert between that text and std::filesystem paths, and file-system failures come back
 * as false or nothing through error codes. TempFileBeside builds on RenameReplace and
 * DeleteFileAt: its destructor removes the temporary file unless Commit succeeded. HostExecutable
 * prefers a set override to SystemHostExecutable, which each platform defines.
 */
#include "platform/fs.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

bool IsPathDelim(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

std::string IncludeTrailingDelim(std::string_view path) {
    std::string p(path);
    if (p.empty() || !IsPathDelim(p.back())) p += kPathDelim;
    return p;
}

// Index just past the last delimiter, or 0 without one, so folder and name join back to the whole
// path: "/a/b.txt" gives 3, hence "/a/" and "b.txt".
static size_t NamePos(std::string_view path) {
    for (size_t i = path.size(); i > 0; --i) {
        char c = path[i - 1];
        if (IsPathDelim(c)) return i;
#ifdef _WIN32
        if (c == ':') return i;
#endif
    }
    return 0;
}

std::string ExtractFileName(std::string_view path) {
    return std::string(path.substr(NamePos(path)));
}
std::string ExtractFilePath(std::string_view path) {
    return std::string(path.substr(0, NamePos(path)));
}
std::string ExtractFileExt(std::string_view path) {
    std::string_view name = path.substr(NamePos(path));
    // Only the name is searched, so a dot in a folder's name is no extension; "a.tar.gz" gives
    // ".gz".
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

fs::path ToPath(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string FromPath(const fs::path& p) {
    auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

bool FileExists(std::string_view path) {
    if (path.empty()) return false;
    std::error_code ec;
    return fs::is_regular_file(ToPath(path), ec);
}

bool DirectoryExists(std::string_view path) {
    if (path.empty()) return false;
    std::error_code ec;
    return fs::is_directory(ToPath(path), ec);
}

bool ForceDirectories(std::string_view path) {
    if (path.empty()) return false;
    std::error_code ec;
    auto p = ToPath(path);
    fs::create_directories(p, ec);
    // create_directories also returns false for a folder that already exists, so the outcome is
    // looked up instead.
    return fs::is_directory(p, ec);
}

bool RenameReplace(std::string_view from, std::string_view to) {
    std::error_code ec;
    fs::rename(ToPath(from), ToPath(to), ec);
    return !ec;
}

namespace {
// Tells this process's temporary names from another's that writes beside the
// same target.
uint64_t ProcessStamp() {
    static const uint64_t stamp = [] {
        std::random_device rd;
        return (static_cast<uint64_t>(rd()) << 32) ^ rd() ^
               static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }();
    return stamp;
}
}  // namespace

TempFileBeside::TempFileBeside(std::string_view target) : target_(target) {
    // The stamp separates processes, the counter separates objects within one. The name extends
    // the target's, so the rename stays in one folder.
    static std::atomic<uint64_t> counter{0};
    temp_ = target_ + ".~" + std::to_string(ProcessStamp() % 1000000007) + "-" +
            std::to_string(counter.fetch_add(1)) + ".tmp";
}

TempFileBeside::~TempFileBeside() {
    if (!committed_) DeleteFileAt(temp_);
}

bool TempFileBeside::Commit() {
    committed_ = RenameReplace(temp_, target_);
    if (!committed_) DeleteFileAt(temp_);
    return committed_;
}

bool DeleteFileAt(std::string_view path) {
    std::error_code ec;
    // remove returns false without an error when nothing was there, so a missing file gives false
    // too.
    return fs::remove(ToPath(path), ec) && !ec;
}

std::optional<std::string> ReadWholeFile(std::string_view path) {
    std::ifstream in(ToPath(path), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    // Copying an empty file sets the fail bit of s, not the bad bit of in, so it yields empty text
    // rather than nothing.
    if (in.bad()) return std::nullopt;
    return s.str();
}

std::string SystemHostExecutable();

namespace {
std::string& HostOverride() {
    static std::string path;
    return path;
}
}  // namespace

void OverrideHostExecutable(std::string path) { HostOverride() = std::move(path); }

std::string HostExecutable() {
    return HostOverride().empty() ? SystemHostExecutable() : HostOverride();
}

std::string HostFolder() { return ExtractFilePath(HostExecutable()); }

}  // namespace platform
