#include "plug/import/download_stage.h"

#include <cmath>
#include <cstdio>

#include "platform/fs.h"
#include "platform/text.h"
#include "plug/import/download.h"
#include "plug/import/import_texts.h"
#include "plug/import/log_sequence.h"
#include "plug/import/unpack.h"
#include "plug/misc/paths.h"

namespace plug::import {

namespace {

using Text = ImportText;

// Rounding to the nearest integer, halves to the even neighbour.
double RoundEven(double v) { return std::nearbyint(v); }

// (At most two decimals here; the separator is the locale's.)
std::string General(double v, const std::string& separator) {
    char buf[64];
    // Two decimals are printed every time, so the zeros trimmed next stand after the point: 100.00
    // becomes 100 and 1.50 becomes 1.5.
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    // Done after the trimming, which looks for a point.
    if (const size_t dot = s.find('.'); dot != std::string::npos) s.replace(dot, 1, separator);
    return s;
}

// Pads but does not cut: 7 gives 07 and 123 stays 123.
std::string TwoDigits(int64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(v));
    return buf;
}

// The two platforms take the arguments in opposite order and report success differently, one with
// 0 and the other with a pointer.
bool LocalTime(time_t t, struct tm& out) {
#ifdef _WIN32
    return localtime_s(&out, &t) == 0;
#else
    return localtime_r(&t, &out) != nullptr;
#endif
}

}  // namespace

std::string SizeToStr(int64_t n, const std::string& separator) {
    constexpr int64_t kKb = 1024, kMb = 1048576, kGb = 1073741824;
    if (n < 0) return "error";
    if (n < kKb) return std::to_string(n) + " Byte";
    auto scaled = [n, &separator](int64_t unit) {
        // Scaled to hundredths, rounded and scaled back. 1536 bytes give 1.5 KB; 1152 bytes are
        // exactly 1.125 KB, and 112.5 rounds to the even 112, so 1.12 KB is shown.
        return General(RoundEven(static_cast<double>(n) / static_cast<double>(unit) * 100) / 100,
                       separator);
    };
    // The unit is chosen before the rounding, so 1048575 bytes read 1024 KB.
    if (n < kMb) return scaled(kKb) + " KB";
    if (n < kGb) return scaled(kMb) + " MB";
    if (n == kGb) return "1 GB";
    return scaled(kGb) + " GB";
}

// 3725 seconds split into 62 minutes and 5 seconds, then 1 hour and 2 minutes: 01:02:05. Hours do
// not wrap into days, and a negative value, an unknown time, gives dashes.
std::string SecToTimeStr(int64_t s) {
    if (s < 0) return "--:--:--";
    int64_t m = s / 60;
    s -= 60 * m;
    const int64_t h = m / 60;
    m -= 60 * h;
    return TwoDigits(h) + ":" + TwoDigits(m) + ":" + TwoDigits(s);
}

// Shown in local time; a time that cannot be converted gives an empty string.
std::string FormatFileDate(time_t utc) {
    struct tm tm {};
    if (!LocalTime(utc, tm)) return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
    std::string s = buf;
    // Exactly midnight is shown as the date alone. The hour is not padded, so the time may read
    // 7:04:09.
    if (tm.tm_hour || tm.tm_min || tm.tm_sec) {
        std::snprintf(buf, sizeof buf, " %d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
        s += buf;
    }
    return s;
}

// Names are joined to folder paths, so whatever could lead out of the folder is refused:
// separators, a drive's colon and the two dot names. Going through unsigned char lets bytes above
// 127 pass, as in UTF-8 names; as negative values they would count as control characters.
bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c < 32 || c == '/' || c == '\\' || c == ':' || c == 127) return false;
    return true;
}

DownloadStage::DownloadStage(ImportTexts texts) : texts_(std::move(texts)) {}

void DownloadStage::ReadSettings(const platform::IniFile& ini) {
    // Filled apart and moved into settings_ at the end, so an exception on the way leaves the
    // earlier settings whole.
    ImportSettings s;
    s.net = settings::ReadNet(ini);
    s.net.baseurl = AddUrlSlash(s.net.baseurl);
    s.temp_folder = settings::ResolveFolder(settings::ReadTmpPath(ini));
    s.sql_folder = settings::ResolveFolder(settings::ReadSqlPath(ini));
    s.download_folder = settings::ResolveFolder(settings::ReadDlPath(ini));
    for (const std::string* folder : {&s.temp_folder, &s.sql_folder, &s.download_folder})
        if (!folder->empty() && !platform::DirectoryExists(*folder))
            platform::ForceDirectories(*folder);
    // The two lists run in parallel, and their common index is the `entry` used throughout. A
    // table without a packed file still gets an empty place, or the indexes would drift apart.
    for (const auto& [table, gz] : settings::ReadTables(ini)) {
        s.table_files.push_back(table);
        s.packed_files.push_back(gz);
        if (!gz.empty()) ++s.packed_count;
    }
    settings_ = std::move(s);
}

net::HttpOptions DownloadStage::BaseHttp(int timeout_ms, run::Report& report,
                                         const run::CancelToken& cancel) const {
    // A time-out of 0 or less would end every transfer at once.
    if (timeout_ms <= 0) timeout_ms = 10000;
    net::HttpOptions h;
    h.connect_timeout_ms = timeout_ms;
    h.stall_timeout_ms = timeout_ms;
    h.port = settings_.net.baseport;
    h.login = settings_.net.baselogin;
    h.password = settings_.net.basepasswd;
    h.user_agent = "Mozilla/4.0 (compatible; Clever Internet Suite 7.2)";
    h.proxy.enabled = settings_.net.enable_proxybase;
    if (settings_.net.enable_proxybase) {
        h.proxy.host = settings_.net.proxyurl;
        h.proxy.port = settings_.net.proxyport;
        h.proxy.login = settings_.net.proxylogin;
        h.proxy.password = settings_.net.proxypasswd;
    }
    h.cancel = &cancel;
    h.idle = [&report] { report.Pump(); };
    return h;
}

void DownloadStage::ReadServerFileDate(ImportReport& report, const run::CancelToken& cancel,
                                       int retry_pause_ms) {
    try {
        report.Status(texts_[Text::kAskingFileDate], ImportReport::Tone::kBusy);
        report.Pump();
        std::string url = settings_.net.baseurl;
        for (const auto& g : settings_.packed_files) {
            if (platform::Trim(g).empty()) continue;
            url += net::EncodePathSegment(platform::Trim(g));
            break;
        }
        time_t modified = -1;
        const run::Outcome r =
            RequestFileDate(url, BaseHttp(10000, report, cancel), modified, 3, retry_pause_ms);
        struct tm tm {};
        if (r.done() && LocalTime(modified, tm) && tm.tm_year + 1900 >= 2010) {
            server_date_ = FormatFileDate(modified);
            report.Status(texts_[Text::kFileDate] + ": " + server_date_, ImportReport::Tone::kGood);
        } else {
            server_date_ = texts_[Text::kDateUnknown];
            report.Status(texts_[Text::kFileDateUnknown], ImportReport::Tone::kBad);
        }
    } catch (...) {
        // The dialog stays usable whatever went wrong here.
        server_date_ = texts_[Text::kDateUnknown];
        report.Status(texts_[Text::kFileDateUnknown], ImportReport::Tone::kBad);
    }
}

// Moves a file that lies in the temporary folder, but copies one from elsewhere and leaves its
// source alone.
bool DownloadStage::MoveDumpFile(const std::string& src, const std::string& trg,
                                 bool replace) const {
    const bool in_tmp =
        platform::EqualsNoCase(platform::ExtractFilePath(src), settings_.temp_folder);
    if (!replace && platform::FileExists(trg)) return false;
    // A rename is the same move when both lie on one volume, and takes no copy.
    if (in_tmp && platform::RenameReplace(src, trg)) return true;
    // Also the way on when the rename failed, as it does between volumes.
    if (!platform::CopyFileReplace(src, trg)) return false;
    // False here means that the source could not be removed; the target has been written by then.
    if (in_tmp && platform::FileExists(src)) return platform::DeleteFileAt(src);
    return true;
}

// An empty string means the list is usable; otherwise the text is the reason for refusing it.
// Entries without a packed file are not looked at.
std::string DownloadStage::CheckTableList() const {
    const ImportSettings& s = settings_;
    if (s.table_files.empty()) return texts_[Text::kNoTables];
    for (size_t i = 0; i < s.packed_files.size(); ++i) {
        const std::string& g = s.packed_files[i];
        const std::string& t = s.table_files[i];
        if (g.empty()) continue;
        for (const std::string* name : {&g, &t})
            if (!IsPlainFileName(*name)) return texts_[Text::kBadTableName] + " " + *name;
        // With equal names PlaceUnpacked would rename the dump onto its packed file and then
        // delete it. Case is ignored, as some file systems do.
        if (platform::EqualsNoCase(g, t)) return texts_[Text::kSameName] + " " + g;
    }
    return {};
}

void DownloadStage::StartLoadOnly() {
    const size_t n = settings_.table_files.size();
    // Eight tables give 12.5, which rounds to the even 12, so the bar ends at 96 rather than 100.
    // No tables give 0 instead of a division by zero.
    progress_step_ = static_cast<uint8_t>(n ? RoundEven(100.0 / static_cast<double>(n)) : 0);
    total_progress_ = 0;
}

void DownloadStage::Step(run::Report& report) {
    total_progress_ += progress_step_;
    report.Progress(total_progress_);
}

void DownloadStage::DownloadOne(size_t entry, ImportReport& report,
                                const run::CancelToken& cancel) {
    const std::string& g = settings_.packed_files[entry];
    DownloadOptions o;
    o.connections = settings_.net.thread;
    o.tries = settings_.net.trycount;
    o.reconnect_after_ms = settings_.net.reconnectafter;
    o.http = BaseHttp(settings_.net.timeout, report, cancel);
    const std::string part = settings_.temp_folder + g + ".dnl";
    o.guard = [this, &g, &part]() -> std::string {
        const int64_t left = FreeSpace(part);
        if (left >= 0 && left < min_free_)
            return texts_[Text::kNoRoom] + " " + g + " (" + std::to_string(min_free_ >> 20) +
                   " MB)";
        return {};
    };
    auto on_progress = [&](const net::Progress& p) {
        if (cancel.Cancelled()) return;
        char buf[128];
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(p.received / 1024));
        std::string text = texts_[Text::kDownloading] + " " + buf + " Kb, ";
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(RoundEven(p.speed)) / 1024);
        text += std::string(buf) + " Kb/" + texts_[Text::kSeconds] + ", " +
                SecToTimeStr(p.remaining_s) + " " + texts_[Text::kSeconds] + ".";
        report.Status(text, ImportReport::Tone::kPlain);
        report.DownloadProgress(p);
    };
    // Unpacked as it arrives where its length is known (the unpacking's limits
    // are measured against it); what does not come in order is read from the
    // file once it is complete (Unpack).
    if (!unpack_failed_)
        o.stream = [this, entry, &g](int64_t offset, const char* data, size_t size,
                                     int64_t length) {
            if (offset == 0) arriving_.reset();  // fetched again from the start
            if (!arriving_) {
                if (offset != 0 || length <= 0) return;
                arriving_ = std::make_unique<Gunzipper>(settings_.sql_folder + g,
                                                        UnpackedPath(entry), length, Limits());
            }
            if (arriving_->fed() == offset) arriving_->Feed(data, size);
        };
    report.ShowFileBar(false);
    long code = 0;
    const run::Outcome r = DownloadFile(settings_.net.baseurl + net::EncodePathSegment(g), part, o,
                                        on_progress, &code);
    report.Status("", ImportReport::Tone::kPlain);
    report.DownloadProgress({});
    if (r.done()) {
        const std::string target = settings_.sql_folder + g;
        if (MoveDumpFile(part, target, true)) return;
        downloads_ok_ = false;
        log_->Append(downloads_block_, texts_[Text::kError]);
        log_->Line(downloads_block_, texts_[Text::kMoveFailed] + " " + part + " -> " + target,
                   true);
    } else if (!r.cancelled()) {
        // A failed try leaves nothing behind but its lines.
        downloads_ok_ = false;
        log_->Append(downloads_block_, texts_[Text::kError]);
        log_->Line(downloads_block_, r.message + " (" + std::to_string(code) + ")", true);
        log_->Line(downloads_block_, texts_[Text::kDownloadFailed], true);
    }
    // Nothing of a download that did not take its place is unpacked.
    arriving_.reset();
    platform::DeleteFileAt(part);
    report.Pump();
}

// The same reserve of free space that the download's guard watches.
UnpackLimits DownloadStage::Limits() const {
    UnpackLimits limits = kDumpLimits;
    limits.min_free = min_free_;
    return limits;
}

// The working file lies in the same folder as its target, so putting it in place is a plain
// rename.
std::string DownloadStage::UnpackedPath(size_t entry) const {
    return settings_.sql_folder + settings_.table_files[entry] + std::string(kUnpackedSuffix);
}

bool DownloadStage::Unpack(size_t entry, ImportReport& report, const run::CancelToken& cancel) {
    const std::string& g = settings_.packed_files[entry];
    const std::string separator = platform::DecimalSeparator();  // read once, not per report
    auto on_progress = [this, &report, &separator](int64_t done, int64_t total) {
        report.Pump();
        report.Status(texts_[Text::kUnpacked] + ": " + SizeToStr(done, separator) + " " +
                          texts_[Text::kOf] + " " + SizeToStr(total, separator),
                      ImportReport::Tone::kPlain);
        report.FileProgress(total > 0
                                ? static_cast<int>(RoundEven(static_cast<double>(done) * 100.0 /
                                                             static_cast<double>(total)))
                                : 0);
    };
    report.ShowFileBar(true);
    log_->Line(unpack_block_, texts_[Text::kUnpacking] + " " + g + "... ", true);
    report.Pump();
    // Unpacked under a working name: the dump in place is replaced only once
    // every download has succeeded (PlaceUnpacked).
    const std::string source = settings_.sql_folder + g;
    run::Outcome r;
    if (const std::unique_ptr<Gunzipper> arrived = std::move(arriving_)) {
        unpacked_on_arrival_ += arrived->fed();
        r = GunzipRest(*arrived, source, on_progress, &cancel);
    } else {
        r = GunzipFile(source, UnpackedPath(entry), on_progress, &cancel, Limits());
    }
    report.Status("", ImportReport::Tone::kPlain);
    if (r.done()) {
        log_->Append(unpack_block_, texts_[Text::kOk]);
        unpacked_.push_back(entry);
        return true;
    }
    if (!r.cancelled()) {
        log_->Append(unpack_block_, texts_[Text::kError]);
        unpack_failed_ = true;
        log_->Line(unpack_block_, r.message, true);
        log_->Line(unpack_block_, texts_[Text::kUnpackFailed], true);
    }
    return false;
}

bool DownloadStage::PlaceUnpacked(run::Report& report) {
    bool ok = true;
    for (const size_t i : unpacked_) {
        const std::string target = settings_.sql_folder + settings_.table_files[i];
        const std::string packed = settings_.sql_folder + settings_.packed_files[i];
        if (!platform::RenameReplace(UnpackedPath(i), target)) {
            ok = false;
            report.Line(texts_[Text::kMoveFailed] + " " + UnpackedPath(i) + " -> " + target, true);
            continue;
        }
        if (!platform::DeleteFileAt(packed))
            report.Line(texts_[Text::kDeleteFailed] + " " + packed, true);
    }
    unpacked_.clear();
    return ok;
}

// Also run at the start of DownloadDumps, so a caller that wants to keep its unpacked files must
// place them before the next run.
void DownloadStage::DropUnpacked() {
    arriving_.reset();
    for (const size_t i : unpacked_) platform::DeleteFileAt(UnpackedPath(i));
    unpacked_.clear();
}

run::Outcome DownloadStage::Run(const DownloadArgs& args, ImportReport& report,
                                const run::CancelToken& cancel) {
    run::Outcome o = Fetch(args.ready, report, cancel);
    if (args.ready) return o;
    if (o.done() || unpack_failed_) {
        // The unpacking went as far as it could: what it unpacked takes its place.
        if (!PlaceUnpacked(report) && o.done()) o = run::Outcome::Failed(texts_[Text::kMoveFailed]);
    } else {
        DropUnpacked();
    }
    return o;
}

run::Outcome DownloadStage::Fetch(const ReadyFn& ready, ImportReport& report,
                                  const run::CancelToken& cancel) {
    downloads_ok_ = true;
    unpack_failed_ = false;
    unpacked_on_arrival_ = 0;
    DropUnpacked();
    total_progress_ = 0;
    report.Progress(0);
    if (const std::string refused = CheckTableList(); !refused.empty()) {
        report.Line(refused, true);
        return run::Outcome::Failed(refused);
    }
    const size_t steps =
        settings_.table_files.size() + 2 * static_cast<size_t>(settings_.packed_count);
    progress_step_ = static_cast<uint8_t>(RoundEven(100.0 / static_cast<double>(steps)));

    // Each dump is unpacked as it arrives (or, what did not come in order,
    // once it has arrived) and handed over before the next one downloads;
    // the log tells of every download first, then of every unpacking, as
    // when they ran one after the other.
    LogSequence log(report);
    log_ = &log;
    downloads_block_ = log.Add();
    unpack_block_ = log.Add();
    struct Unset {
        LogSequence*& log;
        ~Unset() { log = nullptr; }
    } unset{log_};
    auto end_downloads = [&](const std::string& line, run::Outcome o) {
        // Nothing was unpacked, as far as the log tells: the run ended before.
        arriving_.reset();
        log.Discard(unpack_block_);
        if (!line.empty()) log.Line(downloads_block_, line, true);
        log.CloseAll();
        return o;
    };

    for (size_t i = 0; i < settings_.packed_files.size(); ++i) {
        const std::string& g = settings_.packed_files[i];
        if (g.empty()) continue;
        if (!downloads_ok_)
            return end_downloads(texts_[Text::kLoadFailed],
                                 run::Outcome::Failed(texts_[Text::kLoadFailed]));
        if (cancel.Cancelled())
            return end_downloads(texts_[Text::kLoadCancelled], run::Outcome::Cancelled());
        report.Status(g, ImportReport::Tone::kPlain);
        log.Line(downloads_block_, texts_[Text::kDownloadingFile] + " " + g + "... ", true);
        report.Pump();
        DownloadOne(i, report, cancel);
        if (cancel.Cancelled()) {
            log.Append(downloads_block_, texts_[Text::kError]);
            return end_downloads(texts_[Text::kLoadCancelled], run::Outcome::Cancelled());
        }
        Step(report);
        if (!downloads_ok_) continue;
        log.Append(downloads_block_, texts_[Text::kOk]);
        if (unpack_failed_) continue;  // the rest still downloads, as it would have
        if (Unpack(i, report, cancel)) {
            Step(report);
            if (ready) ready(i, UnpackedPath(i));
        } else if (!unpack_failed_) {
            // Stopped during the unpacking, the downloads not over.
            return end_downloads(texts_[Text::kLoadCancelled], run::Outcome::Cancelled());
        }
    }
    if (!downloads_ok_)
        return end_downloads(texts_[Text::kDownloadFailedNotUpdated],
                             run::Outcome::Failed(texts_[Text::kDownloadFailedNotUpdated]));
    log.Close(downloads_block_);
    if (unpack_failed_) {
        log.CloseAll();
        return run::Outcome::Failed(texts_[Text::kUnpackFailed]);
    }
    if (cancel.Cancelled()) {
        log.Line(unpack_block_, texts_[Text::kUnpackCancelled], true);
        log.CloseAll();
        return run::Outcome::Cancelled();
    }
    log.CloseAll();
    return run::Outcome::Done();
}

}  // namespace plug::import
