#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/session/ControllerLink.h"
#include "quellarion/QuellarionRobotControllerProtocol.h"

namespace quellarion::testing {

// The controller as the transports see it, scripted by a test: the flags are
// plain fields, the host delegate is held weakly like the controller's, and
// each connect or in-session disconnection waits until the test completes it.
class FakeControllerLink final : public ControllerLink {
  public:
    using Interface = ControllerLink;

    void connectToRobot(const std::optional<std::string>& uuid,
                        ConnectCompletion completion) override {
        connects.push_back(uuid);
        pendingConnect = std::move(completion);
    }
    void inSessionDicsonnection(bool needToReset, SwitchCompletion completion) override {
        disconnects.push_back(needToReset);
        pendingDisconnect = std::move(completion);
    }
    bool needToResetData() const override { return needToReset; }
    void setNeedToResetData(bool value) override { needToReset = value; }
    bool sdkMovedFromBleToWifi() const override { return movedToCloud; }
    void setSdkMovedFromBleToWifi(bool value) override { movedToCloud = value; }
    bool historyDataReady() const override { return historyReady; }
    void setHistoryDataReady(bool value) override { historyReady = value; }
    detail::GuardedHost<QuellarionRobotControllerProtocol> hostDelegate() const override {
        return delegate;
    }

    std::vector<std::optional<std::string>> connects;
    std::vector<bool> disconnects;
    ConnectCompletion pendingConnect;
    SwitchCompletion pendingDisconnect;
    bool needToReset = true;
    bool movedToCloud = false;
    bool historyReady = false;
    std::weak_ptr<QuellarionRobotControllerProtocol> delegate;
};

}  // namespace quellarion::testing
