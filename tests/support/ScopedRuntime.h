#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/Fatal.h"
#include "platform/HostBundle.h"
#include "platform/MainQueue.h"
#include "platform/Runtime.h"
#include "platform/SystemLog.h"
#include "platform/sim/SimulatedRadio.h"
#include "support/PeerActivity.h"

namespace quellarion::testing {

// Gives a test fresh singletons and simulated platform layers: a manual clock,
// a main queue that the test pumps, an in-memory defaults store, a fixed host
// bundle, a capturing system log and a simulated Bluetooth radio (powered on,
// no devices in range). The previous runtime is back on destruction.
//
// Its HTTP client and MQTT clients are the real ones, counted in peers(): on
// the manual clock, advance() moves time only while no request to a real peer
// is outstanding, so a real peer's answer always comes at the same point of
// the kit's time, however slow the machine.
class ScopedRuntime {
  public:
    struct Options {
        bool startKitThread = false;  // true: a real kit thread (with the manual clock polled)
        bool realClock = false;       // true: a steady clock instead of the manual one
    };
    ScopedRuntime();
    explicit ScopedRuntime(Options options);
    ~ScopedRuntime();
    ScopedRuntime(const ScopedRuntime&) = delete;
    ScopedRuntime& operator=(const ScopedRuntime&) = delete;

    platform::Runtime& runtime() { return *m_runtime; }
    platform::MainQueue& queue() { return m_runtime->mainQueue(); }
    // The manual clock (null with realClock).
    platform::ManualClock* clock() { return m_manualClock.get(); }
    platform::FixedHostBundle& bundle() { return *m_bundle; }
    platform::CapturingSystemLog& systemLog() { return *m_log; }
    platform::DefaultsStore& defaults() { return m_runtime->defaults(); }
    // The Bluetooth backend of this runtime (Runtime::layer<BleBackend>()).
    platform::SimulatedRadio& radio() { return *m_radio; }
    // What this runtime has asked of real peers and not yet had back.
    PeerActivity& peers() { return *m_peers; }

    // Installs a fake of an interface that a lower layer declares and an upper
    // one implements (Fake::Interface names it) as this runtime's layer, and
    // returns it: rt.install<FakeControllerLink>().
    template <class Fake, class... Args>
    std::shared_ptr<Fake> install(Args&&... args) {
        auto fake = std::make_shared<Fake>(std::forward<Args>(args)...);
        m_runtime->setLayer<typename Fake::Interface>(fake);
        return fake;
    }

    // Runs every ready task and due timer.
    std::size_t drain() { return queue().runUntilIdle(); }
    // Moves the manual clock forward by d, running the timers that fall due.
    // Before each move (to the next timer, or to the end) it waits until no
    // request to a real peer is outstanding (peers(), bounded). On a real clock
    // or with the kit's own thread: the main queue's runFor(d).
    std::size_t advance(platform::Clock::duration d);
    // Pumps the queue until no request to a real peer is outstanding (bounded).
    void settlePeers() { m_peers->waitUntilQuiet(queue()); }

  private:
    std::shared_ptr<platform::ManualClock> m_manualClock;
    std::shared_ptr<platform::FixedHostBundle> m_bundle;
    std::shared_ptr<platform::CapturingSystemLog> m_log;
    std::shared_ptr<platform::SimulatedRadio> m_radio;
    std::shared_ptr<PeerActivity> m_peers = std::make_shared<PeerActivity>();
    std::unique_ptr<platform::Runtime> m_runtime;
    platform::Runtime* m_previous = nullptr;
};

// While alive, fatalError() throws FatalStop instead of ending the process, so a
// test can look at what the kit did before it stopped.
struct FatalStop {
    std::string message;
};
class ScopedFatalCatcher {
  public:
    ScopedFatalCatcher();
    ~ScopedFatalCatcher();

  private:
    platform::FatalHandler m_previous;
};

}  // namespace quellarion::testing
