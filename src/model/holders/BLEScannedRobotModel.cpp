/*
 * Holds what is known about one robot and turns it into the dictionary the host reads. Both
 * constructors fill the const fields once; serverModel alone can be replaced later, so toDict
 * shows whatever server details are set at the time of the call.
 */
#include "model/holders/BLEScannedRobotModel.h"

#include <utility>

namespace quellarion {

BLEScannedRobotModel::BLEScannedRobotModel(std::string name_, RobotType type_,
                                           std::shared_ptr<RobotPeripheral> pripheral,
                                           std::int64_t rssi_,
                                           std::shared_ptr<RobotDetailsRecord> serverModel_,
                                           StatusCode statusCode_)
    : name(std::move(name_)),
      peripheral(std::move(pripheral)),
      rssi(rssi_),
      serverModel(std::move(serverModel_)),
      type(type_),
      statusCode(std::move(statusCode_)) {}

// Leaves peripheral null and rssi and type without a value, so toDict gives Null for "rssi" and
// "peripheralStringUUID".
BLEScannedRobotModel::BLEScannedRobotModel(std::string name_,
                                           std::shared_ptr<RobotDetailsRecord> serverModel_,
                                           StatusCode statusCode_)
    : name(std::move(name_)),
      serverModel(std::move(serverModel_)),
      statusCode(std::move(statusCode_)) {}

ValueMap BLEScannedRobotModel::toDict() const {
    ValueMap dict;
    dict.set("name", name ? Value(*name) : Value());
    dict.set("rssi", rssi ? Value(*rssi) : Value());
    dict.set("robotDetails", Value(serverModel ? serverModel->toDict() : ValueMap{}));
    dict.set("peripheralStringUUID", peripheral ? Value(peripheral->identifierString()) : Value());
    ValueMap status;
    // Without a status code the host still gets a "status" entry, as an empty map rather than
    // Null.
    if (statusCode) {
        for (const auto& [code, text] : statusCode->dictionary()) {
            status.set(code, Value(text));
        }
    }
    dict.set("status", Value(std::move(status)));
    return dict;
}

}  // namespace quellarion
