/*
 * Answers in place of a robot controller, so that code such as the report routing can use the link
 * without testing for one. Connection and disconnection requests fail later, from the main queue,
 * while the flags and the host delegate are answered at once. No state is kept between calls.
 */
#include "protocol/session/ControllerLink.h"

#include "platform/Runtime.h"
#include "quellarion/QuellarionRobotControllerProtocol.h"

namespace quellarion {

namespace {

// The link of a kit without a controller: no delegate, every flag false, and
// each connection or disconnection fails, on the main queue.
class NullControllerLink final : public ControllerLink {
  public:
    void connectToRobot(const std::optional<std::string>&, ConnectCompletion completion) override {
        KIT_ASSERT_ON_MAIN_QUEUE();
        // The failure carries neither a status nor a robot dictionary, so the receiver has to go
        // by the first argument and cannot count on a reason.
        post([completion = std::move(completion)] {
            if (completion) {
                completion(false, std::nullopt, std::nullopt);
            }
        });
    }
    void inSessionDicsonnection(bool, SwitchCompletion completion) override {
        KIT_ASSERT_ON_MAIN_QUEUE();
        post([completion = std::move(completion)] {
            if (completion) {
                completion(false, std::nullopt);
            }
        });
    }
    bool needToResetData() const override { return false; }
    // The value is dropped: after setting true, needToResetData() still gives false. The other two
    // flags behave the same way.
    void setNeedToResetData(bool) override {}
    bool sdkMovedFromBleToWifi() const override { return false; }
    void setSdkMovedFromBleToWifi(bool) override {}
    bool historyDataReady() const override { return false; }
    void setHistoryDataReady(bool) override {}
    detail::GuardedHost<QuellarionRobotControllerProtocol> hostDelegate() const override {
        return {};
    }

  private:
    static void post(platform::MainQueue::Task task) {
        platform::Runtime::current().mainQueue().post(std::move(task));
    }
};

}  // namespace

std::shared_ptr<ControllerLink> ControllerLink::makeDefault(platform::Runtime&) {
    return std::make_shared<NullControllerLink>();
}

std::shared_ptr<ControllerLink> ControllerLink::current() {
    return platform::Runtime::current().layer<ControllerLink>();
}

}  // namespace quellarion
