#pragma once
// Unpacking a gzip file (RFC 1952) into a file, streaming with bounded memory:
// every member is read (a file made of several members unpacks whole), the CRC
// and length of each are checked, and the target is replaced only when all of
// it was good, so a truncated or corrupt download never spoils the dump
// unpacked before.
//
//   auto r = plug::import::GunzipFile(sqlpath + g, sqlpath + t,
//                                     [&](int64_t done, int64_t total) { ... });
//   if (!r.done()) ... r.message names the file ...
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "plug/run/run.h"

namespace plug::import {

// Compressed bytes read so far and the compressed file's size; called at most
// four times a second and once at the end. The same pace is used to call it
// while the work goes on, so it may pump the dialog's messages.
using UnpackProgressFn = std::function<void(int64_t done, int64_t total)>;

// What an unpacking may write. SQL dumps expand about 3 to 10 times: one that
// passes max_ratio times its compressed size (and at least min_output) is no
// dump; and the target's disk keeps min_free bytes free. 0 turns a limit off.
struct UnpackLimits {
    int64_t max_ratio = 0;
    int64_t min_output = 16 << 20;
    int64_t min_free = 0;
};
// The import's limits: 100 times, 1 GiB left free.
inline constexpr UnpackLimits kDumpLimits{100, 16 << 20, int64_t{1} << 30};

// Bytes free for this user on the disk that holds `path` (a folder or a file
// in it); -1 when unknown.
int64_t FreeSpace(const std::string& path);

// Unpacks `source` into `target`. Refuses a target that is the source. An
// empty source, data that is not gzip, a bad CRC or length, a truncated member,
// data after the last member, or output past `limits` (checked as it is
// written) end in an error naming the source; `target` then stays as it was
// and nothing is left beside it. `cancel`, when set, ends the work the same way.
run::Outcome GunzipFile(const std::string& source, const std::string& target,
                        const UnpackProgressFn& progress = {},
                        const run::CancelToken* cancel = nullptr, const UnpackLimits& limits = {});

// The decoder of GunzipFile, handed the compressed bytes in pieces (a download
// as it arrives, say), with the same checks, limits and messages: `target` is
// replaced by Finish only when the whole stream was good, and a Gunzipper
// dropped before that leaves nothing behind.
//
//   Gunzipper g(sqlpath + gz, target, compressed_size, kDumpLimits);
//   g.Feed(piece, n); ...                       // false once it has failed
//   auto r = GunzipRest(g, sqlpath + gz);       // what it was not fed, and the end
class Gunzipper {
  public:
    // `source`: the compressed file, as the messages name it; `total`: its size.
    Gunzipper(std::string source, const std::string& target, int64_t total,
              const UnpackLimits& limits = {});
    ~Gunzipper();
    Gunzipper(const Gunzipper&) = delete;
    Gunzipper& operator=(const Gunzipper&) = delete;
    // Decodes and writes the next bytes; false once it has failed.
    bool Feed(const void* data, size_t size);
    // After the last bytes: the outcome, the target replaced when it is done.
    run::Outcome Finish();
    int64_t fed() const { return fed_; }  // compressed bytes taken so far
    bool failed() const { return !failure_.done(); }
    const run::Outcome& failure() const { return failure_; }

  private:
    struct Work;
    std::string source_;
    int64_t fed_ = 0;
    run::Outcome failure_;
    std::unique_ptr<Work> work_;
};

// Feeds `unpacker` what it has not taken of `source` yet (from byte fed()),
// reporting and stopping as GunzipFile does, then finishes it.
run::Outcome GunzipRest(Gunzipper& unpacker, const std::string& source,
                        const UnpackProgressFn& progress = {},
                        const run::CancelToken* cancel = nullptr);

}  // namespace plug::import
