/*
 * Checks the exact text that TextFrame makes from a command and its argument list, and the inputs
 * for which it makes none. Small builders create Wi-Fi lists, weekly models and delay models, the
 * ApplicationCommand factories wrap them, and getExtraArgs() hands the resulting list to
 * TextFrame. The text is a label with the command name, the packet in hex and a checksum. Clock,
 * time zone and weekday come from a fake calendar that the fixture installs in the runtime, so a
 * test must set the zone before it builds the frame.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/time/RobotDate.h"
#include "platform/sim/FakeDeviceCalendar.h"
#include "protocol/commands/ApplicationCommand.h"
#include "protocol/frames/Convertors.h"
#include "protocol/frames/TextFrame.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

using namespace std::chrono;
using Case = ApplicationCommand::Case;
using Args = CommandArguments;

// Builds a command from its case alone. Tests use it for commands without data, or to pass an
// argument list by hand that the named factories would not produce.
ApplicationCommand C(Case c) {
    return ApplicationCommand(c);
}

// The Wi-Fi list as the validator builds it: the two character counts, each
// character (a UTF-8 sequence) as one text, then the security byte if any.
Args wifi(const std::string& name, const std::string& password,
          std::optional<std::uint8_t> security) {
    // Splits by UTF-8 sequence rather than by byte, so "caf\xc3\xa9" gives four texts, the last of
    // them two bytes long.
    auto characters = [](const std::string& text) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < text.size();) {
            const auto lead = static_cast<unsigned char>(text[i]);
            // The lead byte alone decides the length: 0xC3 gives 2 and 0xE2 gives 3. Continuation
            // bytes are not checked, so the input has to be well-formed UTF-8. The length is at
            // least 1, which guarantees that the loop ends.
            const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            out.push_back(text.substr(i, n));
            i += n;
        }
        return out;
    };
    const auto n = characters(name);
    const auto p = characters(password);
    // The counts are in characters, while the frame carries byte lengths. The name "caf\xc3\xa9"
    // has count 4 here, but its length byte in the expected frame is 05; the three-byte password
    // has count 1 and length byte 03.
    Args list{static_cast<std::int64_t>(n.size()), static_cast<std::int64_t>(p.size())};
    for (const auto& c : n) {
        list.emplace_back(c);
    }
    for (const auto& c : p) {
        list.emplace_back(c);
    }
    // Without a security value the list simply ends after the password. The expected frame for
    // "ab" without password or security still closes with a security byte, 02, so the framer
    // supplies it.
    if (security) {
        list.emplace_back(*security);
    }
    return list;
}

// A weekly slot on a weekday (1 Sunday ... 7 Saturday) at a robot-local time,
// enabled, in spot mode.
std::shared_ptr<TaskOperation> slot(int day, int hours, int minutes) {
    // In a weekly frame a slot takes five bytes: day, 01, hour, minute and mode. Friday at 23:59
    // in spot mode is 0601173b07. The 120 given to the mode model does not appear in the expected
    // bytes.
    auto operation =
        std::make_shared<TaskOperation>(CleaningModeInfoModel(CleaningModeModel::spot, 120),
                                        RobotDate::make(day, hours, minutes), true);
    // The day byte of the frame comes from this field and not from the date: the refusal test sets
    // it to 300 while the date stays valid, and the frame is refused.
    operation->dayIndex = day;
    return operation;
}

// A slot with a day index but neither cleaning mode nor date. Its frame keeps the day byte and
// fills the other four with ff, so day 4 becomes 04ffffffff.
std::shared_ptr<TaskOperation> undated(int day) {
    auto operation = std::make_shared<TaskOperation>(std::nullopt, nullptr, true);
    operation->dayIndex = day;
    return operation;
}

// The seven days in list order Sunday to Saturday.
WeeklyModel::Operations everyDayAt(int hours, int minutes) {
    // List order differs from frame order. The framer writes days 2 to 7 first and day 1 last, so
    // the expected text begins with the slot 0201081e07 and ends with 0101081e07 before the
    // checksum.
    WeeklyModel::Operations operations;
    for (int day = 1; day <= 7; ++day) {
        operations.push_back(slot(day, hours, minutes));
    }
    return operations;
}

// The repeat flag becomes the first argument byte, inverted: 00 when repeating, 01 when not. The
// frequency follows as the second byte, so week(false, 3, ...) starts its arguments with 0103.
std::shared_ptr<WeeklyModel> week(bool repeat, std::optional<int> frequency,
                                  WeeklyModel::Operations operations) {
    auto model = std::make_shared<WeeklyModel>(std::move(operations), repeat, 0);
    // Left empty, this makes the whole argument list disappear: the frame then goes from command
    // code 45 straight to the checksum 02eb, even though the model has a slot.
    model->triggeredBy = frequency;
    return model;
}

// A delay start has a time but no day, so its frame has ff where a weekly slot has the day. Length
// code 2 at 14:05 in regular mode gives the arguments 02ff010e0501.
DelayModel delayAt(int lengthCode, int hours, int minutes, CleaningModeModel mode) {
    auto operation = std::make_shared<TaskOperation>(
        CleaningModeInfoModel(mode, 120), RobotDate::makeDelayStart(hours, minutes), true);
    return DelayModel(operation, lengthCode);
}

// The device pinned at 2024-01-01 00:00:00 UTC in a zone two hours east.
class FrameTest : public ::testing::Test {
  protected:
    // The default member initializers run before this body, so the runtime and the device both
    // exist when the layer is set.
    FrameTest() {
        m_device->setNow(sys_days(2024y / January / 1));
        m_device->setZoneOffset(hours(2));
        // The fixture keeps its own pointer to the installed calendar. Tests can therefore change
        // the zone later and the code under test sees the new value.
        m_runtime.runtime().setLayer<platform::DeviceCalendar>(m_device);
    }
    quellarion::testing::ScopedRuntime m_runtime;
    std::shared_ptr<platform::FakeDeviceCalendar> m_device =
        std::make_shared<platform::FakeDeviceCalendar>();
};

// One expected frame. The separate ownArgs flag is needed because an empty args value is a real
// input here: it means that no list is passed, which can frame differently from an empty list.
struct FrameRow {
    const char* label;
    ApplicationCommand command;
    bool ownArgs;  // true: the command's own getExtraArgs()
    std::optional<Args> args;
    std::string text;
};

// The expected hex reads as the fixed start ab03, two bytes that vary by command group, the
// command code, usually a two-byte argument count, the arguments and the checksum. For "joystick
// forward fast" that is ab03, fff7, 03, 0002, 024b and 02f6, where 02f6 is the sum of all bytes
// before it. Some frames are shorter: repeatWeeklySheduler goes from its code 06 straight to the
// checksum.
TEST_F(FrameTest, EveryCommandFramesToItsExactText) {
    // Several rows fix a conversion. Cycle time 120.9 is cut to 120 (78), and a climbing time of
    // 65 is divided by 6 and cut to 10 (0a). InWatModel::make(60, 20) is written in reverse order
    // as 143c. The clock is the pinned instant in UTC seconds, 65920080, without the two-hour zone
    // offset. The LED mode is case-sensitive: "disco" gives 03, but "DISCO" gives 01.
    const std::vector<FrameRow> rows{
        {"shutdownBrisken", C(Case::shutdownBrisken), true, std::nullopt,
         "Command[Turn Off Robot]:ab03fff805000002aa"},
        {"quitRCMode", C(Case::quitRCMode), true, std::nullopt,
         "Command[Quit Manual Drive Mode]:ab03fff704000002a8"},
        {"joystick forward fast",
         ApplicationCommand::joystick(JoystickDirection::forward, SpeedLevel::fast), true,
         std::nullopt, "Command[Manual Drive]:ab03fff7030002024b02f6"},
        {"joystick left slow",
         ApplicationCommand::joystick(JoystickDirection::left, SpeedLevel::slow), true,
         std::nullopt, "Command[Manual Drive]:ab03fff7030002051902c7"},
        {"joystick stop zero",
         ApplicationCommand::joystick(JoystickDirection::stop, SpeedLevel::zero), true,
         std::nullopt, "Command[Manual Drive]:ab03fff7030002010002aa"},
        {"joystick speed missing", C(Case::joystick), false, Args{JoystickDirection::left},
         "Command[Manual Drive]:ab03fff703000002a7"},
        {"led disco", ApplicationCommand::led(LedModel("disco", 40, true)), true, std::nullopt,
         "Command[LED]:ab03fff710000301280302e3"},
        {"led capital mode", ApplicationCommand::led(LedModel("DISCO", 40, true)), true,
         std::nullopt, "Command[LED]:ab03fff710000301280102e1"},
        {"led without state", ApplicationCommand::led(LedModel("disco", 40, std::nullopt)), true,
         std::nullopt, "Command[LED]:ab03fff710000002b4"},
        {"laser without list", C(Case::laser), true, std::nullopt,
         "Command[Laser]:ab03fff712000002b6"},
        {"laser both off", C(Case::laser), false, Args{LaserModel{false, false, true}},
         "Command[Laser]:ab03fff71200026411032d"},
        {"laser only second", C(Case::laser), false, Args{LaserModel{false, true, std::nullopt}},
         "Command[Laser]:ab03fff71200026401031d"},
        {"home with a list", C(Case::home), false, Args{}, "Command[]:ab03fff708000002ac"},
        {"systemStatus07", C(Case::systemStatus07), true, std::nullopt,
         "Command[Read System Status(07)]:ab03fff807000002ac"},
        {"unknown", C(Case::unknown), true, std::nullopt, "Command[]:ab03fff807000002ac"},
        {"temperature on the power-supply factory", C(Case::temperature), true, std::nullopt,
         "Command[Temperature]:ab03fff809000002ae"},
        {"power-supply command with a list", C(Case::startUpBrisken), false, Args{},
         "Command[Turn On Robot]:ab03fff8060002ab"},
        {"readPSState", C(Case::readPSState), true, std::nullopt, "Command[]:ab03fffa0d000002b4"},
        {"readPSState with a list", C(Case::readPSState), false, Args{std::int64_t{7}},
         "Command[]:ab03fffa0d000002b4"},
        {"readRobotSW", C(Case::readRobotSW), false, Args{std::int64_t{7}},
         "Command[]:ab03ffea0a000002a1"},
        {"repeatWeeklySheduler", C(Case::repeatWeeklySheduler), true, std::nullopt,
         "Command[]:ab03fff90602ac"},
        {"quick start fast mode on",
         ApplicationCommand::featureEnableDisable({QuickModeType::fastMode, true}), true,
         std::nullopt, "Command[]:ab03fff90b00014002f2"},
        {"quick start fast mode off",
         ApplicationCommand::featureEnableDisable({QuickModeType::fastMode, false}), true,
         std::nullopt, "Command[]:ab03fff90b00010002b2"},
        {"quick start timer one on",
         ApplicationCommand::featureEnableDisable({QuickModeType::weeklyTimerOne, true}), true,
         std::nullopt, "Command[]:ab03fff90b00010102b3"},
        {"quick start delay on",
         ApplicationCommand::featureEnableDisable({QuickModeType::delay, true}), true, std::nullopt,
         "Command[]:ab03fff90b00010802ba"},
        {"quick start without flag",
         ApplicationCommand::featureEnableDisable({QuickModeType::delay, std::nullopt}), true,
         std::nullopt, "Command[]:ab03fff90b02b1"},
        {"in-water parameters", ApplicationCommand::setInWatParams(InWatModel::make(60, 20)), true,
         std::nullopt, "Command[Set In Water Feature]:ab03fff90e0002143c0306"},
        {"in-water at the byte limit", ApplicationCommand::setInWatParams(InWatModel::make(255, 0)),
         true, std::nullopt, "Command[Set In Water Feature]:ab03fff90e000200ff03b5"},
        {"realTimeClock", C(Case::realTimeClock), true, std::nullopt,
         "Command[RTC - Real Time Clock]:ab03fff909000465920080042a"},
        {"cycleTime 90", ApplicationCommand::cycleTime(90.0F), true, std::nullopt,
         "Command[Cycle Time]:ab03ffe9010002005a02f3"},
        {"cycleTime 120.9 truncated", ApplicationCommand::cycleTime(120.9F), true, std::nullopt,
         "Command[Cycle Time]:ab03ffe901000200780311"},
        {"cycleTime not a float", C(Case::cycleTime), false, Args{90.0},
         "Command[Cycle Time]:ab03ffe901000200ff0398"},
        {"cleaning mode spot", ApplicationCommand::navigateMethodCleanMode("spot"), true,
         std::nullopt, "Command[Set Cleaning Mode spot]:ab03ffe90300010702a1"},
        {"cleaning mode regular", ApplicationCommand::navigateMethodCleanMode("Regular"), true,
         std::nullopt, "Command[Set Cleaning Mode Regular]:ab03ffe903000101029b"},
        {"climbingWallTime", C(Case::climbingWallTime), true, std::nullopt,
         "Command[]:ab03ffe90200000298"},
        {"climbingWallTime in sixths", C(Case::climbingWallTime), false, Args{65.0},
         "Command[]:ab03ffe90200010a02a3"},
        {"smartVisionEnabled", C(Case::smartVisionEnabled), false, Args{true},
         "Command[]:ab03ffe92100010102b9"},
        {"readInternalsParams", C(Case::readInternalsParams), true, std::nullopt,
         "Command[Internal Params Robot]:ab03fffd0100030100ff03ae"},
        {"readInternalParamsPWS", C(Case::readInternalParamsPWS), true, std::nullopt,
         "Command[Internal Params PWS]:ab03fffd0200030200ff03b0"},
        {"getSystemData bank A", ApplicationCommand::getSystemData(DataBankType::BankA), true,
         std::nullopt, "Command[Get System Data]:ab03fffd0400010102b0"},
        {"getSystemData bank B", ApplicationCommand::getSystemData(DataBankType::BankB), true,
         std::nullopt, "Command[Get System Data]:ab03fffd0400010202b1"},
        {"getSystemData without list", C(Case::getSystemData), false, std::nullopt,
         "Command[Get System Data]:ab03fffd040001ff03ae"},
        {"syncDataAmount", C(Case::syncDataAmount), true, std::nullopt,
         "Command[Count of SystemData Cycles]:ab03fffd05000002af"},
        {"timeZone two hours east", C(Case::timeZone), true, std::nullopt,
         "Command[Timezone]:ab03fffec20002007803e7"},
        {"AWSconnectionStatus", C(Case::AWSconnectionStatus), true, std::nullopt,
         "Command[Cloud Status]:ab03fffedf0000038a"},
        {"serverAddr with a list", C(Case::serverAddr), false, Args{},
         "Command[]:ab03fffece000100037a"},
        {"wifi ab x wep", ApplicationCommand::wifiParams(wifi("ab", "x", std::uint8_t{3})), true,
         std::nullopt, "Network:ab03fffecd000602616201780304bf"},
        {"wifi ab no password no security",
         ApplicationCommand::wifiParams(wifi("ab", "", std::nullopt)), true, std::nullopt,
         "Network:ab03fffecd000502616200020444"},
        {"wifi name outside ASCII",
         ApplicationCommand::wifiParams(wifi("caf\xc3\xa9", "\xe2\x82\xac", std::uint8_t{2})), true,
         std::nullopt, "Network:ab03fffecd000b05636166c3a903e282ac020833"},
        {"productionReset", C(Case::productionReset), true, std::nullopt,
         "Command[Production Reset]:ab03fffffc00010203ab"},
        {"forceUpgrade", C(Case::forceUpgrade), true, std::nullopt,
         "Command[]:ab03ffffe0000100038d"},
        {"startUploadSW", C(Case::startUploadSW), true, std::nullopt, "Command[]:ab03fffb01a90352"},
        {"queryBurnStatus", C(Case::queryBurnStatus), true, std::nullopt,
         "Command[]:ab03fffb04ac0358"},
        {"weekly: every day, Monday first",
         ApplicationCommand::weeklyTimerSettings(week(true, 2, everyDayAt(8, 30))), true,
         std::nullopt,
         "Command[Weekly "
         "Settings]:"
         "ab03fff945002500020201081e070301081e070401081e070501081e070601081e070701081e070101081e070"
         "470"},
        {"weekly: Sunday alone is written last",
         ApplicationCommand::weeklyTimerSettings(week(true, 2, {slot(1, 9, 0)})), true,
         std::nullopt, "Command[Weekly Settings]:ab03fff9450007000201010900070306"},
        {"weekly: first slot of a day wins",
         ApplicationCommand::weeklyTimerSettings(week(true, 1, {slot(3, 10, 0), slot(3, 11, 0)})),
         true, std::nullopt, "Command[Weekly Settings]:ab03fff9450007000103010a00070308"},
        {"weekly: slot without a date",
         ApplicationCommand::weeklyTimerSettings(week(true, 2, {undated(4)})), true, std::nullopt,
         "Command[Weekly Settings]:ab03fff9450007000204ffffffff06f4"},
        {"weekly: not repeating",
         ApplicationCommand::isRepeatMode(week(false, 3, {slot(6, 23, 59)})), true, std::nullopt,
         "Command[Set Weekly Repeat]:ab03fff945000701030601173b070356"},
        {"weekly: without frequency",
         ApplicationCommand::weeklyTimerSettings(week(true, std::nullopt, {slot(2, 8, 0)})), true,
         std::nullopt, "Command[Weekly Settings]:ab03fff94502eb"},
        {"weekly single day",
         ApplicationCommand::weeklySingleDay(week(true, 3, {slot(5, 7, 15), slot(6, 8, 0)})), true,
         std::nullopt, "Command[Weekly Single Day]:ab03fff947000700030501070f07031a"},
        {"weekly single day without slots", ApplicationCommand::weeklySingleDay(week(true, 2, {})),
         true, std::nullopt, "Command[Weekly Single Day]:ab03fff94702ed"},
        {"delay", ApplicationCommand::delaySettings(delayAt(2, 14, 5, CleaningModeModel::regular)),
         true, std::nullopt, "Command[Delay Settings]:ab03fff946000602ff010e05010408"},
        {"delay without length code",
         ApplicationCommand::delaySettings(
             DelayModel(delayAt(2, 14, 5, CleaningModeModel::regular).operation, std::nullopt)),
         true, std::nullopt, "Command[Delay Settings]:ab03fff94602ec"},
    };
    // The order of the rows does not matter: each one builds its own command, and nothing in the
    // loop changes the clock or the zone.
    for (const auto& row : rows) {
        // A missing list and an empty one are not interchangeable. Without a list the power-supply
        // commands have two zero bytes after the code, as in 070000; with an empty list
        // startUpBrisken has only one, 0600. The firmware commands are framed without a list and
        // refused with one.
        const auto args = row.ownArgs ? row.command.getExtraArgs() : row.args;
        // A refused frame compares unequal to every text, so a row also fails if make() returns
        // nothing.
        EXPECT_EQ(TextFrame::make(row.command, args), row.text) << row.label;
    }
}

// The zone is written as signed minutes in two bytes, high byte first. Five hours west is -300,
// which is fed4 in two's complement; 5:30 east is 330, which is 014a.
TEST_F(FrameTest, TimeZoneBytesFollowTheDeviceZone) {
    struct Row {
        seconds offset;
        const char* bytes;
    };
    const std::vector<Row> rows{
        {hours(-5), "ab03fffec20002fed4"},
        {hours(5) + minutes(30), "ab03fffec20002014a"},
        {seconds(-59), "ab03fffec200020000"},  // truncated toward zero
        {hours(0), "ab03fffec200020000"},
    };
    // All rows share one device, so each sets its offset before the packet is built. The empty
    // list passed here is what makes the framer add the zone.
    for (const auto& row : rows) {
        m_device->setZoneOffset(row.offset);
        // packet() gives the raw bytes without label and checksum, which is why the expected
        // strings end right after the two zone bytes.
        const auto packet = TextFrame::packet(C(Case::timeZone), Args{});
        ASSERT_TRUE(packet) << row.bytes;
        EXPECT_EQ(toHexString(*packet), row.bytes);
    }
    // Without a list (as other senders give) the zone is not written.
    EXPECT_EQ(toHexString(*TextFrame::packet(C(Case::timeZone), std::nullopt)), "ab03fffec20000");
}

// A value too large for its field must produce no frame at all. Cutting 256 down to one byte would
// send 0, a valid value with another meaning.
TEST_F(FrameTest, ValuesThatDoNotFitTheirFieldsAreRefusedNotTruncated) {
    // Each text is below 256 bytes, yet together they need 1 + 200 + 1 + 60 + 1 = 263 argument
    // bytes, more than the 255 allowed.
    const std::string longName(200, 'n');
    const std::string longPassword(60, 'p');
    // An empty args value means the command's own list here, unlike in FrameRow; none of these
    // rows needs to pass a missing list explicitly.
    struct Row {
        const char* label;
        ApplicationCommand command;
        std::optional<Args> args;
    };
    // The rows cover both ends of a range as well as malformed lists. A climbing time of 6.0 * 256
    // is the smallest refused value, since it becomes 256 after the division by 6. The Wi-Fi rows
    // also give counts that exceed the list, a negative count and a number in place of a
    // character.
    const std::vector<Row> rows{
        {"in-water interval 256", ApplicationCommand::setInWatParams(InWatModel::make(60, 256)),
         std::nullopt},
        {"in-water pre-hold 300", ApplicationCommand::setInWatParams(InWatModel::make(300, 20)),
         std::nullopt},
        {"in-water negative", ApplicationCommand::setInWatParams(InWatModel::make(-1, 20)),
         std::nullopt},
        {"LED brightness 256", ApplicationCommand::led(LedModel("disco", 256, true)), std::nullopt},
        {"LED brightness -1", ApplicationCommand::led(LedModel("disco", -1, true)), std::nullopt},
        {"cycle time 256", ApplicationCommand::cycleTime(256.0F), std::nullopt},
        {"cycle time negative", ApplicationCommand::cycleTime(-1.0F), std::nullopt},
        {"cycle time not a number",
         ApplicationCommand::cycleTime(std::numeric_limits<float>::quiet_NaN()), std::nullopt},
        {"climbing wall beyond a byte", C(Case::climbingWallTime), Args{6.0 * 256}},
        {"bank 256", C(Case::getSystemData), Args{std::int64_t{256}}},
        {"production value 300", C(Case::productionReset), Args{std::int64_t{300}}},
        {"wifi name of 256 bytes",
         ApplicationCommand::wifiParams(wifi(std::string(256, 'a'), "", 1)), std::nullopt},
        {"wifi name of 128 two-byte characters", ApplicationCommand::wifiParams([] {
             std::string name;
             // 128 characters fit a byte as a count, but they take 256 bytes. The row proves that
             // the limit applies to the encoded length and not to the count in the list.
             for (int i = 0; i < 128; ++i) {
                 name += "\xc3\xa9";
             }
             return wifi(name, "", 1);
         }()),
         std::nullopt},
        {"wifi name and password beyond 255 bytes together",
         ApplicationCommand::wifiParams(wifi(longName, longPassword, 2)), std::nullopt},
        {"wifi counts beyond the list",
         ApplicationCommand::wifiParams(Args{std::int64_t{3}, std::int64_t{0}, "a"}), std::nullopt},
        {"wifi character that is not a text",
         ApplicationCommand::wifiParams(Args{std::int64_t{1}, std::int64_t{0}, std::int64_t{97}}),
         std::nullopt},
        {"wifi negative count",
         ApplicationCommand::wifiParams(Args{std::int64_t{-1}, std::int64_t{0}}), std::nullopt},
        {"weekly frequency 256", ApplicationCommand::weeklyTimerSettings(week(true, 256, {})),
         std::nullopt},
        {"single day 300", ApplicationCommand::weeklySingleDay([] {
             auto model = week(true, 1, {slot(2, 8, 0)});
             // Changed after slot() has built a valid Monday, so the day index is the only value
             // out of range.
             model->operations->front()->dayIndex = 300;
             return model;
         }()),
         std::nullopt},
        {"delay length code -1",
         ApplicationCommand::delaySettings(delayAt(-1, 14, 5, CleaningModeModel::regular)),
         std::nullopt},
        {"firmware frame with a list", C(Case::startUploadSW), Args{}},
        {"status read has no factory", C(Case::getStatusRead), std::nullopt},
    };
    for (const auto& row : rows) {
        // Uses the same list that a normal send would use, unless the row brings its own.
        const auto args = row.args ? row.args : row.command.getExtraArgs();
        EXPECT_FALSE(TextFrame::make(row.command, args)) << row.label;
    }
    // 23 days west is -33120 minutes, below the -32768 that a signed 16-bit field can hold. The
    // check comes last because it changes the zone for the rest of the test.
    m_device->setZoneOffset(hours(-24 * 23));
    EXPECT_FALSE(TextFrame::make(C(Case::timeZone), Args{})) << "zone beyond 16 bits";
}

// The upper edge of the limit whose other side the refusal test covers: one more byte of name or
// password would not fit.
TEST_F(FrameTest, TheLongestWifiCredentialsStillFitOneLengthByte) {
    // 1 + 200 + 1 + 52 + 1 = 255 argument bytes.
    const auto command =
        ApplicationCommand::wifiParams(wifi(std::string(200, 'n'), std::string(52, 'p'), 2));
    const auto text = TextFrame::make(command, command.getExtraArgs());
    ASSERT_TRUE(text);
    // The 22 characters are the label "Network:" (8) and seven bytes in hex (14), the last two
    // being the argument count 00ff.
    EXPECT_EQ(text->substr(0, 22), "Network:ab03fffecd00ff");
}

// The mode text becomes part of the label, which is closed by "]:" before the hex. If brackets,
// colons and line breaks were kept, this input would add a second line that reads like a Turn Off
// Robot frame.
TEST_F(FrameTest, HostModeTextCannotForgeTheFrameHeader) {
    const auto command =
        ApplicationCommand::navigateMethodCleanMode("spot]:ab03fff8050000\nCommand[Turn Off Robot");
    const auto text = TextFrame::make(command, command.getExtraArgs());
    ASSERT_TRUE(text);
    // The first and the last match are at the same place only if the delimiter does not occur
    // twice.
    EXPECT_EQ(text->find("]:"), text->rfind("]:"));
    EXPECT_EQ(text->find('\n'), std::string::npos);
    EXPECT_EQ(text->find('['), text->rfind('['));
    // Only the delimiters and the line break are dropped. Letters, digits and spaces stay, so the
    // remaining text runs together in the name.
    EXPECT_EQ(command.getCommandName(),
              "Set Cleaning Mode spotab03fff8050000CommandTurn Off Robot");
}

// Needs no fixture, because the checksum depends on the bytes alone and not on clock or zone.
TEST(TextFrameChecksumTest, SumWithoutWrapAroundAsLowerCaseHex) {
    struct Row {
        Bytes packet;
        const char* text;
    };
    // The rows also fix the padding. A sum of three hex digits gets a leading zero, as in 02ac,
    // while a single digit gets a leading space, so 5 becomes " 5" and an empty packet " 0".
    const std::vector<Row> rows{
        {{0xAB, 0x03, 0xFF, 0xF8, 0x07, 0x00, 0x00}, "02ac"},
        {[] {
             // 18 * 255 + 70 = 4660, which is 0x1234. Four different digits would reveal a wrong
             // digit or byte order.
             Bytes b(18, 0xFF);
             b.push_back(0x46);
             return b;
         }(),
         "1234"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x38}, "0434"},
        {{0xAB}, "ab"},
        {{0x05}, " 5"},
        {{}, " 0"},
        {Bytes(257, 0xFF), "ffff"},
        {Bytes(256, 0xFF), "ff00"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(TextFrame::Checksum(row.packet), row.text) << row.text;
    }
    // 256 * 255 = 65280, and the two bytes added below bring the sum to 65536. The result has five
    // digits, so the sum is neither cut to 16 bits nor padded to an even length.
    Bytes sum65536(256, 0xFF);
    sum65536.push_back(0xFF);
    sum65536.push_back(0x01);
    EXPECT_EQ(TextFrame::Checksum(sum65536), "10000");
}

TEST_F(FrameTest, CurrentDayIsReadInTheDeviceZone) {
    // 2024-01-01 00:00 UTC is a Monday; two hours east it is still Monday,
    // five hours west it is Sunday evening.
    EXPECT_EQ(Convertors::getCurrentDay(), "Monday");
    // Changing only the offset changes the answer, so the day is worked out again on each call and
    // not kept from the first one.
    m_device->setZoneOffset(hours(-5));
    EXPECT_EQ(Convertors::getCurrentDay(), "Sunday");
}

}  // namespace
}  // namespace quellarion
