#include "ble/BLEScannerManagerLink.h"

#include "foundation/StatusCode.h"
#include "platform/MainQueue.h"
#include "platform/Runtime.h"

namespace quellarion {

std::shared_ptr<BLEScannerManagerLink> BLEScannerManagerLink::makeDefault(platform::Runtime&) {
    return std::make_shared<BLEScannerManagerLink>();
}

std::shared_ptr<BLEScannerManagerLink> BLEScannerManagerLink::current() {
    return platform::Runtime::current().layer<BLEScannerManagerLink>();
}

void BLEScannerManagerLink::switchMUProccess(const std::string&, const std::string&,
                                             SwitchCompletion completion) {
    if (!completion) {
        return;
    }
    platform::Runtime::current().mainQueue().post([completion = std::move(completion)] {
        completion(false, nullptr,
                   StatusCode::switchMUFailed("no Bluetooth connection manager").dictionary());
    });
}

}  // namespace quellarion
