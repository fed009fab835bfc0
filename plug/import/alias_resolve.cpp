#include "plug/import/alias_resolve.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace plug::alias {

namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// The scan keeps its counters in 32-bit signed variables that wrap.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// Open-addressing table from a BadId value to the index of its slot.
class ValueTable {
  public:
    explicit ValueTable(std::size_t expected) { Rehash(Capacity(expected)); }

    uint32_t Find(int32_t key) const {
        for (std::size_t h = Hash(key);; h = (h + 1) & mask_) {
            if (vals_[h] == kNone) return kNone;
            if (keys_[h] == key) return vals_[h];
        }
    }
    // Inserts a key that is not in the table yet.
    void Insert(int32_t key, uint32_t val) {
        if ((count_ + 1) * 2 > vals_.size()) Rehash(vals_.size() * 2);
        Place(key, val);
        ++count_;
    }

  private:
    static std::size_t Capacity(std::size_t expected) {
        std::size_t c = 16;
        while (c < expected * 2) c *= 2;
        return c;
    }
    std::size_t Hash(int32_t key) const {
        return (static_cast<uint32_t>(key) * 0x9E3779B1u) >> shift_ & mask_;
    }
    void Place(int32_t key, uint32_t val) {
        std::size_t h = Hash(key);
        while (vals_[h] != kNone) h = (h + 1) & mask_;
        keys_[h] = key;
        vals_[h] = val;
    }
    void Rehash(std::size_t capacity) {
        std::vector<int32_t> old_keys = std::move(keys_);
        std::vector<uint32_t> old_vals = std::move(vals_);
        keys_.assign(capacity, 0);
        vals_.assign(capacity, kNone);
        mask_ = capacity - 1;
        int bits = 0;
        while ((std::size_t{1} << bits) < capacity) ++bits;
        shift_ = bits >= 32 ? 0 : 32 - bits;
        for (std::size_t h = 0; h < old_vals.size(); ++h)
            if (old_vals[h] != kNone) Place(old_keys[h], old_vals[h]);
    }

    std::vector<int32_t> keys_;
    std::vector<uint32_t> vals_;
    std::size_t mask_ = 0;
    int shift_ = 0;
    std::size_t count_ = 0;
};

// The positions holding each BadId value, kept current while the resolution
// changes BadIds (a dropped entry takes a new value). The positions of the
// loaded values lie grouped by value and in position order in `order_`; a
// position that leaves its loaded value is skipped through `next_alive_`.
// Positions that took a new value sit in small sorted lists of their value.
class BadIdIndex {
  public:
    explicit BadIdIndex(const std::vector<int32_t>& bad_id) : table_(bad_id.size()) {
        const std::size_t n = bad_id.size();
        std::vector<uint64_t> keys(n);
        for (std::size_t i = 0; i < n; ++i) {
            // The value's bits with the sign flipped sort as the signed value.
            uint64_t v = static_cast<uint32_t>(bad_id[i]) ^ 0x80000000u;
            keys[i] = v << 32 | i;
        }
        std::sort(keys.begin(), keys.end());
        order_.resize(n);
        next_alive_.resize(n + 1);
        for (std::size_t k = 0; k < n; ++k) {
            order_[k] = static_cast<uint32_t>(keys[k]);
            next_alive_[k] = static_cast<uint32_t>(k);
            if (k == 0 || keys[k] >> 32 != keys[k - 1] >> 32) {
                if (!slots_.empty()) slots_.back().end = static_cast<uint32_t>(k);
                table_.Insert(bad_id[order_[k]], static_cast<uint32_t>(slots_.size()));
                slots_.push_back({static_cast<uint32_t>(k), 0, kNone});
            }
        }
        next_alive_[n] = static_cast<uint32_t>(n);
        if (!slots_.empty()) slots_.back().end = static_cast<uint32_t>(n);
    }

    // The first position at or after `from` whose BadId is `value`, or kNone.
    uint32_t Next(int32_t value, uint32_t from) {
        uint32_t s = table_.Find(value);
        if (s == kNone) return kNone;
        const Slot& slot = slots_[s];
        uint32_t best = kNone;
        if (slot.begin < slot.end) {
            uint32_t k = slot.begin;
            if (from > order_[k])
                k = static_cast<uint32_t>(
                    std::lower_bound(order_.begin() + slot.begin, order_.begin() + slot.end, from) -
                    order_.begin());
            k = Alive(k);
            if (k < slot.end) best = order_[k];
        }
        if (slot.moved != kNone) {
            const auto& list = moved_[slot.moved];
            auto it = std::lower_bound(list.begin(), list.end(), from);
            if (it != list.end() && *it < best) best = *it;
        }
        return best;
    }

    // Position `pos` changes its BadId from `from_value` to `to_value`.
    void Move(uint32_t pos, int32_t from_value, int32_t to_value) {
        if (from_value == to_value) return;
        Slot& old_slot = slots_[table_.Find(from_value)];
        auto first = order_.begin() + old_slot.begin, last = order_.begin() + old_slot.end;
        auto it = std::lower_bound(first, last, pos);
        uint32_t k = static_cast<uint32_t>(it - order_.begin());
        if (it != last && *it == pos && Alive(k) == k) {
            next_alive_[k] = k + 1;
        } else {
            auto& list = moved_[old_slot.moved];
            list.erase(std::lower_bound(list.begin(), list.end(), pos));
        }
        uint32_t s = table_.Find(to_value);
        if (s == kNone) {
            s = static_cast<uint32_t>(slots_.size());
            slots_.push_back({0, 0, kNone});
            table_.Insert(to_value, s);
        }
        Slot& new_slot = slots_[s];
        if (new_slot.moved == kNone) {
            new_slot.moved = static_cast<uint32_t>(moved_.size());
            moved_.emplace_back();
        }
        auto& list = moved_[new_slot.moved];
        list.insert(std::lower_bound(list.begin(), list.end(), pos), pos);
    }

  private:
    struct Slot {
        uint32_t begin, end;  // range of `order_` with the loaded value
        uint32_t moved;       // index into `moved_`, or kNone
    };

    // The first index at or after k whose position still holds its loaded value.
    uint32_t Alive(uint32_t k) {
        while (next_alive_[k] != k) {
            next_alive_[k] = next_alive_[next_alive_[k]];
            k = next_alive_[k];
        }
        return k;
    }

    ValueTable table_;
    std::vector<Slot> slots_;
    std::vector<uint32_t> order_;
    std::vector<uint32_t> next_alive_;
    std::vector<std::vector<uint32_t>> moved_;
};

}  // namespace

AliasCounters ResolveAliases(std::vector<int32_t>& bad_id, std::vector<int32_t>& good_id) {
    if (bad_id.size() != good_id.size())
        throw std::invalid_argument("alias lists differ in length");
    if (bad_id.size() >= kNone) throw std::length_error("alias list too long");
    const uint32_t n = static_cast<uint32_t>(bad_id.size());
    BadIdIndex index(bad_id);
    AliasCounters c;
    bool changed;
    do {
        c.passes = Wrap(int64_t{c.passes} + 1);
        changed = false;
        for (uint32_t i = 0; i < n; ++i) {
            // Follow the entry's chain over the positions the scan would visit
            // next: only a position with a matching BadId changes anything.
            uint32_t from = 0;
            while (from < n) {
                uint32_t j = index.Next(good_id[i], from);
                if (j == kNone) break;
                c.marker = Wrap(int64_t{c.marker} - 2);
                if (j == i) {
                    good_id[i] = c.marker;
                    int32_t dropped = Wrap(int64_t{c.marker} + 1);
                    index.Move(i, bad_id[i], dropped);
                    bad_id[i] = dropped;
                }
                good_id[i] = good_id[j];
                c.replacements = Wrap(int64_t{c.replacements} + 1);
                changed = true;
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
