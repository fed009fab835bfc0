#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The folder as UTF-8 text with a trailing delimiter, as settings hold folders.
    std::string str() const;
    // Writes `content` to the relative path `rel` (folders made as needed); returns its full path.
    std::string Write(std::string_view rel, std::string_view content) const;

  private:
    std::filesystem::path path_;
};

std::string ReadAll(const std::filesystem::path& file);

}  // namespace testing_support
