/*
 * Turns gzip data into a file through one decoder object that is fed compressed pieces and then
 * finished. Decoded bytes go to a temporary file beside the target, which replaces the target only
 * in Finish, so an error or an abandoned run leaves the target untouched. The first failure is
 * kept in the decoder and ends further feeding. Both file-level functions share one read loop: one
 * starts at byte 0, the other at the count the decoder has already taken.
 */
#include "plug/import/unpack.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/fs.h"
#include "platform/text.h"
#include "plug/net/http.h"

namespace plug::import {

namespace {

constexpr size_t kInSize = 256 * 1024;
constexpr size_t kOutSize = 1024 * 1024;

// Also runs when inflateInit2 failed: the stream was zero-initialised, so inflateEnd finds no
// state and just returns an error.
struct InflateEnd {
    void operator()(z_stream* z) const {
        inflateEnd(z);
        delete z;
    }
};

run::Outcome Fail(const std::string& source, const std::string& why) {
    return run::Outcome::Failed(source + ": " + why);
}

// The name comparison comes first because equivalent() needs existing files. An error there, such
// as a target not yet created, counts as different files.
bool SameFile(const std::string& a, const std::string& b) {
    if (platform::EqualsNoCase(a, b)) return true;
    std::error_code ec;
    return std::filesystem::equivalent(platform::ToPath(a), platform::ToPath(b), ec);
}

}  // namespace

int64_t FreeSpace(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = platform::ToPath(path);
    // A path that is not an existing folder is taken for a file, so its parent is asked about and
    // the file itself need not exist.
    if (!std::filesystem::is_directory(p, ec)) p = p.parent_path();
    const auto info = std::filesystem::space(p, ec);
    if (ec) return -1;
    return static_cast<int64_t>(info.available);
}

// Members are destroyed in reverse order, so `out` is closed before `tmp` goes; keep `out`
// declared after it.
struct Gunzipper::Work {
    std::string target;
    platform::TempFileBeside tmp;
    std::ofstream out;
    std::unique_ptr<z_stream, InflateEnd> z;
    std::vector<unsigned char> obuf = std::vector<unsigned char>(kOutSize);
    int64_t written = 0, next_check = 0, max_output = -1;
    int64_t min_free = 0;
    int64_t max_ratio = 0;
    bool in_member = false;
    explicit Work(const std::string& t) : target(t), tmp(t) {}
};

Gunzipper::Gunzipper(std::string source, const std::string& target, int64_t total,
                     const UnpackLimits& limits)
    : source_(std::move(source)), work_(std::make_unique<Work>(target)) {
    Work& w = *work_;
    w.out.open(platform::ToPath(w.tmp.path()), std::ios::binary | std::ios::trunc);
    if (!w.out) {
        failure_ = Fail(source_, "cannot create a file beside " + target);
        return;
    }
    w.z.reset(new z_stream{});
    // 15 + 16: a gzip wrapper, whose CRC-32 and length zlib checks at each member's end.
    if (inflateInit2(w.z.get(), 15 + 16) != Z_OK) {
        w.z.reset();
        failure_ = Fail(source_, "cannot start the decoder");
        return;
    }
    // The floor keeps small files from being refused: with ratio 100, a 100,000-byte source would
    // get 10,000,000 bytes, so a min_output of 16 MiB wins. -1 means no limit.
    w.max_output =
        limits.max_ratio > 0 ? std::max(limits.min_output, total * limits.max_ratio) : -1;
    w.max_ratio = limits.max_ratio;
    w.min_free = limits.min_free;
}

// Defined here because the header only declares Work, and unique_ptr needs the complete type to
// delete it.
Gunzipper::~Gunzipper() = default;

bool Gunzipper::Feed(const void* data, size_t size) {
    // Must come before `z` is touched: after a failed constructor there is no stream to
    // dereference.
    if (failed()) return false;
    Work& w = *work_;
    z_stream& z = *w.z;
    auto fail = [this](const std::string& why) {
        failure_ = Fail(source_, why);
        return false;
    };
    z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    z.avail_in = static_cast<uInt>(size);
    fed_ += static_cast<int64_t>(size);
    constexpr int64_t kFreeCheckEvery = 8 << 20;
    // Input running out cannot hide undelivered output at the end of a member: zlib reads the
    // trailer only after handing over all the data before it, so those bytes keep the loop going.
    while (z.avail_in > 0) {
        // Set before decoding and cleared only at a member's end, so input that stops even inside
        // a header is reported by Finish as truncated.
        w.in_member = true;
        z.next_out = w.obuf.data();
        z.avail_out = static_cast<uInt>(w.obuf.size());
        const int rc = inflate(&z, Z_NO_FLUSH);
        const size_t have = w.obuf.size() - z.avail_out;
        if (have) {
            w.out.write(reinterpret_cast<const char*>(w.obuf.data()),
                        static_cast<std::streamsize>(have));
            if (!w.out) return fail("cannot write " + w.target);
            w.written += static_cast<int64_t>(have);
            // Tested after each write, so the temporary file can pass the limit by at most one
            // output buffer, 1 MiB.
            if (w.max_output >= 0 && w.written > w.max_output)
                return fail("unpacks to more than " + std::to_string(w.max_ratio) +
                            " times its size: no dump");
            // next_check starts at 0, so the first output is checked at once, then about every 8
            // MiB: a first write of 1 MiB puts the next check at 9 MiB. Unknown free space (-1)
            // does not stop the work.
            if (w.min_free > 0 && w.written >= w.next_check) {
                w.next_check = w.written + kFreeCheckEvery;
                const int64_t left = FreeSpace(w.tmp.path());
                if (left >= 0 && left < w.min_free)
                    return fail("would leave less than " + std::to_string(w.min_free >> 20) +
                                " MB free on the disk of " + w.target);
            }
        }
        if (rc == Z_STREAM_END) {
            // The next member, if any, starts with the bytes left.
            w.in_member = false;
            if (inflateReset(&z) != Z_OK) return fail("cannot restart the decoder");
        } else if (rc == Z_BUF_ERROR) {
            if (z.avail_in != 0) return fail("corrupt data");
        } else if (rc != Z_OK) {
            // zlib leaves msg null for some errors, such as running out of memory.
            const std::string why = z.msg ? z.msg : "corrupt data";
            return fail("corrupt data (" + why + ")");
        }
    }
    return true;
}

run::Outcome Gunzipper::Finish() {
    if (failed()) return failure_;
    Work& w = *work_;
    if (w.in_member) return failure_ = Fail(source_, "unexpected end of the file (truncated)");
    // Closing flushes the buffered tail, so a full disk may show only here; it has to be checked
    // before Commit replaces the target.
    w.out.close();
    if (!w.out) return failure_ = Fail(source_, "cannot write " + w.target);
    if (!w.tmp.Commit()) return failure_ = Fail(source_, "cannot replace " + w.target);
    return run::Outcome::Done();
}

namespace {

// Feeds `g` the rest of the open `in` (`done` bytes of `total` read before).
run::Outcome Pump(Gunzipper& g, std::ifstream& in, const std::string& source, int64_t done,
                  int64_t total, const UnpackProgressFn& progress, const run::CancelToken* cancel) {
    std::vector<char> ibuf(kInSize);
    int64_t last_report = 0;
    auto report = [&](bool force) {
        if (!progress) return;
        const int64_t now = net::NowMs();
        if (!force && now - last_report < 250) return;
        last_report = now;
        progress(done, total);
    };
    for (;;) {
        in.read(ibuf.data(), static_cast<std::streamsize>(ibuf.size()));
        const auto got = in.gcount();
        // A short last block sets eofbit and failbit too, so only badbit means a read error. The
        // read after it yields 0 bytes and ends the loop.
        if (in.bad()) return Fail(source, "read error");
        done += got;
        report(false);
        // Tested before the block is fed, so fed() does not count it, and cancelling after the
        // last block still prevents the commit.
        if (cancel && cancel->Cancelled())
            return {run::Outcome::Kind::kCancelled, source + ": unpacking was cancelled"};
        if (got == 0) break;
        if (!g.Feed(ibuf.data(), static_cast<size_t>(got))) return g.failure();
    }
    run::Outcome r = g.Finish();
    if (r.done()) report(true);
    return r;
}

}  // namespace

namespace {

// Opens `source` for unpacking; its size in `total`, or why it cannot be unpacked.
std::optional<run::Outcome> OpenSource(const std::string& source, std::ifstream& in,
                                       int64_t& total) {
    in.open(platform::ToPath(source), std::ios::binary);
    if (!in) return Fail(source, "cannot open the file");
    std::error_code ec;
    total = static_cast<int64_t>(std::filesystem::file_size(platform::ToPath(source), ec));
    if (ec) return Fail(source, "cannot read the file's size");
    if (total == 0) return Fail(source, "the file is empty");
    return std::nullopt;
}

}  // namespace

run::Outcome GunzipFile(const std::string& source, const std::string& target,
                        const UnpackProgressFn& progress, const run::CancelToken* cancel,
                        const UnpackLimits& limits) {
    if (SameFile(source, target)) return Fail(source, "the file would unpack over itself");
    std::ifstream in;
    int64_t total = 0;
    // Opened before the Gunzipper exists, so a missing or empty source creates no temporary file.
    if (auto refused = OpenSource(source, in, total)) return *refused;
    Gunzipper g(source, target, total, limits);
    if (g.failed()) return g.failure();
    return Pump(g, in, source, 0, total, progress, cancel);
}

run::Outcome GunzipRest(Gunzipper& unpacker, const std::string& source,
                        const UnpackProgressFn& progress, const run::CancelToken* cancel) {
    if (unpacker.failed()) return unpacker.failure();
    std::ifstream in;
    int64_t total = 0;
    if (auto refused = OpenSource(source, in, total)) return *refused;
    if (unpacker.fed() > total) return Fail(source, "the file is shorter than what was unpacked");
    // When everything was already fed this lands at the end: the first read gives 0 bytes and Pump
    // goes straight to Finish.
    in.seekg(unpacker.fed());
    if (!in) return Fail(source, "read error");
    return Pump(unpacker, in, source, unpacker.fed(), total, progress, cancel);
}

}  // namespace plug::import
