// Times the indexed alias resolution against the position-by-position scan
// on the same 13,000 pairs shaped like the published table, then the indexed
// resolution alone on 1,000,000 pairs and on a chain of 1,000,000 rows in
// list order. Last line: "ratio: X", the indexed
// resolution's time over the scan's at 13,000 pairs. Times are the thread's
// CPU time, which the other work on a shared machine does not inflate; the
// wall-clock time of the 1,000,000-pair run is shown beside it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "plug/alias/resolve.h"
#include "tests/alias/alias_reference.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double wall_seconds = 0;

// CPU seconds of f; its wall-clock seconds are left in wall_seconds.
template <class F>
double Seconds(F&& f) {
    auto w0 = Clock::now();
    double t0 = CpuNow();
    f();
    double cpu = CpuNow() - t0;
    wall_seconds = std::chrono::duration<double>(Clock::now() - w0).count();
    return cpu;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t small_n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 13000;
    const std::size_t large_n = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1000000;

    auto small = alias_reference::PublishedLike(small_n, 2010);
    auto ref = small;
    plug::alias::AliasCounters ref_c;
    double ref_s = Seconds([&] { ref_c = alias_reference::Scan(ref.bad, ref.good); });

    double fast_s = 1e9;
    plug::alias::AliasCounters fast_c;
    alias_reference::Input fast;
    for (int run = 0; run < 20; ++run) {
        fast = small;
        fast_s = std::min(
            fast_s, Seconds([&] { fast_c = plug::alias::ResolveAliases(fast.bad, fast.good); }));
    }
    if (!(fast_c == ref_c) || fast.bad != ref.bad || fast.good != ref.good) {
        std::fprintf(stderr, "indexed resolution differs from the scan\n");
        return 1;
    }
    std::printf("%zu pairs: scan %.4f s, indexed %.6f s CPU (passes %d, replacements %d)\n",
                small_n, ref_s, fast_s, ref_c.passes, ref_c.replacements);
    std::printf("speed-up at %zu pairs: %.0fx (goal >= 100x)\n", small_n, ref_s / fast_s);

    auto large = alias_reference::PublishedLike(large_n, 2011);
    plug::alias::AliasCounters large_c;
    double large_s = Seconds([&] { large_c = plug::alias::ResolveAliases(large.bad, large.good); });
    std::printf(
        "%zu pairs: indexed %.4f s CPU, %.4f s wall (passes %d, replacements %d; goal < 1 s)\n",
        large_n, large_s, wall_seconds, large_c.passes, large_c.replacements);

    // A chain in list order (row i aliases row i + 1): the scan's worst case,
    // n(n-1)/2 replacements in its first pass.
    alias_reference::Input chain;
    for (std::size_t k = 0; k < large_n; ++k) {
        chain.bad.push_back(static_cast<int32_t>(k));
        chain.good.push_back(static_cast<int32_t>(k + 1));
    }
    plug::alias::AliasCounters chain_c;
    double chain_s = Seconds([&] { chain_c = plug::alias::ResolveAliases(chain.bad, chain.good); });
    const int64_t links = static_cast<int64_t>(large_n) * (static_cast<int64_t>(large_n) - 1) / 2;
    if (chain_c.replacements != alias_reference::Wrap(links)) {
        std::fprintf(stderr, "chain: %d replacements, not %lld wrapped\n", chain_c.replacements,
                     static_cast<long long>(links));
        return 1;
    }
    std::printf(
        "%zu-row chain: indexed %.4f s CPU, %.4f s wall (passes %d, replacements %lld, %d "
        "wrapped; goal < 1 s)\n",
        large_n, chain_s, wall_seconds, chain_c.passes, static_cast<long long>(links),
        chain_c.replacements);

    std::printf("ratio: %.6f\n", fast_s / ref_s);
    return 0;
}
