#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "platform/BleAdvertisement.h"
#include "platform/BleCentralDelegate.h"
#include "platform/BleError.h"
#include "platform/BleManagerState.h"

namespace quellarion::platform {

class BlePeripheral;
class MainQueue;

// The one dispatcher of the phone's central reports. A backend hands every
// report to post() (from any thread); the report is posted to the main queue
// and there delivered, in order, to every delegate that is registered and alive
// at that moment. Delegates are held weakly: a delegate that is gone, or was
// removed before the report ran, never hears it. Each report reaches each
// delegate exactly once.
class BleCentralEventDispatcher {
  public:
    struct StateChanged {
        BleManagerState state;
    };
    struct Discovered {
        std::shared_ptr<BlePeripheral> peripheral;
        BleAdvertisement advertisement;
        int rssi = 0;
    };
    struct Connected {
        std::shared_ptr<BlePeripheral> peripheral;
    };
    struct FailedToConnect {
        std::shared_ptr<BlePeripheral> peripheral;
        std::optional<BleError> error;
    };
    struct Disconnected {
        std::shared_ptr<BlePeripheral> peripheral;
        std::optional<BleError> error;
    };
    using Event = std::variant<StateChanged, Discovered, Connected, FailedToConnect, Disconnected>;

    explicit BleCentralEventDispatcher(MainQueue& queue);

    // Adds a delegate (once: adding it again does nothing). Main queue or any thread.
    void addDelegate(const std::shared_ptr<BleCentralDelegate>& delegate);
    void removeDelegate(const BleCentralDelegate* delegate);
    std::size_t delegateCount() const;

    // Posts the report; safe from any thread.
    void post(Event event);
    // Delivers the report now. For backends only, from a task that already runs
    // on the main queue (so that no report runs inside a caller's stack).
    void deliver(const Event& event) { deliver(*m_shared, event); }

  private:
    struct Shared {
        std::mutex mutex;
        std::vector<std::weak_ptr<BleCentralDelegate>> delegates;
    };
    static void deliver(Shared& shared, const Event& event);

    MainQueue& m_queue;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

}  // namespace quellarion::platform
