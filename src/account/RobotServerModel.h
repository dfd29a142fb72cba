#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/JSONAble.h"
#include "quellarion/Value.h"

namespace quellarion {

// What the maker's server knows about one robot: its serial numbers, model,
// pictures, registration and the app it belongs to. Shared by reference; built
// from the "Data" of a robot-details reply or decoded from its stored JSON.
class RobotServerModel : public QelSerializeable {
  public:
    // The server keys, which are also the keys of the stored JSON.
    enum class Keys {
        internalId,
        serialNumber,
        motorUnit,
        destributorRobotSN,
        partNumber,
        robotName,
        appName,
        googlePlay,
        appStore,
        registrationDate,
        originalUrlImage,
        mediumUrlImage,
        smallUrlImage,
        appKey,
        isRegistered,
        warrantyRangeValid,
        myRobotName,
        isFree,
        wr_RemindMeLater,
        isReg,
    };
    static constexpr std::size_t kKeyCount = 20;
    static const std::array<Keys, kKeyCount>& allKeys();
    static std::string rawValue(Keys key);
    static std::optional<Keys> keyFromRawValue(std::string_view text);

    // Every field absent.
    RobotServerModel() = default;
    // From a server reply's "Data": a value of the wrong type, a null or a
    // missing key gives 0, the empty text or false; the two smaller pictures
    // are not read and stay absent.
    explicit RobotServerModel(const ValueMap& dict);

    // The stored form: one compact JSON object with all 20 keys, an absent
    // field written as null.
    std::string encode() const;
    // Reads the stored form key by key: a value of the field's type is taken,
    // null or a missing key gives the default, a value of another type leaves
    // the field absent. Not an object: every field takes its default. Absent
    // (nullptr) only when the text is not JSON at all.
    static std::shared_ptr<RobotServerModel> decode(std::string_view json);

    // The host dictionary.
    ValueMap toDict() const override;

    // Field by field.
    bool operator==(const RobotServerModel& other) const;

    std::optional<std::int64_t> internalId;
    std::optional<std::string> serialNumber;
    std::optional<std::string> motorUnit;
    std::optional<std::string> robotName;
    std::optional<bool> isRegistered;
    std::optional<std::string> originalUrlImage;
    std::optional<std::string> myRobotName;
    std::optional<std::string> destributorRobotSN;
    std::optional<std::string> partNumber;
    std::optional<std::string> appName;
    std::optional<std::string> googlePlay;
    std::optional<std::string> appStore;
    std::optional<std::string> registrationDate;
    std::optional<std::string> mediumUrlImage;
    std::optional<std::string> smallUrlImage;
    std::optional<std::string> appKey;
    std::optional<bool> warrantyRangeValid;
    std::optional<std::string> isFree;
    std::optional<std::string> isReg;
    std::optional<std::string> wr_RemindMeLater;
    std::optional<std::string> errorCode;
    std::optional<std::string> errorMessage;
};

}  // namespace quellarion
