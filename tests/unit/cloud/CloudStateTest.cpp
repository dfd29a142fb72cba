// What the cloud documents change in the cloud set of state holders, the held
// commands and the reports upward.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cloud/AwsServiceManager.h"
#include "model/holders/InternalPWSParamsData.h"
#include "model/holders/InternalRobotParamsData.h"
#include "model/holders/SystemDataFromPWS.h"
#include "model/link/CloudLinkState.h"
#include "model/state/InWatModel.h"
#include "model/state/TempAndIOWaterObject.h"
#include "model/time/RobotTimeZoneStore.h"
#include "protocol/session/ResponseManagerProtocol.h"
#include "support/FakeControllerLink.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

using C = ApplicationCommand::Case;

// Records what the session reports upward. Every command is kept in order, but only the latest
// data and status, so a test with several reports can check the data of the last one alone.
struct Reports final : ResponseManagerProtocol {
    void observeDataResponse(const ApplicationCommand& command, const ResponseData& data,
                             const StatusCode& status) override {
        commands.push_back(command.kind());
        last = data;
        lastStatus = status.code();
    }
    void connectivityChanged() override {}
    std::vector<C> commands;
    ResponseData last;
    std::string lastStatus;
};

class CloudStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The fake link is installed before the session is created, so the session finds it in
        // place from its first step.
        link = rt.install<testing::FakeControllerLink>();
        session = AwsServiceManager::create(rt.queue());
        session->responseDelegate = reports;
    }
    // One shadow reply with the given reported sections.
    void shadow(const std::string& reported) {
        // The helper supplies the two outer braces, so the argument must be a complete JSON object
        // of sections. It goes in as a static-topic reply, the path a shadow document takes.
        session->parser.parse(R"({"state":{"reported":)" + reported + "}}", TopicType::staticTopic,
                              nullptr);
    }

    // Members are destroyed in reverse order, so the runtime, declared first, outlives the link,
    // the session and the reports.
    testing::ScopedRuntime rt;
    std::shared_ptr<testing::FakeControllerLink> link;
    std::shared_ptr<AwsServiceManager> session;
    std::shared_ptr<Reports> reports = std::make_shared<Reports>();
};

// All rows run on one session, in order, and some build on earlier ones: "not connected" has to
// undo the connected row, and the network section without a name has to clear the "Pool" set just
// before. The row with half of the versions must stay before the full one, because it expects the
// version text to be still empty.
TEST_F(CloudStateTest, EachSectionChangesItsHolder) {
    struct Row {
        const char* name;
        std::string reported;
        std::function<void(AwsServiceManager&)> check;
    };
    const std::vector<Row> rows = {
        {"robot reports itself connected", R"({"isConnected":{"connected":1}})",
         [](AwsServiceManager& s) {
             EXPECT_TRUE(s.isPWSConnected);
             EXPECT_EQ(s.systemData->pwsCloudStatus(), "connected");
         }},
        {"and not connected", R"({"isConnected":{}})",
         [](AwsServiceManager& s) {
             EXPECT_FALSE(s.isPWSConnected);
             EXPECT_EQ(s.systemData->pwsCloudStatus(), "not connected");
         }},
        {"the smart flag changes nothing else", R"({"navMode":{"isSmart":1}})",
         [](AwsServiceManager& s) {
             EXPECT_TRUE(s.systemData->isSmart);
             EXPECT_FALSE(s.systemData->dataUpdated);
         }},
        {"states without a busy flag are not busy",
         R"({"systemState":{"pwsState":"holdWeekly","robotState":"scanning"}})",
         [](AwsServiceManager& s) {
             EXPECT_EQ(s.systemData->pwsState, PwsState::holdWeekly);
             EXPECT_EQ(s.systemData->robotState, RobotState::scanning);
             EXPECT_FALSE(s.systemData->isBusy);
             EXPECT_TRUE(s.systemData->dataUpdated);
         }},
        {"an unknown state text", R"({"systemState":{"pwsState":"sleeping"}})",
         [](AwsServiceManager& s) { EXPECT_EQ(s.systemData->pwsState, PwsState::unknown); }},
        {"versions need both parts", R"({"versions":{"pwsVersion":{"pwsSwVersion":"9"}}})",
         [](AwsServiceManager& s) { EXPECT_EQ(s.internalPwsData->pwsSWVersion, ""); }},
        {"versions",
         R"({"versions":{"pwsVersion":{"pwsSwVersion":"9"},"robotVersion":{"muSwVersion":"8"}}})",
         [](AwsServiceManager& s) {
             EXPECT_EQ(s.internalPwsData->pwsSWVersion, "9");
             EXPECT_EQ(s.internalRobotData->robotSWVersion, "8");
         }},
        {"the network", R"({"wifi":{"netName":"Pool"}})",
         [](AwsServiceManager& s) {
             EXPECT_EQ(s.internalPwsData->robotCurrentWifiNetwork, "Pool");
         }},
        {"a network section without a name clears it", R"({"wifi":{}})",
         [](AwsServiceManager& s) { EXPECT_FALSE(s.internalPwsData->robotCurrentWifiNetwork); }},
        {"lights", R"({"led":{"ledEnable":1,"ledIntensity":55,"ledMode":3}})",
         [](AwsServiceManager& s) {
             // An ASSERT inside a lambda leaves only that lambda, so the rows after it still run.
             ASSERT_TRUE(s.internalRobotData->ledModel);
             EXPECT_EQ(s.internalRobotData->ledModel->intensity, 55);
         }},
        {"diagnostics", R"({"debug":{"WIFI_RSSI":-58,"systemTime":1700000123}})",
         [](AwsServiceManager& s) {
             EXPECT_EQ(s.systemData->wifiRSSi, -58);
             EXPECT_EQ(s.internalPwsData->systemTime, 1700000123);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The flag is cleared before each row, since the smart-flag row expects it to stay false
        // and the states row expects its own document to set it.
        session->systemData->dataUpdated = false;
        shadow(row.reported);
        row.check(*session);
    }
}

// The robot's turn-on count may only rise: 10 is taken, 9 is ignored, 11 is taken.
TEST_F(CloudStateTest, TurnOnCountOnlyGrowsAndIsNeverLost) {
    shadow(R"({"systemState":{"pwsState":"on","rTurnOnCount":10}})");
    EXPECT_EQ(session->internalRobotData->robotTurnOnCount, 10);
    EXPECT_TRUE(session->internalRobotData->didUpdateTurnOnCount);
    // Cleared by hand, so that the check after the lower count shows that the flag was not raised
    // again.
    session->internalRobotData->didUpdateTurnOnCount = false;
    shadow(R"({"systemState":{"pwsState":"on","rTurnOnCount":9}})");
    EXPECT_EQ(session->internalRobotData->robotTurnOnCount, 10);
    EXPECT_FALSE(session->internalRobotData->didUpdateTurnOnCount);
    // An object with only the count and the busy flag still carries them.
    shadow(R"({"systemState":{"rTurnOnCount":11,"isBusy":true}})");
    EXPECT_EQ(session->internalRobotData->robotTurnOnCount, 11);
    EXPECT_TRUE(session->systemData->isBusy);
    EXPECT_EQ(session->systemData->pwsState, PwsState::on) << "states left as they were";
}

// The zone lives in two places, the session's holder and RobotTimeZoneStore. A reported 180 must
// reach both, and a later document without a zone must leave both alone.
TEST_F(CloudStateTest, TheZoneIsStoredOnlyWhenReported) {
    shadow(R"({"systemState":{"pwsState":"on","timeZone":180}})");
    EXPECT_EQ(session->internalPwsData->robotTimeZone, 180);
    EXPECT_EQ(RobotTimeZoneStore::storedZone(), 180);
    shadow(R"({"systemState":{"pwsState":"off"}})");
    EXPECT_EQ(session->internalPwsData->robotTimeZone, 180);
    EXPECT_EQ(RobotTimeZoneStore::storedZone(), 180) << "an object without a zone keeps it";
    // Not a zone at all: ignored.
    shadow(R"({"systemState":{"pwsState":"off","timeZone":99999}})");
    // The value 99999 is out of range for a zone, so the stored 180 stays.
    EXPECT_EQ(RobotTimeZoneStore::storedZone(), 180);
}

// The flag movedToCloud arms the queueing and is used up by it. The first document queues one
// timeZoneName command and clears the flag, so the same document sent again adds nothing.
TEST_F(CloudStateTest, TheTimeZoneNameIsQueuedOncePerMoveToTheCloud) {
    link->movedToCloud = true;
    shadow(R"({"systemState":{"pwsState":"on","timeZoneName":"Nowhere/Else"}})");
    // This must stop the test when the queue is empty, because calling front() on an empty
    // container is undefined.
    ASSERT_EQ(session->pendingCommands.size(), 1u);
    EXPECT_EQ(session->pendingCommands.front().appCommand.kind(), C::timeZoneName);
    EXPECT_FALSE(link->movedToCloud);
    shadow(R"({"systemState":{"pwsState":"on","timeZoneName":"Nowhere/Else"}})");
    EXPECT_EQ(session->pendingCommands.size(), 1u);
}

// A preHoldTime from 121 to 255 needs a prehold command, which must go out ahead of the
// temperature request already waiting. The rows sit on both sides of each limit: 120 and 256 leave
// the queue as it was, 121 and 255 put setInWatParams in front.
TEST_F(CloudStateTest, APreholdIsQueuedBeforeAHeldTemperature) {
    struct Row {
        int preHoldTime;
        bool prehold;
    };
    for (const Row row : {Row{120, false}, Row{256, false}, Row{121, true}, Row{255, true}}) {
        SCOPED_TRACE(row.preHoldTime);
        // Queue and reports are emptied for every row, so the sizes and the report list checked
        // below belong to that row alone.
        session->pendingCommands.clear();
        session->pendingCommands.push_back(
            PendingAppCommands{C::temperature, std::nullopt, nullptr, nullptr, {}});
        reports->commands.clear();
        shadow(R"({"inwat":{"preHoldTime":)" + std::to_string(row.preHoldTime) +
               R"(,"periodicInterval":10}})");
        EXPECT_EQ(session->preholdNeedToBeSet, row.prehold);
        ASSERT_EQ(session->pendingCommands.size(), row.prehold ? 2u : 1u);
        // The order matters here, not just the presence: the front entry is the prehold when one
        // is needed, otherwise the held temperature.
        EXPECT_EQ(session->pendingCommands.front().appCommand.kind(),
                  row.prehold ? C::setInWatParams : C::temperature);
        // Reported in every case, with the section as data.
        EXPECT_EQ(reports->commands, std::vector<C>{C::setInWatParams});
        EXPECT_TRUE(std::holds_alternative<std::shared_ptr<InWatModel>>(reports->last));
    }
    // A second prehold report adds no second entry.
    shadow(R"({"inwat":{"preHoldTime":200}})");
    // The last row, 255, left the prehold and the temperature in the queue. The value 200 also
    // lies in the range, yet the count must stay at two.
    EXPECT_EQ(session->pendingCommands.size(), 2u);
}

// A message on the dynamic topic is reported under the command that asked for it, here
// temperature, with the parsed reading as its data.
TEST_F(CloudStateTest, ATemperatureReadingGoesUpAsTheTemperatureAnswer) {
    session->parser.parse(
        R"({"type":"iotResponse","description":"temperature","content":{"temperature":26.5}})",
        TopicType::dynamicTopic, nullptr);
    ASSERT_EQ(reports->commands, std::vector<C>{C::temperature});
    EXPECT_EQ(reports->lastStatus, "1");
    // std::get throws if the variant holds anything else, so this line also checks the type of the
    // data.
    auto reading = std::get<std::shared_ptr<TempAndIOWaterObject>>(reports->last);
    EXPECT_EQ(reading->temperature->doubleValue(), 26.5);
}

// The weekly section must show up both in the session's holder and in CloudLinkState, with the
// same model in each.
TEST_F(CloudStateTest, TheWeeklySectionIsTheCloudLinksWeeklyModel) {
    shadow(R"({"weeklySettings":{"isInRepeatMode":1,"triggeredBy":1}})");
    ASSERT_TRUE(session->internalPwsData->weeklyModel);
    EXPECT_EQ(CloudLinkState::current()->tempWeeklyModel(), session->internalPwsData->weeklyModel);
}

// A topic is taken only below "Quellarion/", the selected robot's MU and a slash, with something
// after it. The refused ones are another robot's topic, the MQTT wildcards # and +, an empty last
// part, a reserved $aws topic and a bare #, which would match nearly everything.
TEST_F(CloudStateTest, ADynamicTopicOutsideTheRobotsOwnIsRefused) {
    session->selectedRobotMU = "MU4242";
    for (const std::string& topic :
         {std::string("Quellarion/MU9999/dyn"), std::string("Quellarion/MU4242/#"),
          std::string("Quellarion/MU4242/+/x"), std::string("Quellarion/MU4242/"),
          std::string("$aws/things/MU4242/shadow/update"), std::string("#")}) {
        SCOPED_TRACE(topic);
        shadow(R"({"dynamicTopics":[")" + topic + R"("]})");
        // The path must still be empty after each refusal; nothing of a refused topic may be kept.
        EXPECT_EQ(session->dynamicPath, "");
    }
    // The good topic comes last, which shows that the earlier refusals do not block a later valid
    // one.
    shadow(R"({"dynamicTopics":["Quellarion/MU4242/dyn"]})");
    EXPECT_EQ(session->dynamicPath, "Quellarion/MU4242/dyn");
}

}  // namespace
}  // namespace quellarion
