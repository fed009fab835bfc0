// The import's download stage run from a terminal: the date of the server's
// files, then every listed dump downloaded and unpacked, the log printed as it
// grows. And its two halves alone, for the benchmarks: one file fetched, one
// file unpacked.
#include <iostream>

#include "platform/ini.h"
#include "plug/import/download.h"
#include "plug/import/download_stage.h"
#include "plug/import/import_texts.h"
#include "plug/import/unpack.h"
#include "standin/host/commands.h"

namespace plughost {
namespace {

using plug::import::ImportReport;

// Prints the log; the status line only when asked to (--progress), at most
// once a second.
class ConsoleReport : public ImportReport {
  public:
    explicit ConsoleReport(bool progress) : progress_(progress) {}
    // A line is held back until the next one arrives, because Append may still extend it. The
    // newest line therefore shows only after a further Line or an explicit Flush.
    void Line(const std::string& line, bool) override {
        Flush();
        pending_ = line;
    }
    void Append(const std::string& text) override { pending_ += text; }
    void Status(const std::string& text, Tone) override {
        if (text.empty() || !progress_) return;
        const int64_t now = plug::net::NowMs();
        // A status that comes too early is dropped, not queued: after one printed at 5000 ms, 5999
        // is skipped and 6000 is printed.
        if (now - last_ < 1000) return;
        last_ = now;
        // The pending log line stays unprinted here, so a status can appear above the line that
        // was begun before it.
        std::cout << "  [" << text << "]\n" << std::flush;
    }
    // Clearing the pending text makes a repeated call harmless. An empty line is never printed,
    // since empty also means that nothing is pending.
    void Flush() {
        if (!pending_.empty()) std::cout << pending_ << "\n" << std::flush;
        pending_.clear();
    }

  private:
    bool progress_;
    std::string pending_;
    int64_t last_ = 0;
};

int Download(PlugApi*, const Args& a) {
    if (a.Positional().size() != 1) throw UsageError("INI expected");
    ConsoleReport report(a.Flag("progress"));
    plug::run::CancelToken cancel;
    plug::import::DownloadStage stage;
    stage.ReadSettings(platform::IniFile(a.Positional()[0]));
    if (stage.settings().net.getdatadb) {
        stage.ReadServerFileDate(report, cancel);
        // Pushes out the last held log line, so that it stands above the result instead of after
        // it.
        report.Flush();
        PrintOutput("server files", stage.server_date());
    }
    const bool ok = stage.Run({}, report, cancel).done();
    // No further Line call will release the stage's last log line, so it has to be flushed before
    // the results are printed.
    report.Flush();
    PrintOutput("result", ok ? "ok" : "failed");
    PrintOutput("unpacked as it arrived",
                std::to_string(stage.unpacked_on_arrival()) + " packed bytes");
    return ok ? 0 : 1;
}

int Fetch(PlugApi*, const Args& a) {
    if (a.Positional().size() != 2) throw UsageError("URL FILE expected");
    plug::import::DownloadOptions o;
    // std::stoi throws on text without a leading number, including the empty value of a bare
    // --connections; main then reports the exception and exits with 1, without the usage text.
    o.connections = std::stoi(a.Get("connections", "1"));
    o.tries = std::stoi(a.Get("tries", "5"));
    long code = 0;
    const auto r = plug::import::DownloadFile(a.Positional()[0], a.Positional()[1], o, {}, &code);
    if (!r.done()) std::cerr << "fetch: " << r.message << " (" << code << ")\n";
    return r.done() ? 0 : 1;
}

int Gunzip(PlugApi*, const Args& a) {
    if (a.Positional().size() != 2) throw UsageError("SOURCE TARGET expected");
    const auto r = plug::import::GunzipFile(a.Positional()[0], a.Positional()[1]);
    if (!r.done()) std::cerr << "gunzip: " << r.message << "\n";
    return r.done() ? 0 : 1;
}

// These three register with needs_plug false, so main loads no plug-in and passes a null PlugApi,
// which is why their functions leave that parameter unnamed.
Register download{{"download", "INI [--progress]",
                   "runs the import's download stage of library settings file INI: the server "
                   "date, then every listed dump downloaded into sqlpath and unpacked",
                   false, Download}};
Register fetch{{"fetch", "URL FILE [--connections N] [--tries N]",
                "downloads one file as the import does", false, Fetch}};
Register gunzip{
    {"gunzip", "SOURCE TARGET", "unpacks one gzip file as the import does", false, Gunzip}};

}  // namespace
}  // namespace plughost
