#pragma once
// Author alias resolution: the online library's alias table says that author
// id BadId is to be replaced by GoodId; rows chain, map an id to itself and
// form cycles. The resolution follows every chain to its end in passes, the
// way the published position-by-position scan does, and drops the entries
// found to map to themselves.
//
// The results that the import logs and writes (the pairs kept, their
// positions, the pass and replacement counts) are those of that scan:
//
//   repeat
//     passes += 1
//     for i in every position, for j in every position:
//       if GoodId[i] == BadId[j]:
//         marker -= 2
//         if i == j: GoodId[i] = marker; BadId[i] = marker + 1
//         GoodId[i] = GoodId[j]; replacements += 1; changed
//   until a pass changes nothing
//
// The inner scan goes on with the updated GoodId[i], so one pass follows the
// links of a chain that stand at later positions; earlier ones are followed
// in later passes. ResolveAliases gives the same lists and counts without the
// inner scan: an index from BadId value to its positions lets each entry jump
// to the next position after the current one whose BadId matches. Once an
// entry's chain reaches a later position, the rest of the chain is that
// position's own, unchanged so far in the pass: it is followed once per pass
// and its length added to the counters, so a chain in list order (row i
// aliases row i + 1) takes linear time, not the scan's quadratic count.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plug::alias {

// Counters of one resolution; all 32-bit signed and wrapping, as kept by the
// scan. The marker goes down by 2 at every replacement.
struct AliasCounters {
    int32_t passes = 0;
    int32_t replacements = 0;
    int32_t marker = 0;
    bool operator==(const AliasCounters&) const = default;
};

// One entry that is written: its position counted from 1 over the whole
// loaded list (dropped entries keep their numbers), and its resolved pair.
struct AliasTuple {
    std::size_t position = 0;
    int32_t bad_id = 0;
    int32_t good_id = 0;
    bool operator==(const AliasTuple&) const = default;
};

struct AliasResolution {
    std::vector<AliasTuple> kept;
    AliasCounters counters;
};

// Resolves the two parallel lists in place and returns the counters. On
// return the lists hold exactly what the scan leaves in them, dropped entries
// included (BadId = marker + 1, GoodId = marker of their replacement).
// The lists must have the same length (std::invalid_argument otherwise).
AliasCounters ResolveAliases(std::vector<int32_t>& bad_id, std::vector<int32_t>& good_id);

// The entries to write after a resolution: every entry whose GoodId is not
// negative, in list order.
std::vector<AliasTuple> KeptAliases(const std::vector<int32_t>& bad_id,
                                    const std::vector<int32_t>& good_id);

// Resolution and selection in one call, for the callers that only write.
AliasResolution ResolveAliasPairs(std::vector<int32_t> bad_id, std::vector<int32_t> good_id);

}  // namespace plug::alias
