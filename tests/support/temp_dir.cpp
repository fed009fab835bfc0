/*
 * Makes a uniquely named folder, fills it with files on request and removes it with its contents.
 * Files are read and written in binary mode, so line ends and other bytes stay as given.
 */
#include "tests/support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/fs.h"

namespace testing_support {

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // The clock value separates one run from another; the counter separates two folders made
    // within the same clock tick.
    path_ = std::filesystem::temp_directory_path() /
            ("plugtest-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken rights away from the folder, and emptying it needs them back. The
    // error code keeps both calls from throwing out of the destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::str() const { return platform::FromPath(path_) + platform::kPathDelim; }

std::string TempDir::Write(std::string_view rel, std::string_view content) const {
    auto full = path_ / platform::ToPath(rel);
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return platform::FromPath(full);
}

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace testing_support
