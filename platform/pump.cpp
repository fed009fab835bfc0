/*
 * Runs the installed pump, or SystemMessages when that is empty; a function-local static holds it
 * for the whole process.
 */
#include "platform/pump.h"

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

std::function<void()> SetMessagePump(std::function<void()> pump) {
    return std::exchange(Pump(), std::move(pump));
}

}  // namespace platform
