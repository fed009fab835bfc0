#pragma once
// Reading the collection's zip archives: entry names as the collection's tools
// read them, and extraction of one entry into a file with the checks that keep a
// hostile archive from filling the disk or writing outside the target folder.
#include <zip.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace plug::locate {

// An archive that cannot be opened or whose directory cannot be read.
class ArchiveError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The largest entry we extract; a declared size above it is taken for a zip bomb.
inline constexpr uint64_t kMaxEntrySize = 0x7FFFFFFF;
// Deflate cannot expand data more than 1032 times; a larger declared ratio is a lie.
inline constexpr uint64_t kMaxDeflateRatio = 1032;

class ZipReader {
  public:
    // Opens the archive read-only; throws ArchiveError.
    explicit ZipReader(const std::string& path);

    uint64_t Count() const { return count_; }
    // The stored bytes of the entry's name. Throws ArchiveError.
    std::string_view RawName(uint64_t index) const;
    // The stored name as text: UTF-8 when it is marked so (the flag, or a
    // Unicode Path extra field that matches it) or its bytes are well-formed
    // UTF-8 with a character beyond ASCII; any other name in the system's OEM
    // code page. Every reader of entry names goes through here. Throws
    // ArchiveError.
    std::string Name(uint64_t index) const;
    bool IsFolderEntry(uint64_t index) const;

    // Writes the entry's data to `target` through a temporary file in the same
    // folder that is renamed over it, so that a failure never leaves a partial
    // file. False on any failure: unreadable or corrupt data, a declared size
    // that is absurd or not kept, entries that together claim more compressed
    // data than the archive holds (overlapping entries), an unwritable target.
    bool Extract(uint64_t index, const std::string& target);

  private:
    struct Closer {
        void operator()(zip_t* z) const { zip_discard(z); }
    };
    std::unique_ptr<zip_t, Closer> zip_;
    uint64_t count_ = 0;
    uint64_t file_size_ = 0;
    uint64_t compressed_taken_ = 0;  // compressed bytes of the entries extracted so far
    std::vector<char> buffer_;
};

// The names of an archive's entries in archive order, up to the first name that
// could not be read (`complete` false then).
struct Listing {
    std::vector<std::string> names;
    bool complete = true;
};
Listing ListNames(const ZipReader& zip);

// Whether the name's extension, lower-cased, is ".fbd".
bool IsDescriptionName(std::string_view name);

// Where an entry of this stored name may be written inside the extraction
// folder, as a relative path with the platform's delimiters. A name with "..",
// a leading separator, a drive letter or any colon keeps only its base name;
// names that leave nothing usable give the empty string (not extracted).
std::string SafeEntryPath(std::string_view stored_name);

}  // namespace plug::locate
