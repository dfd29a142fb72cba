#pragma once

#include <optional>

#include "model/session/CommandArgument.h"
#include "protocol/commands/ApplicationCommand.h"

namespace quellarion {

// What one queued Bluetooth command sends: the command and the argument list
// its packet factory is given.
struct OperationData {
    ApplicationCommand appCommand;
    std::optional<CommandArguments> data;
};

}  // namespace quellarion
