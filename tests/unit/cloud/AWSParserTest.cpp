// The cloud parser: which texts build which state objects, and what the
// completion says.
#include "cloud/AWSParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "cloud/AWSDebugObject.h"
#include "cloud/CameraLedSettingsObject.h"
#include "cloud/DynamicTopicsObject.h"
#include "model/state/NavModeObject.h"
#include "model/state/SystemData.h"
#include "model/state/TempAndIOWaterObject.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

// Keeps what the parser delivers, in order of arrival, as shared base pointers, so the tests can
// check the runtime class or downcast after parse has returned.
struct Recorder final : ParseObjProtocol {
    void parseObject(const CloudStateObject& obj) override { objects.push_back(baseObject(obj)); }
    std::vector<std::shared_ptr<AWSObjectBase>> objects;
};

struct Case {
    const char* name;
    TopicType type;
    std::string text;
    // The flag the completion must receive, not whether it runs: it has to run once in every case,
    // failures included.
    bool completion;
    // The classes delivered, in order.
    std::vector<const std::type_info*> classes;
};

class AWSParserTest : public ::testing::Test {
  protected:
    // Declared first, so it is set up before the recorder and the parser and torn down after them.
    testing::ScopedRuntime rt;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    AWSParser parser;
    void SetUp() override { parser.deleagate = recorder; }
};

// On the static topic the flag tells whether state.reported is an object, not whether anything was
// built: unknown keys and scalar members still give true with no objects. On the dynamic topic the
// message needs an accepted type and a description, while a description that leads to no class
// still gives true. The temperature rows show that type and description are judged together: the
// same content passes as iotResponse and fails as pwsResponse.
TEST_F(AWSParserTest, DocumentsBuildTheirObjects) {
    const auto S = TopicType::staticTopic;
    const auto D = TopicType::dynamicTopic;
    const std::vector<Case> cases = {
        {"a recognised key and an unknown one",
         S,
         R"({"state":{"reported":{"navMode":{"isSmart":1},"noSuchKey":{"a":1}}}})",
         true,
         {&typeid(NavModeObject)}},
        {"no reported section", S, R"({"state":{"desired":{"led":{}}}})", false, {}},
        {"reported is not an object", S, R"({"state":{"reported":[1]}})", false, {}},
        {"scalar members are skipped",
         S,
         R"({"state":{"reported":{"isConnected":1,"navMode":"x","led":null}}})",
         true,
         {}},
        {"keys are case-sensitive", S, R"({"state":{"reported":{"utc":{"a":1}}}})", true, {}},
        {"the cloud link's own classes",
         S,
         R"({"state":{"reported":{"cameraLedSettings":{"ledIntensity":40},"debug":{"WIFI_RSSI":-60},"dynamicTopics":["Quellarion/MU1/dyn"]}}})",
         true,
         {&typeid(CameraLedSettingsObject), &typeid(AWSDebugObject), &typeid(DynamicTopicsObject)}},
        {"document order is kept",
         S,
         R"({"state":{"reported":{"debug":{},"navMode":{}}}})",
         true,
         {&typeid(AWSDebugObject), &typeid(NavModeObject)}},
        {"not JSON", S, "{state", false, {}},
        {"empty text", S, "", false, {}},
        {"a JSON list", S, "[]", false, {}},
        {"a temperature reading",
         D,
         R"({"type":"iotResponse","description":"temperature","content":{"temperature":20}})",
         true,
         {&typeid(TempAndIOWaterObject)}},
        {"a temperature from the power supply is not taken",
         D,
         R"({"type":"pwsResponse","description":"temperature","content":{"temperature":20}})",
         false,
         {}},
        {"a request of the kit's own",
         D,
         R"({"type":"pwsRequest","description":"temperature","content":{}})",
         false,
         {}},
        {"no type", D, R"({"description":"systemData","content":{}})", false, {}},
        {"no description", D, R"({"type":"pwsResponse","content":{}})", false, {}},
        {"a description without class",
         D,
         R"({"type":"pwsResponse","description":"joystick","content":{}})",
         true,
         {}},
        {"descriptions are case-sensitive",
         D,
         R"({"type":"pwsResponse","description":"siri","content":{}})",
         true,
         {}},
        {"an unknown description",
         D,
         R"({"type":"pwsResponse","description":"weather","content":{}})",
         true,
         {}},
        {"no content still builds from an empty object",
         D,
         R"({"type":"pwsResponse","description":"systemData"})",
         true,
         {&typeid(SystemData)}},
        {"not JSON on the dynamic topic", D, "nope", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One recorder serves all cases, so objects left from the case before would spoil the
        // count.
        recorder->objects.clear();
        int calls = 0;
        // Starts as the opposite of the expected flag, so a completion that never runs cannot pass
        // by luck: where false is expected, result begins as true.
        bool result = !c.completion;
        parser.parse(c.text, c.type, [&](bool ok) {
            ++calls;
            result = ok;
        });
        // Checked right after parse, so the completion must run before parse returns; the lambda
        // also refers to locals that end with this iteration.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(result, c.completion);
        // Must stop the test on a mismatch, since the loop below indexes the recorded objects by
        // the expected count.
        ASSERT_EQ(recorder->objects.size(), c.classes.size());
        for (std::size_t i = 0; i < c.classes.size(); ++i) {
            // typeid on a reference to a polymorphic object gives its runtime class, so the match
            // is exact and a class derived from the expected one would fail.
            const AWSObjectBase& object = *recorder->objects[i];
            EXPECT_EQ(typeid(object), *c.classes[i]);
        }
    }
}

// Goes past the class of each object to the values in it. The null completion shows that a caller
// may leave it out.
TEST_F(AWSParserTest, TheCloudObjectsDecodeTheirModels) {
    parser.parse(
        R"({"state":{"reported":{"cameraLedSettings":{"ledIntensity":40.7},"dynamicTopics":{"values":["Quellarion/MU1/dyn","other"]},"debug":{"WIFI_RSSI":-61,"systemTime":1700000000,"updateTime":{"hours":3,"minutes":4}}}}})",
        TopicType::staticTopic, nullptr);
    ASSERT_EQ(recorder->objects.size(), 3u);
    auto led = std::dynamic_pointer_cast<CameraLedSettingsObject>(recorder->objects[0]);
    ASSERT_TRUE(led);
    // The fraction is cut off, not rounded: 40.7 gives 40, where rounding would give 41.
    EXPECT_EQ(led->cameraLedSettings, 40);
    auto topics = std::dynamic_pointer_cast<DynamicTopicsObject>(recorder->objects[1]);
    ASSERT_TRUE(topics);
    // The list may sit under "values" as well as directly under the key; its first element becomes
    // the path and "other" is ignored.
    EXPECT_EQ(topics->dynamicTopicPath, "Quellarion/MU1/dyn");
    auto debug = std::dynamic_pointer_cast<AWSDebugObject>(recorder->objects[2]);
    ASSERT_TRUE(debug && debug->updateTime);
    EXPECT_EQ(debug->WIFI_RSSI->exactInteger(), -61);
    EXPECT_EQ(debug->updateTime->minutes->exactInteger(), 4);

    // A list whose first element is no text leaves the path empty.
    recorder->objects.clear();
    parser.parse(R"({"state":{"reported":{"dynamicTopics":[7,"x"]}}})", TopicType::staticTopic,
                 nullptr);
    // The object is still delivered, and the text in second place is not used instead of the 7.
    ASSERT_EQ(recorder->objects.size(), 1u);
    EXPECT_EQ(
        std::dynamic_pointer_cast<DynamicTopicsObject>(recorder->objects[0])->dynamicTopicPath, "");
}

// With no delegate nothing receives the objects, so the completion is all this test can observe.
TEST_F(AWSParserTest, ObjectsAreBuiltAndTheCompletionRunsWithoutADelegate) {
    parser.deleagate.reset();
    int calls = 0;
    parser.parse(R"({"state":{"reported":{"navMode":{}}}})", TopicType::staticTopic,
                 [&](bool ok) { calls += ok ? 1 : 100; });
    // Success adds 1 and failure 100, so a total of 1 means exactly one call, with true; a second
    // success would give 2.
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace quellarion
