/*
 * Builds an error line from the dialog's own error word and hands it to the run's report.
 */
#include "plug/userdata/run_log.h"

#include <ctime>

#include "platform/text.h"

namespace plug::userdata {

void LogError(run::Report& log, const BackupTexts& t, const std::string& message) {
    log.Line(t[BackupText::kError] + " " + message, true);
}

std::string LongTimeText() { return platform::LongTimeNow(); }

}  // namespace plug::userdata
