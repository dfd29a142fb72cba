#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/JSONAble.h"
#include "model/enums/PwsState.h"
#include "model/enums/RobotState.h"
#include "model/enums/SystemDataParams.h"
#include "model/holders/CleaningModeInfoModel.h"
#include "model/holders/CleaningModeModel.h"
#include "model/holders/CurrentCycleInfoModel.h"
#include "model/holders/FilterState.h"
#include "model/holders/LiveStateItem.h"
#include "model/holders/NextCycleInfoModel.h"
#include "model/session/SystemParamValue.h"

namespace quellarion {

class RobotFeatures;

// The live state of the connected robot and its power supply, one per
// transport, shared by reference between its owner and its readers.
//
// Values arrive as a LiveStateItem: RobotState, PwsState, FilterState,
// CleaningModeInfoModel, CurrentCycleInfoModel, bool (the smart flag),
// NextCycleInfoModel, CleaningModeCycleTimes, a text token ("DF", "NDF",
// "isBusy", "NisBusy") or an integer (the Wi-Fi signal).
class SystemDataFromPWS final : public QelSerializeable {
  public:
    static constexpr const char* kCloudUnknown = "unknown";
    static constexpr const char* kCloudConnected = "connected";
    static constexpr const char* kCloudNotConnected = "not connected";

    SystemDataFromPWS() = default;

    // One item of the Bluetooth status answer: the first matching kind assigns
    // its field; the tokens and the Wi-Fi signal follow. Nothing is compared
    // and dataUpdated is left alone.
    void setDataFromPWS(const LiveStateItem& data);
    // Takes every field of object that differs from this holder's; the cloud
    // status only when object's is known. True when anything changed.
    bool updateWithSystemObject(const SystemDataFromPWS& object);
    // One item of a shadow document: as setDataFromPWS, but a state or model
    // that differs, any text and any Wi-Fi signal also raise dataUpdated (the
    // smart flag does not).
    void updateWithObject(const LiveStateItem& Object);

    // toDict(), and with features also "cleaningModes" and, when there is one,
    // "filterBagIndication".
    ValueMap toDict(const std::shared_ptr<RobotFeatures>& robotFeatures) const;
    ValueMap toDict() const override;
    // The host's text for the filter bag by the robot's filter-bag sub-feature.
    std::optional<std::string> getFilterStateDescription(
        const std::shared_ptr<RobotFeatures>& robotFeatures) const;
    // Mode name to minutes for the modes the robot offers; empty when unknown.
    ValueMap getCleaningModeDict(const std::shared_ptr<RobotFeatures>& robotFeatures) const;
    // The cycle-time table cut down to the modes the robot offers.
    std::optional<CleaningModeCycleTimes> filterModesBtRobotFreatures(
        const std::shared_ptr<RobotFeatures>& robotFeatures) const;
    // The field a selector names; empty for 2, 3, 4, any unlisted number and
    // an absent optional field.
    SystemParamValue getParamsByType(SystemDataParams type) const;

    const std::string& pwsCloudStatus() const { return m_pwsCloudStatus; }
    // Stores the status, then raises pwsChangeBackToConnectedFromDisconnected
    // exactly when it went from "not connected" to "connected".
    void setPwsCloudStatus(std::string status);
    bool pwsChangeBackToConnectedFromDisconnected() const {
        return m_pwsChangeBackToConnectedFromDisconnected;
    }

    RobotState robotState = RobotState::unknown;
    PwsState pwsState = PwsState::unknown;
    bool isBusy = false;
    FilterState filterState = FilterState::unknown();
    std::optional<CleaningModeInfoModel> cleaningMode;
    std::optional<CurrentCycleInfoModel> cleaningCycle;
    bool isSmart = false;
    std::optional<NextCycleInfoModel> nextCycle;
    std::optional<CleaningModeCycleTimes> cleaningModes;
    std::int64_t wifiRSSi = 0;
    bool dataUpdated = false;

  private:
    // The text tokens and the Wi-Fi signal; true when data was a text.
    bool applyTokens(const LiveStateItem& data);

    std::string m_pwsCloudStatus = kCloudUnknown;
    bool m_pwsChangeBackToConnectedFromDisconnected = false;
};

}  // namespace quellarion
