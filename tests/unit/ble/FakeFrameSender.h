#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "ble/BLEFrameSender.h"
#include "platform/Runtime.h"

namespace quellarion::testing {

// Records every frame with the clock time it was sent at and answers with a
// scripted result; `hold` keeps the completions for the test to run later.
class FakeFrameSender final : public BLEFrameSender {
  public:
    struct Sent {
        std::chrono::milliseconds at;
        std::string commandName;
        std::string frame;
    };

    void sendFrame(const ApplicationCommand& command, const std::string& frame,
                   SendCompletion done) override {
        const auto now = platform::Runtime::current().clock().now().time_since_epoch();
        sent.push_back({std::chrono::duration_cast<std::chrono::milliseconds>(now - start),
                        command.getCommandName(), frame});
        if (hold) {
            held.push_back(std::move(done));
            return;
        }
        done(result);
    }

    std::chrono::steady_clock::duration start =
        platform::Runtime::current().clock().now().time_since_epoch();
    SendResult result = SendResult::accepted;
    bool hold = false;
    std::vector<SendCompletion> held;
    std::vector<Sent> sent;
};

}  // namespace quellarion::testing
