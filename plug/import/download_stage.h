#pragma once
// The import's download stage: the import settings and table list (ReadSettings),
// the date of the server's files (ReadServerFileDate), and the run that
// downloads and unpacks every listed dump (Run). Its calls report to an
// ImportReport and stop on a CancelToken; no window is involved.
//
//   DownloadStage stage(texts);     // texts: ImportTexts
//   stage.ReadSettings(platform::IniFile(LibIniName));
//   stage.ReadServerFileDate(report, cancel);
//   if (stage.Run({}, report, cancel).done()) ... load sql_folder + table_files[i] ...
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini.h"
#include "platform/text.h"
#include "plug/config/settings.h"
#include "plug/import/import_report.h"
#include "plug/import/import_texts.h"
#include "plug/import/unpack.h"
#include "plug/net/http.h"
#include "plug/run/run.h"

namespace plug::import {

class LogSequence;

// "1023 Byte", "1.5 KB", "12 MB", "1 GB"; "error" below 0. The decimal
// separator is the locale's ("1,5 KB" in the Russian locale).
std::string SizeToStr(int64_t n, const std::string& separator = platform::DecimalSeparator());
// "hh:mm:ss" (hours may take more digits); "--:--:--" when below 0 (unknown).
std::string SecToTimeStr(int64_t s);
// The server date as the dialog shows it, in local time: "dd.mm.yyyy hh:nn:ss",
// the time left out at exactly midnight.
std::string FormatFileDate(time_t utc);
// Whether `name` is a plain file name: not empty, no folder part, no drive,
// not "." or "..", no control characters.
bool IsPlainFileName(const std::string& name);

// The import settings the stage reads.
struct ImportSettings {
    settings::Net net;
    std::string sql_folder, temp_folder, download_folder;
    // The table list: the file to load and its packed file ("" for our own script).
    std::vector<std::string> table_files, packed_files;
    int packed_count = 0;  // entries with a packed file
};

// Called as each dump has been unpacked, with its table-list entry and the
// file it was unpacked to (under a working name, see DownloadArgs).
using ReadyFn = std::function<void(size_t entry, const std::string& unpacked)>;

// What a download run does with the dumps it unpacks.
struct DownloadArgs {
    // None: when the run ends, each dump it unpacked takes its place (also
    // after an unpacking that failed: what was unpacked is kept), or, ended
    // otherwise, is dropped. Set: each dump is told to `ready` once it is
    // unpacked (as it arrives where it can, see unpacked_on_arrival), before
    // the next one downloads, so that its loading goes on meanwhile; the
    // dumps stay under their working names (the dumps in place untouched)
    // until the caller puts them in place (PlaceUnpacked) or drops them
    // (DropUnpacked).
    ReadyFn ready;
};

class DownloadStage {
  public:
    // `texts`: the import dialog's (built-in or the language's).
    explicit DownloadStage(ImportTexts texts = {});

    // Reads the settings and the table list, replacing the earlier ones, and
    // creates the missing folders (temp_folder, sql_folder, download_folder).
    void ReadSettings(const platform::IniFile& ini);
    const ImportSettings& settings() const { return settings_; }
    // Asks the server for the date of the first listed file and shows it in the
    // status line; never throws. `retry_pause_ms`: the pause between its tries.
    void ReadServerFileDate(ImportReport& report, const run::CancelToken& cancel,
                            int retry_pause_ms = 5000);
    // The server's file date as the summary shows it (known after ReadServerFileDate).
    const std::string& server_date() const { return server_date_; }
    // Downloads and unpacks every listed dump: done when all of them are
    // unpacked (and, without args.ready, in place).
    run::Outcome Run(const DownloadArgs& args, ImportReport& report,
                     const run::CancelToken& cancel);
    // Each dump unpacked by the last run replaces the one in place, and its
    // packed file is deleted; false when one could not be put in place (told
    // in the log).
    bool PlaceUnpacked(run::Report& report);
    void DropUnpacked();
    // Copies src to trg (over an existing one only when `replace`), then deletes
    // src when it lies directly in temp_folder; true when all of that worked.
    bool MoveDumpFile(const std::string& src, const std::string& trg, bool replace) const;

    // The total progress: each step of the run (a download, an unpacking, a
    // load) moves the bar by step(); Run starts it, the loading goes on.
    int total_progress() const { return total_progress_; }
    uint8_t step() const { return progress_step_; }
    // Sets the steps for a run without downloads (one per listed file).
    void StartLoadOnly();
    void Step(run::Report& report);
    // Whether the last Run ended on an unpacking that failed.
    bool unpack_failed() const { return unpack_failed_; }
    // The packed bytes the last Run unpacked as they arrived: a dump
    // whose length the server gives is unpacked while it downloads, as far as
    // its bytes come in order (all of them over one connection).
    int64_t unpacked_on_arrival() const { return unpacked_on_arrival_; }
    // The room a download or an unpacking leaves free on its disk (1 GiB); a
    // test sets it near the disk's free space.
    void SetMinFreeSpace(int64_t bytes) { min_free_ = bytes; }

  private:
    net::HttpOptions BaseHttp(int timeout_ms, run::Report& report,
                              const run::CancelToken& cancel) const;
    // Why the table list cannot be served ("" when it can).
    std::string CheckTableList() const;
    run::Outcome Fetch(const ReadyFn& ready, ImportReport& report, const run::CancelToken& cancel);
    void DownloadOne(size_t entry, ImportReport& report, const run::CancelToken& cancel);
    bool Unpack(size_t entry, ImportReport& report, const run::CancelToken& cancel);
    std::string UnpackedPath(size_t entry) const;
    UnpackLimits Limits() const;

    ImportTexts texts_;
    ImportSettings settings_;
    bool downloads_ok_ = true;
    bool unpack_failed_ = false;
    int total_progress_ = 0;
    uint8_t progress_step_ = 0;
    std::string server_date_;
    int64_t min_free_ = kDumpLimits.min_free;
    std::vector<size_t> unpacked_;         // entries unpacked under their working names
    std::unique_ptr<Gunzipper> arriving_;  // the dump being unpacked as it downloads
    int64_t unpacked_on_arrival_ = 0;
    // The log of the run in progress: downloads first, then the unpacking.
    LogSequence* log_ = nullptr;
    size_t downloads_block_ = 0, unpack_block_ = 0;
};

// The working name an unpacked dump has until it is put in place.
inline constexpr std::string_view kUnpackedSuffix = ".unpacked";

}  // namespace plug::import
