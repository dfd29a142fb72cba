#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/JSONAble.h"
#include "foundation/StatusCode.h"
#include "model/enums/RobotType.h"
#include "model/session/RobotDetailsRecord.h"
#include "model/session/RobotPeripheral.h"

namespace quellarion {

// A robot found by a scan, identified from a QR code or just connected, as
// the host sees it.
class BLEScannedRobotModel final : public QelSerializeable {
  public:
    // A result of a Bluetooth scan.
    BLEScannedRobotModel(std::string name, RobotType type,
                         std::shared_ptr<RobotPeripheral> pripheral, std::int64_t rssi,
                         std::shared_ptr<RobotDetailsRecord> serverModel, StatusCode statusCode);
    // A robot without a peripheral (QR code, cloud connection).
    BLEScannedRobotModel(std::string name, std::shared_ptr<RobotDetailsRecord> serverModel,
                         StatusCode statusCode);

    // "name", "rssi", "robotDetails" (an empty map without server details),
    // "peripheralStringUUID" and "status"; an absent value is Null.
    ValueMap toDict() const override;
    // The name.
    std::string description() const { return name.value_or(""); }

    const std::optional<std::string> name;
    const std::shared_ptr<RobotPeripheral> peripheral;
    const std::optional<std::int64_t> rssi;
    // Filled in by the scanner when the server's details arrive.
    std::shared_ptr<RobotDetailsRecord> serverModel;
    const std::optional<RobotType> type;
    const std::optional<StatusCode> statusCode;
};

}  // namespace quellarion
