#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "cloud/AwsAPI.h"
#include "cloud/AwsProfileFactoryProtocol.h"
#include "model/session/CommandArgument.h"
#include "protocol/commands/ApplicationCommand.h"

namespace quellarion {

// Turns one outgoing command and its arguments into the state object of its
// document, and says whether it goes to the dynamic topic (joystick,
// quitRCMode, temperature, uploadSystemData, when an object was made) or to
// the shadow. Stateless.
class AWSCommandCreator {
  public:
    // (the object or null, its topic type).
    static std::pair<AwsDocumentParams, TopicType> getObject(
        const ApplicationCommand& by, const std::optional<CommandArguments>& from);
    // The object for a command, or null: for a command without one, and for
    // an absent or empty argument list where the object is built from it.
    static AwsDocumentParams createObj(const ApplicationCommand& of,
                                       const std::optional<CommandArguments>& from);
};

}  // namespace quellarion
