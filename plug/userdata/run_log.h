#pragma once
// What the backup and restore runs tell the user: the dialog's texts
// (backup_texts.h) and the run's report (plug/run/run.h) they write to.
#include <string>

#include "plug/run/run.h"
#include "plug/userdata/backup_texts.h"

namespace plug::userdata {

// "Ошибка. message", stamped.
void LogError(run::Report& log, const BackupTexts& t, const std::string& message);

// The local time as the log stamps it ("hh:mm:ss").
std::string LongTimeText();

}  // namespace plug::userdata
