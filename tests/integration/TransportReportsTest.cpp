// Both transports route a parsed answer the same way, to the controller or to
// the host, and a throwing host stops none of it.
#include "protocol/session/TransportReports.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ble/QuellarionBLEManager.h"
#include "cloud/AwsServiceManager.h"
#include "cloud/QuellarionAWSManager.h"
#include "model/holders/HistoryDataFromRobot.h"
#include "model/holders/InternalPWSParamsData.h"
#include "model/holders/InternalRobotParamsData.h"
#include "model/holders/SystemDataFromPWS.h"
#include "support/FakeControllerLink.h"
#include "support/RecordingDataProtocol.h"
#include "support/ScopedRuntime.h"

namespace quellarion::testing {
namespace {

using CommandCase = ApplicationCommand::Case;

// Stands in for the host app: each callback becomes a string in `events`, in call order, so a test
// can compare the whole sequence at once.
struct Host final : QuellarionRobotControllerProtocol {
    void observeCommandsAcknolage(AppCommand, const std::optional<Value>&,
                                  const StatusDictionary& status) override {
        // Only the first key of the status is recorded, so a status keyed -147 gives
        // "observeCommandsAcknolage:-147". The dictionary must hold at least one entry.
        hear("observeCommandsAcknolage:" + status.begin()->first);
    }
    void robotInternalDataIsReady() override { hear("robotInternalDataIsReady"); }
    void hear(std::string event) {
        // Recorded before the throw, so a test can see that the call arrived even when it failed.
        events.push_back(std::move(event));
        if (throws) {
            throw std::runtime_error("host bug");
        }
    }
    bool throws = false;
    std::vector<std::string> events;
};

// One transport's manager as the response manager sees it.
struct Transport {
    const char* name;
    // Takes a weak pointer, so the caller has to keep the controller alive for as long as it
    // should hear reports.
    std::function<void(const std::weak_ptr<QuellarionDataProtocol>&)> setController;
    std::function<ResponseManagerProtocol&()> manager;
};

class TransportReportsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        link = rt.install<FakeControllerLink>();
        // Set once on the link, this one delegate receives the host reports of both transports.
        link->delegate = host;
    }
    std::vector<Transport> transports() {
        return {
            {"bluetooth",
             [](const std::weak_ptr<QuellarionDataProtocol>& c) {
                 QuellarionBLEManager::shared()->dataDelegate = c;
             },
             []() -> ResponseManagerProtocol& { return *QuellarionBLEManager::shared(); }},
            {"cloud",
             [](const std::weak_ptr<QuellarionDataProtocol>& c) {
                 QuellarionAWSManager::shared()->dataDelegate = c;
             },
             []() -> ResponseManagerProtocol& { return *QuellarionAWSManager::shared(); }},
        };
    }

    // Declared first and so destroyed last: the runtime outlives the fixture's own references to
    // the link and the host.
    ScopedRuntime rt;
    std::shared_ptr<FakeControllerLink> link;
    std::shared_ptr<Host> host = std::make_shared<Host>();
};

// Every data kind, with the controller there and gone: the same reports from
// both transports. The host is told while its delegate lives, whether or not
// the transport still has its controller.
TEST_F(TransportReportsTest, BothTransportsRouteEachAnswerAlike) {
    // `controller` and `hostHears` are complete expected sequences, so an extra, lost or reordered
    // event fails the row.
    struct Row {
        const char* label;
        ResponseData data;
        StatusCode status;
        std::vector<std::string> controller;
        std::vector<std::string> hostHears;
    };
    const StatusCode ok(StatusCode::Case::Success);
    // The type of the data and the status together choose the receiver. Empty data goes to the
    // host alone, with key 1 on success and -147 on the failure, while a string goes to the
    // controller alone. The two parameter kinds are reported to both.
    const std::vector<Row> rows{
        {"live state", std::make_shared<SystemDataFromPWS>(), ok, {"systemChangeData"}, {}},
        {"history",
         std::make_shared<HistoryDataFromRobot>(),
         ok,
         {"syncBLEHistoryDataToServer"},
         {}},
        {"power-supply parameters",
         std::make_shared<InternalPWSParamsData>(),
         ok,
         {"NotifyHistoryDataIsReady"},
         {"robotInternalDataIsReady"}},
        {"robot parameters",
         std::make_shared<InternalRobotParamsData>(),
         ok,
         {"NotifyHistoryDataIsReady"},
         {"robotInternalDataIsReady"}},
        {"capabilities", PWSFeatureSupportList{}, ok, {"pwsFeaturesSupport:0"}, {}},
        {"no data", std::monostate{}, ok, {}, {"observeCommandsAcknolage:1"}},
        {"other data", std::string("c4"), ok, {"observeCommandsAcknolageWithData:1"}, {}},
        {"failure",
         std::monostate{},
         StatusCode(StatusCode::Case::cantConnectToAWS),
         {},
         {"observeCommandsAcknolage:-147"}},
    };
    // Two controller settings, two transports and eight rows make 32 passes.
    for (const bool withController : {true, false}) {
        for (const auto& transport : transports()) {
            for (const auto& row : rows) {
                SCOPED_TRACE(std::string(transport.name) + ", " + row.label +
                             (withController ? "" : ", no controller"));
                // A new recorder for each pass starts with no events. It is made even when it will
                // not be attached, so the check below can show that it heard nothing.
                auto controller = std::make_shared<RecordingDataProtocol>();
                transport.setController(withController ? controller : nullptr);
                // The host is shared by all passes, unlike the controller, so its events must be
                // cleared or earlier ones would fail the comparison.
                host->events.clear();
                transport.manager().observeDataResponse(ApplicationCommand(CommandCase::unknown),
                                                        row.data, row.status);
                EXPECT_EQ(controller->events,
                          withController ? row.controller : std::vector<std::string>{});
                // The expectation does not depend on `withController`: losing the controller must
                // not silence the host or send it more.
                EXPECT_EQ(host->events, row.hostHears);
            }
        }
    }
}

// A host that throws at the internal-data report: the controller still hears
// that history may be ready, and the cloud's held command still goes after
// the answer.
TEST_F(TransportReportsTest, AThrowingHostStopsNoReportAfterIt) {
    host->throws = true;
    std::vector<std::string> heldStatus;
    // A reference to the manager's own queue, not a copy, so the check at the end sees what the
    // manager removed.
    auto& held = QuellarionAWSManager::shared()->awsServiceManager->pendingCommands;
    // Queued before any answer arrives, and stamped with the runtime's clock rather than the
    // system's.
    held.push_back(PendingAppCommands{ApplicationCommand(CommandCase::systemStatus07), std::nullopt,
                                      [&](const ApplicationCommand&, const StatusDictionary& s) {
                                          heldStatus.push_back(s.begin()->first);
                                      },
                                      nullptr, rt.runtime().clock().now()});
    for (const auto& transport : transports()) {
        SCOPED_TRACE(transport.name);
        auto controller = std::make_shared<RecordingDataProtocol>();
        transport.setController(controller);
        host->events.clear();
        // The host's exception has to be caught inside this call; if it escaped, it would end the
        // test body before the checks below.
        transport.manager().observeDataResponse(ApplicationCommand(CommandCase::unknown),
                                                std::make_shared<InternalRobotParamsData>(),
                                                StatusCode(StatusCode::Case::Success));
        EXPECT_EQ(host->events, std::vector<std::string>{"robotInternalDataIsReady"});
        EXPECT_EQ(controller->events, std::vector<std::string>{"NotifyHistoryDataIsReady"});
    }
    // The cloud's answer let its held command go (without a client: -147).
    rt.drain();
    // Checked only after the drain, which runs the work the answer left on the queue.
    EXPECT_TRUE(held.empty());
    // Exactly one entry: the held command's handler was called once, neither dropped nor repeated.
    EXPECT_EQ(heldStatus, std::vector<std::string>{"-147"});
}

}  // namespace
}  // namespace quellarion::testing
