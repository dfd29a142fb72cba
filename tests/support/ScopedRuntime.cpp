#include "support/ScopedRuntime.h"

namespace quellarion::testing {

ScopedRuntime::ScopedRuntime() : ScopedRuntime(Options{}) {}

ScopedRuntime::ScopedRuntime(Options options) {
    platform::Runtime::Options rt;
    rt.mode = platform::Runtime::Mode::Simulated;
    rt.startKitThread = options.startKitThread;
    if (options.realClock) {
        rt.clock = std::make_shared<platform::SteadyClock>();
    } else {
        m_manualClock = std::make_shared<platform::ManualClock>();
        rt.clock = m_manualClock;
    }
    m_runtime = std::make_unique<platform::Runtime>(rt);
    m_bundle = std::make_shared<platform::FixedHostBundle>();
    m_log = std::make_shared<platform::CapturingSystemLog>();
    m_runtime->setLayer<platform::HostBundle>(m_bundle);
    m_runtime->setLayer<platform::SystemLog>(m_log);
    m_previous = platform::Runtime::install(m_runtime.get());
}

ScopedRuntime::~ScopedRuntime() {
    m_runtime->shutdown();
    platform::Runtime::install(m_previous);
}

ScopedFatalCatcher::ScopedFatalCatcher() {
    m_previous =
        platform::setFatalHandler([](const std::string& message) { throw FatalStop{message}; });
}

ScopedFatalCatcher::~ScopedFatalCatcher() {
    platform::setFatalHandler(m_previous);
}

}  // namespace quellarion::testing
