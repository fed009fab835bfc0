#include "plug/import/unpack.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/fs.h"
#include "platform/text.h"
#include "plug/net/http.h"

namespace plug::import {

namespace {

constexpr size_t kInSize = 256 * 1024;
constexpr size_t kOutSize = 1024 * 1024;

struct InflateEnd {
    void operator()(z_stream* z) const {
        inflateEnd(z);
        delete z;
    }
};

UnpackResult Fail(const std::string& source, const std::string& why) {
    return run::Outcome::Failed(source + ": " + why);
}

bool SameFile(const std::string& a, const std::string& b) {
    if (platform::EqualsNoCase(a, b)) return true;
    std::error_code ec;
    return std::filesystem::equivalent(platform::ToPath(a), platform::ToPath(b), ec);
}

}  // namespace

int64_t FreeSpace(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = platform::ToPath(path);
    if (!std::filesystem::is_directory(p, ec)) p = p.parent_path();
    const auto info = std::filesystem::space(p, ec);
    if (ec) return -1;
    return static_cast<int64_t>(info.available);
}

UnpackResult GunzipFile(const std::string& source, const std::string& target,
                        const UnpackProgressFn& progress, const run::CancelToken* cancel,
                        const UnpackLimits& limits) {
    if (SameFile(source, target)) return Fail(source, "the file would unpack over itself");
    std::ifstream in(platform::ToPath(source), std::ios::binary);
    if (!in) return Fail(source, "cannot open the file");
    std::error_code ec;
    const auto total =
        static_cast<int64_t>(std::filesystem::file_size(platform::ToPath(source), ec));
    if (ec) return Fail(source, "cannot read the file's size");
    if (total == 0) return Fail(source, "the file is empty");

    platform::TempFileBeside tmp(target);
    std::ofstream out(platform::ToPath(tmp.path()), std::ios::binary | std::ios::trunc);
    if (!out) return Fail(source, "cannot create a file beside " + target);

    std::unique_ptr<z_stream, InflateEnd> z(new z_stream{});
    // 15 + 16: a gzip wrapper, whose CRC-32 and length zlib checks at each member's end.
    if (inflateInit2(z.get(), 15 + 16) != Z_OK) {
        z.reset();
        return Fail(source, "cannot start the decoder");
    }
    std::vector<unsigned char> ibuf(kInSize), obuf(kOutSize);
    int64_t done = 0, last_report = 0, written = 0, next_check = 0;
    const int64_t max_output =
        limits.max_ratio > 0 ? std::max(limits.min_output, total * limits.max_ratio) : -1;
    constexpr int64_t kFreeCheckEvery = 8 << 20;
    bool in_member = false, eof = false;
    auto report = [&](bool force) {
        if (!progress) return;
        const int64_t now = net::NowMs();
        if (!force && now - last_report < 250) return;
        last_report = now;
        progress(done, total);
    };

    for (;;) {
        if (z->avail_in == 0 && !eof) {
            in.read(reinterpret_cast<char*>(ibuf.data()),
                    static_cast<std::streamsize>(ibuf.size()));
            const auto got = in.gcount();
            if (in.bad()) return Fail(source, "read error");
            if (got == 0) eof = true;
            z->next_in = ibuf.data();
            z->avail_in = static_cast<uInt>(got);
            done += got;
            report(false);
            if (cancel && cancel->Cancelled()) {
                return {run::Outcome::Kind::kCancelled, source + ": unpacking was cancelled"};
            }
        }
        if (z->avail_in == 0 && eof) {
            if (in_member) return Fail(source, "unexpected end of the file (truncated)");
            break;
        }
        in_member = true;
        z->next_out = obuf.data();
        z->avail_out = static_cast<uInt>(obuf.size());
        const int rc = inflate(z.get(), Z_NO_FLUSH);
        const size_t have = obuf.size() - z->avail_out;
        if (have) {
            out.write(reinterpret_cast<const char*>(obuf.data()),
                      static_cast<std::streamsize>(have));
            if (!out) return Fail(source, "cannot write " + target);
            written += static_cast<int64_t>(have);
            if (max_output >= 0 && written > max_output)
                return Fail(source, "unpacks to more than " + std::to_string(limits.max_ratio) +
                                        " times its size: no dump");
            if (limits.min_free > 0 && written >= next_check) {
                next_check = written + kFreeCheckEvery;
                const int64_t left = FreeSpace(tmp.path());
                if (left >= 0 && left < limits.min_free)
                    return Fail(source, "would leave less than " +
                                            std::to_string(limits.min_free >> 20) +
                                            " MB free on the disk of " + target);
            }
        }
        if (rc == Z_STREAM_END) {
            // The next member, if any, starts with the bytes left.
            in_member = false;
            if (inflateReset(z.get()) != Z_OK) return Fail(source, "cannot restart the decoder");
        } else if (rc == Z_BUF_ERROR) {
            if (z->avail_in != 0) return Fail(source, "corrupt data");
        } else if (rc != Z_OK) {
            const std::string why = z->msg ? z->msg : "corrupt data";
            return Fail(source, "corrupt data (" + why + ")");
        }
    }
    out.close();
    if (!out) return Fail(source, "cannot write " + target);
    if (!tmp.Commit()) return Fail(source, "cannot replace " + target);
    report(true);
    return run::Outcome::Done();
}

}  // namespace plug::import
