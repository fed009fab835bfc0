#pragma once
// "Process pending window messages once": long work on a dialog's thread calls
// ProcessMessages between its steps. The dialog layer installs its pump while
// a dialog view exists; until then the system's messages of the calling thread
// are dispatched (the host's windows stay alive during a lookup before any
// dialog has run), which on systems without such messages is nothing.
#include <functional>

namespace platform {

void ProcessMessages();
// For a loop over many small steps (the entries of a folder walk): pumps as
// ProcessMessages does, but no more often than every few milliseconds, so
// that the window stays alive without a round of the message queue per step
// (which a system that emulates the windows makes dear).
void ProcessMessagesWhileBusy();
// The calling thread's pending system messages dispatched once (Windows).
void SystemMessages();
// Installs the pump (an empty function removes it); returns the previous one.
std::function<void()> SetMessagePump(std::function<void()> pump);

}  // namespace platform
