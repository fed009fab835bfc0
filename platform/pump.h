#pragma once
// "Process pending window messages once": long work on a dialog's thread calls
// ProcessMessages between its steps. The dialog layer installs its pump while
// a dialog view exists; until then the system's messages of the calling thread
// are dispatched (the host's windows stay alive during a lookup before any
// dialog has run), which on systems without such messages is nothing.
#include <functional>

namespace platform {

void ProcessMessages();
// The calling thread's pending system messages dispatched once (Windows).
void SystemMessages();
// Installs the pump (an empty function removes it); returns the previous one.
std::function<void()> SetMessagePump(std::function<void()> pump);

}  // namespace platform
