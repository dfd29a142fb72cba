/*
 * Finds the link belonging to the runtime in force and passes the scanned list and the motor-unit
 * switch on to QuellarionBLEManager::shared(), so that scanner and connection work on one list
 * instead of two copies.
 */
#include "ble/BLEScannerManagerLink.h"

#include "ble/QuellarionBLEManager.h"
#include "platform/Runtime.h"

namespace quellarion {

std::shared_ptr<BLEScannerManagerLink> BLEScannerManagerLink::makeDefault(platform::Runtime&) {
    return std::make_shared<BLEScannerManagerLink>();
}

std::shared_ptr<BLEScannerManagerLink> BLEScannerManagerLink::current() {
    return platform::Runtime::current().layer<BLEScannerManagerLink>();
}

BLEScannerManagerLink::ScannedList BLEScannerManagerLink::peripheralScannedArray() const {
    return QuellarionBLEManager::shared()->peripheralScannedArray;
}

void BLEScannerManagerLink::setPeripheralScannedArray(ScannedList list) {
    QuellarionBLEManager::shared()->peripheralScannedArray = std::move(list);
}

// Keeps nothing here: the completion moves on to the manager's switch, which calls it without a
// check, so it must not be empty.
void BLEScannerManagerLink::switchMUProccess(const std::string& robotSerial,
                                             const std::string& motorUnitSerial,
                                             SwitchCompletion completion) {
    QuellarionBLEManager::shared()->switchMUProccess(robotSerial, motorUnitSerial,
                                                     std::move(completion));
}

}  // namespace quellarion
