#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "model/enums/SystemDataParams.h"
#include "model/session/InternalParamValue.h"
#include "model/session/SystemParamValue.h"

namespace quellarion {

namespace platform {
class Runtime;
}

// The session state that the model reads from the controller: the live state
// and internal parameters of the active transport, the robot's turn-on count
// and its time zone
// (the transport choice is TransportChoice). The controller installs its own reader in the runtime;
// until then the default one answers nothing.
//
// Values come back as closed variants, std::monostate for "nothing"; what each
// selector holds is listed with SystemParamValue and InternalParamValue. The
// typed readers below check the kind: a value of another kind counts as
// nothing. Called on the main queue, like every reader of session state.
class SessionReader {
  public:
    // The layer of a new runtime: the reader that answers nothing.
    static std::shared_ptr<SessionReader> makeDefault(platform::Runtime& rt);
    // The reader of the runtime in force.
    static std::shared_ptr<SessionReader> current();

    virtual ~SessionReader() = default;

    virtual SystemParamValue getSystemParams(SystemDataParams type) const = 0;
    virtual InternalParamValue getInternalParams(InternalDataParams type) const = 0;
    // The robot's turn-on count, whatever the selector (the holder's -1 until
    // the robot has reported one); none only while no set of state holders
    // exists for the transport in use.
    virtual std::optional<std::int64_t> getRobotInternalParams(
        InternalRobotDataParams type) const = 0;
    // The robot's offset from GMT in minutes, positive east.
    virtual std::optional<int> getTimeZone() const = 0;

    // The live-state value of a selector when it holds a T.
    template <class T>
    std::optional<T> systemParam(SystemDataParams type) const {
        const SystemParamValue value = getSystemParams(type);
        if (const T* typed = std::get_if<T>(&value)) {
            return *typed;
        }
        return std::nullopt;
    }
    template <class T>
    std::optional<T> internalParam(InternalDataParams type) const {
        const InternalParamValue value = getInternalParams(type);
        if (const T* typed = std::get_if<T>(&value)) {
            return *typed;
        }
        return std::nullopt;
    }
    // The robot is smart when the smart flag is a Boolean true.
    bool isSmartRobot() const {
        return systemParam<bool>(SystemDataParams::isSmart).value_or(false);
    }
};

// Answers nothing: no live state, no parameters, no turn-on count, no time zone.
class NullSessionReader final : public SessionReader {
  public:
    SystemParamValue getSystemParams(SystemDataParams) const override { return {}; }
    InternalParamValue getInternalParams(InternalDataParams) const override { return {}; }
    std::optional<std::int64_t> getRobotInternalParams(InternalRobotDataParams) const override {
        return std::nullopt;
    }
    std::optional<int> getTimeZone() const override { return std::nullopt; }
};

}  // namespace quellarion
