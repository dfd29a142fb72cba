// The outgoing cloud documents: what each command becomes, compared as parsed JSON.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cloud/AWSCommandCreator.h"
#include "cloud/AwsProfileFactory.h"
#include "foundation/vocabulary/JsonValue.h"
#include "model/state/InWatModel.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

using C = ApplicationCommand::Case;

// Text and topic are kept together because the cases check both. An empty text stands for a
// command that gives no document.
struct Built {
    std::string text;
    TopicType topic = TopicType::staticTopic;
};

// The text publish() would send for a command, as the creator, the profile's
// builder and the robot's details make it.
Built build(const ApplicationCommand& command, const std::optional<CommandArguments>& args,
            const CloudRequestContext& context) {
    // The topic is chosen together with the parameters, before any builder is looked up, so it is
    // returned even when the text stays empty.
    auto [params, topic] = AWSCommandCreator::getObject(command, args);
    auto builder = AwsProfileFactory::getFactory(command.getProfileName());
    // A profile without a builder gives the same empty text as a builder that refuses the command,
    // so a row expecting "" cannot tell the two apart.
    if (!builder) {
        return {"", topic};
    }
    return {builder->createStringJson(command, command.getCommandByte(), topic, params, context),
            topic};
}

// The count 12 must turn up as rTurnOnCount in the two pwsRequest rows. The upload test passes a
// count of its own, 9, to show which of the two wins there.
const CloudRequestContext kRobot{"MU4242", "SN777", 12};

struct Case {
    const char* name;
    ApplicationCommand command;
    std::optional<CommandArguments> args;
    // Empty: no document (the publish reports it as not sent).
    std::string expected;
    TopicType topic = TopicType::staticTopic;
};

// Rows with unusable arguments differ by command: a cycle time given as the integer 3 still yields
// a document, with an empty cycleInfo, while a camera light given as 2.0 yields none. In the led
// row the mode text "2" has to come out as the number 2.
TEST(CloudDocumentsTest, CommandsBecomeTheirDocuments) {
    testing::ScopedRuntime rt;
    const auto D = TopicType::dynamicTopic;
    // The same model is both the command's payload and its arguments: 150 becomes preHoldTime and
    // 30 becomes periodicInterval.
    const auto inWat = InWatModel::make(150, 30);
    const std::vector<Case> cases = {
        {"led", ApplicationCommand::led(LedModel("2", 70, true)),
         CommandArguments{LedModel("2", 70, true)},
         R"({"state":{"desired":{"led":{"ledEnable":true,"ledIntensity":70,"ledMode":2}}}})"},
        {"led without arguments", C::led, std::nullopt, ""},
        {"cycle time", ApplicationCommand::cycleTime(2.5f), CommandArguments{2.5f},
         R"({"state":{"desired":{"cycleInfo":{"cycleTime":2.5}}}})"},
        {"cycle time that is not a float", C::cycleTime, CommandArguments{std::int64_t{3}},
         R"({"state":{"desired":{"cycleInfo":{}}}})"},
        {"filter reset", C::resetFilterIndication, std::nullopt,
         R"({"state":{"desired":{"filterBagIndication":{"resetFBI":true}}}})"},
        {"camera light", C::cameraLedSettings, CommandArguments{std::int64_t{40}},
         R"({"state":{"desired":{"cameraLedSettings":{"ledIntensity":40}}}})"},
        {"camera light without an integer", C::cameraLedSettings, CommandArguments{2.0}, ""},
        {"in-water settings", ApplicationCommand::setInWatParams(inWat), CommandArguments{inWat},
         R"({"state":{"desired":{"inwat":{"preHoldTime":150,"periodicInterval":30,"needToSetPrehold":false}}}})"},
        {"switch off", C::shutdownBrisken, std::nullopt,
         R"({"state":{"desired":{"systemState":{"pwsState":"off"}}}})"},
        {"switch on", C::startUpBrisken, std::nullopt,
         R"({"state":{"desired":{"systemState":{"pwsState":"on"}}}})"},
        {"switch on cleaning", C::powerOnCleanMode, std::nullopt,
         R"({"state":{"desired":{"systemState":{"pwsState":"onCleanMode"}}}})"},
        {"time-zone name goes in the reported section", C::timeZoneName,
         CommandArguments{std::string("Europe/Paris")},
         R"({"state":{"reported":{"systemState":{"timeZoneName":"Europe/Paris"}}}})"},
        {"the status burst's empty request", C::systemStatus07, std::nullopt,
         R"({"state":{"desired":{}}})"},
        {"a command without a document is not sent", C::home, std::nullopt, ""},
        {"ping is not sent either", C::ping, std::nullopt, ""},
        {"no builder for the profile", C::readCycleTime, std::nullopt, ""},
        {"the cloud builder takes only the upload", C::getSystemData, std::nullopt, ""},
        {"temperature request", C::temperature, std::nullopt,
         R"({"type":"pwsRequest","description":"temperature","musn":"MU4242","robotSerial":"SN777","rTurnOnCount":12,"saveData":false,"content":{}})",
         D},
        {"leaving remote control", C::quitRCMode, std::nullopt,
         R"({"type":"pwsRequest","description":"joystick","musn":"MU4242","robotSerial":"SN777","rTurnOnCount":12,"saveData":false,"content":{"rcMode":"exit"}})",
         D},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Built built = build(c.command, c.args, kRobot);
        // Without a document only the text is compared. The topic is not checked, and the empty
        // text never reaches the JSON comparison below.
        if (c.expected.empty()) {
            EXPECT_EQ(built.text, "");
            continue;
        }
        // Comparing parsed values makes key order and spacing irrelevant; the raw text is printed
        // when the comparison fails.
        EXPECT_EQ(parseJsonValue(built.text), parseJsonValue(c.expected)) << built.text;
        EXPECT_EQ(built.topic, c.topic);
        // Parsing hides the layout, so the one-line form has to be checked on the raw text.
        EXPECT_EQ(built.text.find('\n'), std::string::npos) << "compact";
    }
}

// A request needs both the musn and the serial. The three contexts lack both, then the serial,
// then the musn, and each must give an empty text.
TEST(CloudDocumentsTest, RequestsNeedTheRobotsDetails) {
    testing::ScopedRuntime rt;
    for (const CloudRequestContext& robot :
         {CloudRequestContext{}, CloudRequestContext{"MU4242", std::nullopt, 1},
          CloudRequestContext{std::nullopt, "SN777", 1}}) {
        EXPECT_EQ(build(C::temperature, std::nullopt, robot).text, "");
        // The upload has complete content and count here, so the empty text can only come from the
        // robot's details.
        EXPECT_EQ(build(C::uploadSystemData,
                        CommandArguments{std::vector<std::string>{"a"}, std::int64_t{3}}, robot)
                      .text,
                  "");
    }
    // No turn-on count known: 0.
    auto text = build(C::temperature, std::nullopt, {"MU1", "SN1", std::nullopt}).text;
    EXPECT_EQ(parseJsonValue(text)->map()->find("rTurnOnCount")->integerValue(), 0);
}

TEST(CloudDocumentsTest, TheUploadIsPrettyPrintedWithPlainSlashes) {
    testing::ScopedRuntime rt;
    // The first entry has slashes in it on purpose, and the count 9 differs from the 12 in kRobot:
    // the document must carry the 9 from the arguments.
    const Built built = build(
        C::uploadSystemData,
        CommandArguments{std::vector<std::string>{"12/05/2026 a/b", "x"}, std::int64_t{9}}, kRobot);
    EXPECT_EQ(built.topic, TopicType::dynamicTopic);
    EXPECT_NE(built.text.find('\n'), std::string::npos);
    EXPECT_NE(built.text.find("12/05/2026 a/b"), std::string::npos);
    // An escaped slash and a plain one parse to the same string, so only a search of the raw text
    // for a backslash before a slash can tell them apart.
    EXPECT_EQ(built.text.find("\\/"), std::string::npos);
    EXPECT_EQ(
        parseJsonValue(built.text),
        parseJsonValue(
            R"({"type":"pwsResponse","description":"systemData","musn":"MU4242","robotSerial":"SN777","rTurnOnCount":9,"saveData":true,"content":["12/05/2026 a/b","x"]})"));
    // Without content or count: nothing.
    EXPECT_EQ(build(C::uploadSystemData, std::nullopt, kRobot).text, "");
}

}  // namespace
}  // namespace quellarion
