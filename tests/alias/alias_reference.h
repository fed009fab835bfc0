#pragma once
// The position-by-position scan of the alias table, kept as the oracle for
// the indexed resolution (tests) and as its peer in the benchmark. Quadratic
// per pass; `max_passes` stops a scan that would not end (0: no limit).
// Also the generator of inputs shaped like the published table.
#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "plug/alias/resolve.h"

namespace alias_reference {

inline int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

inline plug::alias::AliasCounters Scan(std::vector<int32_t>& bad_id, std::vector<int32_t>& good_id,
                                       int32_t max_passes = 0) {
    plug::alias::AliasCounters c;
    const std::size_t n = bad_id.size();
    bool changed;
    do {
        c.passes = Wrap(int64_t{c.passes} + 1);
        changed = false;
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                if (good_id[i] == bad_id[j]) {
                    c.marker = Wrap(int64_t{c.marker} - 2);
                    if (i == j) {
                        good_id[i] = c.marker;
                        bad_id[i] = Wrap(int64_t{c.marker} + 1);
                    }
                    good_id[i] = good_id[j];
                    c.replacements = Wrap(int64_t{c.replacements} + 1);
                    changed = true;
                }
            }
        }
    } while (changed && (max_passes == 0 || c.passes < max_passes));
    return c;
}

}  // namespace alias_reference

namespace alias_reference {

struct Input {
    std::vector<int32_t> bad, good;
};

// Pairs shaped like the published table: mostly distinct ids from a range
// some fifteen times larger than the table, a few chains, two-cycles and
// self maps, in random order.
inline Input PublishedLike(std::size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    const int32_t top = static_cast<int32_t>(std::max<std::size_t>(200000, n * 15));
    auto id = [&] { return std::uniform_int_distribution<int32_t>(1, top)(rng); };
    auto percent = [&] { return std::uniform_int_distribution<int>(1, 100)(rng); };
    std::vector<std::pair<int32_t, int32_t>> pairs;
    pairs.reserve(n + 2);
    while (pairs.size() < n) {
        int32_t a = id(), b = id();
        int kind = percent();
        pairs.push_back({a, kind > 97 ? a : b});
        if (kind > 85 && kind <= 93) pairs.push_back({b, id()});  // a chain of two
        if (kind > 93 && kind <= 97) pairs.push_back({b, a});     // a two-cycle
    }
    std::shuffle(pairs.begin(), pairs.end(), rng);
    pairs.resize(n);
    Input in;
    for (auto [b, g] : pairs) {
        in.bad.push_back(b);
        in.good.push_back(g);
    }
    return in;
}

}  // namespace alias_reference
