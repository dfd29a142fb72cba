/*
 * Ends the process with a message, after giving an installed handler the chance to throw instead;
 * one mutex guards the handler slot.
 */
#include "platform/Fatal.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace quellarion::platform {

namespace {
std::mutex& handlerMutex() {
    // Never freed, so it still works while static objects are being destroyed.
    static auto* m = new std::mutex;
    return *m;
}
FatalHandler& handlerSlot() {
    static auto* h = new FatalHandler;
    return *h;
}
}  // namespace

FatalHandler setFatalHandler(FatalHandler handler) {
    std::lock_guard lock(handlerMutex());
    FatalHandler previous = std::move(handlerSlot());
    handlerSlot() = std::move(handler);
    return previous;
}

void fatalError(const std::string& message) {
    FatalHandler handler;
    {
        // Copied out so that the handler runs unlocked and may itself call setFatalHandler().
        std::lock_guard lock(handlerMutex());
        handler = handlerSlot();
    }
    if (handler) {
        handler(message);
    }
    std::fprintf(stderr, "Fatal error: %s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace quellarion::platform
