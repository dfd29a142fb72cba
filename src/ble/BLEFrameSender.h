#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "protocol/commands/ApplicationCommand.h"

namespace quellarion {

// The step that puts one text frame on the link: the phone's GATT service
// sends it to the subscribed power supply as one notification. The command
// queue hands every frame it sends to this interface.
class BLEFrameSender {
  public:
    // What became of one frame.
    enum class SendResult : std::uint8_t {
        accepted,       // the platform took the whole frame for sending
        notSubscribed,  // no power supply is subscribed: nothing was sent
        tooLong,        // the frame does not fit in one notification: nothing was sent
        failed,         // the platform refused it: nothing was sent
    };
    using SendCompletion = std::function<void(SendResult)>;

    virtual ~BLEFrameSender() = default;

    // Sends `frame` for `command` (whose display name a log line may show; the
    // frame itself never reaches a log, it may carry the Wi-Fi password).
    // `done` runs exactly once on the main queue, inside this call or later
    // (a frame held while the platform's transmit queue is full reports when
    // it has been taken or dropped).
    virtual void sendFrame(const ApplicationCommand& command, const std::string& frame,
                           SendCompletion done) = 0;
};

}  // namespace quellarion
