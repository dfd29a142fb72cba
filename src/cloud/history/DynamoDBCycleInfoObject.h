#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "model/holders/CycleHistoryItem.h"

namespace quellarion {

// One finished cleaning cycle as the cloud history table holds it: one item
// per cycle, keyed by the robot's motor-unit serial ("musn", the hash key) and
// the robot's turn-on count ("rTurnOnCount", the range key). The kit only
// reads the table. Every attribute is optional; one of the wrong type in the
// table reads as absent.
class DynamoDBCycleInfoObject {
  public:
    static constexpr const char* k_tableName = "quellarion_iot_history";
    static constexpr const char* k_hashKey = "musn";
    // The format of SystemDataTimeStamp.
    static constexpr const char* kTimeStampFormat = "yyyy-MM-dd'T'HH:mm:ss.SSSZ";

    // The table read: the history table setting (default k_tableName).
    static std::string dynamoDBTableName();
    static std::string hashKeyAttribute() { return k_hashKey; }

    std::optional<std::string> musn;                     // text
    std::optional<std::int64_t> rTurnOnCount;            // integer number
    std::optional<std::string> LastModifiedTimeStamp;    // text, not read by the kit
    std::optional<std::int64_t> PickUpMode;              // integer number
    std::optional<std::string> RobotSerial;              // text, not read by the kit
    std::optional<std::vector<std::string>> SystemData;  // list of texts
    std::optional<std::string> SystemDataTimeStamp;      // text, kTimeStampFormat
    std::optional<std::string> mapURL;                   // text
    std::optional<std::string> coordsURL;                // text

    // SystemDataTimeStamp read as a date; absent when it is absent or does not
    // have the form of kTimeStampFormat.
    std::optional<std::chrono::system_clock::time_point> timeStamp() const;

    // The attribute-value mapping of one item of a query reply ({"musn":
    // {"S": "..."}, "rTurnOnCount": {"N": "12"}, "SystemData": {"L": [{"S":
    // "..."}]}, ...}). Absent for anything but an object. Texts are "S";
    // numbers "N" holding an integer (anything else reads as absent); the
    // field list "L" of texts only, or a text set "SS".
    static std::optional<DynamoDBCycleInfoObject> fromAttributes(const nlohmann::json& item);

    // What the model reads of the item.
    CycleHistoryItem historyItem() const;
};

}  // namespace quellarion
