#pragma once
// The import's download stage: the import settings and table list (ReadSettings),
// the date of the server's files (ReadServerFileDate), and the download and
// unpacking of every listed dump (DownloadDumps). It talks to the import dialog
// only through StageView, so the dialog calls it and a test runs it without a
// window.
//
//   DownloadStage stage(view, texts);     // texts: ImportTexts
//   stage.ReadSettings(platform::IniFile(LibIniName));
//   stage.ReadServerFileDate();
//   ... the cancel command sets stage.cancelled ...
//   if (stage.DownloadDumps()) ... load the files (sql_folder + table_files[i]) ...
#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "plug/config/settings.h"
#include "plug/import/import_texts.h"
#include "plug/net/http.h"

namespace plug::import {

// "1023 Byte", "1.5 KB", "12 MB", "1 GB"; "error" below 0.
std::string SizeToStr(int64_t n);
// "hh:mm:ss" (hours may take more digits); "--:--:--" when below 0 (unknown).
std::string SecToTimeStr(int64_t s);
// The server date as the dialog shows it, in local time: "dd.mm.yyyy hh:nn:ss",
// the time left out at exactly midnight.
std::string FormatFileDate(time_t utc);
// Whether `name` is a plain file name: not empty, no folder part, no drive,
// not "." or "..", no control characters.
bool IsPlainFileName(const std::string& name);

// What the stage shows and asks of the dialog.
class StageView {
  public:
    enum class Tone {
        kPlain,
        kBusy,
        kGood,
        kBad
    };  // file_date_label_: black, bold blue, green, red
    virtual ~StageView() = default;
    virtual void AddLog(const std::string& line) = 0;     // a new, time-stamped line
    virtual void AppendLog(const std::string& text) = 0;  // to the end of the last line
    virtual void ShowFileDate(const std::string& text, Tone tone) = 0;  // file_date_label_
    virtual void ShowTotalProgress(int percent) = 0;                    // total_bar_
    virtual void ShowFileProgress(int percent) = 0;                     // file_bar_
    virtual void ShowDownloadProgress(const net::Progress& p) = 0;      // download_bar_
    virtual void ClearDownloadProgress() = 0;
    virtual void ShowUnpackBar(
        bool unpacking) = 0;           // file_bar_ shown (true) or download_bar_ (false)
    virtual void EnableButtons() = 0;  // start_button_ and exit_button_
    virtual void DisableStart() = 0;   // start_button_
    virtual void ProcessMessages() = 0;
};

class DownloadStage {
  public:
    // `texts`: the import dialog's (built-in or the language's).
    explicit DownloadStage(StageView& view, ImportTexts texts = {});

    // Reads the settings and the table list, replacing the earlier ones, and
    // creates the missing folders (temp_folder, sql_folder, download_folder).
    void ReadSettings(const platform::IniFile& ini);
    // Asks the server for the date of the first listed file; never throws.
    void ReadServerFileDate();
    // Downloads and unpacks every listed dump; true when all of them are in place.
    bool DownloadDumps();
    // Copies src to trg (over an existing one only when `replace`), then deletes
    // src when it lies directly in temp_folder; true when all of that worked.
    bool MoveDumpFile(const std::string& src, const std::string& trg, bool replace) const;

    // Settings (ReadSettings).
    settings::Net net;
    std::string sql_folder, temp_folder, download_folder;
    std::vector<std::string> table_files, packed_files;
    int packed_count = 0;

    // State shared with the dialog.
    std::atomic<bool> cancelled{false};  // the user cancelled; set by the dialog's cancel command
    bool downloads_ok = true;
    bool has_file_date = false;
    bool unpack_failed = false;
    int total_progress = 0;
    uint8_t progress_step = 0;
    std::string server_date;

    // The pause between the date request's tries.
    int date_reconnect_ms = 5000;

  private:
    net::HttpOptions BaseHttp(int timeout_ms);
    bool CheckTableList();
    void DownloadOne(const std::string& g);
    bool Unpack(const std::string& g, const std::string& t);
    void Step();

    StageView& view_;
    ImportTexts texts_;
};

}  // namespace plug::import
