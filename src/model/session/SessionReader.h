#pragma once

#include <any>
#include <memory>
#include <optional>

#include "model/enums/ConectivityType.h"
#include "model/enums/SystemDataParams.h"

namespace quellarion {

namespace platform {
class Runtime;
}

// The session state that the model reads from the controller: the live state
// and internal parameters of the active transport, the robot's time zone and
// the transport choice. The controller installs its own reader in the runtime;
// until then the default one answers nothing.
//
// Values come back as std::any, empty for "nothing". What each selector holds:
//   robotState RobotState, pwsState PwsState, cleaningMode CleaningModeInfoModel,
//   cleaningModes CleaningModeCycleTimes, isSmart bool, nextCycle NextCycleInfoModel;
//   weeklyModel std::shared_ptr<WeeklyModel>, quickModesModel std::vector<QuickModeFeatureModel>.
// Readers must check the type: a value of another type counts as nothing.
class SessionReader {
  public:
    // The layer of a new runtime: the reader that answers nothing.
    static std::shared_ptr<SessionReader> makeDefault(platform::Runtime& rt);
    // The reader of the runtime in force.
    static std::shared_ptr<SessionReader> current();

    virtual ~SessionReader() = default;

    virtual std::any getSystemParams(SystemDataParams type) const = 0;
    virtual std::any getInternalParams(InternalDataParams type) const = 0;
    // The robot's offset from GMT in minutes, positive east.
    virtual std::optional<int> getTimeZone() const = 0;
    virtual ConectivityType conectivityType() const = 0;

    // The live-state value of a selector when it holds a T.
    template <class T>
    std::optional<T> systemParam(SystemDataParams type) const {
        const std::any value = getSystemParams(type);
        if (const T* typed = std::any_cast<T>(&value)) {
            return *typed;
        }
        return std::nullopt;
    }
    template <class T>
    std::optional<T> internalParam(InternalDataParams type) const {
        const std::any value = getInternalParams(type);
        if (const T* typed = std::any_cast<T>(&value)) {
            return *typed;
        }
        return std::nullopt;
    }
    // The robot is smart when the smart flag is a Boolean true.
    bool isSmartRobot() const {
        return systemParam<bool>(SystemDataParams::isSmart).value_or(false);
    }
};

// Answers nothing: no live state, no parameters, no time zone, Bluetooth.
class NullSessionReader final : public SessionReader {
  public:
    std::any getSystemParams(SystemDataParams) const override { return {}; }
    std::any getInternalParams(InternalDataParams) const override { return {}; }
    std::optional<int> getTimeZone() const override { return std::nullopt; }
    ConectivityType conectivityType() const override { return ConectivityType::ble; }
};

}  // namespace quellarion
