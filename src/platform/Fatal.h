#pragma once

#include <functional>
#include <string>

namespace quellarion::platform {

// The kit's one way of stopping the process on a programming error of the host
// (a missing configuration, a call before configure()). The default handler
// writes the message to standard error and aborts. Tests may install a handler
// that throws instead, so they can look at what happened before the stop.
using FatalHandler = std::function<void(const std::string& message)>;

[[noreturn]] void fatalError(const std::string& message);

// Installs a handler and returns the previous one. A handler that returns makes
// fatalError() abort anyway. An empty handler restores the default.
FatalHandler setFatalHandler(FatalHandler handler);

}  // namespace quellarion::platform
