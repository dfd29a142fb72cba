#pragma once

#include <functional>
#include <optional>

#include "protocol/commands/ApplicationCommand.h"
#include "quellarion/StatusDictionary.h"

namespace quellarion {

// A command the cloud link holds until it can send it.
struct PendingAppCommands {
    ApplicationCommand appCommand;
    std::optional<CommandArguments> args;
    // Set once at creation; told the outcome of the command.
    std::function<void(const ApplicationCommand&, const std::optional<StatusDictionary>&)>
        commandBlock;
    // Whether the command may be sent now.
    std::function<bool()> dependency;
};

}  // namespace quellarion
