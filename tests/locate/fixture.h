#pragma once
// A library for the lookups to search: collection folders under one temporary
// folder, its settings file, and archives written by the tests.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini.h"
#include "standin/sample/collection.h"
#include "standin/sample/collection_zip.h"
#include "tests/support/temp_dir.h"

namespace locate_test {

struct Settings {
    std::string dlpath;                  // relative to the temporary folder; "" = none
    std::vector<std::string> locations;  // relative; a leading "*" switches one off
    std::vector<int> off;                // schemes switched off
    std::optional<std::string> regex, replacement;
};

// How a library is laid out and named: the settings file's encoding, and a
// folder (a Cyrillic name, say) that holds the whole library. On Windows the
// paths are written with back-slashes, as users write them.
struct Form {
    const char* title = "ANSI settings";
    platform::IniEncoding encoding = platform::IniEncoding::kAnsi;
    std::string folder;  // relative to the temporary folder, with a trailing '/'
};
// The forms each case table runs in.
std::vector<Form> Forms();

class Library {
  public:
    explicit Library(const Settings& s = {}, const Form& form = {});

    // The library's folder, with a trailing delimiter.
    std::string Root() const { return root_; }
    std::string Ini() const { return ini_; }
    // The full path of a relative one ('/' between its parts).
    std::string Path(std::string_view rel) const;
    // Writes a file (folders made) and returns its full path.
    std::string File(std::string_view rel, std::string_view content) const;
    std::string Zip(std::string_view rel, const std::vector<sample::ZipEntry>& entries) const;
    void Rewrite(const Settings& s);
    // Every file of the library, relative, sorted.
    std::vector<std::string> AllFiles() const;
    // An expected answer: "{R}" stands for Root(), "{r}" for Root() lower-cased
    // (the lookups lower-case the paths they report), '/' for the delimiter.
    std::string Expand(const std::string& expected) const;

  private:
    testing_support::TempDir dir_;
    Form form_;
    std::string root_, ini_;
};

// The bytes of a zip archive written by the archive library.
std::string ZipBytes(const std::vector<sample::ZipEntry>& entries);

// Outputs of the two lookups of each kind; errors end a call quietly, as they do
// behind the exports. `fbd` starts as the host's value "host".
struct Where {
    std::string arc, fbd, book;
    bool operator==(const Where&) const = default;
};
Where FindLocal(const Library& lib, const std::string& id, const std::string& md5,
                const std::string& file_name);
std::string ExtractLocal(const Library& lib, const std::string& id, const std::string& md5,
                         const std::string& file_name, const std::string& extract_path);
Where FindArc(const Library& lib, const std::string& id, const std::string& file_name,
              const std::string& ext);
std::string ExtractArc(const Library& lib, const std::string& id, const std::string& file_name,
                       const std::string& ext, const std::string& extract_path);

using sample::RawEntry;
using sample::RawZip;

}  // namespace locate_test
