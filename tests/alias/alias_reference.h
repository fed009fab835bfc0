#pragma once
// The position-by-position scan of the alias table, kept as the oracle for
// the indexed resolution (tests) and as its peer in the benchmark. Quadratic
// per pass; `max_passes` stops a scan that would not end (0: no limit).
#include <cstdint>
#include <vector>

#include "plug/import/alias_resolve.h"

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
