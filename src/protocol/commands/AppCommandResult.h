#pragma once

#include "foundation/StatusCode.h"
#include "protocol/commands/ApplicationCommand.h"

namespace quellarion {

// What a host command turns into: the internal command and the status. With
// Success the command is complete and can be sent; with any other status the
// command is a placeholder of the right case (or the command as far as it was
// built) and is not sent.
struct AppCommandResult {
    ApplicationCommand command;
    StatusCode status;
};

}  // namespace quellarion
