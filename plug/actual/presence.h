#pragma once
// Whether a marked book has a file in the collection: the tests of the file
// names (formats 1 to 7) as indexes over the marked books, probed once per
// name; the checksum tree (format 8); the multi-book archives (format 9). A
// book that the lookups would find with the same settings always counts as
// present, and a test built from an empty catalogue value finds nothing.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "plug/config/settings.h"

namespace plug::actual {

struct MarkedBook {
    int64_t id = 0;
    std::string id_text, file_name, title, ext, md5, author;
};

// Patterns found as substrings of a text ending at a given position, without
// trying every length at every position: patterns of eight bytes or more are
// indexed by their last eight bytes, shorter ones are tried by length. The
// bytes the patterns are made of are kept too: a text's run of those bytes
// shorter than every pattern holds none, and is passed over. The
// tables are flat (open addressing, sorted arrays) and the patterns' bytes live
// in a few large blocks, so a set of a hundred thousand patterns costs a
// handful of allocations. Add every pattern, then Finish before the lookups.
class PatternSet {
  public:
    // `ending_at`: EndingAt and Within are used (the tail index is built).
    explicit PatternSet(bool ending_at) : ending_at_(ending_at) {}
    void Reserve(size_t patterns);
    void Add(std::string_view pattern, uint32_t owner);
    // A copy of `s` in the set's blocks, for AddKept.
    std::string_view Keep(std::string_view s) { return s.empty() ? s : Store(s); }
    // Adds (pattern, owner) pairs whose patterns Keep gave, their table slots
    // fetched ahead of use.
    void AddKept(const std::vector<std::pair<std::string_view, uint32_t>>& patterns);
    void Finish();
    bool empty() const { return entries_.empty(); }
    // Calls hit(owner) for every pattern equal to text[end - length, end).
    template <typename F>
    void EndingAt(std::string_view text, size_t end, F&& hit) const {
        EndingAt(text, end, end < kTail ? 0 : TailKey(text, end), end, hit);
    }
    // Calls hit(owner) for every pattern found anywhere in the text (once per place).
    template <typename F>
    void Within(std::string_view text, F&& hit) const;
    // Calls hit(owner) for every pattern that is a prefix of the text.
    template <typename F>
    void Prefixes(std::string_view text, F&& hit) const;
    // Calls hit(owner) for every pattern equal to the text.
    template <typename F>
    void Equal(std::string_view text, F&& hit) const {
        if (text.size() < min_length_ || text.size() > max_length_ ||
            !first_[static_cast<unsigned char>(text[0])])
            return;
        const uint32_t e = Find(text, Hash(text));
        if (e == kNone) return;
        for (uint32_t i = entries_[e].first; i != kNone; i = owners_[i].next) hit(owners_[i].owner);
    }

  private:
    // EndingAt where `key` is the eight bytes before `end` read as a big-endian
    // number (any value when end < 8) and `run` bytes before `end` are pattern bytes.
    template <typename F>
    void EndingAt(std::string_view text, size_t end, uint64_t key, size_t run, F&& hit) const;
    static constexpr uint32_t kNone = UINT32_MAX;
    static constexpr size_t kTail = 8;
    static uint64_t TailKey(std::string_view s, size_t end);
    static size_t Hash(std::string_view s) { return std::hash<std::string_view>{}(s); }
    // The entry of the pattern, kNone when there is none.
    uint32_t Find(std::string_view s, size_t hash) const;
    // Add with the pattern's hash; `kept`: the pattern lives in the blocks already.
    void Insert(std::string_view pattern, size_t hash, uint32_t owner, bool kept);
    void Place(size_t hash, uint32_t entry);
    void Grow();
    // A slot holds an entry number and 32 bits drawn from its pattern's hash.
    static constexpr uint64_t kFree = UINT64_MAX;
    static uint64_t Mark(size_t hash) {
        return (static_cast<uint64_t>(hash) * 0x9E3779B97F4A7C15ull) >> 32 << 32;
    }
    std::string_view Store(std::string_view s);
    // A bit per hashed tail key: most positions of a text end no pattern, and
    // the bit says so without a search.
    static constexpr int kBitsLog2 = 21;
    static size_t Bit(uint64_t key) {
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kBitsLog2));
    }
    bool MayEnd(uint64_t key) const {
        const size_t b = Bit(key);
        return !tail_bits_.empty() && (tail_bits_[b >> 6] >> (b & 63) & 1);
    }

    bool ending_at_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t block_used_ = 0, block_left_ = 0;
    struct Entry {
        std::string_view pattern;
        uint32_t first;  // its first owner
    };
    struct Owner {
        uint32_t owner, next;
    };
    std::vector<Entry> entries_;
    std::vector<Owner> owners_;
    std::vector<uint64_t> slots_;  // Slot()s by hash, kFree for a free slot
    // (tail key, length) of the patterns of eight bytes or more, sorted by Finish.
    std::vector<std::pair<uint64_t, uint32_t>> tails_;
    std::vector<uint64_t> tail_bits_;
    std::vector<size_t> short_lengths_;  // patterns under 8 bytes
    std::vector<size_t> lengths_;        // all lengths
    size_t min_length_ = SIZE_MAX, max_length_ = 0;
    std::array<bool, 256> bytes_{};  // the bytes of the patterns
    std::array<bool, 256> first_{};  // their first bytes
};

// The name tests of formats 1 to 7 for a list of marked books.
class NameTests {
  public:
    NameTests(const std::vector<MarkedBook>& books, const settings::Formats& f);
    // Marks the books whose file this lower-cased bare name may be.
    void Probe(std::string_view lower_name);
    // The books whose values the lookups would take as masks ("*", "?", "[").
    const std::vector<uint32_t>& mask_books() const { return mask_books_; }
    // Marks them by the lookups' masks over the names.
    void ProbeMasks(const std::vector<std::string>& lower_names);
    bool Present(size_t book) const { return present_[book] != 0; }
    void SetPresent(size_t book) { present_[book] = 1; }

  private:
    const std::vector<MarkedBook>& books_;
    settings::Formats f_;
    std::vector<char> present_;
    PatternSet ids_{false};
    PatternSet file_names_{true};  // format 5 equal, format 4 followed by "."
    PatternSet md5s_{false};       // format 6
    PatternSet tails_{true};       // format 7
    std::vector<uint32_t> mask_books_;
};

// The checksum-tree archives (format 8) a complete walk met, to spare the
// lookups' probe of the file system for a checksum whose archive the walk
// did not meet. Only checksums of hexadecimal digits are told this way (file
// systems that ignore case take them in any case, and no other character
// folds to one of them); for the others, and when the walk passed over a
// folder met before, MayHold is always true.
class TreeArchives {
  public:
    // `files`: the walk's files under each of `folders`, in the same order.
    TreeArchives(const std::vector<std::string>& folders,
                 const std::vector<std::vector<const std::string*>>& files, bool usable);
    // False when no folder holds the checksum's archive.
    bool MayHold(std::string_view md5) const;

  private:
    bool usable_;
    // "ab/cd/abcd....zip" lower-cased, of the files two folders below a folder.
    std::unordered_set<std::string> met_;
};

// The multi-book archives of the lookups: archives named by a range of ids
// (the settings' pattern and replacement), searched for the candidate entry
// names built from a book's id, file name and type. Each archive is read once.
class RangeArchives {
  public:
    RangeArchives(const std::vector<std::string>& archive_paths, const std::string& pattern,
                  const std::string& replacement);
    ~RangeArchives();
    bool Holds(const MarkedBook& book);

  private:
    struct Archive;
    std::vector<std::unique_ptr<Archive>> archives_;
};

template <typename F>
void PatternSet::EndingAt(std::string_view text, size_t end, uint64_t key, size_t run,
                          F&& hit) const {
    for (size_t len : short_lengths_)
        if (len <= run) Equal(text.substr(end - len, len), hit);
    if (run < kTail || !MayEnd(key)) return;
    auto it = std::lower_bound(tails_.begin(), tails_.end(), std::make_pair(key, uint32_t{0}));
    for (; it != tails_.end() && it->first == key; ++it)
        if (it->second <= run) Equal(text.substr(end - it->second, it->second), hit);
}

template <typename F>
void PatternSet::Within(std::string_view text, F&& hit) const {
    uint64_t key = 0;  // the last eight bytes before `end`
    size_t run = 0;    // pattern bytes before `end`
    for (size_t end = 1; end <= text.size(); ++end) {
        const auto c = static_cast<unsigned char>(text[end - 1]);
        key = key << 8 | c;
        run = bytes_[c] ? run + 1 : 0;
        if (run >= min_length_) EndingAt(text, end, key, run, hit);
    }
}

template <typename F>
void PatternSet::Prefixes(std::string_view text, F&& hit) const {
    size_t run = 0;  // pattern bytes at the start
    while (run < text.size() && run < max_length_ && bytes_[static_cast<unsigned char>(text[run])])
        ++run;
    for (size_t len : lengths_)
        if (len <= run) Equal(text.substr(0, len), hit);
}

}  // namespace plug::actual
