/*
 * Works out which catalogued books the collection's files account for. NameTests loads the books'
 * ids, file names and digests into PatternSets, Probe then takes one lowered file name at a time
 * and marks the books it matches, and ProbeMasks afterwards handles unmarked books whose values
 * hold mask characters. TreeArchives and RangeArchives cover books kept in archives, the first by
 * path and the second by id range and stored names. A PatternSet is a hash table whose entries
 * lead to chains of owners; Finish puts its tail index in order and belongs after the last add.
 */
#include "plug/actual/presence.h"

#include <algorithm>

#include "platform/fs.h"
#include "platform/text.h"
#include "plug/actual/names.h"
#include "plug/locate/archive.h"
#include "plug/locate/book_names.h"
#include "plug/misc/file_mask.h"
#include "plug/misc/regex.h"

namespace plug::actual {

// ---------------------------------------------------------------- PatternSet

uint64_t PatternSet::TailKey(std::string_view s, size_t end) {
    // Packs the kTail bytes that end at `end` into one number, the last byte lowest; end must be
    // at least kTail.
    uint64_t v = 0;
    for (size_t i = end - kTail; i < end; ++i) v = (v << 8) | static_cast<unsigned char>(s[i]);
    return v;
}

std::string_view PatternSet::Store(std::string_view s) {
    constexpr size_t kBlock = size_t{1} << 20;
    // Blocks do not move when more are added, so earlier views stay valid. Text that does not fit
    // starts a new block, and the rest of the old one is left unused.
    if (s.size() > block_left_) {
        block_left_ = std::max(kBlock, s.size());
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(block_left_));
        block_used_ = 0;
    }
    char* at = blocks_.back().get() + block_used_;
    std::copy(s.begin(), s.end(), at);
    block_used_ += s.size();
    block_left_ -= s.size();
    return {at, s.size()};
}

void PatternSet::Reserve(size_t patterns) {
    entries_.reserve(patterns);
    owners_.reserve(patterns);
    if (ending_at_) tails_.reserve(patterns);
    // A power of two lets a mask replace the remainder, and twice the patterns keeps half the
    // slots free: 100 patterns get 256 slots.
    size_t n = 16;
    while (n < patterns * 2) n <<= 1;
    if (n > slots_.size()) {
        // A pattern's slot depends on the table size, so all entries are placed again.
        slots_.assign(n, kFree);
        for (uint32_t e = 0; e < entries_.size(); ++e) Place(Hash(entries_[e].pattern), e);
    }
}

void PatternSet::Grow() { Reserve(std::max<size_t>(16, entries_.size() * 2)); }

// Does not look for duplicates, so Find comes first; it relies on a free slot to end the loop.
void PatternSet::Place(size_t hash, uint32_t e) {
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i] != kFree) i = (i + 1) & mask;
    slots_[i] = Mark(hash) | e;
}

// Linear probing from the hash's home slot; the walk ends because Insert keeps at least half the
// slots free.
uint32_t PatternSet::Find(std::string_view s, size_t hash) const {
    if (slots_.empty()) return kNone;
    const size_t mask = slots_.size() - 1;
    const uint64_t mark = Mark(hash);
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const uint64_t slot = slots_[i];
        if (slot == kFree) return kNone;
        // The mark spares a look at nearly every other pattern.
        if ((slot & ~uint64_t{UINT32_MAX}) != mark) continue;
        const auto e = static_cast<uint32_t>(slot);
        if (entries_[e].pattern == s) return e;
    }
}

void PatternSet::Add(std::string_view pattern, uint32_t owner) {
    if (pattern.empty()) return;  // an empty value never finds a file
    Insert(pattern, Hash(pattern), owner, false);
}

// The views are stored as given, so the text behind them must stay in place as long as the set is
// used.
void PatternSet::AddKept(const std::vector<std::pair<std::string_view, uint32_t>>& patterns) {
    Reserve(entries_.size() + patterns.size());
    std::vector<size_t> hashes(patterns.size());
    for (size_t i = 0; i < patterns.size(); ++i) hashes[i] = Hash(patterns[i].first);
    // Most patterns are new, and each look at the table is a miss of the
    // cache: the slots of the patterns a few places on are fetched meanwhile.
    constexpr size_t kAhead = 16;
    // The Reserve above made room for every pattern, so the table does not grow in the loop and
    // this mask stays right.
    const size_t mask = slots_.size() - 1;
    for (size_t i = 0; i < patterns.size(); ++i) {
        if (i + kAhead < patterns.size()) __builtin_prefetch(&slots_[hashes[i + kAhead] & mask]);
        if (!patterns[i].first.empty())
            Insert(patterns[i].first, hashes[i], patterns[i].second, true);
    }
}

// Expects a non-empty pattern and its own hash. A pattern already present only gains another
// owner.
void PatternSet::Insert(std::string_view pattern, size_t hash, uint32_t owner, bool kept) {
    uint32_t e = Find(pattern, hash);
    if (e == kNone) {
        if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
        const std::string_view stored = kept ? pattern : Store(pattern);
        e = static_cast<uint32_t>(entries_.size());
        entries_.push_back({stored, kNone});
        Place(hash, e);
        const size_t len = stored.size();
        min_length_ = std::min(min_length_, len);
        max_length_ = std::max(max_length_, len);
        first_[static_cast<unsigned char>(stored[0])] = true;
        for (char c : stored) bytes_[static_cast<unsigned char>(c)] = true;
        if (std::find(lengths_.begin(), lengths_.end(), len) == lengths_.end())
            lengths_.push_back(len);
        if (!ending_at_) {
            // No tail index: the lookups by position are not used.
        } else if (len < kTail) {
            if (std::find(short_lengths_.begin(), short_lengths_.end(), len) ==
                short_lengths_.end())
                short_lengths_.push_back(len);
        } else {
            const uint64_t key = TailKey(stored, len);
            tails_.emplace_back(key, static_cast<uint32_t>(len));
            if (tail_bits_.empty()) tail_bits_.resize(size_t{1} << (kBitsLog2 - 6));
            // Bit 130, for example, falls in word 2, bit 2. A clear bit rules the key out without
            // a search of tails_.
            tail_bits_[Bit(key) >> 6] |= uint64_t{1} << (Bit(key) & 63);
        }
    }
    // Owners form a chain with the newest first: books 3 and 7 sharing a pattern, added in that
    // order, give 7, then 3, then kNone.
    owners_.push_back({owner, entries_[e].first});
    entries_[e].first = static_cast<uint32_t>(owners_.size() - 1);
}

void PatternSet::Finish() {
    std::sort(tails_.begin(), tails_.end());
    tails_.erase(std::unique(tails_.begin(), tails_.end()), tails_.end());
}

// ---------------------------------------------------------------- NameTests

namespace {
bool HasMaskChar(std::string_view s) {
    for (char c : s)
        if (c == '*' || c == '?' || c == '[') return true;
    return false;
}
}  // namespace

NameTests::NameTests(const std::vector<MarkedBook>& books, const settings::Formats& f)
    : books_(books), f_(f), present_(books.size(), 0) {
    // The values are gathered first and each set takes them at once.
    std::vector<std::pair<std::string_view, uint32_t>> ids, fns, md5s, tails;
    for (auto* v : {&ids, &fns, &md5s, &tails}) v->reserve(books.size());
    std::string fn, md5;
    for (uint32_t i = 0; i < books.size(); ++i) {
        const MarkedBook& b = books[i];
        if (f[1] || f[2] || f[3]) ids.emplace_back(ids_.Keep(b.id_text), i);
        // fn and md5 are overwritten on the next round, so the lists take the views that Keep
        // returns instead.
        LowerInto(b.file_name, fn);
        LowerInto(b.md5, md5);
        if (f[4] || f[5]) fns.emplace_back(file_names_.Keep(fn), i);
        if (f[6]) md5s.emplace_back(md5s_.Keep(md5), i);
        if (f[7]) tails.emplace_back(tails_.Keep(locate::CutMd5(md5)), i);
        // The sets compare "*", "?" and "[" literally, while the lookups' masks treat them as
        // wildcards, so these books also go to ProbeMasks.
        if (((f[4] || f[5]) && HasMaskChar(b.file_name)) || ((f[6] || f[7]) && HasMaskChar(b.md5)))
            mask_books_.push_back(i);
    }
    ids_.AddKept(ids);
    file_names_.AddKept(fns);
    md5s_.AddKept(md5s);
    tails_.AddKept(tails);
    for (PatternSet* p : {&ids_, &file_names_, &md5s_, &tails_}) p->Finish();
}

void NameTests::Probe(std::string_view n) {
    auto mark = [this](uint32_t b) { present_[b] = 1; };
    auto id_before = [&](char delim, bool on) {
        if (!on) return;
        size_t p = n.find(delim);
        if (p == std::string_view::npos) return;
        // Only the text before the first delimiter counts: with ".", "123.fb2" asks for "123" and
        // "a.123.fb2" for "a".
        ids_.Equal(n.substr(0, p), mark);
    };
    id_before('.', f_[1]);  // format 1: the id, then "."
    id_before(' ', f_[2]);  // format 2: the id, then a blank
    if (f_[3]) {            // format 3: "." + id + "." anywhere
        // Each further dot closes one piece and opens the next: "a.12.34.fb2" asks for "12" and
        // "34".
        size_t prev = n.find('.');
        while (prev != std::string_view::npos) {
            const size_t dot = n.find('.', prev + 1);
            if (dot == std::string_view::npos) break;
            ids_.Equal(n.substr(prev + 1, dot - prev - 1), mark);
            prev = dot;
        }
    }
    if (!file_names_.empty()) {
        if (f_[4])  // format 4: the file name followed by "." anywhere
            for (size_t p = n.find('.'); p != std::string_view::npos; p = n.find('.', p + 1))
                file_names_.EndingAt(n, p, mark);
        if (f_[5]) file_names_.Equal(n, mark);  // format 5: exactly the file name
    }
    if (f_[6]) md5s_.Prefixes(n, mark);  // format 6: the digest at the start
    if (f_[7]) tails_.Within(n, mark);   // format 7: the digest's tail anywhere
}

void NameTests::ProbeMasks(const std::vector<std::string>& lower_names) {
    for (uint32_t i : mask_books_) {
        // Each mask may run over the whole name list, so books Probe has marked are passed over;
        // call this after Probe.
        if (present_[i]) continue;
        const MarkedBook& b = books_[i];
        // The lookups' masks; one built from an empty value is left out.
        for (const auto& text : locate::SchemeMasks(f_, b.id_text, b.md5, b.file_name)) {
            if (text.empty()) continue;
            try {
                FileMask mask(text);
                for (const auto& n : lower_names)
                    if (mask.MatchesLower(n)) {
                        present_[i] = 1;
                        break;
                    }
            } catch (const InvalidMaskError&) {
                // The lookups stop at such a mask; it finds nothing.
            }
            if (present_[i]) break;
        }
    }
}

// ---------------------------------------------------------------- tree archives

namespace {
bool IsHex(std::string_view s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}
}  // namespace

TreeArchives::TreeArchives(const std::vector<std::string>& folders,
                           const std::vector<std::vector<const std::string*>>& files, bool usable)
    : usable_(usable) {
    if (!usable_) return;
    for (size_t r = 0; r < folders.size() && r < files.size(); ++r)
        for (const std::string* path : files[r]) {
            // The folder's text must include its closing delimiter; otherwise rel would begin with
            // one and the path would count as too deep.
            const std::string_view rel = std::string_view(*path).substr(folders[r].size());
            const size_t a = rel.find(platform::kPathDelim);
            if (a == std::string_view::npos) continue;
            const size_t b = rel.find(platform::kPathDelim, a + 1);
            if (b == std::string_view::npos ||
                rel.find(platform::kPathDelim, b + 1) != std::string_view::npos)
                continue;
            // Only paths with exactly two delimiters get here, as in "x/y/name"; both become "/"
            // so that keys match those MayHold builds on any platform.
            std::string key = platform::AsciiLower(rel);
            key[a] = key[b] = '/';
            met_.insert(std::move(key));
        }
}

bool TreeArchives::MayHold(std::string_view md5) const {
    // Without a usable listing or a plausible digest nothing can be ruled out, so the answer is
    // true.
    if (!usable_ || md5.size() < 4 || !IsHex(md5)) return true;
    std::string key;
    key.reserve(md5.size() + 10);
    key.append(md5.substr(0, 2)).append("/").append(md5.substr(2, 2)).append("/");
    key.append(md5).append(".zip");
    return met_.count(platform::AsciiLower(key)) != 0;
}

// ---------------------------------------------------------------- range archives

struct RangeArchives::Archive {
    std::string path;
    int64_t lo = 0, hi = -1;
    bool read = false;
    std::unordered_set<std::string> names;  // stored names and their UTF-8 readings
};

RangeArchives::RangeArchives(const std::vector<std::string>& archive_paths,
                             const std::string& pattern, const std::string& replacement) {
    for (const auto& path : archive_paths) {
        std::string first, second;
        try {
            SplitRange(RegexReplace(path, pattern, replacement).value_or(""), first, second);
        } catch (const RegexError&) {
            return;  // the lookups end at an invalid pattern: no archive is searched
        }
        auto lo = platform::ParseInteger(first), hi = platform::ParseInteger(second);
        // Bounds that are not numbers or run backwards leave the archive out; equal bounds are a
        // range of one.
        if (!lo || !hi || *lo > *hi) continue;
        auto a = std::make_unique<Archive>();
        a->path = path;
        a->lo = *lo;
        a->hi = *hi;
        archives_.push_back(std::move(a));
    }
}

// Defined here because deleting the Archives needs the complete type.
RangeArchives::~RangeArchives() = default;

bool RangeArchives::Holds(const MarkedBook& b) {
    const std::vector<std::string> candidates =
        locate::ArcCandidates(b.id_text, b.file_name, Lower(b.ext) == "fb2", true);
    for (auto& a : archives_) {
        // Both bounds are included: book 200 looks in 100-200 but not in 201-300.
        if (b.id < a->lo || b.id > a->hi) continue;
        if (!a->read) {
            // Set before opening, so an unreadable archive is tried once and not again for each
            // book.
            a->read = true;
            try {
                locate::ZipReader zip(a->path);
                for (auto& n : locate::ListNames(zip).names) a->names.insert(std::move(n));
            } catch (const locate::ArchiveError&) {
                // An archive that cannot be read holds nothing.
            }
        }
        for (const auto& c : candidates)
            if (a->names.count(c)) return true;
    }
    return false;
}

}  // namespace plug::actual
