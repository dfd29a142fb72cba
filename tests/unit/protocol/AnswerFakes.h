#pragma once

// Fakes for the answer parsers: a command queue that records what it is asked
// and a delegate that records every report.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/link/BLELinkState.h"
#include "platform/Runtime.h"
#include "protocol/answers/AckArgs.h"
#include "protocol/answers/AnswerDispatcher.h"
#include "protocol/answers/BLEQueueManagerProtocol.h"
#include "protocol/answers/BleResponseProtocol.h"
#include "protocol/answers/ResponseDescription.h"

namespace quellarion::testing {

// Hands every answer on, except that with dropFailed it drops the answers that
// carry a failure status (the link's queue retries or fails those commands).
class FakeQueue final : public BLEQueueManagerProtocol {
  public:
    bool response(const OperationIdentifier& identifier) override {
        seen.push_back(identifier);
        return drop || (dropFailed && identifier.errorACK.has_value());
    }
    bool drop = false;
    bool dropFailed = false;
    std::vector<OperationIdentifier> seen;
};

class FakeDelegate final : public BleResponseProtocol {
  public:
    void finishParsing(const Response& response) override { reports.push_back(response); }
    std::vector<Response> reports;

    // Every report rendered as one JSON text (a list).
    std::string json() const {
        ValueList list;
        for (const auto& r : reports) {
            list.push_back(detail::describe(r));
        }
        return Value(std::move(list)).json();
    }
};

// The Bluetooth link's sent models, set by a test; install() puts it in the
// runtime in force.
class FakeBLELinkState final : public BLELinkState {
  public:
    static std::shared_ptr<FakeBLELinkState> install() {
        auto state = std::make_shared<FakeBLELinkState>();
        platform::Runtime::current().setLayer<BLELinkState>(state);
        return state;
    }
    std::optional<LedModel> takeTempLedModel() override { return std::exchange(tempLedModel, {}); }
    std::shared_ptr<WeeklyModel> takeTempWeeklyModel() override {
        return std::exchange(tempWeeklyModel, nullptr);
    }
    std::optional<DelayModel> takeTempDelayModel() override {
        return std::exchange(tempDelayModel, {});
    }
    std::optional<QuickModeFeatureModel> tempQuickModesModel() const override {
        return tempQuickModes;
    }

    std::optional<LedModel> tempLedModel;
    std::shared_ptr<WeeklyModel> tempWeeklyModel;
    std::optional<DelayModel> tempDelayModel;
    std::optional<QuickModeFeatureModel> tempQuickModes;
};

// An answer of profile and command with the given data (status byte first).
inline AckArgs answer(std::string profile, std::string command, std::string data) {
    AckArgs a;
    a.sop = "ab";
    a.path = "03";
    a.profile = std::move(profile);
    a.command = std::move(command);
    a.dataLength = static_cast<std::uint16_t>(data.size() / 2);
    a.data = std::move(data);
    return a;
}

// A fresh queue and delegate, and one answer run through them.
struct AnswerRun {
    std::shared_ptr<FakeQueue> queue = std::make_shared<FakeQueue>();
    std::shared_ptr<FakeDelegate> delegate = std::make_shared<FakeDelegate>();

    AnswerDispatcher::Outcome run(const AckArgs& a) {
        return AnswerDispatcher::dispatch(a, queue, delegate);
    }
};

}  // namespace quellarion::testing
