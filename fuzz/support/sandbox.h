#pragma once
// What the fuzz targets share: a folder of the running process where a target
// writes the files it hands to the code under test, a view of everything in it,
// and a check that text the code produced is well-formed UTF-8.
//
//   fuzz::Sandbox& box = fuzz::Sandbox::Get();
//   box.Clear();
//   std::string ini = box.Write("library.ini", bytes);
//   ... run the code on it ...
//   FUZZ_CHECK(box.Tree() == expected, "wrote outside the extraction folder");
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

class Sandbox {
  public:
    // The process's sandbox, made on first use (in /dev/shm when there is one)
    // and removed when the process exits normally.
    static Sandbox& Get();

    // The folder with a trailing delimiter.
    const std::string& Root() const { return root_; }
    std::string Path(std::string_view rel) const { return root_ + std::string(rel); }
    // Removes everything in the folder.
    void Clear() const;
    // Writes `bytes` to the relative path (folders made); returns the full path.
    std::string Write(std::string_view rel, std::string_view bytes) const;
    // Makes the folder (and its parents); returns its full path with a trailing delimiter.
    std::string Folder(std::string_view rel) const;
    // Every entry under the folder, relative, sorted; folders end with '/'.
    // Links are listed, not followed.
    std::vector<std::string> Tree() const;

  private:
    Sandbox();
    std::string root_;
};

// Whether `text` is well-formed UTF-8 (what every string inside the system is).
bool IsUtf8(std::string_view text);

// Reports a broken property and aborts, so that libFuzzer keeps the input.
[[noreturn]] void Fail(const char* what, const std::string& detail);

}  // namespace fuzz

#define FUZZ_CHECK(cond, what)                                  \
    do {                                                        \
        if (!(cond)) ::fuzz::Fail(what, #cond " at " __FILE__); \
    } while (0)
