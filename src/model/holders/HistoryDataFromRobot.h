#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/JSONAble.h"

namespace quellarion {

// How far the upload of the robot's cleaning-history records over Bluetooth has got.
class HistoryDataFromRobot final : public QelSerializeable {
  public:
    HistoryDataFromRobot() = default;

    // "RemainNumberOfPendingHistoryDataToUpload": the count of the first upload
    // while it is not 0, then the pending count; present without a value while
    // neither is known. "TopHistoryData": the record text, or the empty text.
    ValueMap toDict() const override;

    std::optional<std::int64_t> numberOfPendingData;
    std::optional<std::int64_t> numberOfPendingDataFirstUpload;
    std::optional<std::string> currentDataBlockA;
    std::optional<std::string> currentDataBlockB;
    std::optional<std::string> systemData;
};

}  // namespace quellarion
