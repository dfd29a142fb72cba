/*
 * A host delegate whose callbacks all go through hear(), which stores a text for the call and then
 * throws. A test can thus check both that a callback was reached and that its caller copes with
 * the exception. count() and saw() search the stored texts afterwards.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "quellarion/QuellarionRobotControllerProtocol.h"

namespace quellarion::testing {

// A host delegate with a bug in every call: each one is recorded ("name" or
// "name:detail", as RecordingHost writes them) and then throws.
class ThrowingHost final : public QuellarionRobotControllerProtocol {
  public:
    void observeSystemState(const ValueMap&) override { hear("observeSystemState"); }
    void observeBLERssi(std::int64_t) override { hear("observeBLERssi"); }
    // Only the first status key is kept. Command value 3 with an empty status becomes "ack:3:",
    // with the trailing colon.
    void observeCommandsAcknolage(AppCommand command, const std::optional<Value>&,
                                  const StatusDictionary& status) override {
        hear("ack:" + std::to_string(static_cast<int>(command)) + ":" +
             (status.empty() ? std::string() : status.begin()->first));
    }
    void userDetailsDidChange(const ValueMap&, const StatusDictionary&) override {
        hear("userDetailsDidChange");
    }
    void robotInternalDataIsReady() override { hear("internalDataIsReady"); }
    void connectivityType(const std::string& type) override { hear("connectivityType:" + type); }
    void historyDataIsReadyToFetch() override { hear("historyDataIsReadyToFetch"); }
    void connectionStatus(RobotConnectionStatus status) override {
        hear("connectionStatus:" + rawValue(status));
    }
    void robotFeaturesDidChange(const ValueMap&, const StatusDictionary&) override {
        hear("robotFeatures");
    }
    void pwsFeaturesDidChange(const ValueMap&, const StatusDictionary&) override {
        hear("pwsFeatures");
    }

    // Compares whole strings, so the detail has to be given too: "ack:3" does not match a stored
    // "ack:3:".
    std::size_t count(const std::string& event) const {
        std::size_t n = 0;
        for (const auto& e : heard) {
            n += e == event ? 1 : 0;
        }
        return n;
    }
    bool saw(const std::string& event) const { return count(event) > 0; }

    std::vector<std::string> heard;

  private:
    // The event is stored before the throw, so it stays in the list after the exception has left
    // the callback. Nothing placed after a hear() call would run.
    void hear(std::string event) {
        heard.push_back(std::move(event));
        throw std::runtime_error("host bug in " + heard.back());
    }
};

}  // namespace quellarion::testing
