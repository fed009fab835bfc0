#include "plug/alias/resolve.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace plug::alias {

namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
// How many rows ahead the table entry of a row's first lookup is fetched.
constexpr uint32_t kAhead = 16;

// The scan keeps its counters in 32-bit signed variables that wrap.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// Open-addressing table from an id value to a small payload; an entry holds
// both, so a lookup mostly touches one cache line. Entries are never removed.
template <class Payload>
class ValueTable {
  public:
    explicit ValueTable(std::size_t expected = 0) { Rehash(Capacity(expected)); }

    Payload* Find(int32_t key) {
        for (std::size_t h = Hash(key);; h = (h + 1) & mask_) {
            Entry& e = entries_[h];
            if (!e.used) return nullptr;
            if (e.key == key) return &e.payload;
        }
    }
    // The key's payload, inserted when missing; earlier pointers are then void.
    Payload& FindOrInsert(int32_t key) {
        if (Payload* p = Find(key)) return *p;
        if ((count_ + 1) * 2 > entries_.size()) Rehash(entries_.size() * 2);
        ++count_;
        return Place(key, Payload{});
    }
    bool empty() const { return count_ == 0; }
    // Starts fetching the entry where a lookup of `key` begins.
    void Prefetch(int32_t key) const {
#if defined(__GNUC__)
        __builtin_prefetch(&entries_[Hash(key)]);
#endif
    }
    template <class F>
    void ForEach(F&& f) {
        for (Entry& e : entries_)
            if (e.used) f(e.payload);
    }

  private:
    struct Entry {
        int32_t key = 0;
        uint32_t used = 0;
        Payload payload{};
    };

    static std::size_t Capacity(std::size_t expected) {
        std::size_t c = 16;
        while (c < expected * 2) c *= 2;
        return c;
    }
    std::size_t Hash(int32_t key) const {
        return (static_cast<uint32_t>(key) * 0x9E3779B1u) >> shift_ & mask_;
    }
    Payload& Place(int32_t key, const Payload& payload) {
        std::size_t h = Hash(key);
        while (entries_[h].used) h = (h + 1) & mask_;
        entries_[h] = {key, 1, payload};
        return entries_[h].payload;
    }
    void Rehash(std::size_t capacity) {
        std::vector<Entry> old = std::move(entries_);
        entries_.assign(capacity, Entry{});
        mask_ = capacity - 1;
        int bits = 0;
        while ((std::size_t{1} << bits) < capacity) ++bits;
        shift_ = 32 - bits;
        for (const Entry& e : old)
            if (e.used) Place(e.key, e.payload);
    }

    std::vector<Entry> entries_;
    std::size_t mask_ = 0;
    int shift_ = 0;
    std::size_t count_ = 0;
};

// A range of `order_`: the positions that held one value when loaded.
struct LoadedRange {
    uint32_t begin = 0, end = 0;
};

// The positions holding each BadId value, kept current while the resolution
// changes BadIds (a dropped entry takes a fresh value).
//
// The loaded values never gain a position: their positions lie grouped by
// value and in position order in `order_`, and one that leaves its value is
// skipped through `next_alive_`. So an id that is no loaded BadId never
// becomes one, and the caller may stop looking it up in that large table.
// Positions that took a new value sit in small sorted lists in a second,
// small table.
class BadIdIndex {
  public:
    explicit BadIdIndex(const std::vector<int32_t>& bad_id) : loaded_(bad_id.size()) {
        const std::size_t n = bad_id.size();
        // Count each value's positions, give each value its range, then place
        // the positions in order, so every range is sorted by position.
        for (std::size_t i = 0; i < n; ++i) {
            if (i + kAhead < n) loaded_.Prefetch(bad_id[i + kAhead]);
            ++loaded_.FindOrInsert(bad_id[i]).end;
        }
        uint32_t next = 0;
        loaded_.ForEach([&](LoadedRange& r) {
            r.begin = next;
            next += r.end;
            r.end = r.begin;
        });
        order_.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            if (i + kAhead < n) loaded_.Prefetch(bad_id[i + kAhead]);
            order_[loaded_.Find(bad_id[i])->end++] = static_cast<uint32_t>(i);
        }
        next_alive_.resize(n + 1);
        for (std::size_t k = 0; k <= n; ++k) next_alive_[k] = static_cast<uint32_t>(k);
    }

    void Prefetch(int32_t value) const { loaded_.Prefetch(value); }

    // The loaded range of `value`, or nullptr when no position was loaded with it.
    const LoadedRange* FindLoaded(int32_t value) { return loaded_.Find(value); }

    // The first position at or after `from` that still holds the value of `r`.
    uint32_t NextLoaded(const LoadedRange& r, uint32_t from) {
        if (r.begin == r.end) return kNone;
        uint32_t k = r.begin;
        if (from > order_[k])
            k = static_cast<uint32_t>(
                std::lower_bound(order_.begin() + r.begin, order_.begin() + r.end, from) -
                order_.begin());
        k = Alive(k);
        return k < r.end ? order_[k] : kNone;
    }

    // The first position at or after `from` that took `value` later, or kNone.
    uint32_t NextMoved(int32_t value, uint32_t from) {
        if (moved_.empty()) return kNone;
        const uint32_t* list = moved_.Find(value);
        if (!list) return kNone;
        const auto& positions = moved_lists_[*list];
        auto it = std::lower_bound(positions.begin(), positions.end(), from);
        return it == positions.end() ? kNone : *it;
    }

    // Position `pos` changes its BadId from `from_value` to `to_value`.
    void Move(uint32_t pos, int32_t from_value, int32_t to_value) {
        if (from_value == to_value) return;
        bool was_loaded = false;
        if (const LoadedRange* r = loaded_.Find(from_value)) {
            auto first = order_.begin() + r->begin, last = order_.begin() + r->end;
            auto it = std::lower_bound(first, last, pos);
            uint32_t k = static_cast<uint32_t>(it - order_.begin());
            if (it != last && *it == pos && Alive(k) == k) {
                next_alive_[k] = k + 1;
                was_loaded = true;
            }
        }
        if (!was_loaded) {
            auto& positions = moved_lists_[*moved_.Find(from_value)];
            positions.erase(std::lower_bound(positions.begin(), positions.end(), pos));
        }
        uint32_t& list = moved_.FindOrInsert(to_value);
        if (list == 0) {
            // Index 0 stands for "no list yet"; lists are numbered from 1.
            if (moved_lists_.empty()) moved_lists_.emplace_back();
            list = static_cast<uint32_t>(moved_lists_.size());
            moved_lists_.emplace_back();
        }
        auto& positions = moved_lists_[list];
        positions.insert(std::lower_bound(positions.begin(), positions.end(), pos), pos);
    }

  private:
    // The first index at or after k whose position still holds its loaded value.
    uint32_t Alive(uint32_t k) {
        while (next_alive_[k] != k) {
            next_alive_[k] = next_alive_[next_alive_[k]];
            k = next_alive_[k];
        }
        return k;
    }

    ValueTable<LoadedRange> loaded_;
    std::vector<uint32_t> order_;
    std::vector<uint32_t> next_alive_;
    ValueTable<uint32_t> moved_;
    std::vector<std::vector<uint32_t>> moved_lists_;
};

}  // namespace

AliasCounters ResolveAliases(std::vector<int32_t>& bad_id, std::vector<int32_t>& good_id) {
    if (bad_id.size() != good_id.size())
        throw std::invalid_argument("alias lists differ in length");
    if (bad_id.size() >= kNone) throw std::length_error("alias list too long");
    const uint32_t n = static_cast<uint32_t>(bad_id.size());
    BadIdIndex index(bad_id);
    // Set while the row's GoodId is known to be no loaded BadId (most rows,
    // after their first look): such a row only needs the small table.
    std::vector<uint8_t> not_loaded(n, 0);

    // The first position at or after `from` whose BadId is row k's GoodId.
    auto next_match = [&](uint32_t k, uint32_t from) {
        uint32_t j = kNone;
        if (!not_loaded[k]) {
            if (const LoadedRange* r = index.FindLoaded(good_id[k]))
                j = index.NextLoaded(*r, from);
            else
                not_loaded[k] = 1;
        }
        return std::min(j, index.NextMoved(good_id[k], from));
    };

    // While row i is resolved, the rows after it still hold what they held
    // when the pass began. So where a row's chain reaches row j > i, the rest
    // of it (the value it ends on and the number of links) is that of row j's
    // GoodId followed from j + 1, the same for every row that reaches j in
    // this pass: it is worked out once and kept (tail_pass marks the pass).
    std::vector<uint32_t> tail_pass(n, 0), tail_links(n, 0);
    std::vector<int32_t> tail_value(n, 0);
    std::vector<uint32_t> walk;
    uint32_t pass_mark = 0;
    auto tail = [&](uint32_t j) {
        uint32_t k = j;
        while (tail_pass[k] != pass_mark) {
            uint32_t next = next_match(k, k + 1);
            if (next == kNone) {
                tail_pass[k] = pass_mark;
                tail_value[k] = good_id[k];
                tail_links[k] = 0;
                break;
            }
            walk.push_back(k);
            k = next;
        }
        while (!walk.empty()) {
            const uint32_t p = walk.back();
            walk.pop_back();
            tail_pass[p] = pass_mark;
            tail_value[p] = tail_value[k];
            tail_links[p] = tail_links[k] + 1;
            k = p;
        }
        return k;
    };

    AliasCounters c;
    bool changed;
    do {
        c.passes = Wrap(int64_t{c.passes} + 1);
        ++pass_mark;
        changed = false;
        for (uint32_t i = 0; i < n; ++i) {
            // Rows further on change only when they are reached, so their
            // first lookup can be fetched ahead.
            if (i + kAhead < n && !not_loaded[i + kAhead]) index.Prefetch(good_id[i + kAhead]);
            // Follow the entry's chain over the positions the scan would visit
            // next: only a position with a matching BadId changes anything.
            uint32_t from = 0;
            while (from < n) {
                const uint32_t j = next_match(i, from);
                if (j == kNone) break;
                changed = true;
                if (j > i) {
                    // One replacement for the link to j, one for each link of
                    // j's tail; the marker goes down by 2 for each.
                    tail(j);
                    const int64_t links = int64_t{tail_links[j]} + 1;
                    c.marker = Wrap(int64_t{c.marker} - 2 * links);
                    c.replacements = Wrap(int64_t{c.replacements} + links);
                    good_id[i] = tail_value[j];
                    not_loaded[i] = 0;
                    break;
                }
                c.marker = Wrap(int64_t{c.marker} - 2);
                if (j == i) {
                    good_id[i] = c.marker;
                    int32_t dropped = Wrap(int64_t{c.marker} + 1);
                    index.Move(i, bad_id[i], dropped);
                    bad_id[i] = dropped;
                }
                good_id[i] = good_id[j];
                not_loaded[i] = 0;
                c.replacements = Wrap(int64_t{c.replacements} + 1);
                from = j + 1;
            }
        }
    } while (changed);
    return c;
}

std::vector<AliasTuple> KeptAliases(const std::vector<int32_t>& bad_id,
                                    const std::vector<int32_t>& good_id) {
    std::vector<AliasTuple> kept;
    const std::size_t n = std::min(bad_id.size(), good_id.size());
    for (std::size_t i = 0; i < n; ++i)
        if (good_id[i] >= 0) kept.push_back({i + 1, bad_id[i], good_id[i]});
    return kept;
}

AliasResolution ResolveAliasPairs(std::vector<int32_t> bad_id, std::vector<int32_t> good_id) {
    AliasResolution r;
    r.counters = ResolveAliases(bad_id, good_id);
    r.kept = KeptAliases(bad_id, good_id);
    return r;
}

}  // namespace plug::alias
