#include "platform/pump.h"

#include <chrono>
#include <utility>

namespace platform {
namespace {
std::function<void()>& Pump() {
    static std::function<void()> pump;
    return pump;
}
}  // namespace

void ProcessMessages() {
    if (auto& p = Pump())
        p();
    else
        SystemMessages();
}

void ProcessMessagesWhileBusy() {
    // Per thread: each pumps its own windows' messages.
    static thread_local std::chrono::steady_clock::time_point last{};
    const auto now = std::chrono::steady_clock::now();
    if (now - last < std::chrono::milliseconds(15)) return;
    last = now;
    ProcessMessages();
}

std::function<void()> SetMessagePump(std::function<void()> pump) {
    return std::exchange(Pump(), std::move(pump));
}

}  // namespace platform
