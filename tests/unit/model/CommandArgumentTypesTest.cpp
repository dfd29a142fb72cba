/*
 * Checks how command arguments are parsed and turned into the bytes that are sent. The direction
 * and speed functions and the two light models need no runtime or session, so these are plain
 * tests over tables. Two ways of handling bad input run through them: unknown text or numbers may
 * fall back to a fixed choice, while a missing field or an intensity that does not fit a byte
 * gives no bytes at all.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/enums/JoystickDirection.h"
#include "model/enums/SpeedLevel.h"
#include "model/holders/LaserModel.h"
#include "model/holders/LedModel.h"

namespace quellarion {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(JoystickDirectionTest, TextsDigitsAndBytes) {
    struct Row {
        std::string raw;
        std::string digit;
        JoystickDirection direction;
        std::uint8_t byte;
    };
    // The byte is not the digit: it is one higher, so "1" for forward is sent as 0x02 and "0" for
    // stop as 0x01. The digit is only read; rawValue gives the word back.
    const std::vector<Row> rows = {{"forward", "1", JoystickDirection::forward, 0x02},
                                   {"backward", "2", JoystickDirection::backward, 0x03},
                                   {"right", "3", JoystickDirection::right, 0x04},
                                   {"left", "4", JoystickDirection::left, 0x05},
                                   {"stop", "0", JoystickDirection::stop, 0x01}};
    for (const auto& row : rows) {
        EXPECT_EQ(joystickDirectionFromRawValue(row.raw), row.direction);
        EXPECT_EQ(joystickDirectionFromRawValue(row.digit), row.direction);
        EXPECT_EQ(rawValue(row.direction), row.raw);
        EXPECT_EQ(argumentByte(row.direction), row.byte);
    }
    // Anything unknown becomes stop, so a mistyped direction does not move the robot. Matching is
    // exact, with regard to case and blanks.
    for (const char* other : {"Forward", "5", "", "left "}) {
        EXPECT_EQ(joystickDirectionFromRawValue(other), JoystickDirection::stop) << other;
    }
}

TEST(SpeedLevelTest, RawValuesAndSpeedBands) {
    EXPECT_EQ(speedLevelFromRawValue(75), SpeedLevel::fast);
    EXPECT_EQ(speedLevelFromRawValue(0), SpeedLevel::zero);
    // Raw values must match exactly. 74 has no level here, although speedLevel below would place
    // it in the fast band.
    EXPECT_EQ(speedLevelFromRawValue(74), std::nullopt);
    // The byte is the top of the level's band: 0x64 is 100 and 0x19 is 25.
    EXPECT_EQ(argumentByte(SpeedLevel::superFast), 0x64);
    EXPECT_EQ(argumentByte(SpeedLevel::slow), 0x19);
    struct Row {
        std::int64_t speed;
        SpeedLevel level;
    };
    // The bands are 1 to 25, 26 to 50, 51 to 75 and 76 to 100, tested at both edges. Speeds
    // outside are not clamped: 101 gives zero and not superFast.
    const std::vector<Row> rows = {
        {0, SpeedLevel::zero},   {1, SpeedLevel::slow},       {25, SpeedLevel::slow},
        {26, SpeedLevel::mid},   {50, SpeedLevel::mid},       {51, SpeedLevel::fast},
        {75, SpeedLevel::fast},  {76, SpeedLevel::superFast}, {100, SpeedLevel::superFast},
        {101, SpeedLevel::zero}, {-3, SpeedLevel::zero},      {INT64_MIN, SpeedLevel::zero}};
    for (const auto& row : rows) {
        EXPECT_EQ(speedLevel(row.speed), row.level) << row.speed;
    }
}

TEST(LedModelTest, ModeNamesNumbersAndBytes) {
    struct Row {
        std::optional<std::string> mode;
        std::string name;
        std::string number;
    };
    // A mode can be given by name or number. Other text, including "DISCO" in capitals, falls back
    // to blinking.
    const std::vector<Row> rows = {{std::nullopt, "blinking", "1"},
                                   {"1", "blinking", "1"},
                                   {"blinking", "blinking", "1"},
                                   {"2", "constant", "2"},
                                   {"constant", "constant", "2"},
                                   {"3", "disco", "3"},
                                   {"disco", "disco", "3"},
                                   {"DISCO", "blinking", "1"},
                                   {"", "blinking", "1"}};
    for (const auto& row : rows) {
        const LedModel led(row.mode, 40, true);
        EXPECT_EQ(led.getModeName(), row.name) << row.mode.value_or("<none>");
        EXPECT_EQ(led.getModeNumber(), row.number);
        // An absent mode reads as blinking too, but it yields no bytes, whereas unknown text is
        // sent as mode 1. The bytes are state, intensity and mode, so an intensity of 40 appears
        // as 0x28.
        if (row.mode) {
            EXPECT_EQ(led.argumentBytes(),
                      (Bytes{0x01, 0x28, static_cast<std::uint8_t>(std::stoi(row.number))}));
        } else {
            EXPECT_EQ(led.argumentBytes(), std::nullopt);
        }
    }
}

TEST(LedModelTest, ArgumentBytesNeedEveryFieldAndAByteSizedIntensity) {
    EXPECT_EQ(LedModel("disco", 40, std::nullopt).argumentBytes(), std::nullopt);
    EXPECT_EQ(LedModel("disco", std::nullopt, false).argumentBytes(), std::nullopt);
    EXPECT_EQ(LedModel("2", 0, false).argumentBytes(), (Bytes{0x00, 0x00, 0x02}));
    EXPECT_EQ(LedModel("2", 255, false).argumentBytes(), (Bytes{0x00, 0xFF, 0x02}));
    // 256 would wrap to 0 in a byte, so it is refused, as is -1; 0 and 255 are the accepted ends.
    EXPECT_EQ(LedModel("2", 256, false).argumentBytes(), std::nullopt);
    EXPECT_EQ(LedModel("2", -1, false).argumentBytes(), std::nullopt);
}

TEST(LedModelTest, HostFormAndText) {
    EXPECT_EQ(LedModel("2", std::nullopt, std::nullopt).toDict(),
              (ValueMap{{"mode", Value("constant")}, {"intensity", Value()}, {"state", Value()}}));
    EXPECT_EQ(
        LedModel("3", 50, true).toDict(),
        (ValueMap{{"mode", Value("disco")}, {"intensity", Value(50)}, {"state", Value(true)}}));
    // The text form prints -1 and false for absent fields, so it cannot tell them from real
    // values. The host form uses null, and equality below keeps them apart as well.
    EXPECT_EQ(LedModel().toString(), "mode: intensity:-1 state:false");
    EXPECT_EQ(LedModel("disco", 7, true).toString(), "mode:disco intensity:7 state:true");
    EXPECT_NE(LedModel("1", 5, true), LedModel("1", 5, std::nullopt));
}

TEST(LaserModelTest, ArgumentBytes) {
    struct Row {
        std::optional<bool> laser1;
        std::optional<bool> laser2;
        std::optional<Bytes> bytes;
    };
    // The first byte is 0x64 in every row that has bytes. The second names the laser, 0x00 for the
    // first and 0x01 for the second, and is 0x11 when both flags are equal. Either flag being
    // absent gives no bytes.
    const std::vector<Row> rows = {
        {true, false, Bytes{0x64, 0x00}},   {false, true, Bytes{0x64, 0x01}},
        {true, true, Bytes{0x64, 0x11}},    {false, false, Bytes{0x64, 0x11}},
        {std::nullopt, true, std::nullopt}, {true, std::nullopt, std::nullopt}};
    for (const auto& row : rows) {
        EXPECT_EQ((LaserModel{row.laser1, row.laser2, true}).argumentBytes(), row.bytes);
    }
}

}  // namespace
}  // namespace quellarion
