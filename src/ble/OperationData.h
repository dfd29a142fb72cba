#pragma once

#include <optional>

#include "protocol/commands/ApplicationCommand.h"
#include "model/session/CommandArgument.h"

namespace quellarion {

// What one queued Bluetooth command sends: the command and the argument list
// its packet factory is given.
struct OperationData {
    ApplicationCommand appCommand;
    std::optional<CommandArguments> data;
};

}  // namespace quellarion
