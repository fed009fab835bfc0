#include "aliasdump/alias_form.h"

namespace aliasdump {

// Without a system locale of the window system's kind, the usual separator.
std::string TimeSeparator() { return ":"; }

}  // namespace aliasdump
