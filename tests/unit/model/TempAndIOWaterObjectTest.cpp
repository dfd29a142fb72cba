// The temperature reading of the dynamic topic and the registry of dynamic-topic messages.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "model/state/AWSObjectBase.h"
#include "model/state/CoordinatesObject.h"
#include "model/state/SystemData.h"
#include "model/state/TempAndIOWaterObject.h"
#include "platform/sim/FakeDeviceCalendar.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

using namespace std::chrono;

// Keeps the map's own key order, so the comparisons below check order and not just presence.
std::vector<std::string> keysOf(const ValueMap& map) {
    return map.keys();
}

class TempAndIOWaterObjectTest : public ::testing::Test {
  protected:
    // The phone's zone is set apart from GMT so that the fallback to it shows: two hours move a
    // stamp by 7200 seconds, while a missing fallback would leave it as it was.
    TempAndIOWaterObjectTest() {
        m_runtime.runtime().setLayer<platform::DeviceCalendar>(m_device);
        m_device->setZoneOffset(hours(2));  // the phone at GMT+2
    }

    // Builds the reading through the registry, by topic and key, instead of calling the class
    // directly. The result is null when nothing or another class was made, so callers assert
    // before using it.
    std::shared_ptr<TempAndIOWaterObject> temperature(const ValueMap& content) {
        auto object = AWSObjectRegistry::shared()->makeObject(AWSTopicTable::dynamicTopic,
                                                              "temperature", Value(content));
        return std::dynamic_pointer_cast<TempAndIOWaterObject>(object);
    }

    testing::ScopedRuntime m_runtime;
    std::shared_ptr<platform::FakeDeviceCalendar> m_device =
        std::make_shared<platform::FakeDeviceCalendar>();
};

// The host stamp is the robot's stamp minus its zone, which is stored in minutes: 600 - 5 * 60 =
// 300. A zone of -1 moves the stamp forward, 0.5 + 60 = 60.5.
TEST_F(TempAndIOWaterObjectTest, TemperatureStampMovesBackByTheRobotZone) {
    struct Row {
        const char* name;
        std::optional<Value> storedZone;
        std::optional<Value> stamp;
        Value expected;
    };
    // A valid stamp is not held at zero after the shift: 600 - 60 * 60 gives -3000. A stamp that
    // is missing, not a number, infinite, zero or negative gives plain 0 with no shift; with zone
    // 5, a shifted zero would be -300.
    const std::vector<Row> rows = {
        {"robot 5 minutes east", Value(5), Value(600), Value(300.0)},
        {"robot at GMT keeps the stamp", Value(0), Value(600), Value(600.0)},
        {"no zone stored: the phone's two hours", std::nullopt, Value(10000), Value(2800.0)},
        {"shift beyond the stamp", Value(60), Value(600), Value(-3000.0)},
        {"decimal stamp", Value(-1), Value(0.5), Value(60.5)},
        {"no stamp", Value(5), std::nullopt, Value(0)},
        {"zero stamp", Value(5), Value(0), Value(0)},
        {"negative stamp", Value(5), Value(-10), Value(0)},
        {"stamp as text", Value(5), Value("600"), Value(0)},
        {"infinite stamp", Value(5), Value(std::numeric_limits<double>::infinity()), Value(0)},
        {"not a number", Value(5), Value(std::nan("")), Value(0)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.storedZone) {
            m_runtime.defaults().set("pwsTimeZone", *row.storedZone);
        } else {
            // The defaults last through the whole loop, so the zone left by the row before has to
            // be removed for the phone's zone to be used.
            m_runtime.defaults().remove("pwsTimeZone");
        }
        ValueMap content{{"temperature", Value(27)}};
        if (row.stamp) {
            content.set("timeStamp", *row.stamp);
        }
        auto object = temperature(content);
        ASSERT_NE(object, nullptr);
        const ValueMap host = object->toDict(true, true);
        ASSERT_NE(host.find("timestamp"), nullptr);
        EXPECT_EQ(*host.find("timestamp"), row.expected);
    }
}

// The first flag governs temperature and measuring together, the second inWaterStatus. A flag only
// permits an entry: without a usable member in the message there is still none.
TEST_F(TempAndIOWaterObjectTest, HostDictionaryFollowsTheFeatureFlags) {
    struct Row {
        ValueMap content;
        bool temp;
        bool inWat;
        std::vector<std::string> keys;
    };
    const ValueMap full{{"timeStamp", Value(100)},
                        {"temperature", Value(26.5)},
                        {"inWaterStatus", Value("in")},
                        {"measuring", Value(true)}};
    const ValueMap noMeasuring{{"timeStamp", Value(100)}, {"temperature", Value(26.5)}};
    // The timestamp key appears in each row, even with both flags off, and even in the last row,
    // whose message has no stamp.
    const std::vector<Row> rows = {
        {full, true, true, {"timestamp", "temperature", "measuring", "inWaterStatus"}},
        {full, true, false, {"timestamp", "temperature", "measuring"}},
        {full, false, true, {"timestamp", "inWaterStatus"}},
        {full, false, false, {"timestamp"}},
        {noMeasuring, true, false, {"timestamp", "temperature"}},
        {noMeasuring, false, true, {"timestamp"}},
        // Members of the wrong kind are absent.
        {{{"temperature", Value("hot")}, {"inWaterStatus", Value(1)}, {"measuring", Value(7)}},
         true,
         true,
         {"timestamp"}},
    };
    // Only keys are compared here, so the zone merely has to be fixed; 0 applies no shift.
    m_runtime.defaults().set("pwsTimeZone", Value(0));
    for (const auto& row : rows) {
        auto object = temperature(row.content);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(keysOf(object->toDict(row.temp, row.inWat)), row.keys)
            << Value(row.content).description() << " temp " << row.temp << " inWat " << row.inWat;
    }
}

// A message with no members gives an empty dictionary even with both flags on, not even a
// timestamp. That differs from the last row above, where members are present but of the wrong
// kind.
TEST_F(TempAndIOWaterObjectTest, TemperatureRequestIsEmpty) {
    EXPECT_TRUE(TempAndIOWaterObject::fromDictionary(ValueMap{})->toDict().empty());
    EXPECT_TRUE(TempAndIOWaterObject::fromDictionary(ValueMap{})->toDict(true, true).empty());
}

TEST_F(TempAndIOWaterObjectTest, RegistryBuildsEachDynamicMessage) {
    auto registry = AWSObjectRegistry::shared();
    // makeObject returns a common base type, so the casts are what tell which class the key
    // selected.
    auto coords = registry->makeObject(AWSTopicTable::dynamicTopic, "allCoordinates",
                                       Value(ValueMap{{"length", Value(2)}}));
    EXPECT_NE(std::dynamic_pointer_cast<CoordinatesObject>(coords), nullptr);
    auto data = registry->makeObject(AWSTopicTable::dynamicTopic, "systemData",
                                     Value(ValueMap{{"rTurnOnCount", Value(4)}}));
    EXPECT_NE(std::dynamic_pointer_cast<SystemData>(data), nullptr);
    // Messages without an incoming class, and values that are no section.
    for (const char* key : {"joystick", "rcMode", "singleCoordinates", "Siri", "nope"}) {
        EXPECT_EQ(registry->makeObject(AWSTopicTable::dynamicTopic, key, Value(ValueMap{})),
                  nullptr)
            << key;
    }
    EXPECT_EQ(registry->makeObject(AWSTopicTable::dynamicTopic, "temperature", Value(3)), nullptr);
    // A list builds an object with nothing set.
    auto fromList = registry->makeObject(AWSTopicTable::dynamicTopic, "systemData",
                                         Value(ValueList{Value("a")}));
    // Being built and being filled are separate outcomes: the pointer must be valid before its
    // empty dictionary can be checked.
    ASSERT_NE(fromList, nullptr);
    EXPECT_TRUE(fromList->toDict().empty());
}

}  // namespace
}  // namespace quellarion
