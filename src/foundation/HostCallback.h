#pragma once

#include <exception>
#include <string>

#include "foundation/SDKLogger.h"

namespace quellarion::detail {

// Runs a host callback: one that throws is logged and goes no further.
template <class F>
void callHost(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        KIT_LOG(std::string("host callback threw: ") + e.what());
    } catch (...) {
        KIT_LOG("host callback threw");
    }
}

}  // namespace quellarion::detail
