#include "plug/import/download_stage.h"

#include <cmath>
#include <cstdio>

#include "platform/fs.h"
#include "platform/text.h"
#include "plug/import/download.h"
#include "plug/import/import_texts.h"
#include "plug/import/unpack.h"
#include "plug/misc/utils.h"

namespace plug::import {

namespace {

// Lines of our own, beside the dialog's texts (they have no language key).
constexpr const char* kNoTables = "Список таблиц пуст: загружать нечего.";
constexpr const char* kBadName = "Недопустимое имя файла в списке таблиц:";
constexpr const char* kSameName = "Сжатый и распакованный файлы совпадают:";
constexpr const char* kMoveError = "Ошибка перемещения";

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

DownloadStage::DownloadStage(StageView& view, std::vector<std::string> texts)
    : view_(view), texts_(std::move(texts)) {
    if (texts_.size() < kImportTextCount) texts_ = DefaultImportTexts();
}

void DownloadStage::loadconf(const platform::IniFile& ini) {
    net = settings::ReadNet(ini);
    net.baseurl = AddUrlSlash(net.baseurl);
    tmppath = settings::ResolveFolder(settings::ReadTmpPath(ini));
    sqlpath = settings::ResolveFolder(settings::ReadSqlPath(ini));
    dlpath = settings::ResolveFolder(settings::ReadDlPath(ini));
    for (const std::string* folder : {&tmppath, &sqlpath, &dlpath})
        if (!folder->empty() && !platform::DirectoryExists(*folder))
            platform::ForceDirectories(*folder);
    tblnamelist.clear();
    gznamelist.clear();
    count_d = 0;
    for (const auto& [table, gz] : settings::ReadTables(ini)) {
        tblnamelist.push_back(table);
        gznamelist.push_back(gz);
        if (!gz.empty()) ++count_d;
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
    h.cancel = &brk;
    h.idle = [this] { view_.ProcessMessages(); };
    return h;
}

void DownloadStage::GetDateFromFile() {
    try {
        brk = false;
        view_.ShowFileDate(T(18), StageView::Tone::kBusy);
        view_.ProcessMessages();
        std::string url = net.baseurl;
        for (const auto& g : gznamelist) {
            if (platform::Trim(g).empty()) continue;
            url += net::EncodePathSegment(platform::Trim(g));
            break;
        }
        getinfo = true;
        const DateResult r = RequestFileDate(url, BaseHttp(10000), 3, date_reconnect_ms);
        getinfo = false;
        struct tm tm {};
        if (r.ok && LocalTime(r.modified, tm) && tm.tm_year + 1900 >= 2010) {
            lastdate = FormatFileDate(r.modified);
            view_.ShowFileDate(T(11) + ": " + lastdate, StageView::Tone::kGood);
        } else {
            lastdate = T(10);
            view_.ShowFileDate(T(9), StageView::Tone::kBad);
        }
    } catch (...) {
        // The dialog stays usable whatever went wrong here.
        lastdate = T(10);
        view_.ShowFileDate(T(9), StageView::Tone::kBad);
    }
    getinfo = false;
    view_.EnableButtons();
}

bool DownloadStage::MyMoveFile(const std::string& src, const std::string& trg, bool replace) const {
    const bool in_tmp = platform::EqualsNoCase(platform::ExtractFilePath(src), tmppath);
    if (!replace && platform::FileExists(trg)) return false;
    // A rename is the same move when both lie on one volume, and takes no copy.
    if (in_tmp && platform::RenameReplace(src, trg)) return true;
    if (!platform::CopyFileReplace(src, trg)) return false;
    if (in_tmp && platform::FileExists(src)) return platform::DeleteFileAt(src);
    return true;
}

bool DownloadStage::CheckTableList() {
    if (tblnamelist.empty()) {
        view_.AddLog(kNoTables);
        return false;
    }
    for (size_t i = 0; i < gznamelist.size(); ++i) {
        const std::string& g = gznamelist[i];
        const std::string& t = tblnamelist[i];
        if (g.empty()) continue;
        for (const std::string* name : {&g, &t}) {
            if (!IsPlainFileName(*name)) {
                view_.AddLog(std::string(kBadName) + " " + *name);
                return false;
            }
        }
        if (platform::EqualsNoCase(g, t)) {
            view_.AddLog(std::string(kSameName) + " " + g);
            return false;
        }
    }
    return true;
}

void DownloadStage::Step() {
    totalprogress += delta;
    view_.ShowTotalProgress(totalprogress);
}

void DownloadStage::DownloadOne(const std::string& g) {
    DownloadOptions o;
    o.connections = net.thread;
    o.tries = net.trycount;
    o.reconnect_after_ms = net.reconnectafter;
    o.http = BaseHttp(net.timeout);
    const std::string part = tmppath + g + ".dnl";
    auto on_progress = [this](const net::Progress& p) {
        if (brk) return;
        char buf[128];
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(p.received / 1024));
        std::string text = T(6) + " " + buf + " Kb, ";
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(RoundEven(p.speed)) / 1024);
        text += std::string(buf) + " Kb/" + T(7) + ", " + SecToTimeStr(p.remaining_s) + " " + T(7) +
                ".";
        view_.ShowFileDate(text, StageView::Tone::kPlain);
        view_.ShowDownloadProgress(p);
    };
    const DownloadResult r =
        DownloadFile(net.baseurl + net::EncodePathSegment(g), part, o, on_progress);
    view_.ShowFileDate("", StageView::Tone::kPlain);
    if (r.ok) {
        const std::string target = sqlpath + g;
        if (MyMoveFile(part, target, true)) return;
        completeOk = false;
        view_.AppendLog(T(8));
        view_.AddLog(std::string(kMoveError) + " " + part + " -> " + target);
    } else if (!r.cancelled) {
        // A failed try leaves nothing behind but its lines.
        completeOk = false;
        view_.AppendLog(T(8));
        view_.AddLog(r.error + " (" + std::to_string(r.code) + ")");
        view_.AddLog(T(12));
    }
    platform::DeleteFileAt(part);
    view_.ProcessMessages();
}

bool DownloadStage::Unpack(const std::string& g, const std::string& t) {
    auto on_progress = [this](int64_t done, int64_t total) {
        if (brk) view_.DisableStart();
        view_.ProcessMessages();
        view_.ShowFileDate(T(14) + ": " + SizeToStr(done) + " " + T(15) + " " + SizeToStr(total),
                           StageView::Tone::kPlain);
        view_.ShowFileProgress(total > 0 ? static_cast<int>(RoundEven(done * 100.0 / total)) : 0);
    };
    const UnpackResult r = GunzipFile(sqlpath + g, sqlpath + t, on_progress, &brk);
    if (r.ok) return true;
    view_.AppendLog(T(8));
    if (r.cancelled) {
        view_.AddLog(T(33));
    } else {
        unpackerror = true;
        view_.AddLog(r.error);
        view_.AddLog(T(35));
    }
    return false;
}

bool DownloadStage::DownLoadBase() {
    completeOk = true;
    view_.ShowUnpackBar(false);
    totalprogress = 0;
    view_.ShowTotalProgress(0);
    if (!CheckTableList()) return false;
    const size_t steps = tblnamelist.size() + 2 * static_cast<size_t>(count_d);
    delta = static_cast<uint8_t>(RoundEven(100.0 / static_cast<double>(steps)));

    for (size_t i = 0; i < gznamelist.size(); ++i) {
        const std::string& g = gznamelist[i];
        if (g.empty()) continue;
        if (!completeOk) {
            view_.AddLog(T(29));
            return false;
        }
        if (brk) {
            view_.AddLog(T(30));
            return false;
        }
        view_.ShowFileDate(g, StageView::Tone::kPlain);
        view_.AddLog(T(31) + " " + g + "... ");
        view_.ProcessMessages();
        DownloadOne(g);
        if (brk) {
            view_.AppendLog(T(8));
            view_.AddLog(T(30));
            return false;
        }
        Step();
        if (completeOk) view_.AppendLog(T(37));
    }
    view_.ClearDownloadProgress();
    if (!completeOk) {
        view_.AddLog(T(32));
        return false;
    }

    view_.ShowUnpackBar(true);
    unpackerror = false;
    for (size_t i = 0; i < gznamelist.size(); ++i) {
        const std::string& g = gznamelist[i];
        if (g.empty()) continue;
        if (brk) {
            view_.AddLog(T(33));
            return false;
        }
        view_.AddLog(T(34) + " " + g + "... ");
        view_.ProcessMessages();
        if (!Unpack(g, tblnamelist[i])) return false;
        view_.AppendLog(T(37));
        if (!platform::DeleteFileAt(sqlpath + g)) view_.AddLog(T(36) + " " + sqlpath + g);
        if (brk) {
            view_.AddLog(T(33));
            return false;
        }
        Step();
    }
    return true;
}

}  // namespace plug::import
