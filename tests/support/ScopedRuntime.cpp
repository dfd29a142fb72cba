/*
 * Builds a simulated runtime with its layers, makes it the current one, and puts the previous one
 * back on destruction. advance() steps the manual clock and the main queue together, consulting
 * the peer activity that the tracked HTTP and MQTT clients share. The fatal catcher swaps the
 * fatal handler in the same save-and-restore way.
 */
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
    m_radio = platform::SimulatedRadio::create(m_runtime->mainQueue());
    m_runtime->setLayer<platform::BleBackend>(m_radio);
    m_runtime->setLayer<platform::HttpClient>(
        std::make_shared<TrackedHttpClient>(*m_runtime, m_peers));
    m_runtime->setLayer<platform::MqttClientFactory>(
        std::make_shared<TrackedMqttFactory>(*m_runtime, m_peers));
    // Installed last, so whoever looks up the current runtime finds it with its layers set.
    m_previous = platform::Runtime::install(m_runtime.get());
}

std::size_t ScopedRuntime::advance(platform::Clock::duration d) {
    auto& q = queue();
    if (!m_manualClock || q.isThreaded()) {
        return q.runFor(d);
    }
    // With timers due at 3 and 7 ms, advance(10 ms) from 0 sets the clock to 3, 7 and then 10,
    // running the queue at each stop.
    const auto deadline = m_manualClock->now() + d;
    std::size_t count = 0;
    for (;;) {
        // Ready tasks go first, since they may set a nearer timer or send a request that has to be
        // waited for.
        count += q.runUntilIdle();
        m_peers->waitUntilQuiet(q);
        const auto next = q.nextTimerDue();
        const bool last = !next || *next > deadline;
        const auto target = last ? deadline : *next;
        // A timer already due gives a target that is not ahead of now; the clock is then left
        // alone, not set back.
        if (target > m_manualClock->now()) {
            m_manualClock->set(target);
        }
        count += q.runUntilIdle();
        if (last) {
            return count;
        }
    }
}

ScopedRuntime::~ScopedRuntime() {
    // Shutdown comes before the previous runtime is put back, so scopes have to end in reverse
    // order of their creation.
    m_runtime->shutdown();
    m_radio.reset();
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
