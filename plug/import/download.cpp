#include "plug/import/download.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/fs.h"

namespace plug::import {

namespace {

// A part of the file: [start, end) with `done` bytes of it on disk; end -1
// while the length is unknown (one connection without a length).
struct Segment {
    int64_t start = 0, end = -1, done = 0;
    // A segment of unknown length is not complete, however much has arrived, until DownloadFile
    // sets its end after a good answer.
    bool Complete() const { return end >= 0 && start + done == end; }
};

// The parts open the file for both reading and writing, a mode that neither creates nor empties
// it, so that is done here beforehand.
bool CreateEmpty(const std::string& file) {
    std::ofstream out(platform::ToPath(file), std::ios::binary | std::ios::trunc);
    return static_cast<bool>(out);
}

run::Outcome Failure(const net::TransferStatus& o, long* code) {
    if (code) *code = o.Code();
    return {o.cancelled ? run::Outcome::Kind::kCancelled : run::Outcome::Kind::kFailed,
            o.error.empty() ? "The download did not complete" : o.error};
}

run::Outcome Cancelled() { return {run::Outcome::Kind::kCancelled, "The transfer was cancelled"}; }

run::Outcome FileError(const std::string& what, const std::string& file) {
    return run::Outcome::Failed(what + " " + platform::ExtractFileName(file));
}

// One try over the parts not yet complete: a transfer and an open stream each.
struct Pass {
    struct Part {
        // Points into the vector of segments in DownloadFile, which must not change size while the
        // transfers run.
        Segment* seg;
        std::unique_ptr<net::Transfer> transfer;
        // A stream for each part gives each its own write position in the one file.
        std::fstream out;
    };
    std::vector<Part> parts;
};

}  // namespace

run::Outcome DownloadFile(const std::string& url, const std::string& file,
                          const DownloadOptions& options, const ProgressFn& progress, long* code) {
    if (code) *code = 0;
    const net::HttpOptions& http = options.http;
    const int connections = std::clamp(options.connections, 1, 10);
    const int tries = std::max(1, options.tries);
    bool single = connections == 1;
    bool planned = false, fell_back = false;
    int64_t total = -1;
    std::vector<Segment> segs;
    net::TransferStatus last;
    net::RateMeter meter;
    int64_t last_report = 0;
    constexpr int64_t kGuardEvery = 4 << 20;
    int64_t written = 0, next_guard = kGuardEvery;
    std::string refused;  // the guard's answer

    auto received = [&] {
        int64_t sum = 0;
        for (const auto& s : segs) sum += s.done;
        return sum;
    };

    for (int attempt = 0; attempt < tries;) {
        if (attempt > 0 && !net::PauseFor(options.reconnect_after_ms, http)) return Cancelled();
        ++attempt;
        if (!planned) {
            if (!single) {
                net::Transfer head(url);
                head.method = net::Method::kHead;
                if (!net::RunTransfers({&head}, http)) return Cancelled();
                if (!head.outcome.ok()) {
                    last = head.outcome;
                    if (last.Permanent()) break;
                    continue;
                }
                total = head.outcome.content_length;
                const int64_t n =
                    total < 0 ? 1 : std::min<int64_t>(connections, total / kMinPartSize);
                if (n < 2) {
                    single = true;
                } else {
                    segs.clear();
                    for (int64_t i = 0; i < n; ++i)
                        segs.push_back({total * i / n, total * (i + 1) / n, 0});
                }
            }
            if (single) segs = {Segment{}};
            if (!CreateEmpty(file)) return FileError("Cannot create", file);
            planned = true;
            meter.Start(0);
        }

        Pass pass;
        for (auto& seg : segs) {
            if (seg.Complete()) continue;
            Pass::Part part{&seg, std::make_unique<net::Transfer>(url), {}};
            net::Transfer& t = *part.transfer;
            t.refuse_web_page = true;
            const int64_t from = seg.start + seg.done;
            if (seg.end >= 0) {
                t.range_from = from;
                t.range_to = seg.end - 1;
            } else if (from > 0) {
                t.range_from = from;
            }
            pass.parts.push_back(std::move(part));
        }
        for (auto& part : pass.parts) {
            part.out.open(platform::ToPath(file), std::ios::binary | std::ios::in | std::ios::out);
            part.out.seekp(part.seg->start + part.seg->done);
            if (!part.out) return FileError("Cannot write", file);
            part.transfer->sink = [&, &out = part.out, seg = part.seg,
                                   transfer = part.transfer.get()](const char* data, size_t size) {
                out.write(data, static_cast<std::streamsize>(size));
                if (!out) return false;
                if (options.stream && seg->start == 0) {
                    int64_t length = total;
                    if (seg->end < 0) {
                        // One connection: the length of this answer, after what came before.
                        const int64_t announced = transfer->AnnouncedLength();
                        length = announced < 0
                                     ? -1
                                     : std::max<int64_t>(transfer->range_from, 0) + announced;
                    }
                    options.stream(seg->done, data, size, length);
                }
                seg->done += static_cast<int64_t>(size);
                written += static_cast<int64_t>(size);
                if (options.guard && written >= next_guard) {
                    next_guard = written + kGuardEvery;
                    if (refused.empty()) refused = options.guard();
                }
                return refused.empty();
            };
        }
        std::vector<net::Transfer*> transfers;
        for (auto& part : pass.parts) transfers.push_back(part.transfer.get());
        auto tick = [&] {
            const int64_t now = net::NowMs();
            if (!progress || now - last_report < 250) return;
            last_report = now;
            int64_t shown_total = total;
            if (single && !pass.parts.empty()) {
                const int64_t len = pass.parts[0].transfer->AnnouncedLength();
                if (len >= 0) shown_total = pass.parts[0].seg->start + len;
            }
            progress(meter.Sample(received(), shown_total));
        };
        const bool went_on = net::RunTransfers(transfers, http, tick);
        bool write_failed = false;
        for (auto& part : pass.parts) {
            part.out.close();
            if (part.out.fail()) write_failed = true;
        }
        if (!refused.empty()) return run::Outcome::Failed(refused);
        if (!went_on) return Cancelled();
        if (write_failed) return FileError("Cannot write", file);

        bool all_done = true, ranges_ignored = false;
        last = net::TransferStatus{};
        for (auto& part : pass.parts) {
            Segment& seg = *part.seg;
            const net::TransferStatus& o = part.transfer->outcome;
            if (o.ranges_ignored) ranges_ignored = true;
            if (seg.end < 0 && o.ok()) seg.end = seg.start + seg.done;
            if (!seg.Complete()) {
                all_done = false;
                if (last.ok() || !o.ok()) last = o;
                if (last.ok()) last.error = "The server closed the connection before the end";
            }
        }
        if (ranges_ignored) {
            // The whole file over one connection from the start.
            single = true;
            segs = {Segment{}};
            total = -1;
            if (!CreateEmpty(file)) return FileError("Cannot create", file);
            if (!fell_back) --attempt;  // the first such answer costs no try
            fell_back = true;
            continue;
        }
        if (all_done) {
            const int64_t size = received();
            std::error_code ec;
            if (static_cast<int64_t>(std::filesystem::file_size(platform::ToPath(file), ec)) !=
                    size ||
                ec)
                return FileError("Wrong size of", file);
            if (progress) {
                net::Progress p = meter.Sample(size, size);
                p.remaining_s = 0;
                progress(p);
            }
            return run::Outcome::Done();
        }
        if (last.Permanent()) break;
    }
    return Failure(last, code);
}

run::Outcome RequestFileDate(const std::string& url, const net::HttpOptions& http, time_t& modified,
                             int tries, int reconnect_after_ms) {
    modified = -1;
    std::string why;
    for (int attempt = 0; attempt < std::max(1, tries); ++attempt) {
        if (attempt > 0 && !net::PauseFor(reconnect_after_ms, http)) return Cancelled();
        net::Transfer head(url);
        head.method = net::Method::kHead;
        if (!net::RunTransfers({&head}, http)) return Cancelled();
        if (head.outcome.ok()) {
            modified = head.outcome.filetime;
            return modified >= 0 ? run::Outcome::Done()
                                 : run::Outcome::Failed("The server gave no date");
        }
        why = head.outcome.error;
        if (head.outcome.Permanent()) break;
    }
    return run::Outcome::Failed(why);
}

}  // namespace plug::import
