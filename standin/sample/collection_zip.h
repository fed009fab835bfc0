#pragma once
// Zip archives written byte by byte: fast enough for collections of hundreds of
// thousands of entries, and able to make what a well-behaved writer refuses: any
// stored name, names in UTF-8 without the UTF-8 mark, lying sizes, entries that
// share their data.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sample {

struct RawEntry {
    std::string name;  // stored bytes
    std::string data;
    bool deflate = false;
    bool utf8_mark = false;
    std::optional<std::string> unicode_path;  // an Info-ZIP Unicode Path extra field's name
    std::optional<uint32_t> declared_size;    // uncompressed size written in both headers
    std::optional<uint32_t> central_offset;   // local header offset in the central directory
    bool skip_local = false;                  // no local header and data of its own
};

// Writes entries one at a time to a file; Finish writes the central directory.
// Throws std::runtime_error.
class RawZipWriter {
  public:
    explicit RawZipWriter(const std::string& path);
    ~RawZipWriter();
    RawZipWriter(const RawZipWriter&) = delete;
    RawZipWriter& operator=(const RawZipWriter&) = delete;
    void Add(const RawEntry& entry);
    void Finish();

  private:
    friend std::string RawZip(const std::vector<RawEntry>& entries);
    struct State;
    std::unique_ptr<State> s_;
};

// The bytes of an archive of these entries.
std::string RawZip(const std::vector<RawEntry>& entries);
void WriteRawZip(const std::string& path, const std::vector<RawEntry>& entries);

}  // namespace sample
