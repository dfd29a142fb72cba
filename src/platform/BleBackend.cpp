#include "platform/BleBackend.h"

#include "platform/Runtime.h"
#include "platform/SystemLog.h"
#include "platform/linux/bluez/BluezBackend.h"
#include "platform/sim/SimulatedRadio.h"

namespace quellarion::platform {

std::shared_ptr<BleBackend> BleBackend::makeDefault(Runtime& rt) {
    if (rt.mode() == Runtime::Mode::Simulated) {
        return SimulatedRadio::create(rt.mainQueue());
    }
    auto log = rt.layer<SystemLog>();
    auto logLine = [log](const std::string& line) {
        log->write("PublicLogs", "quellarionSDK", line);
    };
    // bluetoothd when the system bus offers it (asked once, briefly, here).
    const auto why = BluezBackend::probeSystemBus(std::chrono::milliseconds(500));
    if (why == BluezBackend::Unusable::none) {
        BluezBackend::Options options;
        options.log = logLine;
        auto backend = BluezBackend::create(rt.mainQueue(), std::move(options));
        rt.onShutdown([weak = std::weak_ptr<BluezBackend>(backend)] {
            if (auto b = weak.lock()) {
                b->stop();
            }
        });
        return backend;
    }
    // No Bluetooth stack: a radio with no devices that reports the platform
    // as unsupported, so that every caller takes its "not ready" path; one
    // line says why.
    logLine(BluezBackend::unusableLine(why));
    return SimulatedRadio::create(rt.mainQueue(), BleManagerState::unsupported);
}

}  // namespace quellarion::platform
