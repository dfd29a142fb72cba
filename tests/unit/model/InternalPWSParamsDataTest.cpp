/*
 * Tests a holder that picks up the robot's time zone and a clock reading when it is constructed,
 * takes its button states from a feature byte through createModel, and writes itself out through
 * toDict. A RobotFeatures object decides which optional entries toDict includes and which buttons
 * filterQuickModesByRobotFeatures lets through. Construction reads the settings store and the
 * device calendar, so a test has to prepare both before it makes a holder. checkAnyDataChange
 * compares two holders, the captured clock included.
 */
#include "model/holders/InternalPWSParamsData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/features/RobotFeatures.h"
#include "platform/sim/FakeDeviceCalendar.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

using namespace std::chrono;

// Builds one feature entry. Without subs the subFeatures key is left out altogether, which is how
// the rows describe a feature that has no sub-feature list.
Value feature(const std::string& id, std::optional<ValueList> subs = std::nullopt) {
    ValueMap dict{{"id", Value(id)}, {"mode", Value("both")}};
    if (subs) {
        dict.set("subFeatures", Value(*subs));
    }
    return Value(dict);
}

// Wraps the entries in the dictionary RobotFeatures is constructed from. The list is a by-value
// parameter, so the move empties only this function's own copy.
std::shared_ptr<RobotFeatures> features(ValueList list) {
    return std::make_shared<RobotFeatures>(
        ValueMap{{"isSmart", Value(false)}, {"features", Value(std::move(list))}}, "SN-1");
}

// Puts a fake calendar in place of the runtime's DeviceCalendar layer, so the current time and the
// zone offset stand still until a test moves them.
class InternalPWSParamsDataTest : public ::testing::Test {
  protected:
    // Noon UTC on 1 March 2026, with an offset of 5 h 30 min. The half hour matters: a conversion
    // that kept only whole hours would give 300 minutes instead of 330 and fail the tests below.
    InternalPWSParamsDataTest() {
        m_runtime.runtime().setLayer<platform::DeviceCalendar>(m_device);
        m_device->setNow(sys_days(2026y / March / 1) + hours(12));
        m_device->setZoneOffset(hours(5) + minutes(30));
    }

    testing::ScopedRuntime m_runtime;
    // The fixture keeps its own handle to the installed fake, so a test can still change the clock
    // or the offset between two holders.
    std::shared_ptr<platform::FakeDeviceCalendar> m_device =
        std::make_shared<platform::FakeDeviceCalendar>();
};

// The zone is counted in minutes and the stored value beats the phone: a stored 120 stays 120
// while the phone is at 330. With no stored value the phone's offset is converted, so minus 3 h 30
// min becomes -210.
TEST_F(InternalPWSParamsDataTest, ZoneComesFromTheStoreAndAStoredZeroIsGmt) {
    struct Row {
        std::optional<int> stored;
        seconds phone;
        int zone;
    };
    const std::vector<Row> rows = {
        {120, hours(5) + minutes(30), 120},
        {std::nullopt, hours(5) + minutes(30), 330},
        {std::nullopt, -(hours(3) + minutes(30)), -210},
        // A robot at GMT stays at GMT, whatever the phone's zone.
        {0, hours(5) + minutes(30), 0},
        {-300, hours(1), -300},
    };
    for (const auto& row : rows) {
        if (row.stored) {
            m_runtime.defaults().set("pwsTimeZone", Value(*row.stored));
        } else {
            // All rows share one store, so the key written by an earlier row has to be removed, or
            // the "absent" rows would read the 120 stored before them.
            m_runtime.defaults().remove("pwsTimeZone");
        }
        m_device->setZoneOffset(row.phone);
        // A new holder is made for each row, after the store and the offset are set, because the
        // zone is picked up during construction.
        EXPECT_EQ(InternalPWSParamsData().robotTimeZone, row.zone)
            << (row.stored ? std::to_string(*row.stored) : "absent");
    }
}

// systemTime is the UTC count plus the zone offset. For 5 h 30 min that adds 18000 + 1800 = 19800
// seconds, so noon UTC is held as if it were 17:30 GMT.
TEST_F(InternalPWSParamsDataTest, ClockIsLocalWallTimeCountedAsGmt) {
    InternalPWSParamsData holder;
    const auto utc = duration_cast<seconds>(m_device->now().time_since_epoch()).count();
    EXPECT_EQ(holder.systemTime, utc + 5 * 3600 + 30 * 60);
}

// The clock is part of the comparison: a freshly answered holder made in a
// later second always counts as new, one made in the same second with the same
// settings does not.
TEST_F(InternalPWSParamsDataTest, CreationSecondTakesPartInChangeDetection) {
    InternalPWSParamsData first;
    InternalPWSParamsData sameSecond;
    EXPECT_FALSE(first.checkAnyDataChange(sameSecond));
    EXPECT_FALSE(first.checkAnyDataChange(first));
    // Only the clock moves here. The settings stay equal, so the one second alone has to make the
    // next holder count as changed.
    m_device->setNow(m_device->now() + seconds(1));
    InternalPWSParamsData later;
    EXPECT_TRUE(first.checkAnyDataChange(later));
    // The comparison leaves didSet untouched on both sides, even when it finds a change.
    EXPECT_FALSE(first.didSet);
    EXPECT_FALSE(later.didSet);
}

// Each row alters one field of an otherwise equal holder and expects the difference to be seen
// from both sides, so going from unset to set counts just as much as the reverse. A newly compared
// field needs a row here.
TEST_F(InternalPWSParamsDataTest, EveryComparedFieldCountsAsAChange) {
    using Change = std::function<void(InternalPWSParamsData&)>;
    const std::vector<std::pair<const char*, Change>> rows = {
        {"zone", [](auto& h) { h.robotTimeZone += 60; }},
        {"buttons appear",
         [](auto& h) { h.quickModesModel = std::vector<QuickModeFeatureModel>{}; }},
        {"button value",
         [](auto& h) {
             h.quickModesModel = std::vector<QuickModeFeatureModel>{{QuickModeType::delay, true}};
         }},
        {"weekly appears", [](auto& h) { h.weeklyModel = std::make_shared<WeeklyModel>(); }},
        {"delay appears", [](auto& h) { h.delayModel = DelayModel(nullptr, 2); }},
        {"network", [](auto& h) { h.robotCurrentWifiNetwork = "pool"; }},
        {"version", [](auto& h) { h.pwsSWVersion = "1.2"; }},
        {"clock", [](auto& h) { h.systemTime += 1; }},
    };
    for (const auto& [name, change] : rows) {
        InternalPWSParamsData base;
        // Both holders start with one delay button that is off, so the "button value" row differs
        // only in the enabled state and not in the length of the list.
        base.quickModesModel = std::vector<QuickModeFeatureModel>{{QuickModeType::delay, false}};
        InternalPWSParamsData other;
        other.quickModesModel = base.quickModesModel;
        // Proves that the pair is equal before the change. Otherwise the checks below could pass
        // because of some other difference.
        ASSERT_FALSE(base.checkAnyDataChange(other)) << name;
        change(other);
        EXPECT_TRUE(base.checkAnyDataChange(other)) << name;
        EXPECT_TRUE(other.checkAnyDataChange(base)) << name;
    }
    // didSet is not compared.
    InternalPWSParamsData a;
    InternalPWSParamsData b;
    b.didSet = true;
    EXPECT_FALSE(a.checkAnyDataChange(b));
}

// 0x49 is 0100 1001, three set bits, and three buttons come out enabled. Buttons that are off are
// still listed, with false. A button's place in the list is not its bit number: the set bits are
// 0, 3 and 6, while the enabled entries are at indexes 0, 2 and 4.
TEST_F(InternalPWSParamsDataTest, FeatureByteBuildsSevenButtonsInFixedOrder) {
    InternalPWSParamsData holder;
    holder.createModel(bits(0x49));
    ASSERT_TRUE(holder.quickModesModel);
    const std::vector<QuickModeFeatureModel> expected = {
        {QuickModeType::delay, true},
        {QuickModeType::floorOnly, false},
        {QuickModeType::fastMode, true},
        {QuickModeType::pickupMode, false},
        {QuickModeType::weeklyTimerOne, true},
        {QuickModeType::weeklyTimerTwo, false},
        {QuickModeType::weeklyTimerThree, false},
    };
    EXPECT_EQ(*holder.quickModesModel, expected);

    // A second call replaces the earlier states: the pickup button at index 3 was off with 0x49
    // and is on with 0xF0.
    holder.createModel(bits(0xF0));
    EXPECT_EQ((*holder.quickModesModel)[3], QuickModeFeatureModel(QuickModeType::pickupMode, true));

    // No list and a short list keep what is there.
    const auto before = holder.quickModesModel;
    holder.createModel(std::nullopt);
    EXPECT_EQ(holder.quickModesModel, before);
    // Three bits cannot describe seven buttons, so nothing is rebuilt; a partial list would lose
    // the states already held.
    holder.createModel(std::vector<Bit>{Bit::one, Bit::one, Bit::one});
    EXPECT_EQ(holder.quickModesModel, before);
}

// An entry can depend on the robot, on the holder or on both. The weekly and delay models need an
// offered feature and a model, quickModesModel needs only the offer, and the network name needs
// only a value. The keys are compared as a vector, so their order counts too.
TEST_F(InternalPWSParamsDataTest, HostDictionaryKeysFollowTheFeatures) {
    struct Row {
        const char* name;
        std::shared_ptr<RobotFeatures> robot;
        bool withModels;
        std::vector<std::string> keys;
    };
    // Each feature carries a sub-feature here, because the rows with bare "14", "3" and "5" show
    // that a feature without one opens no entry.
    const auto pwsAndTimers =
        features({feature("14", ValueList{feature("141")}), feature("3", ValueList{feature("32")}),
                  feature("5", ValueList{feature("52")})});
    const std::vector<Row> rows = {
        {"no features",
         nullptr,
         true,
         {"robotTimeZone", "robotCurrentWifiNetwork", "pwsSWVersion"}},
        {"pws feature without sub-features",
         features({feature("14")}),
         true,
         {"robotTimeZone", "robotCurrentWifiNetwork", "pwsSWVersion"}},
        {"timers without sub-feature lists",
         features({feature("3"), feature("5")}),
         true,
         {"robotTimeZone", "robotCurrentWifiNetwork", "pwsSWVersion"}},
        {"everything offered",
         pwsAndTimers,
         true,
         {"robotTimeZone", "robotCurrentWifiNetwork", "pwsSWVersion", "quickModesModel",
          "weeklyModel", "delayModel"}},
        {"offered but no models",
         pwsAndTimers,
         false,
         {"robotTimeZone", "pwsSWVersion", "quickModesModel"}},
    };
    for (const auto& row : rows) {
        InternalPWSParamsData holder;
        // When this is skipped the network name stays unset as well, which is why
        // robotCurrentWifiNetwork is missing from the last row's keys.
        if (row.withModels) {
            holder.robotCurrentWifiNetwork = "pool";
            holder.weeklyModel = std::make_shared<WeeklyModel>();
            holder.delayModel = DelayModel(nullptr, 1);
        }
        EXPECT_EQ(holder.toDict(row.robot).keys(), row.keys) << row.name;
    }
    // Without buttons the offered list is present and empty, not left out.
    InternalPWSParamsData empty;
    const ValueMap dict = empty.toDict(pwsAndTimers);
    // Stops the test if the key is absent, since the next line dereferences the pointer that find
    // returns.
    ASSERT_NE(dict.find("quickModesModel"), nullptr);
    EXPECT_EQ(*dict.find("quickModesModel"), Value(ValueList{}));
}

// The result follows the holder's list, not the order of the sub-features: the first row offers
// 141 before 143, yet the weekly entry precedes Delay. Sub-feature 143 lets through all three
// weekly timers, so in the second row it matches both the first and the third. A button the robot
// does not offer is dropped, as fbiIndicator is in the first row.
TEST_F(InternalPWSParamsDataTest, OfferedButtonsKeepListOrderAndAppearOnce) {
    struct Row {
        const char* name;
        std::vector<QuickModeFeatureModel> modes;
        ValueList subs;
        ValueList expected;
    };
    // Builds the written form of a button: its type as display text plus its on/off state.
    auto entry = [](const char* text, bool on) {
        return Value(ValueMap{{"type", Value(text)}, {"isEnabled", Value(on)}});
    };
    const std::vector<Row> rows = {
        {"weekly and delay",
         {{QuickModeType::weeklyTimerTwo, true},
          {QuickModeType::fbiIndicator, true},
          {QuickModeType::delay, false}},
         {feature("141"), feature("143")},
         {entry("Weekly timer - every 2nd day", true), entry("Delay", false)}},
        {"completed weekly sub-features match by id",
         {{QuickModeType::weeklyTimerOne, false}, {QuickModeType::weeklyTimerThree, true}},
         {feature("143")},
         {entry("Weekly timer - every day", false), entry("Weekly timer - every 3rd day", true)}},
        {"a sub-feature listed twice gives one entry",
         {{QuickModeType::fastMode, true}, {QuickModeType::floorOnly, false}},
         {feature("146"), feature("146"), feature("145")},
         {entry("Fast mode", true), entry("Floor only", false)}},
        {"no type never matches",
         {{std::nullopt, true}, {QuickModeType::pickupMode, true}},
         {feature("147")},
         {entry("Set pickup", true)}},
        {"nothing offered", {{QuickModeType::delay, true}}, {feature("146")}, {}},
    };
    for (const auto& row : rows) {
        InternalPWSParamsData holder;
        holder.quickModesModel = row.modes;
        auto result = holder.filterQuickModesByRobotFeatures(features({feature("14", row.subs)}));
        // A result is required even for "nothing offered", where it must be an empty list and not
        // a missing one.
        ASSERT_TRUE(result) << row.name;
        EXPECT_EQ(Value(*result), Value(row.expected)) << row.name;
    }
}

}  // namespace
}  // namespace quellarion
