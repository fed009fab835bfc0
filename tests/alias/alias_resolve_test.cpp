// The indexed resolution against the position-by-position scan: the same
// lists (kept and dropped entries, positions), the same counters.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>

#include "plug/alias/resolve.h"
#include "tests/alias/alias_reference.h"

namespace {

using plug::alias::AliasTuple;
using Pairs = std::vector<std::pair<int32_t, int32_t>>;

struct Lists {
    std::vector<int32_t> bad, good;
};

Lists Split(const Pairs& pairs) {
    Lists l;
    for (auto [b, g] : pairs) {
        l.bad.push_back(b);
        l.good.push_back(g);
    }
    return l;
}

std::string Describe(const Lists& l) {
    std::ostringstream os;
    for (std::size_t i = 0; i < l.bad.size(); ++i) os << "(" << l.bad[i] << "," << l.good[i] << ")";
    return os.str();
}

// Runs both on the same input and compares everything they leave behind.
void ExpectSameAsScan(const Lists& input) {
    Lists ref = input, fast = input;
    // A scan that does not end within this many passes would hang the import.
    const int32_t limit = static_cast<int32_t>(input.bad.size()) + 10;
    auto ref_c = alias_reference::Scan(ref.bad, ref.good, limit);
    ASSERT_LT(ref_c.passes, limit) << "scan does not settle: " << Describe(input);
    auto fast_c = plug::alias::ResolveAliases(fast.bad, fast.good);
    ASSERT_EQ(fast_c, ref_c) << Describe(input);
    ASSERT_EQ(fast.bad, ref.bad) << Describe(input);
    ASSERT_EQ(fast.good, ref.good) << Describe(input);
}

struct WorkedCase {
    const char* name;
    Pairs input;
    int32_t passes, replacements;
    std::vector<AliasTuple> kept;
};

TEST(AliasResolve, WorkedCases) {
    const WorkedCase cases[] = {
        {"empty", {}, 1, 0, {}},
        {"chain in order",
         {{10, 20}, {20, 30}, {30, 40}},
         2,
         3,
         {{1, 10, 40}, {2, 20, 40}, {3, 30, 40}}},
        {"chain reversed",
         {{30, 40}, {20, 30}, {10, 20}},
         2,
         2,
         {{1, 30, 40}, {2, 20, 40}, {3, 10, 40}}},
        {"self map", {{5, 5}}, 2, 1, {}},
        {"two-cycle", {{1, 2}, {2, 1}}, 3, 3, {{2, 2, 1}}},
        {"self map last", {{1, 2}, {3, 3}}, 2, 1, {{1, 1, 2}}},
        {"same BadId", {{7, 8}, {7, 9}}, 1, 0, {{1, 7, 8}, {2, 7, 9}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lists l = Split(c.input);
        auto r = plug::alias::ResolveAliasPairs(l.bad, l.good);
        EXPECT_EQ(r.counters.passes, c.passes);
        EXPECT_EQ(r.counters.replacements, c.replacements);
        EXPECT_EQ(r.kept, c.kept);
        ExpectSameAsScan(l);
    }
}

TEST(AliasResolve, DroppedEntriesHoldDistinctMarkers) {
    // Two self maps and a three-cycle: every dropped entry gets BadId odd,
    // GoodId even, both negative, none shared.
    Lists l = Split({{5, 5}, {1, 2}, {2, 3}, {3, 1}, {9, 9}});
    plug::alias::ResolveAliases(l.bad, l.good);
    std::vector<int32_t> seen;
    for (std::size_t i = 0; i < l.bad.size(); ++i) {
        if (l.good[i] >= 0) continue;
        EXPECT_EQ(l.bad[i], l.good[i] + 1);
        EXPECT_EQ(l.good[i] % 2, 0);
        seen.push_back(l.good[i]);
    }
    EXPECT_EQ(seen.size(), 3u);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

TEST(AliasResolve, RejectsListsOfDifferentLength) {
    std::vector<int32_t> bad{1, 2}, good{3};
    EXPECT_THROW(plug::alias::ResolveAliases(bad, good), std::invalid_argument);
}

// Random inputs of several shapes.
class Shapes {
  public:
    explicit Shapes(uint32_t seed) : rng_(seed) {}

    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool Chance(int percent) { return Int(1, 100) <= percent; }

    // Few distinct ids: duplicates, self maps, cycles and chains everywhere.
    Lists Dense() {
        int n = Int(0, 40), k = Int(1, 12);
        Lists l;
        for (int i = 0; i < n; ++i) {
            l.bad.push_back(Int(1, k));
            l.good.push_back(Int(1, k));
        }
        return l;
    }

    // Ids around zero, so real ids meet the drop markers (even and odd negatives).
    Lists NearZero() {
        int n = Int(1, 30);
        Lists l;
        for (int i = 0; i < n; ++i) {
            l.bad.push_back(Int(-14, 6));
            l.good.push_back(Int(-14, 6));
        }
        return l;
    }

    // Extreme 32-bit values and their neighbours.
    Lists Extremes() {
        const int32_t lo = std::numeric_limits<int32_t>::min(),
                      hi = std::numeric_limits<int32_t>::max();
        const int32_t vals[] = {lo, lo + 1, -3, -2, -1, 0, 1, 2, hi - 1, hi};
        int n = Int(1, 20);
        Lists l;
        for (int i = 0; i < n; ++i) {
            l.bad.push_back(vals[Int(0, 9)]);
            l.good.push_back(vals[Int(0, 9)]);
        }
        return l;
    }

    // Chains and cycles over distinct ids, in order, reversed or shuffled,
    // with self maps and repeated BadIds sprinkled in.
    Lists Chains(int max_len) {
        Pairs pairs;
        int groups = Int(1, 5);
        int32_t next_id = Int(1, 1000);
        for (int g = 0; g < groups; ++g) {
            int len = Int(1, max_len);
            std::vector<int32_t> ids(len + 1);
            for (auto& id : ids) id = next_id++;
            Pairs links;
            for (int t = 0; t < len; ++t) links.push_back({ids[t], ids[t + 1]});
            if (Chance(30)) links.push_back({ids[len], ids[0]});  // close a cycle
            if (Chance(20)) links.push_back({ids[len], ids[len]});
            if (Chance(20)) links.push_back({ids[Int(0, len)], ids[Int(0, len)]});
            switch (Int(0, 2)) {
                case 0:
                    break;
                case 1:
                    std::reverse(links.begin(), links.end());
                    break;
                default:
                    std::shuffle(links.begin(), links.end(), rng_);
            }
            pairs.insert(pairs.end(), links.begin(), links.end());
        }
        if (Chance(50)) std::shuffle(pairs.begin(), pairs.end(), rng_);
        return Split(pairs);
    }

  private:
    std::mt19937 rng_;
};

Lists PublishedLike(Shapes& s, int n) {
    auto p = alias_reference::PublishedLike(n, static_cast<uint32_t>(s.Int(0, 1 << 30)));
    return {p.bad, p.good};
}

TEST(AliasResolve, SameAsScanOnRandomInputs) {
    Shapes s(20100831);
    for (int round = 0; round < 1500; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(ExpectSameAsScan(s.Dense()));
        ASSERT_NO_FATAL_FAILURE(ExpectSameAsScan(s.NearZero()));
        ASSERT_NO_FATAL_FAILURE(ExpectSameAsScan(s.Chains(8)));
        if (round % 5 == 0) {
            ASSERT_NO_FATAL_FAILURE(ExpectSameAsScan(s.Extremes()));
        }
        if (round % 50 == 0) {
            ASSERT_NO_FATAL_FAILURE(ExpectSameAsScan(s.Chains(120)));
        }
        if (round % 100 == 0) {
            ASSERT_NO_FATAL_FAILURE(ExpectSameAsScan(PublishedLike(s, 600)));
        }
    }
}

// Long chains, where an entry's chain runs through later positions, in both
// directions, ending in a cycle or a self map, and with forks (several rows
// aliasing one id).
TEST(AliasResolve, SameAsScanOnLongChains) {
    const int32_t n = 1500;
    Pairs forward;
    for (int32_t id = 1; id <= n; ++id) forward.push_back({id, id + 1});
    Pairs reversed(forward.rbegin(), forward.rend());
    Pairs shuffled = forward;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    Pairs cycle = forward;
    cycle.push_back({n + 1, 1});
    Pairs into_cycle = forward;  // the chain's end joins a three-cycle
    into_cycle.insert(into_cycle.end(), {{n + 1, n + 2}, {n + 2, n + 3}, {n + 3, n + 1}});
    Pairs self_end = forward;
    self_end.push_back({n + 1, n + 1});
    Pairs reversed_self_end(self_end.rbegin(), self_end.rend());
    Pairs forks = forward;  // every tenth id is aliased by a second row too
    for (int32_t id = 10; id <= n; id += 10) forks.push_back({-id, id});
    Pairs forks_first = forks;
    std::rotate(forks_first.begin(), forks_first.begin() + n, forks_first.end());
    Pairs braided;  // two chains whose links alternate, one each way
    for (int32_t k = 0; k < n / 2; ++k) {
        braided.push_back({k, k + 1});
        braided.push_back({100000 - k, 100000 - k - 1});
    }
    Pairs repeated = forward;  // a second copy of the chain behind the first
    repeated.insert(repeated.end(), forward.begin(), forward.end());
    const std::pair<const char*, const Pairs*> cases[] = {
        {"forward", &forward},
        {"reversed", &reversed},
        {"shuffled", &shuffled},
        {"cycle", &cycle},
        {"into a cycle", &into_cycle},
        {"self map at the end", &self_end},
        {"reversed, self map", &reversed_self_end},
        {"forks after", &forks},
        {"forks before", &forks_first},
        {"braided", &braided},
        {"repeated", &repeated},
    };
    for (auto [name, pairs] : cases) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(ExpectSameAsScan(Split(*pairs)));
    }
}

// A chain in list order: each row follows the whole rest of the chain, so
// the scan makes n(n-1)/2 replacements, more than 32 bits hold here; the
// counters wrap as the scan's do.
TEST(AliasResolve, LongChainInOrderCountsEveryLink) {
    const int64_t n = 100000;
    std::vector<int32_t> bad, good;
    for (int32_t id = 0; id < n; ++id) {
        bad.push_back(id);
        good.push_back(id + 1);
    }
    auto c = plug::alias::ResolveAliases(bad, good);
    const int64_t links = n * (n - 1) / 2;
    EXPECT_EQ(c.passes, 2);
    EXPECT_EQ(c.replacements, alias_reference::Wrap(links));
    EXPECT_EQ(c.marker, alias_reference::Wrap(-2 * links));
    EXPECT_TRUE(std::all_of(good.begin(), good.end(), [&](int32_t g) { return g == n; }));
}

}  // namespace
