#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/JSONAble.h"
#include "model/session/RobotDetailsRecord.h"
#include "quellarion/Value.h"

namespace quellarion {

// What the maker's server knows about one robot: its serial numbers, model,
// pictures, registration and the app it belongs to. Shared by reference; built
// from the "Data" of a robot-details reply or decoded from its stored JSON.
class RobotServerModel : public QelSerializeable, public RobotDetailsRecord {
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

    // The fields, all optional.
    const std::optional<std::int64_t>& internalId() const { return m_internalId; }
    std::optional<std::string> serialNumber() const override { return m_serialNumber; }
    const std::optional<std::string>& motorUnit() const { return m_motorUnit; }
    const std::optional<std::string>& robotName() const { return m_robotName; }
    const std::optional<bool>& isRegistered() const { return m_isRegistered; }
    const std::optional<std::string>& originalUrlImage() const { return m_originalUrlImage; }
    const std::optional<std::string>& myRobotName() const { return m_myRobotName; }
    const std::optional<std::string>& destributorRobotSN() const { return m_destributorRobotSN; }
    const std::optional<std::string>& partNumber() const { return m_partNumber; }
    const std::optional<std::string>& appName() const { return m_appName; }
    const std::optional<std::string>& googlePlay() const { return m_googlePlay; }
    const std::optional<std::string>& appStore() const { return m_appStore; }
    const std::optional<std::string>& registrationDate() const { return m_registrationDate; }
    const std::optional<std::string>& mediumUrlImage() const { return m_mediumUrlImage; }
    const std::optional<std::string>& smallUrlImage() const { return m_smallUrlImage; }
    const std::optional<std::string>& appKey() const { return m_appKey; }
    const std::optional<bool>& warrantyRangeValid() const { return m_warrantyRangeValid; }
    const std::optional<std::string>& isFree() const { return m_isFree; }
    const std::optional<std::string>& isReg() const { return m_isReg; }
    const std::optional<std::string>& wr_RemindMeLater() const { return m_wr_RemindMeLater; }
    const std::optional<std::string>& errorCode() const { return m_errorCode; }
    const std::optional<std::string>& errorMessage() const { return m_errorMessage; }

  private:
    friend struct RobotServerModelFields;
    std::optional<std::int64_t> m_internalId;
    std::optional<std::string> m_serialNumber;
    std::optional<std::string> m_motorUnit;
    std::optional<std::string> m_robotName;
    std::optional<bool> m_isRegistered;
    std::optional<std::string> m_originalUrlImage;
    std::optional<std::string> m_myRobotName;
    std::optional<std::string> m_destributorRobotSN;
    std::optional<std::string> m_partNumber;
    std::optional<std::string> m_appName;
    std::optional<std::string> m_googlePlay;
    std::optional<std::string> m_appStore;
    std::optional<std::string> m_registrationDate;
    std::optional<std::string> m_mediumUrlImage;
    std::optional<std::string> m_smallUrlImage;
    std::optional<std::string> m_appKey;
    std::optional<bool> m_warrantyRangeValid;
    std::optional<std::string> m_isFree;
    std::optional<std::string> m_isReg;
    std::optional<std::string> m_wr_RemindMeLater;
    std::optional<std::string> m_errorCode;
    std::optional<std::string> m_errorMessage;
};

}  // namespace quellarion
