#pragma once

#include <functional>
#include <optional>

#include "model/session/CommandArgument.h"
#include "platform/Clock.h"
#include "protocol/commands/ApplicationCommand.h"
#include "quellarion/StatusDictionary.h"

namespace quellarion {

// One cloud command held until it can be published.
struct PendingAppCommands {
    // (the command, its status dictionary); runs at most once.
    using CommandBlock = std::function<void(const ApplicationCommand&, const StatusDictionary&)>;

    ApplicationCommand appCommand;
    std::optional<CommandArguments> args;
    // None for entries the kit queues itself.
    CommandBlock commandBlock;
    // When present, the entry is published only while it holds.
    std::function<bool()> dependency;
    // When the entry was queued, on the main queue's clock: a held command
    // waits a bounded time only.
    platform::Clock::time_point queuedAt{};
};

}  // namespace quellarion
