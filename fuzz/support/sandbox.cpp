/*
 * Keeps one scratch folder per process for the fuzz targets and reports their broken properties.
 * The first Get() makes the folder and registers its removal at exit; the other methods work on
 * paths below root_, which ends with a slash.
 */
#include "fuzz/support/sandbox.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/text.h"

namespace fuzz {

namespace fs = std::filesystem;

namespace {
void RemoveRoot() {
    // The error code keeps a failed removal from throwing inside an exit handler.
    std::error_code ec;
    fs::remove_all(Sandbox::Get().Root(), ec);
}
}  // namespace

Sandbox& Sandbox::Get() {
    // Never destroyed: the exit handler that removes the folder still needs it.
    static Sandbox* box = new Sandbox;
    return *box;
}

Sandbox::Sandbox() {
    std::error_code ec;
    fs::path base =
        fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    // The process id keeps parallel fuzzing processes apart; a folder left under a reused id is
    // emptied first.
    fs::path dir = base / ("plug-fuzz-" + std::to_string(getpid()));
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    root_ = dir.string() + "/";
    std::atexit(RemoveRoot);
}

void Sandbox::Clear() const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root_, ec)) fs::remove_all(e.path(), ec);
}

std::string Sandbox::Write(std::string_view rel, std::string_view bytes) const {
    fs::path p = Path(rel);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p.string();
}

std::string Sandbox::Folder(std::string_view rel) const {
    std::string p = Path(rel);
    if (p.back() != '/') p += '/';
    fs::create_directories(p);
    return p;
}

std::vector<std::string> Sandbox::Tree() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        // root_ ends with a slash, so the cut leaves a relative path.
        std::string rel = it->path().string().substr(root_.size());
        // is_directory() follows links, so a link to a folder needs the second test to stay
        // without a slash.
        if (it->is_directory() && !it->is_symlink()) rel += '/';
        out.push_back(std::move(rel));
    }
    // Callers may search the list with std::binary_search, which needs this order.
    std::sort(out.begin(), out.end());
    return out;
}

bool IsUtf8(std::string_view text) { return platform::IsWellFormedUtf8(text); }

void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "\n*** fuzz finding: %s (%s)\n", what, detail.c_str());
    // abort() runs no exit handlers, so the folder stays behind after a finding.
    std::abort();
}

}  // namespace fuzz
