#include "platform/pump.h"

namespace platform {

// No system message queue: the dialogs' own view pumps what it has.
void SystemMessages() {}

}  // namespace platform
