#pragma once
// "Process pending window messages once": long work on a dialog's thread calls
// ProcessMessages between its steps. The dialog layer installs the real pump;
// until then it does nothing.
#include <functional>

namespace platform {

void ProcessMessages();
// Installs the pump (an empty function removes it); returns the previous one.
std::function<void()> SetMessagePump(std::function<void()> pump);

}  // namespace platform
