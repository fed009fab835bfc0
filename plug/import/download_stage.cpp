#include "plug/import/download_stage.h"

#include <cmath>
#include <cstdio>

#include "platform/fs.h"
#include "platform/text.h"
#include "plug/import/download.h"
#include "plug/import/import_texts.h"
#include "plug/import/unpack.h"
#include "plug/misc/paths.h"

namespace plug::import {

namespace {

using Text = ImportText;

// Rounding to the nearest integer, halves to the even neighbour.
double RoundEven(double v) { return std::nearbyint(v); }

std::string General(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

std::string TwoDigits(int64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(v));
    return buf;
}

bool LocalTime(time_t t, struct tm& out) {
#ifdef _WIN32
    return localtime_s(&out, &t) == 0;
#else
    return localtime_r(&t, &out) != nullptr;
#endif
}

}  // namespace

std::string SizeToStr(int64_t n) {
    constexpr int64_t kKb = 1024, kMb = 1048576, kGb = 1073741824;
    if (n < 0) return "error";
    if (n < kKb) return std::to_string(n) + " Byte";
    auto scaled = [n](int64_t unit) {
        return General(RoundEven(static_cast<double>(n) / unit * 100) / 100);
    };
    if (n < kMb) return scaled(kKb) + " KB";
    if (n < kGb) return scaled(kMb) + " MB";
    if (n == kGb) return "1 GB";
    return scaled(kGb) + " GB";
}

std::string SecToTimeStr(int64_t s) {
    if (s < 0) return "--:--:--";
    int64_t m = s / 60;
    s -= 60 * m;
    const int64_t h = m / 60;
    m -= 60 * h;
    return TwoDigits(h) + ":" + TwoDigits(m) + ":" + TwoDigits(s);
}

std::string FormatFileDate(time_t utc) {
    struct tm tm {};
    if (!LocalTime(utc, tm)) return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
    std::string s = buf;
    if (tm.tm_hour || tm.tm_min || tm.tm_sec) {
        std::snprintf(buf, sizeof buf, " %d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
        s += buf;
    }
    return s;
}

bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c < 32 || c == '/' || c == '\\' || c == ':' || c == 127) return false;
    return true;
}

DownloadStage::DownloadStage(StageView& view, ImportTexts texts)
    : view_(view), texts_(std::move(texts)) {}

void DownloadStage::ReadSettings(const platform::IniFile& ini) {
    net = settings::ReadNet(ini);
    net.baseurl = AddUrlSlash(net.baseurl);
    temp_folder = settings::ResolveFolder(settings::ReadTmpPath(ini));
    sql_folder = settings::ResolveFolder(settings::ReadSqlPath(ini));
    download_folder = settings::ResolveFolder(settings::ReadDlPath(ini));
    for (const std::string* folder : {&temp_folder, &sql_folder, &download_folder})
        if (!folder->empty() && !platform::DirectoryExists(*folder))
            platform::ForceDirectories(*folder);
    table_files.clear();
    packed_files.clear();
    packed_count = 0;
    for (const auto& [table, gz] : settings::ReadTables(ini)) {
        table_files.push_back(table);
        packed_files.push_back(gz);
        if (!gz.empty()) ++packed_count;
    }
}

net::HttpOptions DownloadStage::BaseHttp(int timeout_ms) {
    // A time-out of 0 or less would end every transfer at once.
    if (timeout_ms <= 0) timeout_ms = 10000;
    net::HttpOptions h;
    h.connect_timeout_ms = timeout_ms;
    h.stall_timeout_ms = timeout_ms;
    h.port = net.baseport;
    h.login = net.baselogin;
    h.password = net.basepasswd;
    h.user_agent = "Mozilla/4.0 (compatible; Clever Internet Suite 7.2)";
    h.proxy.enabled = net.enable_proxybase;
    if (net.enable_proxybase) {
        h.proxy.host = net.proxyurl;
        h.proxy.port = net.proxyport;
        h.proxy.login = net.proxylogin;
        h.proxy.password = net.proxypasswd;
    }
    h.cancel = &cancelled;
    h.idle = [this] { view_.ProcessMessages(); };
    return h;
}

void DownloadStage::ReadServerFileDate() {
    try {
        cancelled = false;
        view_.ShowFileDate(texts_[Text::kAskingFileDate], StageView::Tone::kBusy);
        view_.ProcessMessages();
        std::string url = net.baseurl;
        for (const auto& g : packed_files) {
            if (platform::Trim(g).empty()) continue;
            url += net::EncodePathSegment(platform::Trim(g));
            break;
        }
        has_file_date = true;
        const DateResult r = RequestFileDate(url, BaseHttp(10000), 3, date_reconnect_ms);
        has_file_date = false;
        struct tm tm {};
        if (r.ok && LocalTime(r.modified, tm) && tm.tm_year + 1900 >= 2010) {
            server_date = FormatFileDate(r.modified);
            view_.ShowFileDate(texts_[Text::kFileDate] + ": " + server_date,
                               StageView::Tone::kGood);
        } else {
            server_date = texts_[Text::kDateUnknown];
            view_.ShowFileDate(texts_[Text::kFileDateUnknown], StageView::Tone::kBad);
        }
    } catch (...) {
        // The dialog stays usable whatever went wrong here.
        server_date = texts_[Text::kDateUnknown];
        view_.ShowFileDate(texts_[Text::kFileDateUnknown], StageView::Tone::kBad);
    }
    has_file_date = false;
    view_.EnableButtons();
}

bool DownloadStage::MoveDumpFile(const std::string& src, const std::string& trg,
                                 bool replace) const {
    const bool in_tmp = platform::EqualsNoCase(platform::ExtractFilePath(src), temp_folder);
    if (!replace && platform::FileExists(trg)) return false;
    // A rename is the same move when both lie on one volume, and takes no copy.
    if (in_tmp && platform::RenameReplace(src, trg)) return true;
    if (!platform::CopyFileReplace(src, trg)) return false;
    if (in_tmp && platform::FileExists(src)) return platform::DeleteFileAt(src);
    return true;
}

bool DownloadStage::CheckTableList() {
    if (table_files.empty()) {
        view_.AddLog(texts_[Text::kNoTables]);
        return false;
    }
    for (size_t i = 0; i < packed_files.size(); ++i) {
        const std::string& g = packed_files[i];
        const std::string& t = table_files[i];
        if (g.empty()) continue;
        for (const std::string* name : {&g, &t}) {
            if (!IsPlainFileName(*name)) {
                view_.AddLog(texts_[Text::kBadTableName] + " " + *name);
                return false;
            }
        }
        if (platform::EqualsNoCase(g, t)) {
            view_.AddLog(texts_[Text::kSameName] + " " + g);
            return false;
        }
    }
    return true;
}

void DownloadStage::Step() {
    total_progress += progress_step;
    view_.ShowTotalProgress(total_progress);
}

void DownloadStage::DownloadOne(const std::string& g) {
    DownloadOptions o;
    o.connections = net.thread;
    o.tries = net.trycount;
    o.reconnect_after_ms = net.reconnectafter;
    o.http = BaseHttp(net.timeout);
    const std::string part = temp_folder + g + ".dnl";
    auto on_progress = [this](const net::Progress& p) {
        if (cancelled) return;
        char buf[128];
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(p.received / 1024));
        std::string text = texts_[Text::kDownloading] + " " + buf + " Kb, ";
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(RoundEven(p.speed)) / 1024);
        text += std::string(buf) + " Kb/" + texts_[Text::kSeconds] + ", " +
                SecToTimeStr(p.remaining_s) + " " + texts_[Text::kSeconds] + ".";
        view_.ShowFileDate(text, StageView::Tone::kPlain);
        view_.ShowDownloadProgress(p);
    };
    const DownloadResult r =
        DownloadFile(net.baseurl + net::EncodePathSegment(g), part, o, on_progress);
    view_.ShowFileDate("", StageView::Tone::kPlain);
    if (r.ok) {
        const std::string target = sql_folder + g;
        if (MoveDumpFile(part, target, true)) return;
        downloads_ok = false;
        view_.AppendLog(texts_[Text::kError]);
        view_.AddLog(texts_[Text::kMoveFailed] + " " + part + " -> " + target);
    } else if (!r.cancelled) {
        // A failed try leaves nothing behind but its lines.
        downloads_ok = false;
        view_.AppendLog(texts_[Text::kError]);
        view_.AddLog(r.error + " (" + std::to_string(r.code) + ")");
        view_.AddLog(texts_[Text::kDownloadFailed]);
    }
    platform::DeleteFileAt(part);
    view_.ProcessMessages();
}

bool DownloadStage::Unpack(const std::string& g, const std::string& t) {
    auto on_progress = [this](int64_t done, int64_t total) {
        if (cancelled) view_.DisableStart();
        view_.ProcessMessages();
        view_.ShowFileDate(texts_[Text::kUnpacked] + ": " + SizeToStr(done) + " " +
                               texts_[Text::kOf] + " " + SizeToStr(total),
                           StageView::Tone::kPlain);
        view_.ShowFileProgress(total > 0 ? static_cast<int>(RoundEven(done * 100.0 / total)) : 0);
    };
    const UnpackResult r = GunzipFile(sql_folder + g, sql_folder + t, on_progress, &cancelled);
    if (r.ok) return true;
    view_.AppendLog(texts_[Text::kError]);
    if (r.cancelled) {
        view_.AddLog(texts_[Text::kUnpackCancelled]);
    } else {
        unpack_failed = true;
        view_.AddLog(r.error);
        view_.AddLog(texts_[Text::kUnpackFailed]);
    }
    return false;
}

bool DownloadStage::DownloadDumps() {
    downloads_ok = true;
    view_.ShowUnpackBar(false);
    total_progress = 0;
    view_.ShowTotalProgress(0);
    if (!CheckTableList()) return false;
    const size_t steps = table_files.size() + 2 * static_cast<size_t>(packed_count);
    progress_step = static_cast<uint8_t>(RoundEven(100.0 / static_cast<double>(steps)));

    for (size_t i = 0; i < packed_files.size(); ++i) {
        const std::string& g = packed_files[i];
        if (g.empty()) continue;
        if (!downloads_ok) {
            view_.AddLog(texts_[Text::kLoadFailed]);
            return false;
        }
        if (cancelled) {
            view_.AddLog(texts_[Text::kLoadCancelled]);
            return false;
        }
        view_.ShowFileDate(g, StageView::Tone::kPlain);
        view_.AddLog(texts_[Text::kDownloadingFile] + " " + g + "... ");
        view_.ProcessMessages();
        DownloadOne(g);
        if (cancelled) {
            view_.AppendLog(texts_[Text::kError]);
            view_.AddLog(texts_[Text::kLoadCancelled]);
            return false;
        }
        Step();
        if (downloads_ok) view_.AppendLog(texts_[Text::kOk]);
    }
    view_.ClearDownloadProgress();
    if (!downloads_ok) {
        view_.AddLog(texts_[Text::kDownloadFailedNotUpdated]);
        return false;
    }

    view_.ShowUnpackBar(true);
    unpack_failed = false;
    for (size_t i = 0; i < packed_files.size(); ++i) {
        const std::string& g = packed_files[i];
        if (g.empty()) continue;
        if (cancelled) {
            view_.AddLog(texts_[Text::kUnpackCancelled]);
            return false;
        }
        view_.AddLog(texts_[Text::kUnpacking] + " " + g + "... ");
        view_.ProcessMessages();
        if (!Unpack(g, table_files[i])) return false;
        view_.AppendLog(texts_[Text::kOk]);
        if (!platform::DeleteFileAt(sql_folder + g))
            view_.AddLog(texts_[Text::kDeleteFailed] + " " + sql_folder + g);
        if (cancelled) {
            view_.AddLog(texts_[Text::kUnpackCancelled]);
            return false;
        }
        Step();
    }
    return true;
}

}  // namespace plug::import
