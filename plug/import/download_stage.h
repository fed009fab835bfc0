#pragma once
// The import's download stage: the import settings and table list (loadconf),
// the date of the server's files (GetDateFromFile), and the download and
// unpacking of every listed dump (DownLoadBase). It talks to the import dialog
// only through StageView, so the dialog calls it and a test runs it without a
// window.
//
//   DownloadStage stage(view, texts);     // texts: pl_fl2_0000..0046
//   stage.loadconf(platform::IniFile(LibIniName));
//   stage.GetDateFromFile();
//   ... the cancel command sets stage.brk ...
//   if (stage.DownLoadBase()) ... load the files (sqlpath + tblnamelist[i]) ...
#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "plug/config/settings.h"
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
    enum class Tone { kPlain, kBusy, kGood, kBad };  // LBFILEDATE: black, bold blue, green, red
    virtual ~StageView() = default;
    virtual void AddLog(const std::string& line) = 0;     // a new, time-stamped line
    virtual void AppendLog(const std::string& text) = 0;  // to the end of the last line
    virtual void ShowFileDate(const std::string& text, Tone tone) = 0;  // LBFILEDATE
    virtual void ShowTotalProgress(int percent) = 0;                    // PB1
    virtual void ShowFileProgress(int percent) = 0;                     // PB2
    virtual void ShowDownloadProgress(const net::Progress& p) = 0;      // PB3
    virtual void ClearDownloadProgress() = 0;
    virtual void ShowUnpackBar(bool unpacking) = 0;  // PB2 shown (true) or PB3 (false)
    virtual void EnableButtons() = 0;                // BtnStart and BtnExit
    virtual void DisableStart() = 0;                 // BtnStart
    virtual void ProcessMessages() = 0;
};

class DownloadStage {
  public:
    // `texts` are pl_fl2_0000..0046 (DefaultImportTexts() or the language's).
    DownloadStage(StageView& view, std::vector<std::string> texts);

    // Reads the settings and the table list, replacing the earlier ones, and
    // creates the missing folders (tmppath, sqlpath, dlpath).
    void loadconf(const platform::IniFile& ini);
    // Asks the server for the date of the first listed file; never throws.
    void GetDateFromFile();
    // Downloads and unpacks every listed dump; true when all of them are in place.
    bool DownLoadBase();
    // Copies src to trg (over an existing one only when `replace`), then deletes
    // src when it lies directly in tmppath; true when all of that worked.
    bool MyMoveFile(const std::string& src, const std::string& trg, bool replace) const;

    // Settings (loadconf).
    settings::Net net;
    std::string sqlpath, tmppath, dlpath;
    std::vector<std::string> tblnamelist, gznamelist;
    int count_d = 0;

    // State shared with the dialog.
    std::atomic<bool> brk{false};  // the user cancelled; set by the dialog's cancel command
    bool completeOk = true;
    bool getinfo = false;
    bool unpackerror = false;
    int totalprogress = 0;
    uint8_t delta = 0;
    std::string lastdate;

    // The pause between the date request's tries.
    int date_reconnect_ms = 5000;

  private:
    const std::string& T(int n) const { return texts_[static_cast<size_t>(n)]; }
    net::HttpOptions BaseHttp(int timeout_ms);
    bool CheckTableList();
    void DownloadOne(const std::string& g);
    bool Unpack(const std::string& g, const std::string& t);
    void Step();

    StageView& view_;
    std::vector<std::string> texts_;
};

}  // namespace plug::import
