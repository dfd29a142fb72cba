/*
 * Drives a simulated robot from a simulated phone over one in-memory runtime and checks the text
 * frames that come back. Tests built on the fixture start a robot and a connected phone, send a
 * framed command and look at the parsed answers, at the raw notifications, or at the robot's own
 * log of commands and refusals. State set on the robot, or left by earlier commands, shows up in
 * later records, so the order of calls within a test matters. Other tests restart the pair with
 * another configuration or inject one fault before asking. The last test needs no connection and
 * scans for several robots at once.
 */
#include "robot/RobotSimulator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "robot/PwsNames.h"
#include "support/ScopedRuntime.h"
#include "unit/simulator/TestPhone.h"

namespace quellarion::testing {
namespace {

using sim::AnswerFault;
using sim::RobotSimulator;

// A command packet framed as the phone frames it for its profile.
Bytes packet(std::uint16_t profile, std::uint8_t command, const std::optional<Bytes>& args) {
    // The head is the same for every profile, with the profile's high byte first: 0xFFF8 and
    // command 0x07 give ab 03 ff f8 07.
    Bytes p{0xAB, 0x03, static_cast<std::uint8_t>(profile >> 8),
            static_cast<std::uint8_t>(profile & 0xFF), command};
    // An absent argument list and an empty one are framed alike.
    const bool withArgs = args && !args->empty();
    // What follows the head depends on the profile. Arguments are written out for 0xFFF9 and in
    // the default branch; the 0xFFF8 and 0xFFFB branches ignore them, so a test that passes some
    // there sends the same packet as without.
    switch (profile) {
        case 0xFFF8:
            // Two zero bytes close the packet whatever the command, so 0xFFF8 with 0x07 ends as ab
            // 03 ff f8 07 00 00.
            p.insert(p.end(), {0x00, 0x00});
            break;
        case 0xFFF9:
            // Without arguments nothing is added here, not even a zero length, and the packet is
            // the bare five-byte head. The default branch differs: it writes the length in both
            // cases.
            if (withArgs) {
                p.push_back(0x00);
                // The length is a single byte, so an argument list longer than 255 bytes would be
                // given a wrapped length.
                p.push_back(static_cast<std::uint8_t>(args->size()));
                p.insert(p.end(), args->begin(), args->end());
            }
            break;
        case 0xFFFB: {
            // This profile ends in the low byte of the sum of the head. For command 0x01 that is
            // ab + 03 + ff + fb + 01 = 0x2a9, so a9 is added.
            unsigned sum = 0;
            for (auto b : p) {
                sum += b;
            }
            p.push_back(static_cast<std::uint8_t>(sum & 0xFF));
            break;
        }
        default:
            // A zero byte and the length come first, then the arguments if there are some. LED
            // with 01 28 03 becomes ab 03 ff f7 10 00 03 01 28 03; ping ends in 00 00.
            p.push_back(0x00);
            p.push_back(static_cast<std::uint8_t>(withArgs ? args->size() : 0));
            if (withArgs) {
                p.insert(p.end(), args->begin(), args->end());
            }
    }
    return p;
}

// Fixture that holds one robot and one phone connected to it. SetUp() starts them with the default
// configuration; a test that needs another configuration or a prepared state calls start() again,
// which replaces both, so references taken from the old robot must not be used afterwards.
class RobotSimulatorTest : public ::testing::Test {
  public:
    void SetUp() override { start({}); }
    void start(RobotSimulator::Config config, sim::SimulatedRobotState state = {}) {
        // The phone is let go before the robot it is linked to, and both before the runtime is
        // drained, so that nothing of the old pair is still pending when the new one is made.
        phone.reset();
        robot.reset();
        rt.drain();  // the old device's link ends before the new phone listens
        robot = RobotSimulator::create(rt.radio(), std::move(config), std::move(state));
        phone = TestPhone::make(rt);
        phone->connect(robot->identifier());
        // A failed assertion here returns from start() and not from the test body that called it.
        // In SetUp() it keeps the body from running; after a later start() the body goes on.
        ASSERT_TRUE(phone->subscriber.has_value()) << "the simulator subscribes to the phone";
    }
    // Sends one command and returns the answers to it alone, since what the phone had received
    // before is cleared first. A command that is answered late or not at all gives an empty list,
    // so callers that use at(0) get an exception, and thus a failed test, rather than a bad read.
    std::vector<TestAnswer> ask(std::uint16_t profile, std::uint8_t command,
                                std::optional<Bytes> args = std::nullopt,
                                const std::string& name = "") {
        phone->clear();
        EXPECT_TRUE(phone->send(commandFrame(name, packet(profile, command, args))));
        return phone->answers();
    }

    // Declared first so that it is destroyed last: the phone and the robot are both made on this
    // runtime and go before it.
    ScopedRuntime rt;
    std::shared_ptr<RobotSimulator> robot;
    std::shared_ptr<TestPhone> phone;
};

// One command to send and the shape of the answer expected for it. The rows share one robot and
// run in table order, so a row may see state left by the rows above it.
struct CommandRow {
    // Names the row in a failure message; it is not sent.
    const char* command;
    // Goes into the frame as the command's name. The network frame takes no name, so for profile
    // 0xFFFE with 0xCD this text has no effect.
    const char* display;
    std::uint16_t profile;
    std::uint8_t byte;
    std::optional<Bytes> args;
    // Expected status of the first answer. Nonzero values are expected results too, such as 4 for
    // the profile that has no device command.
    std::uint8_t status;
    std::size_t payload;  // bytes after the status byte of the first answer
    std::size_t answers;  // answers in all (status pushes and lists included)
};

// Every command of the internal command set, framed as the phone frames it.
const std::vector<CommandRow> kCommands = {
    {"joystick", "Manual Drive", 0xFFF7, 0x03, Bytes{0x02, 0x4B}, 0, 0, 1},
    {"led", "LED", 0xFFF7, 0x10, Bytes{0x01, 0x28, 0x03}, 0, 3, 1},
    {"setInWatParams", "Set In Water Feature", 0xFFF9, 0x0E, Bytes{0x0A, 0x05}, 0, 0, 1},
    {"cycleTime", "Cycle Time", 0xFFE9, 0x01, Bytes{0x00, 0x5A}, 0, 0, 2},
    {"navigateMethodCleanMode", "Set Cleaning Mode spot", 0xFFE9, 0x03, Bytes{0x07}, 0, 0, 2},
    {"weeklyTimerSettings", "Weekly Settings", 0xFFF9, 0x45,
     Bytes{0x00, 0x02, 0x02, 0x01, 0x08, 0x1E, 0x07}, 0, 37, 1},
    {"weeklySingleDay", "Weekly Single Day", 0xFFF9, 0x47,
     Bytes{0x00, 0x01, 0x03, 0x01, 0x07, 0x00, 0x02}, 0, 7, 1},
    {"isRepeatMode", "Set Weekly Repeat", 0xFFF9, 0x45, Bytes{0x01, 0x01}, 0, 37, 1},
    {"delaySettings", "Delay Settings", 0xFFF9, 0x46, Bytes{0x02, 0xFF, 0x01, 0x0E, 0x05, 0x01}, 0,
     6, 1},
    {"featureEnableDisable", "", 0xFFF9, 0x0B, Bytes{0x40}, 0, 1, 1},
    {"getSystemData", "Get System Data", 0xFFFD, 0x04, Bytes{0x01}, 0, 0, 1},
    {"wifiParams", "Wifi Params", 0xFFFE, 0xCD, Bytes{0x02, 0x61, 0x62, 0x01, 0x78, 0x03}, 0, 0, 2},
    {"quitRCMode", "Quit Manual Drive Mode", 0xFFF7, 0x04, std::nullopt, 0, 0, 1},
    {"resetFaults", "", 0xFFF7, 0x05, std::nullopt, 0, 0, 2},
    {"shutdownBrisken", "Turn Off Robot", 0xFFF8, 0x05, std::nullopt, 0, 0, 2},
    {"startUpBrisken", "Turn On Robot", 0xFFF8, 0x06, std::nullopt, 0, 0, 2},
    {"powerOnCleanMode", "Power On Clean Mode", 0xFFF8, 0x04, std::nullopt, 0, 0, 1},
    {"home", "", 0xFFF7, 0x08, std::nullopt, 0, 0, 1},
    {"resetBrisken", "", 0xFFF7, 0x09, std::nullopt, 0, 0, 1},
    {"resetFilterIndication", "Reset Filter Indicator", 0xFFF7, 0x0A, std::nullopt, 0, 0, 2},
    {"autocleanEnable", "", 0xFFF7, 0x0B, std::nullopt, 0, 0, 1},
    {"cardTest", "", 0xFFF7, 0x0E, std::nullopt, 0, 0, 1},
    {"ping", "", 0xFFF7, 0x0F, std::nullopt, 0, 0, 1},
    {"setLedIndicator", "", 0xFFF7, 0x10, std::nullopt, 0, 0, 1},
    {"laser", "Laser", 0xFFF7, 0x12, std::nullopt, 0, 0, 1},
    {"temperature", "Temperature", 0xFFF8, 0x09, std::nullopt, 0, 9, 1},
    {"climbingWallTime", "", 0xFFE9, 0x02, std::nullopt, 0, 0, 1},
    {"weeklyProgram", "", 0xFFFE, 0x04, std::nullopt, 0, 1, 1},
    {"repeatWeeklySheduler", "", 0xFFF9, 0x06, std::nullopt, 0, 0, 1},
    {"realTimeClock", "RTC - Real Time Clock", 0xFFF9, 0x09, Bytes{0x65, 0x92, 0x00, 0x80}, 0, 0,
     1},
    {"rcCodeDelaySetTime", "", 0xFFF9, 0x1F, std::nullopt, 0, 0, 1},
    {"rcCodeOperateTimer", "", 0xFFF9, 0x20, std::nullopt, 0, 0, 1},
    {"smartVisionEnabled", "", 0xFFE9, 0x21, std::nullopt, 0, 0, 1},
    {"readCycleTime", "", 0xFFEA, 0x01, std::nullopt, 0, 2, 1},
    {"readClimbingWallTime", "", 0xFFEA, 0x02, std::nullopt, 0, 1, 1},
    {"readWeeklySettings", "", 0xFFFA, 0x45, std::nullopt, 0, 37, 1},
    {"readDelaySettings", "", 0xFFFA, 0x46, std::nullopt, 0, 5, 1},
    {"readRepeatWeeklySheduler", "", 0xFFFE, 0x06, std::nullopt, 0, 1, 1},
    {"readRealTimeClock", "", 0xFFFA, 0x09, std::nullopt, 0, 4, 1},
    {"readFeatureEnableDisable", "", 0xFFFA, 0x0B, std::nullopt, 0, 1, 1},
    {"readCOMBoardSerialNumber", "", 0xFFFE, 0x0C, std::nullopt, 0, 8, 1},
    {"readPSState", "", 0xFFFA, 0x0D, std::nullopt, 0, 2, 1},
    {"readOwnerOfWeeklyTimerOrDelay", "", 0xFFFE, 0x0E, std::nullopt, 0, 1, 1},
    {"readCurrentMMISelectionOfDelay", "", 0xFFFE, 0x0F, std::nullopt, 0, 1, 1},
    {"readDelayModeSetTime", "", 0xFFFE, 0x10, std::nullopt, 0, 1, 1},
    {"visionState", "", 0xFFEA, 0x21, std::nullopt, 0, 1, 1},
    {"getPWSSupportFeatures", "", 0xFFFA, 0x1A, std::nullopt, 0, 1, 1},
    {"readPoolSize", "", 0xFFEA, 0x08, std::nullopt, 0, 1, 1},
    {"readRobotSW", "", 0xFFEA, 0x0A, std::nullopt, 0, 3, 1},
    {"readRobotHW", "", 0xFFEA, 0x0B, std::nullopt, 0, 1, 1},
    {"readRobotSN", "", 0xFFEA, 0x0C, std::nullopt, 0, 10, 1},
    {"readMluLedSW", "", 0xFFEA, 0x1A, std::nullopt, 0, 1, 1},
    {"readMluLedHW", "", 0xFFEA, 0x1B, std::nullopt, 0, 1, 1},
    {"readMluLedSN", "", 0xFFEA, 0x1C, std::nullopt, 0, 1, 1},
    {"readNumberOfWeeksPassFromBistRtcBurning", "", 0xFFFE, 0x07, std::nullopt, 0, 1, 1},
    {"readOwnerOfWeeklyTimerAndDelay", "", 0xFFFA, 0x0E, std::nullopt, 0, 1, 1},
    {"readCurrentPwsSelectionOfDelay", "", 0xFFFA, 0x0F, std::nullopt, 0, 1, 1},
    {"readPwsSw", "", 0xFFFA, 0x2A, std::nullopt, 0, 3, 1},
    {"readPWSHw", "", 0xFFFA, 0x2B, std::nullopt, 0, 1, 1},
    {"readPwsSN", "", 0xFFFA, 0x2C, std::nullopt, 0, 8, 1},
    {"readNavigationAndCleanMode", "", 0xFFFA, 0x03, std::nullopt, 0, 1, 1},
    {"startUploadSW", "", 0xFFFB, 0x01, std::nullopt, 0, 0, 1},
    {"palyloadPacket", "", 0xFFFB, 0x02, std::nullopt, 0, 0, 1},
    {"finishUpload", "", 0xFFFB, 0x03, std::nullopt, 0, 0, 1},
    {"queryBurnStatus", "", 0xFFFB, 0x04, std::nullopt, 0, 0, 1},
    {"getStatusRead", "", 0xFFFC, 0x01, std::nullopt, 4, 0, 1},  // no device command
    {"readInternalsParams", "Internal Params Robot", 0xFFFD, 0x01, Bytes{0x01, 0x00, 0xFF}, 0, 170,
     1},
    {"readInternalParamsPWS", "Internal Params PWS", 0xFFFD, 0x02, Bytes{0x02, 0x00, 0xFF}, 0, 237,
     1},
    {"syncDataAmount", "Count of SystemData Cycles", 0xFFFD, 0x05, std::nullopt, 0, 2, 1},
    {"numberOfCycleToUpload", "Number Of Cycle To Upload", 0xFFFD, 0x03, std::nullopt, 0, 2, 1},
    {"uploadSystemData", "", 0xFFFD, 0xFF, std::nullopt, 0, 0, 1},
    {"systemStatus07", "Read System Status(07)", 0xFFF8, 0x07, std::nullopt, 0, 52, 1},
    {"timeZone", "Timezone", 0xFFFE, 0xC2, Bytes{0x00, 0x78}, 0, 0, 1},
    {"timeZoneName", "", 0xFFF8, 0xC2, std::nullopt, 0, 0, 1},
    {"serverAddr", "", 0xFFFE, 0xCE, Bytes{0x00}, 0, 0, 1},
    {"bleOff", "", 0xFFFE, 0xDD, std::nullopt, 0, 0, 1},
    {"wifiConnenctionStatus", "Network Status", 0xFFFE, 0xDE, std::nullopt, 1, 0, 1},
    {"AWSconnectionStatus", "Cloud Status", 0xFFFE, 0xDF, std::nullopt, 4, 0, 1},
    {"wifiSSID", "Wifi SSID", 0xFFFE, 0xC3, std::nullopt, 0, 0, 1},
    {"getWifiList", "Get Nearby Networks", 0xFFFE, 0xC4, std::nullopt, 0, 0, 2},
    {"cameraLedSettings", "", 0xFFF7, 0x10, std::nullopt, 0, 0, 1},
    {"forceUpgrade", "", 0xFFFF, 0xE0, Bytes{0x00}, 0, 0, 1},
    {"upgradeStatus", "", 0xFFFF, 0xE1, Bytes{0x00}, 0, 0, 1},
    {"productionReset", "Production Reset", 0xFFFF, 0xFC, Bytes{0x02}, 0, 0, 1},
    {"unknown", "", 0xFFF8, 0x07, std::nullopt, 0, 52, 1},
};

TEST_F(RobotSimulatorTest, EveryCommandGetsItsAnswerFrame) {
    // Fails when a row is added or lost without this count being changed as well.
    ASSERT_EQ(kCommands.size(), 85u);
    for (const auto& row : kCommands) {
        SCOPED_TRACE(row.command);
        // Joining a network is the one command in the table that travels in the other kind of
        // frame.
        const bool network = row.profile == 0xFFFE && row.byte == 0xCD;
        const auto bytes = packet(row.profile, row.byte, row.args);
        const auto frame = network ? networkFrame(bytes) : commandFrame(row.display, bytes);
        phone->clear();
        ASSERT_TRUE(phone->send(frame));
        const auto answers = phone->answers();
        // This has to stop the test on a mismatch, because front() below must not be called on an
        // empty list. Each row expects at least one answer.
        ASSERT_EQ(answers.size(), row.answers);
        // The first answer is the direct reply to the command. A status push or list behind it is
        // covered here by the count alone.
        const auto& a = answers.front();
        EXPECT_EQ(a.sop, "ab");
        EXPECT_EQ(a.path, "03");
        EXPECT_EQ(a.profile, row.profile);
        EXPECT_EQ(a.command, row.byte);
        EXPECT_EQ(a.status, row.status);
        EXPECT_EQ(a.payload.size(), row.payload);
        EXPECT_TRUE(a.checksumOk);
        // Answer texts are lower-case hexadecimal, as the phone matches them.
        EXPECT_EQ(a.text.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    // Each frame was logged as a command, including those answered with a nonzero status. Refusal
    // is counted for frames that cannot be read, not for commands the robot declines.
    EXPECT_EQ(robot->commands().size(), kCommands.size());
    EXPECT_EQ(robot->refusedFrames(), 0u);
}

// Sets distinct values in the robot's state and finds them at their offsets in the 52-byte status
// record, then checks that commands change the same record.
TEST_F(RobotSimulatorTest, SystemStatusRecordCarriesTheLiveState) {
    auto& s = robot->state();
    s.robotState = 3;
    s.filterBag = 2;
    s.smart = true;
    s.nextMode = 5;
    s.nextDuration = 90;
    s.cycleStart = 3600;
    s.cycleStartUtc = 1800;
    s.cycleTimes[0] = 90;
    // The table of cycle times starts at offset 30 with two bytes an entry, so entry 10 lies at 30
    // + 2 * 10 = 50, the last word of the record.
    s.cycleTimes[10] = 0xFFFF;
    auto a = ask(0xFFF8, 0x07, std::nullopt, "Read System Status(07)").at(0);
    EXPECT_EQ(a.payload[0], 3);
    EXPECT_EQ(a.payload[1], 0) << "off";
    EXPECT_EQ(a.payload[2], 2);
    EXPECT_EQ(a.payload[3], 1);
    // The current cycle time is held apart from the table: it reads 120 although the first table
    // entry was just set to 90.
    EXPECT_EQ(a.word(4), 120);
    EXPECT_EQ(a.dword(6), 3600u);
    EXPECT_EQ(a.dword(10), 1800u);
    EXPECT_EQ(a.payload[14], 1);
    EXPECT_EQ(a.payload[15], 5);
    EXPECT_EQ(a.word(16), 90);
    EXPECT_EQ(a.word(30), 90);
    EXPECT_EQ(a.word(50), 0xFFFF);

    // Commands change it; the device pushes the new status by itself.
    auto answers = ask(0xFFF8, 0x06, std::nullopt, "Turn On Robot");
    // The first answer acknowledges the command and the second is the pushed status record, which
    // is why the checks below look at index 1.
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].command, 0x07);
    EXPECT_EQ(answers[1].payload[1], 1) << "on";
    EXPECT_EQ(answers[1].payload[0], 2) << "scanning";
    answers = ask(0xFFE9, 0x03, Bytes{0x07}, "Set Cleaning Mode spot");
    EXPECT_EQ(answers.at(1).payload[3], 7);
    EXPECT_EQ(answers.at(1).word(4), 30) << "the spot mode's cycle time";
    answers = ask(0xFFE9, 0x01, Bytes{0x00, 0x2D}, "Cycle Time");
    EXPECT_EQ(answers.at(1).word(4), 45);
    // The new duration goes both to the current cycle time and to the table entry of the selected
    // mode. Modes count from 1, so mode 7 is entry 6, at 30 + 12 = 42.
    EXPECT_EQ(answers.at(1).word(30 + 2 * 6), 45);
    answers = ask(0xFFF7, 0x0A, std::nullopt, "Reset Filter Indicator");
    EXPECT_EQ(answers.at(1).payload[2], 0);

    // A state edited by the test is pushed on changed().
    phone->clear();
    robot->state().robotState = 5;
    robot->changed();
    // The push has to be delivered before the phone's answers are read.
    rt.drain();
    EXPECT_EQ(phone->answers().at(0).payload[0], 5);
}

TEST_F(RobotSimulatorTest, TemperatureRecord) {
    robot->state().temperature = 28;
    robot->state().measuring = true;
    // The zone is sent in minutes, high byte first: 0x0078 is 120, two hours east.
    ask(0xFFFE, 0xC2, Bytes{0x00, 0x78}, "Timezone");
    ask(0xFFF9, 0x09, Bytes{0x00, 0x01, 0x51, 0x80}, "RTC - Real Time Clock");  // 86400
    // The clock that was just set runs on with the runtime's time, so ten seconds must show in the
    // record.
    rt.advance(std::chrono::seconds(10));
    auto a = ask(0xFFF8, 0x09, std::nullopt, "Temperature").at(0);
    EXPECT_EQ(a.payload[0], 1);
    EXPECT_EQ(a.word(1), 28);
    EXPECT_EQ(a.payload[3], 1);
    EXPECT_EQ(a.payload[4], 1);
    // The last four of the nine bytes: 86400 + 10 + 7200 = 93610.
    EXPECT_EQ(a.dword(5), 86400u + 10 + 120 * 60) << "local time: the clock plus the zone";
}

// Schedules are sent with three commands and must come back the same from the matching read
// commands and from the large PWS record.
TEST_F(RobotSimulatorTest, WeeklyDelayAndQuickModesAreKeptAndReadBack) {
    // Monday 08:30 enabled spot, then Sunday 07:00 enabled short, every second day.
    auto echo = ask(0xFFF9, 0x45,
                    Bytes{0x00, 0x02, 0x02, 0x01, 0x08, 0x1E, 0x07, 0x01, 0x01, 0x07, 0x00, 0x02},
                    "Weekly Settings")
                    .at(0);
    // Two leading bytes and seven days of five bytes each: 2 + 7 * 5 = 37. The days keep fixed
    // places, so day d starts at 2 + 5 * (d - 1) whatever the order in which they were sent.
    ASSERT_EQ(echo.payload.size(), 37u);
    EXPECT_EQ(echo.payload[0], 0) << "repeat on";
    EXPECT_EQ(echo.payload[1], 2);
    // Sunday first.
    EXPECT_EQ(Bytes(echo.payload.begin() + 2, echo.payload.begin() + 7),
              (Bytes{0x01, 0x01, 0x07, 0x00, 0x02}));
    EXPECT_EQ(Bytes(echo.payload.begin() + 7, echo.payload.begin() + 12),
              (Bytes{0x02, 0x01, 0x08, 0x1E, 0x07}));
    // Changes one day and the two leading bytes. Day 4 is found at 2 + 5 * 3 = 17 below.
    ask(0xFFF9, 0x47, Bytes{0x01, 0x03, 0x04, 0x01, 0x09, 0x0F, 0x05}, "Weekly Single Day");
    auto read = ask(0xFFFA, 0x45).at(0);
    // The flag is inverted: 0 stands for repeating and 1 for not repeating.
    EXPECT_EQ(read.payload[0], 1) << "repeat off";
    EXPECT_EQ(Bytes(read.payload.begin() + 17, read.payload.begin() + 22),
              (Bytes{0x04, 0x01, 0x09, 0x0F, 0x05}));

    ask(0xFFF9, 0x46, Bytes{0x02, 0xFF, 0x01, 0x0E, 0x05, 0x01}, "Delay Settings");
    // The read answer leaves out the 0xFF that was sent as the second byte, so it has five bytes
    // where the command had six.
    EXPECT_EQ(ask(0xFFFA, 0x46).at(0).payload, (Bytes{0x02, 0x01, 0x0E, 0x05, 0x01}));

    ask(0xFFF9, 0x0B, Bytes{0x40});
    EXPECT_EQ(ask(0xFFFA, 0x0B).at(0).payload, Bytes{0x40});

    // The PWS record carries all of it.
    auto pws = ask(0xFFFD, 0x02, Bytes{0x02, 0x00, 0xFF}, "Internal Params PWS").at(0);
    EXPECT_EQ(pws.payload[65], 0x40);
    EXPECT_EQ(pws.payload[72], 1);
    // The same five-byte days follow the repeat flag at 72 here, from 73 on, so day 4 is at 73 +
    // 15 = 88 and the seven days end where the delay begins, at 108.
    EXPECT_EQ(Bytes(pws.payload.begin() + 88, pws.payload.begin() + 93),
              (Bytes{0x04, 0x01, 0x09, 0x0F, 0x05}));
    // Unlike the short read answer, this record keeps all six bytes of the delay as they were
    // sent, the 0xFF included.
    EXPECT_EQ(Bytes(pws.payload.begin() + 108, pws.payload.begin() + 114),
              (Bytes{0x02, 0xFF, 0x01, 0x0E, 0x05, 0x01}));
    EXPECT_EQ(pws.payload[213], 3);
}

// Checks fixed offsets in the two long parameter records. The words checked in the robot's record
// have the low byte first and those in the PWS record the high byte first, hence wordLe() for one
// and word() for the other.
TEST_F(RobotSimulatorTest, InternalParameterRecords) {
    auto& s = robot->state();
    s.ledOn = true;
    s.ledIntensity = 100;
    s.ledMode = 3;
    s.turnOnCount = 300;
    // 0xFED4 is -300 minutes in two's complement.
    ask(0xFFFE, 0xC2, Bytes{0xFE, 0xD4}, "Timezone");  // five hours west, as the phone writes it

    auto r = ask(0xFFFD, 0x01, Bytes{0x01, 0x00, 0xFF}, "Internal Params Robot").at(0);
    EXPECT_EQ(r.wordLe(132), 800);
    EXPECT_EQ(r.wordLe(138), 120);
    // 300 is 0x012C, stored as 2c 01.
    EXPECT_EQ(r.wordLe(146), 300);
    EXPECT_EQ(r.payload[152], 2);
    EXPECT_EQ(r.wordLe(153), 5);
    // 0xA1 is 20 * 8 + 1, so the upper five bits hold 20 and the lower three hold 1.
    EXPECT_EQ(r.payload[157], 0xA1) << "intensity 100, disco";
    EXPECT_EQ(r.payload[167], 1);
    EXPECT_EQ(r.payload[168], 0x34);
    EXPECT_EQ(r.payload[169], 0x12);

    auto p = ask(0xFFFD, 0x02, Bytes{0x02, 0x00, 0xFF}, "Internal Params PWS").at(0);
    EXPECT_EQ(p.payload[39], 3);
    EXPECT_EQ(p.word(40), 12);
    // The two bytes of the zone come back as they were sent, with the sign kept.
    EXPECT_EQ(p.payload[63], 0xFE);
    EXPECT_EQ(p.payload[64], 0xD4);
    EXPECT_EQ(p.payload[118], 0xFF) << "no network joined";
    EXPECT_EQ(p.word(217), 120);
    EXPECT_EQ(p.word(235), 100);

    // Lights off read as a byte below 8.
    ask(0xFFF7, 0x10, Bytes{0x00, 0x32, 0x02}, "LED");
    EXPECT_LT(ask(0xFFFD, 0x01, Bytes{0x01, 0x00, 0xFF}).at(0).payload[157], 8);
}

TEST_F(RobotSimulatorTest, PsStateCapabilitiesAndSerials) {
    robot->state().psState = 3;
    robot->state().pwsFeatures = 0x05;
    auto st = ask(0xFFFA, 0x0D).at(0);
    EXPECT_EQ(hexText(st.payload), "0003") << "the text reads as the decimal state";
    EXPECT_EQ(ask(0xFFFA, 0x1A).at(0).payload, Bytes{0x05});
    const auto sn = ask(0xFFEA, 0x0C).at(0).payload;
    EXPECT_EQ(std::string(sn.begin(), sn.end()), "T4460MXK21");
}

// Banks 1 and 2 return the two blocks of the first history entry. The fill bytes differ in every
// block, so a mix-up of entries or blocks would show.
TEST_F(RobotSimulatorTest, HistoryBlocksAndCounts) {
    sim::SimulatedRobotState state;
    state.history.push_back({Bytes(60, 0xA1), Bytes(66, 0xB2)});
    state.history.push_back({Bytes(60, 0xA3), Bytes(66, 0xB4)});
    start({}, state);
    // Both count commands give the number of entries, not of blocks: 2 here, although four blocks
    // are held.
    EXPECT_EQ(ask(0xFFFD, 0x05).at(0).word(0), 2);
    EXPECT_EQ(ask(0xFFFD, 0x03).at(0).word(0), 2);
    EXPECT_EQ(ask(0xFFFD, 0x04, Bytes{0x01}).at(0).payload, Bytes(60, 0xA1));
    EXPECT_EQ(ask(0xFFFD, 0x04, Bytes{0x02}).at(0).payload, Bytes(66, 0xB2));
    EXPECT_EQ(ask(0xFFFD, 0x04, Bytes{0x07}).at(0).status, 4) << "no such bank";
}

// Walks through joining a network: the list, two failed attempts, a successful one, and then the
// cloud coming up.
TEST_F(RobotSimulatorTest, WifiListJoinAndCloudStatus) {
    auto list = ask(0xFFFE, 0xC4, std::nullopt, "Get Nearby Networks");
    // The request is acknowledged under its own command, 0xC4, and the list follows under 0xC6.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].command, 0xC4);
    EXPECT_EQ(list[1].command, 0xC6);
    // Each network is a length, the name and three more bytes: 04 and "home" with d0 02 00, then
    // 05 and "guest" with b5 01 00.
    EXPECT_EQ(hexText(list[1].payload),
              "04686f6d65d0020005677565737"
              "4b50100");

    // One attempt to join. The robot acknowledges each attempt and reports the outcome in a second
    // answer.
    struct JoinCase {
        std::string name;
        std::string ssid, password;
        std::uint8_t status;  // of the network status that follows the acknowledgement
    };
    // The successful attempt has to stay last, because the checks after the loop rely on the robot
    // being joined to "home".
    const std::vector<JoinCase> cases = {
        {"unknown network", "cafe", "x", 2},
        {"wrong password", "home", "nope", 3},
        {"joined", "home", "secret-pass", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Name and password each follow a one-byte length, and one more byte closes the list. The
        // first case is sent as 04 63 61 66 65 01 78 02.
        Bytes args{static_cast<std::uint8_t>(c.ssid.size())};
        args.insert(args.end(), c.ssid.begin(), c.ssid.end());
        args.push_back(static_cast<std::uint8_t>(c.password.size()));
        args.insert(args.end(), c.password.begin(), c.password.end());
        args.push_back(2);
        phone->clear();
        ASSERT_TRUE(phone->send(networkFrame(packet(0xFFFE, 0xCD, args))));
        auto answers = phone->answers();
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_EQ(answers[0].command, 0xCD);
        EXPECT_EQ(answers[1].command, 0xDE);
        EXPECT_EQ(answers[1].status, c.status);
    }
    EXPECT_EQ(ask(0xFFFE, 0xDE).at(0).status, 0);
    EXPECT_EQ(ask(0xFFFE, 0xDF).at(0).status, 4) << "cloud not reachable";
    const auto ssid = ask(0xFFFE, 0xC3).at(0).payload;
    EXPECT_EQ(std::string(ssid.begin(), ssid.end()), "home");
    // This byte is 0xFF as long as no network is joined.
    EXPECT_EQ(ask(0xFFFD, 0x02, Bytes{0x02, 0x00, 0xFF}).at(0).payload[118], 4);

    // The cloud becomes reachable: the device says so by itself.
    phone->clear();
    robot->setCloudReachable(true);
    rt.drain();
    auto pushed = phone->answers();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].command, 0xDF);
    EXPECT_EQ(pushed[0].status, 0);
}

// Each text is a valid frame with one thing broken, apart from the empty one. The link accepts
// them all, so send() succeeds; it is the robot that drops them, counts them as refused and logs
// no command.
TEST_F(RobotSimulatorTest, BadFramesGetNoAnswer) {
    // The bytes ab 03 ff f8 07 00 00 add up to 0x02ac, one less than the 02ad in the bad checksum
    // case.
    const Bytes good = packet(0xFFF8, 0x07, std::nullopt);
    const std::string hex = hexText(good);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"bad prefix", "Cmd[Read System Status(07)]:" + hex + frameChecksum(good)},
        {"no closing bracket", "Command[Read System Status(07):" + hex + frameChecksum(good)},
        {"bad checksum", "Command[]:" + hex + "02ad"},
        {"bad hexadecimal", "Command[]:ab03fff8070z00" + frameChecksum(good)},
        {"odd hexadecimal", "Command[]:ab03fff807000" + frameChecksum(good)},
        {"not a packet head", commandFrame("", Bytes{0xAA, 0x03, 0xFF, 0xF8, 0x07, 0x00, 0x00})},
        {"empty", ""},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        phone->clear();
        ASSERT_TRUE(phone->send(text));
        EXPECT_TRUE(phone->notifications.empty());
    }
    EXPECT_EQ(robot->refusedFrames(), cases.size());
    EXPECT_TRUE(robot->commands().empty());
    // The good frame right after is answered.
    EXPECT_EQ(ask(0xFFF8, 0x07).size(), 1u);
}

// Restarts the pair with several link sizes and checks how the answer text is cut, and that the
// phone can still put it together.
TEST_F(RobotSimulatorTest, AnswersAreSplitToTheLink) {
    RobotSimulator::Config config;
    // Three bytes of the MTU go to the protocol header of a notification or write, which leaves
    // 20.
    config.mtu = 23;  // 20 bytes a notification, both ways
    start(config);
    // A whole command frame does not fit such a link: the phone's stack refuses it.
    EXPECT_FALSE(phone->send(commandFrame("Read System Status(07)", packet(0xFFF8, 0x07, {}))));
    config.mtu = 185;
    // Limits the notifications alone; the MTU stays large enough for the command to be sent whole.
    config.notificationSize = 20;
    start(config);
    auto answers = ask(0xFFF8, 0x07);
    ASSERT_EQ(answers.size(), 1u);
    // The status byte and 52 bytes of payload take two characters each, and 18 characters stand
    // around them, which makes 124.
    const std::size_t length = 2 * 53 + 18;
    // Rounds up: (124 + 19) / 20 = 7, six full notifications and one of four characters.
    EXPECT_EQ(phone->notifications.size(), (length + 19) / 20);
    for (const auto& n : phone->notifications) {
        EXPECT_LE(n.size(), 20u);
    }

    config.mtu = 185;
    config.notificationSize = 50;
    // The answer text now holds colons, which the phone must skip when it parses the answer and
    // verifies the checksum.
    config.colonSeparated = true;
    start(config);
    answers = ask(0xFFFA, 0x0B);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(phone->notifications.at(0).find(':'), std::string::npos);
    EXPECT_TRUE(answers[0].checksumOk);
}

// One fault and the check of its effect. The check sends the command itself, because some faults
// need time to pass or several commands before they can be judged.
struct FaultCase {
    std::string name;
    AnswerFault fault;
    // Sets where an answer is cut. The joined case uses 0, since both of its answers have to
    // arrive in one notification.
    std::size_t notificationSize;
    std::function<void(RobotSimulatorTest&, TestPhone&, RobotSimulator&)> check;
};

// Each case runs against a new robot with a single fault injected, and the fault must be used up
// by the time its check ends.
TEST_F(RobotSimulatorTest, FaultScripts) {
    const std::vector<FaultCase> cases = {
        {"drop a notification", AnswerFault::dropNotificationAt(2), 20,
         [](RobotSimulatorTest& t, TestPhone& phone, RobotSimulator& robot) {
             // The full answer has 124 characters in seven notifications, so six arrive.
             t.ask(0xFFF8, 0x07);
             EXPECT_EQ(phone.notifications.size(), 6u);
             std::string joined;
             for (const auto& n : phone.notifications) {
                 joined += n;
             }
             // The robot's log keeps the answer as it was before the fault. The loss is a full 20
             // characters, so it was not the short last piece that went missing.
             EXPECT_EQ(joined.size(), robot.answers().back().size() - 20);
             // Characters 40 to 59 were dropped, so the text found at 40 on the phone is what was
             // sent from 60 on.
             EXPECT_NE(robot.answers().back().find(joined.substr(40, 20)), 40u);
         }},
        {"delay an answer", AnswerFault::delayedBy(std::chrono::milliseconds(800)), 20,
         [](RobotSimulatorTest& t, TestPhone& phone, RobotSimulator&) {
             // The answer is still held back when ask() returns. It must be absent after 799 ms
             // and present at 800.
             EXPECT_TRUE(t.ask(0xFFF7, 0x0F).empty());
             t.rt.advance(std::chrono::milliseconds(799));
             EXPECT_TRUE(phone.notifications.empty());
             t.rt.advance(std::chrono::milliseconds(1));
             EXPECT_EQ(phone.answers().size(), 1u);
         }},
        {"corrupt one byte", AnswerFault::corruptAt(16), 20,
         [](RobotSimulatorTest& t, TestPhone& phone, RobotSimulator& robot) {
             t.ask(0xFFFA, 0x0B);
             const auto got = phone.answerTexts().at(0);
             const auto& sent = robot.answers().back();
             // Needed before the loop, which indexes both texts with one counter. A failure leaves
             // the check and not the whole test.
             ASSERT_EQ(got.size(), sent.size());
             int differing = 0;
             for (std::size_t i = 0; i < got.size(); ++i) {
                 differing += got[i] != sent[i];
             }
             EXPECT_EQ(differing, 1);
             EXPECT_NE(got[16], sent[16]);
         }},
        {"split at odd places", AnswerFault::splitAt({3, 17}), 20,
         [](RobotSimulatorTest& t, TestPhone& phone, RobotSimulator&) {
             t.ask(0xFFFA, 0x0B);
             // The answer has 2 * 2 + 18 = 22 characters. Cuts at 3 and 17 give pieces of 3, 14
             // and 5, and the phone must still read one answer.
             ASSERT_GE(phone.notifications.size(), 3u);
             EXPECT_EQ(phone.notifications[0].size(), 3u);
             EXPECT_EQ(phone.notifications[1].size(), 14u);
             EXPECT_EQ(phone.answers().size(), 1u);
         }},
        {"two answers in one notification", AnswerFault::joinedWithNext(), 0,
         [](RobotSimulatorTest& t, TestPhone& phone, RobotSimulator&) {
             t.ask(0xFFFE, 0xC4);  // the acknowledgement and the list
             ASSERT_EQ(phone.notifications.size(), 1u);
             const auto answers = phone.answers();
             // The phone has to find where the first answer ends inside the notification.
             ASSERT_EQ(answers.size(), 2u);
             EXPECT_EQ(answers[0].command, 0xC4);
             EXPECT_EQ(answers[1].command, 0xC6);
         }},
        {"disconnect mid-answer", AnswerFault::disconnectAfter(1), 20,
         [](RobotSimulatorTest& t, TestPhone& phone, RobotSimulator& robot) {
             t.ask(0xFFF8, 0x07);
             // The first piece of the answer still arrives; the link is cut after it.
             EXPECT_EQ(phone.notifications.size(), 1u);
             EXPECT_EQ(phone.disconnects, 1);
             EXPECT_FALSE(robot.device().isConnected());
         }},
        {"never answer a command", AnswerFault::noAnswerAtAll().only(0xFFF8, 0x09), 20,
         [](RobotSimulatorTest& t, TestPhone&, RobotSimulator&) {
             // A fault limited to one command waits until that command comes. The other command
             // neither triggers it nor uses it up.
             EXPECT_EQ(t.ask(0xFFF8, 0x07).size(), 1u) << "another command is answered";
             EXPECT_TRUE(t.ask(0xFFF8, 0x09).empty());
             EXPECT_EQ(t.ask(0xFFF8, 0x09).size(), 1u) << "once only";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RobotSimulator::Config config;
        config.notificationSize = c.notificationSize;
        start(config);
        // Comes after start(), since the fault belongs to the robot that start() has just made.
        robot->inject(c.fault);
        c.check(*this, *phone, *robot);
        EXPECT_EQ(robot->pendingFaults(), 0u);
    }
}

// Injects each status in turn into the answer to a command that would otherwise succeed, and ends
// by showing that it does succeed.
TEST_F(RobotSimulatorTest, AnswersWithEachErrorStatus) {
    for (std::uint8_t status : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x50, 0x51}) {
        // The cast makes the trace print a number; a std::uint8_t would be printed as a character.
        SCOPED_TRACE(static_cast<int>(status));
        robot->inject(AnswerFault::withStatus(status).only(0xFFF9));
        auto a = ask(0xFFF9, 0x46, Bytes{0x02, 0xFF, 0x01, 0x0E, 0x05, 0x01}).at(0);
        EXPECT_EQ(a.status, status);
        EXPECT_TRUE(a.payload.empty());
        // The length counts the status byte, so an answer without payload has length 1.
        EXPECT_EQ(a.length, 1);
    }
    // Each injected fault served for one answer, so none is left over for this command.
    EXPECT_EQ(ask(0xFFF9, 0x46, Bytes{0x02, 0xFF, 0x01, 0x0E, 0x05, 0x01}).at(0).status, 0);
}

// Checks which serials can be encoded, then advertises one robot for each kind of name and scans
// for them all on one radio.
TEST(RobotSimulatorNames, EveryNamingRuleCanBeAdvertised) {
    EXPECT_EQ(sim::PwsNames::encodedSerial("D3457RJW"), "142239224A57");
    // A serial whose characters do not fit the expected pattern gives no name rather than a wrong
    // one.
    EXPECT_EQ(sim::PwsNames::encodedSerial("D3407RJ5"), std::nullopt);
    EXPECT_EQ(sim::PwsNames::encodedSerial("5D3457RJ"), std::nullopt);
    const std::vector<std::string> names = {
        *sim::PwsNames::encodedSerial("D3457RJW"), sim::PwsNames::plainSerial("K7351PVN"),
        sim::PwsNames::iotPws(), sim::PwsNames::newBlePws("Q"), sim::PwsNames::legacyPws()};
    ScopedRuntime rt;
    // Keeps the robots alive until the scan is done.
    std::vector<std::shared_ptr<RobotSimulator>> robots;
    for (const auto& name : names) {
        RobotSimulator::Config config;
        config.advertisedName = name;
        // Differs from the advertised name, so the comparison at the end shows that the phone saw
        // both and paired them correctly.
        config.gapName = "gap-" + name;
        robots.push_back(RobotSimulator::create(rt.radio(), config));
    }
    auto phone = TestPhone::make(rt);
    phone->central->scanForPeripherals(std::vector<std::string>{TestPhone::kService}, {});
    rt.drain();
    std::vector<std::string> expected;
    for (const auto& n : names) {
        expected.push_back(n + "|gap-" + n);
    }
    // Both lists are sorted because the order of discovery is not part of what is tested.
    std::sort(expected.begin(), expected.end());
    auto seen = phone->discoveredNames;
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace quellarion::testing
