#pragma once

#include <memory>

#include "platform/BleCentralManager.h"
#include "platform/BlePeripheralManager.h"

namespace quellarion::platform {

class Runtime;

// The phone's Bluetooth stack: the one central manager of the process and the
// peripheral managers of the phone's own GATT services. A platform layer of the
// runtime (Runtime::layer<BleBackend>()): the simulated radio in simulated
// mode (testing::ScopedRuntime installs one); on Linux bluetoothd through
// BluezBackend when the system bus offers it, else a radio reported
// `unsupported`.
class BleBackend {
  public:
    static std::shared_ptr<BleBackend> makeDefault(Runtime& rt);
    virtual ~BleBackend() = default;

    virtual std::shared_ptr<BleCentralManager> centralManager() = 0;
    virtual std::shared_ptr<BlePeripheralManager> makePeripheralManager() = 0;
};

}  // namespace quellarion::platform
