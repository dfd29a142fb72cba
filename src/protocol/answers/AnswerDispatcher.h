#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "protocol/answers/AckArgs.h"
#include "protocol/answers/BLEQueueManagerProtocol.h"
#include "protocol/answers/BleResponseProtocol.h"
#include "protocol/answers/ResponseProfile.h"
#include "protocol/factories/ProfileNames.h"

namespace quellarion {

// The steps that take one complete answer to its parser: the parser of the
// answer's profile is made fresh for the answer, its identifier is built (which
// runs the error handler of a non-zero status byte), the queue decides, and the
// handler of the answer's command runs with the data after the status byte.
class AnswerDispatcher {
  public:
    enum class Outcome : std::uint8_t {
        noResponseProfile,  // unknown key, or a profile without a parser
        droppedByQueue,     // the queue said the answer goes no further
        noHandler,          // the parser has no handler for the command
        handled,
    };

    // A fresh parser of the profile; null for the profiles that have none
    // (firmware upload, status read, production).
    static std::shared_ptr<ResponseProfile> makeResponseProfile(
        ProfileNames profile, std::weak_ptr<BLEQueueManagerProtocol> queueManager,
        std::weak_ptr<BleResponseProtocol> delegate);

    // The fields of a complete answer from its reassembled text, every ":"
    // removed first; nothing for a text that is not a whole answer.
    static std::optional<AckArgs> createAckArgs(std::string_view answerText);

    // The profile of an answer's key, upper-cased; nothing for an unknown key.
    static std::optional<ProfileNames> profileOf(const AckArgs& answer);

    // Runs one answer. Without a live queue every answer goes to its handler.
    static Outcome dispatch(const AckArgs& answer,
                            const std::weak_ptr<BLEQueueManagerProtocol>& queueManager,
                            const std::weak_ptr<BleResponseProtocol>& delegate);
};

}  // namespace quellarion
