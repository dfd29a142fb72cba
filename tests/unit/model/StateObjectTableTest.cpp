// Every registered shadow key against its class, its fields and its dictionary.

#include <gtest/gtest.h>

#include <functional>

#include "model/state/AWSObjectBase.h"
#include "model/state/CleaningModeObject.h"
#include "model/state/CleaningModesObject.h"
#include "model/state/ConnectionStatusObject.h"
#include "model/state/CycleTimeObject.h"
#include "model/state/DelaySettingsObject.h"
#include "model/state/FBIObject.h"
#include "model/state/InWatModel.h"
#include "model/state/LaserObject.h"
#include "model/state/LedObject.h"
#include "model/state/LocationFileStateObject.h"
#include "model/state/MapStateObject.h"
#include "model/state/NavModeObject.h"
#include "model/state/NextCycleInfoObject.h"
#include "model/state/OnlineLocationEnabledObject.h"
#include "model/state/SystemStateObject.h"
#include "model/state/UTCObject.h"
#include "model/state/WeeklySettingsObject.h"
#include "model/state/WifiObject.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

// One row of the table that drives the tests below. Both key lists are compared as vectors, so
// their order matters as well as their content. The second is not always empty: some classes write
// members even when the section gave them nothing, such as "resetFBI".
struct KeyCase {
    const char* key;
    // A stored predicate lets rows for different classes share one type.
    std::function<bool(const AWSObjectBase&)> isClass;
    // A section with every member of the right kind.
    ValueMap full;
    // The dictionary of an object built from it (updateModel() has run).
    std::vector<std::string> fullKeys;
    // The dictionary of an object built from a list or from members of the wrong kind.
    std::vector<std::string> emptyKeys;
};

template <class T>
std::function<bool(const AWSObjectBase&)> is() {
    // The cast gives null for an object of another class; a class derived from T would pass as
    // well.
    return [](const AWSObjectBase& o) { return dynamic_cast<const T*>(&o) != nullptr; };
}

// GoogleTest finds this by argument lookup, so it must stay in the namespace of KeyCase. It makes
// a failure show the key instead of the bytes of the row.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.key;
}

// A day as the weekly section holds it, used for all seven days. The mode has no cycle time here,
// and the day must still come back from the dictionary unchanged.
Value weekDay() {
    return Value(ValueMap{{"isEnabled", Value(true)},
                          {"time", Value(ValueMap{{"hours", Value(8)}, {"minutes", Value(30)}})},
                          {"cleaningMode", Value(ValueMap{{"mode", Value("floor")}})}});
}

// Key order comes from the class, not from the section: "locFileState" is given "is3dInIotS3"
// first but must list "isInPwsFlash" first. A key found in the expected list but not in the
// section, such as "needToSetPrehold", is added by the model. The cleaning modes run from 60 to 70
// without repeats, so two swapped fields would be noticed. The registry test at the end compares
// these keys with the registered ones, so a newly registered key needs a row here or a place in
// that test's extra list.
std::vector<KeyCase> keyCases() {
    return {
        {"isConnected", is<ConnectionStatusObject>(), {{"connected", Value(1)}}, {"connected"}, {}},
        {"filterBagIndication",
         is<FBIObject>(),
         {{"state", Value(85)}, {"resetFBI", Value(true)}},
         {"state", "resetFBI"},
         {"resetFBI"}},
        {"led",
         is<LedObject>(),
         {{"ledEnable", Value(1)}, {"ledIntensity", Value(50)}, {"ledMode", Value(3)}},
         {"ledEnable", "ledIntensity", "ledMode"},
         {}},
        {"laser",
         is<LaserObject>(),
         {{"laserIntensity", Value(10)},
          {"laserEnable",
           Value(ValueMap{{"laser1", Value(true)}, {"laser2", Value(0)}, {"broadway", Value(1)}})}},
         {"laserIntensity", "laserEnable"},
         {}},
        {"weeklySettings",
         is<WeeklySettingsObject>(),
         {{"isInRepeatMode", Value(1)},
          {"triggeredBy", Value(2)},
          {"sunday", weekDay()},
          {"monday", weekDay()},
          {"tuesday", weekDay()},
          {"wednesday", weekDay()},
          {"thursday", weekDay()},
          {"friday", weekDay()},
          {"saturday", weekDay()}},
         {"isInRepeatMode", "triggeredBy", "sunday", "monday", "tuesday", "wednesday", "thursday",
          "friday", "saturday"},
         {}},
        {"delay",
         is<DelaySettingsObject>(),
         {{"isEnabled", Value(1)},
          {"triggeredBy", Value(3)},
          {"startTime", Value(ValueMap{{"hours", Value(22)}, {"minutes", Value(10)}})},
          {"cleaningMode", Value(ValueMap{{"mode", Value("all")}, {"cycleTime", Value(120)}})}},
         {"isEnabled", "triggeredBy", "startTime", "cleaningMode"},
         {}},
        {"nextCycleInfo",
         is<NextCycleInfoObject>(),
         {{"cleaningMode", Value(ValueMap{{"mode", Value("spot")}})},
          {"nextCycleDuration", Value(30)}},
         {"cleaningMode", "nextCycleDuration"},
         {}},
        {"cycleInfo",
         is<CycleTimeObject>(),
         {{"cycleTime", Value(90.5)},
          {"cleaningMode", Value(ValueMap{{"mode", Value("floor")}, {"cycleTime", Value(90)}})},
          {"cycleStartTime", Value(1766000000)},
          {"cycleStartTimeUTC", Value(1766018000)}},
         {"cycleTime", "cleaningMode", "cycleStartTime", "cycleStartTimeUTC"},
         {}},
        {"cleaningMode",
         is<CleaningModeObject>(),
         {{"mode", Value("cove")}, {"cycleTime", Value(150)}},
         {"mode", "cycleTime"},
         {}},
        {"cleaningModes",
         is<CleaningModesObject>(),
         {{"all", Value(60)},
          {"short", Value(61)},
          {"cove", Value(62)},
          {"floor", Value(63)},
          {"water", Value(64)},
          {"ultra", Value(65)},
          {"spot", Value(66)},
          {"wall", Value(67)},
          {"tictac", Value(68)},
          {"custom", Value(69)},
          {"pickup", Value(70)}},
         {"all", "short", "cove", "floor", "water", "ultra", "spot", "wall", "tictac", "custom",
          "pickup"},
         {"all", "short", "cove", "floor", "water", "ultra", "spot", "wall", "tictac", "custom",
          "pickup"}},
        {"navMode", is<NavModeObject>(), {{"isSmart", Value(true)}}, {"isSmart"}, {}},
        {"mapState",
         is<MapStateObject>(),
         {{"isInPwsFlash", Value(1)}, {"is2dInIotS3", Value(0)}, {"is3dInIotS3", Value(true)}},
         {"isInPwsFlash", "is2dInIotS3", "is3dInIotS3"},
         {}},
        {"locFileState",
         is<LocationFileStateObject>(),
         {{"is3dInIotS3", Value(1)}, {"isInPwsFlash", Value(1)}, {"is2dInIotS3", Value(0)}},
         {"isInPwsFlash", "is2dInIotS3", "is3dInIotS3"},
         {}},
        {"locationEnable",
         is<OnlineLocationEnabledObject>(),
         {{"isEnabled", Value(0)}},
         {"isEnabled"},
         {}},
        {"wifi", is<WifiObject>(), {{"netName", Value("pool-net")}}, {"netName"}, {}},
        {"UTC", is<UTCObject>(), {{"epochTime", Value(1766000000)}}, {"epochTime"}, {}},
        {"inwat",
         is<InWatModel>(),
         {{"preHoldTime", Value(60)}, {"periodicInterval", Value(20)}},
         {"preHoldTime", "periodicInterval", "needToSetPrehold"},
         {"needToSetPrehold"}},
        // The zone name is the simulated phone's, so it is kept; without one the
        // phone's is filled in.
        {"systemState",
         is<SystemStateObject>(),
         {{"pwsState", Value("on")},
          {"robotState", Value("scanning")},
          {"robotType", Value("M")},
          {"isBusy", Value(1)},
          {"rTurnOnCount", Value(41)},
          {"timeZone", Value(330)},
          {"timeZoneName", Value("America/Bogota")}},
         {"pwsState", "robotState", "robotType", "isBusy", "rTurnOnCount", "timeZone",
          "timeZoneName", "needToSetTimeZoneName"},
         {"timeZoneName", "needToSetTimeZoneName"}},
    };
}

class StateObjectKeyTest : public ::testing::TestWithParam<KeyCase> {
  protected:
    // Builds through the registry by the row's key, not by calling a constructor, so each test
    // also covers the link from key to class.
    std::shared_ptr<AWSObjectBase> make(const Value& section) {
        return AWSObjectRegistry::shared()->makeObject(AWSTopicTable::staticTopic, GetParam().key,
                                                       section);
    }
    // Each test gets a runtime of its own, which also supplies the simulated phone that the
    // "systemState" row depends on.
    testing::ScopedRuntime m_runtime;
};

TEST_P(StateObjectKeyTest, KeyBuildsItsClassWithTheFieldsInOrder) {
    auto object = make(Value(GetParam().full));
    // Stops the test here if nothing was built, since the next lines dereference the pointer.
    ASSERT_TRUE(object);
    EXPECT_TRUE(GetParam().isClass(*object));
    EXPECT_EQ(object->toDict().keys(), GetParam().fullKeys);
}

TEST_P(StateObjectKeyTest, MembersKeepTheDocumentsValues) {
    // The object is gone after this statement, so the dictionary is kept in a local for find() to
    // point into.
    auto dict = make(Value(GetParam().full))->toDict();
    // Goes through the given members only; those the model adds are covered by the key list test.
    for (const auto& [name, value] : GetParam().full) {
        ASSERT_NE(dict.find(name), nullptr) << name;
        EXPECT_EQ(*dict.find(name), value) << name;
    }
}

TEST_P(StateObjectKeyTest, SectionGivenAsAListLeavesEveryFieldAtItsDefault) {
    // The list holds a perfectly good section, so the defaults show that the object does not look
    // inside a list for its members.
    auto object = make(Value(ValueList{Value(GetParam().full)}));
    ASSERT_TRUE(object);
    EXPECT_TRUE(GetParam().isClass(*object));
    EXPECT_EQ(object->toDict().keys(), GetParam().emptyKeys);
}

TEST_P(StateObjectKeyTest, MembersOfAnyOtherKindCountAsAbsent) {
    // Built from an empty section, this tells which members the class writes by itself and with
    // what value.
    const ValueMap defaults = make(Value(ValueMap{}))->toDict();
    // Each member in turn gets a value of every kind its field does not take.
    for (const auto& [name, good] : GetParam().full) {
        // Four wrong values are tried per member: null, the good value in a list, and the two
        // chosen below. For "ledEnable" = 1 they are null, [1], {"ledEnable": 1} and "3"; for the
        // "startTime" map they are null, [map], 3 and "3".
        std::vector<Value> wrong = {Value(), Value(ValueList{good})};
        // A map member gets a number because another map would be of the right kind.
        wrong.push_back(good.isMap() ? Value(3) : Value(ValueMap{{name, good}}));
        // Text members get the number 3, since "3" would be valid for them.
        wrong.push_back(good.isText() ? Value(3) : Value("3"));
        for (const Value& bad : wrong) {
            // A fresh copy each time, so only one member is wrong and the others can't hide or
            // cause the result.
            ValueMap section = GetParam().full;
            section.set(name, bad);
            auto dict = make(Value(section))->toDict();
            const Value* got = dict.find(name);
            const Value* fallback = defaults.find(name);
            // Without a default the member must be missing from the dictionary. With one, as for
            // the cleaning modes, it must be present and equal to the default, so the bad value
            // neither gets through nor drops the key.
            if (fallback == nullptr) {
                EXPECT_EQ(got, nullptr) << name << " = " << bad.description();
            } else {
                ASSERT_NE(got, nullptr) << name;
                EXPECT_EQ(*got, *fallback) << name << " = " << bad.description();
            }
        }
    }
}

TEST_P(StateObjectKeyTest, SectionWithoutMembersGivesTheDefaults) {
    // A real map this time, but with no member the class knows. "unrelated" must not reach the
    // dictionary, as the expected list does not name it.
    auto object = make(Value(ValueMap{{"unrelated", Value(1)}}));
    ASSERT_TRUE(object);
    EXPECT_EQ(object->toDict().keys(), GetParam().emptyKeys);
}

// The key becomes the last part of the test name. GoogleTest takes only letters, digits and
// underscores there and wants each name unique, so a key with other characters would need
// converting first.
INSTANTIATE_TEST_SUITE_P(Keys, StateObjectKeyTest, ::testing::ValuesIn(keyCases()),
                         [](const auto& info) { return std::string(info.param.key); });

TEST(StateObjectRegistryTest, EveryClassOfTheModelIsRegistered) {
    // This test has no fixture, so it sets up its own runtime before asking for the registry.
    testing::ScopedRuntime runtime;
    std::vector<std::string> registered;
    for (const auto& entry : AWSObjectRegistry::shared()->entries(AWSTopicTable::staticTopic)) {
        // Entries without a maker are skipped, as they have no class to compare with the table.
        if (entry.maker) {
            registered.push_back(entry.key);
        }
    }
    std::vector<std::string> expected;
    for (const auto& c : keyCases()) {
        expected.push_back(c.key);
    }
    // Registered here and covered by their own tests (FeatureEnObjectTest, FWVersionObjectTest).
    for (const char* key : {"featureEn", "pwsError", "robotError", "versions"}) {
        expected.push_back(key);
    }
    // The registry and the table need not share an order, so both are sorted first. Sorting keeps
    // duplicates, which means a key listed twice on one side fails just like a missing one.
    std::sort(registered.begin(), registered.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(registered, expected) << "every registered key has a row in the table above";
}

}  // namespace
}  // namespace quellarion
