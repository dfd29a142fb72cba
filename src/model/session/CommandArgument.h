#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/enums/JoystickDirection.h"
#include "model/enums/SpeedLevel.h"
#include "model/enums/SystemStateCommandType.h"
#include "model/features/QuickModeFeatureModel.h"
#include "model/holders/CleaningModeInfoModel.h"
#include "model/holders/DelayModel.h"
#include "model/holders/LaserModel.h"
#include "model/holders/LedModel.h"
#include "model/holders/WeeklyModel.h"
#include "model/state/InWatModel.h"

namespace quellarion {

// One element of a command's argument list: exactly the kinds that the
// commands carry, below the controller the one form of arguments (the packet
// factories and the builders of outgoing state objects both read it). An
// integer (counts, banks), an unsigned byte (the Wi-Fi security), a
// single-precision number (the cycle time) and a double-precision number are
// distinct kinds, so a reader that asks for one never takes another. A list of
// texts is a system-data field list; a SystemStateCommandType is what a
// "systemState" request asks of the power supply.
using CommandArgument =
    std::variant<std::int64_t, std::uint8_t, float, double, bool, std::string, JoystickDirection,
                 SpeedLevel, LedModel, LaserModel, std::shared_ptr<InWatModel>,
                 CleaningModeInfoModel, std::shared_ptr<WeeklyModel>, DelayModel,
                 QuickModeFeatureModel, std::vector<std::string>, SystemStateCommandType>;

using CommandArguments = std::vector<CommandArgument>;

// The element at index when it holds a T; nothing otherwise (also past the end).
template <class T>
const T* argumentAt(const CommandArguments& list, std::size_t index) {
    if (index >= list.size()) {
        return nullptr;
    }
    return std::get_if<T>(&list[index]);
}

// The element at index of a list that may be absent.
template <class T>
const T* argumentAt(const std::optional<CommandArguments>& list, std::size_t index) {
    return list ? argumentAt<T>(*list, index) : nullptr;
}

}  // namespace quellarion
