/*
 * Checks the system state record in both directions. An incoming section becomes an object through
 * the registry or fromDictionary, with members of the wrong kind left absent, and toObject turns
 * command arguments into an outgoing request. Reading also compares the robot's zone name with the
 * phone's, so the fixture installs a fake calendar set to Asia/Kolkata before any object is built.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "model/state/AWSObjectBase.h"
#include "model/state/SystemStateObject.h"
#include "platform/sim/FakeDeviceCalendar.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

class SystemStateObjectTest : public ::testing::Test {
  protected:
    // All members are initialized before this body runs, so m_device already exists although it is
    // declared after the runtime it is installed in.
    SystemStateObjectTest() {
        m_runtime.runtime().setLayer<platform::DeviceCalendar>(m_device);
        m_device->setZoneIdentifier("Asia/Kolkata");
    }

    testing::ScopedRuntime m_runtime;
    std::shared_ptr<platform::FakeDeviceCalendar> m_device =
        std::make_shared<platform::FakeDeviceCalendar>();
};

TEST_F(SystemStateObjectTest, RegistryReadsTheSectionByKind) {
    const ValueMap section{{"pwsState", Value("on")},
                           {"robotState", Value("scanning")},
                           {"robotType", Value("M")},
                           {"isBusy", Value(true)},
                           {"rTurnOnCount", Value(41)},
                           {"timeZone", Value(330)},
                           {"timeZoneName", Value("Asia/Kolkata")},
                           {"needToSetTimeZoneName", Value(true)}};
    // The registry returns a common base type. The cast gives null if this topic and key produced
    // nothing or another class, and the assertion after it catches both.
    auto object =
        std::dynamic_pointer_cast<SystemStateObject>(AWSObjectRegistry::shared()->makeObject(
            AWSTopicTable::staticTopic, "systemState", Value(section)));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->pwsState, "on");
    EXPECT_EQ(object->robotState, "scanning");
    EXPECT_EQ(object->isBusy, NumberValue(true));
    EXPECT_EQ(object->rTurnOnCount, NumberValue(41));
    // The phone's zone matched, so nothing needs setting; the flag in the
    // section itself is never read.
    EXPECT_EQ(object->needToSetTimeZoneName, false);

    // Members of the wrong kind stay absent.
    auto wrong = SystemStateObject::fromDictionary(ValueMap{{"pwsState", Value(1)},
                                                            {"isBusy", Value("true")},
                                                            {"timeZone", Value(ValueMap{})},
                                                            {"timeZoneName", Value(3)}});
    EXPECT_TRUE(wrong->toDict().empty());
    // A list has no keys to read from, so it gives an object with nothing set, not a null pointer.
    EXPECT_TRUE(SystemStateObject::fromArray(ValueList{Value("on")})->toDict().empty());
}

// updateModel both judges and replaces the name: it notes whether the stored name differs from the
// phone's, then stores the phone's.
TEST_F(SystemStateObjectTest, UpdateModelComparesTheZoneNameWithThePhone) {
    struct Row {
        std::optional<std::string> name;
        bool needToSet;
    };
    // The comparison is exact, letter case included, so "asia/kolkata" counts as different. A
    // missing name also needs setting.
    const std::vector<Row> rows = {
        {"Asia/Kolkata", false},
        {"Europe/Paris", true},
        {"asia/kolkata", true},
        {std::nullopt, true},
    };
    for (const auto& row : rows) {
        SystemStateObject object;
        object.timeZoneName = row.name;
        object.updateModel();
        // The flag must reflect the name held before the call. If the name were replaced before
        // the comparison, the Europe/Paris row would match and give false.
        EXPECT_EQ(object.needToSetTimeZoneName, row.needToSet) << row.name.value_or("(none)");
        EXPECT_EQ(object.timeZoneName, "Asia/Kolkata");
    }
}

// Only the first argument shapes the request, and it yields a single key; the 3 after the zone
// name is ignored.
TEST_F(SystemStateObjectTest, OutgoingRequestHoldsOneKey) {
    struct Row {
        const char* name;
        std::optional<CommandArguments> args;
        std::optional<ValueMap> dict;  // nothing: no object
    };
    // An empty list or a first argument of another type still gives an object, whose dictionary is
    // empty. Only a missing list gives null, so a non-null result does not prove that there is
    // something to send.
    const std::vector<Row> rows = {
        {"on", CommandArguments{SystemStateCommandType::briskenOn()},
         ValueMap{{"pwsState", Value("on")}}},
        {"off", CommandArguments{SystemStateCommandType::briskenOff()},
         ValueMap{{"pwsState", Value("off")}}},
        {"clean mode", CommandArguments{SystemStateCommandType::cleaningModeTurnOn()},
         ValueMap{{"pwsState", Value("onCleanMode")}}},
        {"zone name", CommandArguments{SystemStateCommandType::timeZoneName("Europe/Paris"), 3},
         ValueMap{{"timeZoneName", Value("Europe/Paris")}}},
        {"empty list", CommandArguments{}, ValueMap{}},
        {"first argument of another type", CommandArguments{std::string("on")}, ValueMap{}},
        {"no list", std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto object = SystemStateObject::toObject(row.args);
        ASSERT_EQ(object != nullptr, row.dict.has_value());
        if (object) {
            EXPECT_EQ(Value(object->toDict()), Value(*row.dict));
        }
    }
}

}  // namespace
}  // namespace quellarion
