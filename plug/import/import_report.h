#pragma once
// What the import run tells its dialog: the log, the total progress and the
// stop command of every run (plug/run/run.h), and the import's own status
// line, file bar and download bar.
#include <string>

#include "plug/net/http.h"
#include "plug/run/run.h"

namespace plug::import {

class ImportReport : public run::Report {
  public:
    // The status line's colour: black, bold blue, green, red.
    enum class Tone { kPlain, kBusy, kGood, kBad };
    // The status line (the server's file date, the transfer's speed, the unpacking's size).
    virtual void Status(const std::string& text, Tone tone) {}
    // The newest arrival of the catalogue, above the status line.
    virtual void CatalogueDate(const std::string& text) {}
    // The file bar: the unpacking or the loading of one file.
    virtual void FileProgress(int percent) {}
    // The download bar; a Progress of nothing received clears it.
    virtual void DownloadProgress(const net::Progress& p) {}
    // Which of the two bars shows: the file bar (true) or the download bar.
    virtual void ShowFileBar(bool file_bar) {}
    // Whether the cancel command can stop the run now (the loading cannot
    // stop half-way).
    virtual void Cancellable(bool can) {}
};

}  // namespace plug::import
