#include "foundation/SDKLogger.h"

#include "foundation/AppConfiguration.h"
#include "foundation/HostCallback.h"
#include "platform/Runtime.h"

namespace quellarion {

std::atomic<int> detail::DebugSwitch::s_switchesOn{0};

bool SDKLogger::isDebugEnabled() {
    // While no runtime logs, this runtime's state need not be found.
    return detail::DebugSwitch::anyOn() && detail::appState().isDebugEnabled.isOn();
}

std::string SDKLogger::shortTypeName(const char* mangled) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : mangled;
    std::free(demangled);
    // Drop namespaces and template arguments: "quellarion::LedModel" -> "LedModel".
    if (auto lt = name.find('<'); lt != std::string::npos) {
        name.erase(lt);
    }
    if (auto colon = name.rfind("::"); colon != std::string::npos) {
        name.erase(0, colon + 2);
    }
    return name;
}

void SDKLogger::write(const std::string& text) {
    auto& rt = platform::Runtime::current();
    rt.systemLog().write("PublicLogs", "quellarionSDK", "PublicLogs: " + text);
    std::weak_ptr<QuellarionLogsProtocol> delegate;
    {
        auto& state = detail::appState();
        std::lock_guard lock(state.mutex);
        delegate = state.logsDelegate;
    }
    if (delegate.expired()) {
        return;
    }
    // Delegate calls run on the main queue; a released delegate is skipped there.
    // A throwing delegate is reported to the system log only: a log line
    // about it would reach the same delegate again.
    rt.mainQueue().post([delegate, line = "PublicLogs:: " + text] {
        if (auto d = delegate.lock()) {
            detail::callHostReporting(
                [&] { d->qelLogs(line); },
                [](const std::string& what) {
                    platform::Runtime::current().systemLog().write(
                        "PublicLogs", "quellarionSDK",
                        "PublicLogs: host log delegate threw" + (what.empty() ? "" : ": " + what));
                });
        }
    });
}

}  // namespace quellarion
