#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/enums/SystemStateCommandType.h"
#include "model/session/CommandArgument.h"
#include "model/state/AWSObjectBase.h"

namespace quellarion {

// The power supply's and the robot's states ("systemState"), received, and
// sent for the power and zone-name requests.
class SystemStateObject : public AWSObjectBase {
  public:
    SystemStateObject() = default;

    // Each field from its own key when the value has the field's kind;
    // needToSetTimeZoneName is never read.
    static std::shared_ptr<SystemStateObject> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<SystemStateObject> fromArray(const ValueList& array);
    // The outgoing request from a SystemStateCommandType first argument: "on",
    // "off", "onCleanMode" as pwsState, or the zone name. No list gives nothing;
    // an empty list or a first element of another type gives an empty object.
    static std::shared_ptr<SystemStateObject> toObject(const std::optional<CommandArguments>& from);

    // Compares timeZoneName with the host device's zone: equal, needToSetTimeZoneName
    // := false; absent or different, true, and timeZoneName := the host device's zone.
    void updateModel() override;
    ValueMap toDict() const override;

    std::optional<std::string> pwsState;
    std::optional<std::string> robotState;
    std::optional<std::string> robotType;
    std::optional<NumberValue> isBusy;
    std::optional<NumberValue> rTurnOnCount;
    std::optional<NumberValue> timeZone;
    std::optional<std::string> timeZoneName;
    std::optional<bool> needToSetTimeZoneName;

  protected:
    void readDictionary(const ValueMap& dictionary) override;
};

}  // namespace quellarion
