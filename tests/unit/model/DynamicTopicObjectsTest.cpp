// The dynamic-topic messages: reading them from the registry, the temperature
// stamp, and the builders of outgoing objects with good and bad argument lists.

#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "model/AWSObjectBase.h"
#include "model/CoordinatesObject.h"
#include "model/JoystickDirection.h"
#include "model/JoystickObject.h"
#include "model/QuitRCObject.h"
#include "model/SpeedLevel.h"
#include "model/SystemData.h"
#include "model/TempAndIOWaterObject.h"
#include "platform/sim/FakeDeviceCalendar.h"
#include "platform/sim/ScopedRuntime.h"

namespace quellarion {
namespace {

using namespace std::chrono;

// Returns the keys in the order the dictionary holds them. The expectations below are compared as
// vectors, so a changed key order fails a test just as a missing key does.
std::vector<std::string> keysOf(const ValueMap& map) {
    return map.keys();
}

// Every test gets a fresh runtime and a fake device calendar, so stored defaults such as the robot
// zone don't carry over from one test to the next.
class DynamicTopicObjectsTest : public ::testing::Test {
  protected:
    // Both members are already built when this body runs, because their default initialisers come
    // first. The fake calendar can therefore be installed here, before any test creates a message.
    DynamicTopicObjectsTest() {
        m_runtime.runtime().setLayer<platform::DeviceCalendar>(m_device);
        m_device->setZoneOffset(hours(2));  // the phone at GMT+2
    }

    // Builds the message through the registry instead of calling the class directly, so the
    // "temperature" key and its registration are covered too. The result is null both when the
    // registry builds nothing and when it builds another class, so callers assert on it before
    // use.
    std::shared_ptr<TempAndIOWaterObject> temperature(const ValueMap& content) {
        auto object = AWSObjectRegistry::shared()->makeObject(AWSTopicTable::dynamicTopic,
                                                              "temperature", Value(content));
        return std::dynamic_pointer_cast<TempAndIOWaterObject>(object);
    }

    testing::ScopedRuntime m_runtime;
    // Kept as a shared pointer because the runtime is given the same object as its calendar layer.
    std::shared_ptr<platform::FakeDeviceCalendar> m_device =
        std::make_shared<platform::FakeDeviceCalendar>();
};

// The stored zone counts minutes east of GMT, and the host stamp is the robot's stamp minus zone
// times 60 seconds. A zone of 5 turns 600 into 600 - 300 = 300, and a zone of -1 turns 0.5 into
// 60.5.
TEST_F(DynamicTopicObjectsTest, TemperatureStampMovesBackByTheRobotZone) {
    struct Row {
        const char* name;
        std::optional<Value> storedZone;
        std::optional<Value> stamp;
        Value expected;
    };
    // Without a stored zone the phone's offset is used: 10000 - 7200 = 2800. A result below zero
    // is kept, as 600 - 3600 = -3000 shows, but a stamp that is itself missing, zero, negative,
    // text or not finite gives 0 with no shift applied.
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
        // The defaults outlive a single row, so each row either sets the zone or removes it.
        // Without the removal, the row with no zone would read the 0 left by the row before it.
        if (row.storedZone) {
            m_runtime.defaults().set("pwsTimeZone", *row.storedZone);
        } else {
            m_runtime.defaults().remove("pwsTimeZone");
        }
        ValueMap content{{"temperature", Value(27)}};
        // Leaves the key out altogether when the row has no stamp, which is a different input from
        // a stamp of zero.
        if (row.stamp) {
            content.set("timeStamp", *row.stamp);
        }
        auto object = temperature(content);
        ASSERT_NE(object, nullptr);
        const ValueMap host = object->toDict(true, true);
        // The stamp has to be present even when the input had none. The assertion also keeps the
        // next line from dereferencing a null pointer.
        ASSERT_NE(host.find("timestamp"), nullptr);
        EXPECT_EQ(*host.find("timestamp"), row.expected);
    }
}

// The first flag of toDict() lets through the temperature and "measuring", the second lets through
// "inWaterStatus". The stamp depends on neither flag, and with both off it is the only key left.
TEST_F(DynamicTopicObjectsTest, HostDictionaryFollowsTheFeatureFlags) {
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
    // Shows that a missing "measuring" is left out of the host dictionary and not written as
    // false.
    const ValueMap noMeasuring{{"timeStamp", Value(100)}, {"temperature", Value(26.5)}};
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
    // The zone is fixed once because only the keys are compared here, not the value of the stamp.
    m_runtime.defaults().set("pwsTimeZone", Value(0));
    for (const auto& row : rows) {
        auto object = temperature(row.content);
        ASSERT_NE(object, nullptr);
        // The expected order differs from the input: "measuring" comes before "inWaterStatus"
        // although the section lists it after. The order is thus set by toDict(), not by the
        // incoming section.
        EXPECT_EQ(keysOf(object->toDict(row.temp, row.inWat)), row.keys)
            << Value(row.content).description() << " temp " << row.temp << " inWat " << row.inWat;
    }
}

// An object that was never read from a section writes nothing, not even a stamp and not even with
// both flags on. One read from a section lacking "timeStamp" does write a stamp, so the two cases
// must stay distinct.
TEST_F(DynamicTopicObjectsTest, TemperatureRequestIsEmpty) {
    EXPECT_TRUE(TempAndIOWaterObject().toDict().empty());
    EXPECT_TRUE(TempAndIOWaterObject().toDict(true, true).empty());
}

// The cast checks the concrete class, since makeObject() returns a base pointer and a non-null
// result alone would not show that the key is bound to the right type.
TEST_F(DynamicTopicObjectsTest, RegistryBuildsEachDynamicMessage) {
    auto registry = AWSObjectRegistry::shared();
    auto coords = registry->makeObject(AWSTopicTable::dynamicTopic, "allCoordinates",
                                       Value(ValueMap{{"length", Value(2)}}));
    EXPECT_NE(std::dynamic_pointer_cast<CoordinatesObject>(coords), nullptr);
    auto data = registry->makeObject(AWSTopicTable::dynamicTopic, "systemData",
                                     Value(ValueMap{{"rTurnOnCount", Value(4)}}));
    EXPECT_NE(std::dynamic_pointer_cast<SystemData>(data), nullptr);
    // Messages without an incoming class, and values that are no section.
    for (const char* key : {"joystick", "rcMode", "singleCoordinates", "Siri", "nope"}) {
        // The section is a valid empty map each time, so the null result comes from the key and
        // not from the content.
        EXPECT_EQ(registry->makeObject(AWSTopicTable::dynamicTopic, key, Value(ValueMap{})),
                  nullptr)
            << key;
    }
    // "temperature" is a registered key, so here it is the number in place of a section that makes
    // the registry return null.
    EXPECT_EQ(registry->makeObject(AWSTopicTable::dynamicTopic, "temperature", Value(3)), nullptr);
    // A list builds an object with nothing set.
    auto fromList = registry->makeObject(AWSTopicTable::dynamicTopic, "systemData",
                                         Value(ValueList{Value("a")}));
    ASSERT_NE(fromList, nullptr);
    EXPECT_TRUE(fromList->toDict().empty());
}

// The list is taken whole or not at all: a single element that is not a map leaves rtLocation
// unset, even if the other elements are good points. An empty map still counts as a point.
TEST_F(DynamicTopicObjectsTest, CoordinatesReadOnlyAListOfMaps) {
    struct Row {
        const char* name;
        Value rtLocation;
        std::optional<std::size_t> points;
    };
    const ValueMap point{{"seq", Value(1)}, {"x", Value(2.5)}, {"y", Value(-3)}};
    const std::vector<Row> rows = {
        {"two points", Value(ValueList{Value(point), Value(ValueMap{})}), 2},
        {"empty list", Value(ValueList{}), 0},
        {"one element no map", Value(ValueList{Value(point), Value(4)}), std::nullopt},
        {"a map", Value(point), std::nullopt},
        {"a text", Value("[]"), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto object = CoordinatesObject::fromDictionary(
            ValueMap{{"length", Value(2)}, {"rtLocation", row.rtLocation}});
        // Compares presence before size, because an empty list (present, 0 points) and a rejected
        // value (absent) would otherwise look alike.
        EXPECT_EQ(object->rtLocation.has_value(), row.points.has_value());
        if (row.points) {
            EXPECT_EQ(object->rtLocation->size(), *row.points);
        }
    }
    // The second element is a map, so the list is accepted, but its "x" is text and is dropped.
    // That point stays in the list without fields and is written back as an empty map, so
    // positions don't move.
    auto object = CoordinatesObject::fromDictionary(ValueMap{
        {"rtLocation", Value(ValueList{Value(point), Value(ValueMap{{"x", Value("1")}})})}});
    ASSERT_TRUE(object->rtLocation);
    EXPECT_EQ(Value(object->toDict()),
              Value(ValueMap{{"rtLocation", Value(ValueList{Value(point), Value(ValueMap{})})}}));
}

// The text list and the count are each checked strictly, with no conversion. The number 2 among
// the texts discards the entire list instead of being skipped, and 7.5 is not cut to 7.
TEST_F(DynamicTopicObjectsTest, SystemDataReadsOnlyTextListsAndWholeCounts) {
    auto good = SystemData::fromDictionary(
        ValueMap{{"content", Value(ValueList{Value("1"), Value("ab")})}, {"rTurnOnCount", 7}});
    ASSERT_TRUE(good->content);
    EXPECT_EQ(*good->content, (std::vector<std::string>{"1", "ab"}));
    EXPECT_EQ(good->rTurnOnCount, 7);

    auto bad = SystemData::fromDictionary(
        ValueMap{{"content", Value(ValueList{Value("1"), Value(2)})}, {"rTurnOnCount", 7.5}});
    EXPECT_FALSE(bad->content);
    EXPECT_FALSE(bad->rTurnOnCount);
}

// The builder takes its arguments by position and by the type held in std::any: first a vector of
// strings, then an integer count that is not negative. Anything else gives null instead of a
// partly filled object.
TEST_F(DynamicTopicObjectsTest, SystemDataBuilderChecksItsArguments) {
    const std::vector<std::string> fields{"3", "0", "12"};
    struct Row {
        const char* name;
        std::optional<ArgumentList> args;
        bool built;
    };
    // std::any doesn't convert between types, so int and std::int64_t have to be accepted
    // separately, and 1.0 fails although its value is whole. The last row has the right number of
    // elements, so it is the empty values that must be refused.
    const std::vector<Row> rows = {
        {"list and zero", ArgumentList{fields, std::int64_t{0}}, true},
        {"list and an int", ArgumentList{fields, 12}, true},
        {"extra elements are ignored", ArgumentList{fields, 1, std::string("x")}, true},
        {"negative count", ArgumentList{fields, -1}, false},
        {"no list", std::nullopt, false},
        {"empty list", ArgumentList{}, false},
        {"one element", ArgumentList{fields}, false},
        {"count as text", ArgumentList{fields, std::string("1")}, false},
        {"count as double", ArgumentList{fields, 1.0}, false},
        {"fields as text", ArgumentList{std::string("3,0"), 1}, false},
        {"swapped", ArgumentList{1, fields}, false},
        {"empty any", ArgumentList{std::any(), std::any()}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto object = SystemData::toObject(row.args);
        // Uses ASSERT so that a wrong outcome ends the test at this row, with its name in the
        // trace.
        ASSERT_EQ(object != nullptr, row.built);
        if (object) {
            EXPECT_EQ(keysOf(object->toDict()),
                      (std::vector<std::string>{"content", "rTurnOnCount"}));
            EXPECT_EQ(*object->content, fields);
        }
    }
    // A count of 0 is a real value: it must be written out and not be taken for an unset field.
    auto zero = SystemData::toObject(ArgumentList{fields, 0});
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(*zero->toDict().find("rTurnOnCount"), Value(0));
}

// Both arguments must hold the exact enum types. The plain integer 50 is refused although
// SpeedLevel::mid is written as 50, so callers can't pass a raw speed.
TEST_F(DynamicTopicObjectsTest, JoystickBuilderChecksItsArguments) {
    struct Row {
        const char* name;
        std::optional<ArgumentList> args;
        std::optional<ValueMap> dict;
    };
    // The five good rows together use each direction once and pin the number written for each
    // speed level: zero 0, slow 25, mid 50, fast 75 and superFast 100.
    const std::vector<Row> rows = {
        {"left mid", ArgumentList{JoystickDirection::left, SpeedLevel::mid},
         ValueMap{{"direction", Value("left")}, {"speed", Value(50)}}},
        {"stop zero", ArgumentList{JoystickDirection::stop, SpeedLevel::zero},
         ValueMap{{"direction", Value("stop")}, {"speed", Value(0)}}},
        {"forward superFast", ArgumentList{JoystickDirection::forward, SpeedLevel::superFast},
         ValueMap{{"direction", Value("forward")}, {"speed", Value(100)}}},
        {"backward fast", ArgumentList{JoystickDirection::backward, SpeedLevel::fast},
         ValueMap{{"direction", Value("backward")}, {"speed", Value(75)}}},
        {"right slow", ArgumentList{JoystickDirection::right, SpeedLevel::slow},
         ValueMap{{"direction", Value("right")}, {"speed", Value(25)}}},
        {"plain integer speed", ArgumentList{JoystickDirection::left, 50}, std::nullopt},
        {"direction as text", ArgumentList{std::string("left"), SpeedLevel::mid}, std::nullopt},
        {"swapped", ArgumentList{SpeedLevel::mid, JoystickDirection::left}, std::nullopt},
        {"direction only", ArgumentList{JoystickDirection::left}, std::nullopt},
        {"empty list", ArgumentList{}, std::nullopt},
        {"no list", std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto object = JoystickObject::toObject(row.args);
        // Past this line a non-null object implies that the row has a dictionary, which the
        // dereference below relies on.
        ASSERT_EQ(object != nullptr, row.dict.has_value());
        if (object) {
            EXPECT_EQ(Value(object->toDict()), Value(*row.dict));
        }
    }
}

// The mode is optional: while it is unset the request is an empty dictionary, with no "rcMode" key
// holding a null or an empty text.
TEST_F(DynamicTopicObjectsTest, QuitRequestCarriesOnlyItsMode) {
    QuitRCObject quit;
    EXPECT_TRUE(quit.toDict().empty());
    quit.rcMode = "exit";
    EXPECT_EQ(Value(quit.toDict()), Value(ValueMap{{"rcMode", Value("exit")}}));
}

}  // namespace
}  // namespace quellarion
