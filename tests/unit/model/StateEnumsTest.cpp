/*
 * Pins down how robot, station, filter and connection states are converted from texts, Bluetooth
 * codes and numbers, and what they write into dictionaries. Most checks walk a table that is used
 * in both directions, so one row covers writing a text and reading it back. The types differ in
 * how they treat input they can't read: raw text readers give an empty optional, code readers and
 * the filter give an unknown state, and the stored connection text falls back to Bluetooth.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "model/enums/ConectivityType.h"
#include "model/enums/PwsState.h"
#include "model/enums/RobotState.h"
#include "model/holders/FilterState.h"

namespace quellarion {
namespace {

struct RobotStateRow {
    RobotState state;
    std::string raw;
    std::optional<int> code;  // none: never produced from Bluetooth
};

// Codes don't follow the row order: recovery is 3 and notConnected is 7. The empty braces for
// remapping mean no code, not code 0. The unknown state has no row because it has no single code.
const std::vector<RobotStateRow> kRobotStates = {
    {RobotState::initial, "init", 0},         {RobotState::mapping, "mapping", 1},
    {RobotState::remapping, "remapping", {}}, {RobotState::scanning, "scanning", 2},
    {RobotState::finished, "finished", 4},    {RobotState::notConnected, "notConnected", 7},
    {RobotState::fault, "fault", 5},          {RobotState::programming, "programming", 6},
    {RobotState::recovery, "recovery", 3},
};

TEST(RobotStateTest, RawTextsAndBluetoothCodesFollowTheTable) {
    for (const auto& row : kRobotStates) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(rawValue(row.state), row.raw);
        EXPECT_EQ(robotStateFromRawValue(row.raw), row.state);
        EXPECT_EQ(toDict(row.state), (ValueMap{{"robotState", Value(row.raw)}}));
        // Remapping has no code to convert, and reading the empty optional would be undefined.
        if (row.code) {
            EXPECT_EQ(robotStateFromBluetoothCode(static_cast<std::uint8_t>(*row.code)), row.state);
        }
    }
    EXPECT_EQ(rawValue(RobotState::unknown), "unknown");
}

TEST(RobotStateTest, CodesAboveSevenAreUnknownAndNoCodeGivesRemapping) {
    // The counter is an int because a byte would wrap from 255 to 0 and the loop would not end.
    for (int code = 0; code <= 255; ++code) {
        const RobotState state = robotStateFromBluetoothCode(static_cast<std::uint8_t>(code));
        EXPECT_NE(state, RobotState::remapping) << code;
        if (code >= 8) {
            EXPECT_EQ(state, RobotState::unknown) << code;
        }
    }
}

TEST(RobotStateTest, ReadingIsExactAndCaseSensitive) {
    // "initial" is the enumerator's name, while its text is "init"; "init " shows that blanks are
    // not trimmed.
    for (const char* text : {"Init", "initial", "", "INIT", "init "}) {
        EXPECT_EQ(robotStateFromRawValue(text), std::nullopt) << text;
    }
}

TEST(PwsStateTest, RawTextsAndBluetoothCodesFollowTheTable) {
    struct Row {
        PwsState state;
        std::string raw;
        int code;
    };
    const std::vector<Row> rows = {{PwsState::on, "on", 1},
                                   {PwsState::off, "off", 0},
                                   {PwsState::holdWeekly, "holdWeekly", 2},
                                   {PwsState::holdDelay, "holdDelay", 3},
                                   {PwsState::programming, "programming", 4}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(rawValue(row.state), row.raw);
        EXPECT_EQ(pwsStateFromRawValue(row.raw), row.state);
        EXPECT_EQ(pwsStateFromBluetoothCode(static_cast<std::uint8_t>(row.code)), row.state);
        EXPECT_EQ(toDict(row.state), (ValueMap{{"pwsState", Value(row.raw)}}));
    }
    // 5 is the first code past the table and 255 the largest a byte can hold.
    EXPECT_EQ(pwsStateFromBluetoothCode(5), PwsState::unknown);
    EXPECT_EQ(pwsStateFromBluetoothCode(255), PwsState::unknown);
    EXPECT_EQ(pwsStateFromRawValue("holddelay"), std::nullopt);
    // The text "unknown" is readable and gives the unknown state, whereas a misspelt text gives no
    // state, so callers can tell the two apart.
    EXPECT_EQ(pwsStateFromRawValue("unknown"), PwsState::unknown);
}

struct FilterRow {
    double value;
    FilterState expected;
    std::string text;
    // The number expected under "filterStateValue", which is -1 for an unknown state whatever
    // number came in.
    double reported;
};

TEST(FilterStateTest, BandsAreInclusiveAndGapsAreUnknown) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Whole numbers fall into the bands 1 to 25, 26 to 74 and 75 to 99, with 0, 100, 101 and 102
    // standing alone. A fraction between two bands belongs to neither: 25.5 is above 25 and below
    // 26, so it is unknown. The NaN row can be compared because the expected unknown state is made
    // without a number; NaN is not equal even to itself.
    const std::vector<FilterRow> rows = {
        {0, FilterState::empty(0), "empty", 0},
        {0.5, FilterState::unknown(), "unknown", -1},
        {1, FilterState::partllyFull(1), "partially_full", 1},
        {25, FilterState::partllyFull(25), "partially_full", 25},
        {25.5, FilterState::unknown(), "unknown", -1},
        {26, FilterState::gettingFull(26), "getting_full", 26},
        {74, FilterState::gettingFull(74), "getting_full", 74},
        {74.5, FilterState::unknown(), "unknown", -1},
        {75, FilterState::almostFull(75), "almost_full", 75},
        {99, FilterState::almostFull(99), "almost_full", 99},
        {99.5, FilterState::unknown(), "unknown", -1},
        {100, FilterState::full(100), "full", 100},
        {101, FilterState::readError(101), "fault", 101},
        {102, FilterState::notExists(), "not_available", 102},
        {103, FilterState::unknown(), "unknown", -1},
        {-1, FilterState::unknown(), "unknown", -1},
        {nan, FilterState::unknown(), "unknown", -1},
        {inf, FilterState::unknown(), "unknown", -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        // The constructor picks the case from the number, while the named makers in the table fix
        // the case themselves.
        const FilterState state(row.value);
        EXPECT_EQ(state, row.expected);
        EXPECT_EQ(state.toDict(), (ValueMap{{"filterState", Value(row.text)},
                                            {"filterStateValue", Value(row.reported)}}));
    }
}

TEST(FilterStateTest, FullAndEmptyReportFixedValuesWhateverTheyCarry) {
    // The makers don't check the band, so full(42) stays full, and the dictionary says 100 instead
    // of 42.
    EXPECT_EQ(FilterState::full(42).toDict().find("filterStateValue")->doubleValue(), 100.0);
    EXPECT_EQ(FilterState::empty(42).toDict().find("filterStateValue")->doubleValue(), 0.0);
}

TEST(FilterStateTest, EqualityComparesCaseAndPayload) {
    EXPECT_NE(FilterState::partllyFull(10), FilterState::partllyFull(11));
    EXPECT_EQ(FilterState::partllyFull(10), FilterState::partllyFull(10));
    EXPECT_NE(FilterState::notExists(), FilterState::unknown());
    // Same number, different case: 30 lies outside the almost full band, yet the maker does not
    // move it to another case.
    EXPECT_NE(FilterState::gettingFull(30), FilterState::almostFull(30));
}

TEST(ConectivityTypeTest, StoredTextsReadBackExactlyElseBle) {
    struct Row {
        std::optional<std::string> stored;
        ConectivityType expected;
    };
    // Case is not folded, so "WIFI" ends as ble rather than wifi. An absent text and an empty one
    // are separate rows with the same result.
    const std::vector<Row> rows = {{std::nullopt, ConectivityType::ble},
                                   {"ble", ConectivityType::ble},
                                   {"wifi", ConectivityType::wifi},
                                   {"manualBle", ConectivityType::manualBle},
                                   {"manualWifi", ConectivityType::manualWifi},
                                   {"WIFI", ConectivityType::ble},
                                   {"", ConectivityType::ble}};
    for (const auto& row : rows) {
        std::optional<std::string_view> view;
        if (row.stored) {
            // The view only points into the row's string, which lives as long as the table and so
            // outlasts the call.
            view = *row.stored;
        }
        EXPECT_EQ(conectivityTypeFromStringType(view), row.expected)
            << row.stored.value_or("<none>");
    }
    // This reader reports unreadable text instead of falling back to ble.
    EXPECT_EQ(conectivityTypeFromRawValue("Ble"), std::nullopt);
    EXPECT_EQ(rawValue(ConectivityType::manualWifi), "manualWifi");
    EXPECT_TRUE(isBluetooth(ConectivityType::manualBle));
    EXPECT_FALSE(isBluetooth(ConectivityType::manualWifi));
}

}  // namespace
}  // namespace quellarion
