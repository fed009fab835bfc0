#pragma once
// What the backup and restore runs tell the user: the dialog's texts
// (backup_texts.h) and the log the runs write to.
#include <string>
#include <string_view>
#include <vector>

#include "plug/userdata/backup_texts.h"

namespace plug::userdata {

// Where a run reports. Line() appends one log line, with the time stamp when
// `stamp` is true; Progress() moves the progress bar (0..100).
class RunLog {
  public:
    virtual ~RunLog() = default;
    virtual void Line(const std::string& text, bool stamp) = 0;
    virtual void Progress(int percent) {}

    // "Ошибка. message", stamped.
    void Error(const BackupTexts& t, const std::string& message) {
        Line(t[BackupText::kError] + " " + message, true);
    }
};

// The local time as the log stamps it ("hh:mm:ss").
std::string LongTimeText();

}  // namespace plug::userdata
