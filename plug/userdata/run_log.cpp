#include "plug/userdata/run_log.h"

#include <ctime>

#include "platform/text.h"

namespace plug::userdata {

std::string LongTimeText() { return platform::LocalTimeText("%H:%M:%S"); }

}  // namespace plug::userdata
