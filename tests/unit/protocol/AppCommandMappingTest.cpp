/*
 * Follows a host command through the feature gate and its argument validator to a framed packet,
 * and then back to the host's own command. The table in gateRows() drives the broad tests: it
 * pairs a command with its internal case and with a tree that opens its gate, while
 * takesArguments() tells which outcome to expect behind the gate. Status codes keep the stages
 * apart: -163 for no feature tree, -161 for a closed gate, and codes such as -90 for refused
 * arguments. The robot and power supply state in m_live has to be set before getCommand() is
 * called.
 */
#include "protocol/commands/AppCommandMapping.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CommandFixtures.h"
#include "protocol/frames/Convertors.h"

namespace quellarion {
namespace {

using Case = ApplicationCommand::Case;
using testing::CommandTest;
using testing::FeatureTreeBuilder;

// One row per host command: the internal command of a refusal at the gate, and
// a tree that lets the command through its gate (empty for ungated commands).
struct GateRow {
    // The command as the host names it; rows must stand in the order of kAllAppCommands.
    AppCommand command;
    Case internal;
    // Tells a closed gate from no gate: with an empty tree, a gated command is refused, while an
    // ungated one goes on to its validator or straight to Success.
    bool gated;
    std::function<void(FeatureTreeBuilder&)> passingTree;
};

// Shared by several tests and built once, on the first call. A new host command needs a row here
// at its position in kAllAppCommands, and an entry in takesArguments() if it can't succeed without
// arguments.
const std::vector<GateRow>& gateRows() {
    using FT = FeatureType;
    using ST = SubFeatureType;
    static const std::vector<GateRow> rows{
        {AppCommand::shutdownCleaner, Case::shutdownBrisken, false, {}},
        {AppCommand::startUpCleaner, Case::startUpBrisken, false, {}},
        {AppCommand::setCleaningMode, Case::navigateMethodCleanMode, true,
         [](auto& b) { b.feature(FT::cleaning_mode); }},
        {AppCommand::setCycleTime, Case::cycleTime, true,
         [](auto& b) { b.feature(FT::cycle_time); }},
        {AppCommand::setDelayTime, Case::delaySettings, true,
         [](auto& b) { b.feature(FT::delay); }},
        {AppCommand::setWeeklyTimer, Case::weeklyTimerSettings, true,
         [](auto& b) { b.sub(FT::weekly, ST::quick_weekly); }},
        {AppCommand::setSingleDayTimer, Case::weeklySingleDay, true,
         [](auto& b) { b.sub(FT::weekly, ST::smart_weekly); }},
        {AppCommand::setWeeklyRepeat, Case::isRepeatMode, true,
         [](auto& b) { b.feature(FT::weekly); }},
        {AppCommand::setQuickMode, Case::featureEnableDisable, true,
         [](auto& b) { b.feature(FT::pws_features); }},
        {AppCommand::connectToWifi, Case::wifiParams, false, {}},
        {AppCommand::setRobotLeds, Case::led, true,
         [](auto& b) { b.feature(FT::visualization_effects); }},
        {AppCommand::productionReset, Case::productionReset, false, {}},
        {AppCommand::manualDrive, Case::joystick, true,
         [](auto& b) { b.feature(FT::manual_drive); }},
        {AppCommand::quitManualDriveMode, Case::quitRCMode, true,
         [](auto& b) { b.feature(FT::manual_drive); }},
        {AppCommand::getNearByWifiNetworks, Case::getWifiList, false, {}},
        {AppCommand::resetFilterIndicator, Case::resetFilterIndication, true,
         [](auto& b) { b.feature(FT::filter_bag_indictation); }},
        {AppCommand::temperature, Case::temperature, true,
         [](auto& b) { b.feature(FT::temperature); }},
        {AppCommand::setInWaterFeature, Case::setInWatParams, true,
         [](auto& b) { b.feature(FT::temperature); }},
        {AppCommand::cloudConnectionStatus, Case::AWSconnectionStatus, false, {}},
        {AppCommand::networkConnectionStatus, Case::wifiConnenctionStatus, false, {}},
        {AppCommand::unknown, Case::unknown, false, {}},
    };
    return rows;
}

// Separates commands that fail when the host sends no arguments from those that succeed without
// them. The default covers new commands too, so one that needs arguments but isn't listed makes
// the tests expect Success from it.
bool takesArguments(AppCommand command) {
    switch (command) {
        case AppCommand::setCleaningMode:
        case AppCommand::setCycleTime:
        case AppCommand::setDelayTime:
        case AppCommand::setWeeklyTimer:
        case AppCommand::setSingleDayTimer:
        case AppCommand::setWeeklyRepeat:
        case AppCommand::setQuickMode:
        case AppCommand::connectToWifi:
        case AppCommand::setRobotLeds:
        case AppCommand::manualDrive:
        case AppCommand::setInWaterFeature:
            return true;
        default:
            return false;
    }
}

class AppCommandMappingTest : public CommandTest {};

// Guards the other loops over gateRows(): a command left out of the table would go untested there
// without a failure.
TEST_F(AppCommandMappingTest, GateTableCoversEveryCommandOnce) {
    // Has to be an assertion that stops the test, because the loop indexes gateRows() up to the
    // length of the other list.
    ASSERT_EQ(gateRows().size(), kAllAppCommands.size());
    for (std::size_t i = 0; i < kAllAppCommands.size(); ++i) {
        EXPECT_EQ(gateRows()[i].command, kAllAppCommands[i]) << i;
    }
}

// A missing tree is not the same as an empty one. With nullptr even ungated commands, such as
// connectToWifi, and the unknown command are refused, yet the result still names the internal case
// so that the host can tell which command was turned down.
TEST_F(AppCommandMappingTest, WithoutFeaturesEveryCommandIsRefusedWithNoFeatures) {
    // Arguments that would pass every validator do not matter.
    const ValueList args{
        Value(ValueMap{{"networkName", Value("n")}, {"networkPassword", Value("p")}})};
    for (const auto& row : gateRows()) {
        const auto result = getCommand(row.command, args, nullptr);
        EXPECT_EQ(result.command.kind(), row.internal) << caseName(row.command);
        EXPECT_EQ(result.status.code(), "-163") << caseName(row.command);
        EXPECT_EQ(result.status.payload(), "No Features") << caseName(row.command);
    }
    EXPECT_FALSE(m_writer->cantConnectTOAWS) << "no validator ran";
}

// The counterpart of the test without a tree: here the tree exists but holds nothing, so the gate
// alone decides.
TEST_F(AppCommandMappingTest, AnEmptyTreeRefusesGatedCommandsAndPassesTheOthers) {
    const auto empty = FeatureTreeBuilder().build();
    for (const auto& row : gateRows()) {
        const auto result = getCommand(row.command, std::nullopt, empty);
        EXPECT_EQ(result.command.kind(), row.internal) << caseName(row.command);
        if (row.gated) {
            EXPECT_TRUE(result.status.is(StatusCode::Case::featureNotEnableForSerialNumber))
                << caseName(row.command);
        } else if (!takesArguments(row.command)) {
            // connectToWifi meets neither condition, being ungated but in need of arguments, so
            // only its internal case is checked in this loop.
            EXPECT_TRUE(result.status.is(StatusCode::Case::Success)) << caseName(row.command);
        }
    }
}

// Opens the gate with the row's own tree but sends no arguments. A command that needs them must
// now fail for another reason than the gate, which shows that its validator was reached.
TEST_F(AppCommandMappingTest, TheGateFeatureLetsTheCommandReachItsValidator) {
    for (const auto& row : gateRows()) {
        FeatureTreeBuilder builder;
        // Ungated rows have an empty function here and so run with an empty tree.
        if (row.passingTree) {
            row.passingTree(builder);
        }
        const auto features = builder.build();
        // Asks the gate directly before going through getCommand(), so that a failure shows
        // whether the gate or the step after it is at fault.
        EXPECT_TRUE(isFeatureEnableForRobot(row.command, *features).isEnabled)
            << caseName(row.command);
        const auto result = getCommand(row.command, std::nullopt, features);
        EXPECT_EQ(result.command.kind(), row.internal) << caseName(row.command);
        if (takesArguments(row.command)) {
            // The validator answers, not the gate.
            EXPECT_FALSE(result.status.is(StatusCode::Case::featureNotEnableForSerialNumber))
                << caseName(row.command);
            // Both checks are needed: not being refused by the gate could also mean that missing
            // arguments were accepted.
            EXPECT_FALSE(result.status.is(StatusCode::Case::Success)) << caseName(row.command);
        } else {
            EXPECT_TRUE(result.status.is(StatusCode::Case::Success)) << caseName(row.command);
        }
    }
}

// Covers what one passing tree per command can't show. temperature and setInWaterFeature also open
// with in_out_water, and the single day timer opens with smart_weekly or regular_weekly but not
// with quick_weekly. The weekly timer is the reverse: it needs quick_weekly, and that has to sit
// under weekly, since the same sub-feature under delay doesn't count.
TEST_F(AppCommandMappingTest, AlternativeAndSubFeatureGates) {
    using FT = FeatureType;
    using ST = SubFeatureType;
    struct Row {
        const char* name;
        AppCommand command;
        std::function<void(FeatureTreeBuilder&)> tree;
        bool enabled;
    };
    const std::vector<Row> rows{
        {"temperature through in_out_water", AppCommand::temperature,
         [](auto& b) { b.feature(FT::in_out_water); }, true},
        {"temperature with neither", AppCommand::temperature,
         [](auto& b) { b.feature(FT::pickup); }, false},
        {"in-water through in_out_water", AppCommand::setInWaterFeature,
         [](auto& b) { b.feature(FT::in_out_water); }, true},
        {"single day through regular_weekly", AppCommand::setSingleDayTimer,
         [](auto& b) { b.sub(FT::weekly, ST::regular_weekly); }, true},
        {"single day on quick_weekly only", AppCommand::setSingleDayTimer,
         [](auto& b) { b.sub(FT::weekly, ST::quick_weekly); }, false},
        {"weekly timer needs quick_weekly", AppCommand::setWeeklyTimer,
         [](auto& b) { b.sub(FT::weekly, ST::smart_weekly).sub(FT::weekly, ST::regular_weekly); },
         false},
        {"weekly sub-feature under another feature", AppCommand::setWeeklyTimer,
         [](auto& b) { b.sub(FT::delay, ST::quick_weekly); }, false},
        {"quit manual drive needs manual_drive", AppCommand::quitManualDriveMode,
         [](auto& b) { b.feature(FT::visualization_effects); }, false},
    };
    for (const auto& row : rows) {
        FeatureTreeBuilder builder;
        row.tree(builder);
        const auto features = builder.build();
        const auto check = isFeatureEnableForRobot(row.command, *features);
        EXPECT_EQ(check.isEnabled, row.enabled) << row.name;
        // The code must agree with the flag: "1" goes with an open gate, "-161" with a closed one.
        EXPECT_EQ(check.status.code(), row.enabled ? "1" : "-161") << row.name;
    }
}

TEST_F(AppCommandMappingTest, GateComesBeforeArguments) {
    // setCycleTime refused at the gate carries the placeholder -1.0.
    const auto result =
        getCommand(AppCommand::setCycleTime, ValueList{Value(1.5F)}, FeatureTreeBuilder().build());
    EXPECT_EQ(result.status.code(), "-161");
    // Stops the test on the wrong kind, since std::get<float> would throw on a payload of another
    // type.
    ASSERT_EQ(result.command.kind(), Case::cycleTime);
    EXPECT_EQ(std::get<float>(result.command.payload()), -1.0F);
}

// Sends one valid step alone and then the same step followed by a text and an empty map. If the
// validator looked past the first element, the junk would change the status or the arguments.
TEST_F(AppCommandMappingTest, ElementsAfterTheFirstChangeNothing) {
    // Sets the power supply on and the robot scanning, the state in which this step is accepted.
    m_live.pws(PwsState::on).robot(RobotState::scanning);
    const auto features = FeatureTreeBuilder().feature(FeatureType::manual_drive).build();
    const Value step(ValueMap{{"direction", Value("1")}, {"speed", Value(30)}});
    const auto one = getCommand(AppCommand::manualDrive, ValueList{step}, features);
    const auto more = getCommand(AppCommand::manualDrive,
                                 ValueList{step, Value("junk"), Value(ValueMap{})}, features);
    EXPECT_EQ(one.status.dictionary(), more.status.dictionary());
    // Comparing the two commands themselves would prove nothing, as their equality ignores the
    // payload.
    EXPECT_TRUE(one.command.getExtraArgs() == more.command.getExtraArgs());
    // Without this, two identical refusals would also satisfy the comparisons above.
    EXPECT_TRUE(more.status.is(StatusCode::Case::Success));
}

// A refused command still carries a payload of the right type, so code that reads it with std::get
// does not throw. The values are chosen to ask for nothing: empty texts and lists, unset options,
// a stopped joystick at speed zero.
TEST_F(AppCommandMappingTest, PlaceholdersCarryNeutralPayloads) {
    const auto cleaning = getRawCommand(AppCommand::setCleaningMode);
    EXPECT_EQ(std::get<std::string>(cleaning.payload()), "");
    const auto delay = std::get<DelayModel>(getRawCommand(AppCommand::setDelayTime).payload());
    EXPECT_FALSE(delay.operation);
    EXPECT_FALSE(delay.triggeredBy);
    // The three weekly commands share one payload type, a shared_ptr to a WeeklyModel. It must not
    // be null, because the checks below read through it.
    for (AppCommand weekly :
         {AppCommand::setWeeklyTimer, AppCommand::setSingleDayTimer, AppCommand::setWeeklyRepeat}) {
        const auto model = std::get<std::shared_ptr<WeeklyModel>>(getRawCommand(weekly).payload());
        ASSERT_TRUE(model);
        EXPECT_EQ(model->operations, WeeklyModel::Operations{}) << caseName(weekly);
        EXPECT_EQ(model->isInRepeatMode, false);
        EXPECT_EQ(model->triggeredBy, 0);
    }
    EXPECT_EQ(std::get<QuickModeFeatureModel>(getRawCommand(AppCommand::setQuickMode).payload()),
              QuickModeFeatureModel(QuickModeType::weeklyTimerTwo, false));
    EXPECT_TRUE(
        std::get<CommandArguments>(getRawCommand(AppCommand::connectToWifi).payload()).empty());
    EXPECT_EQ(std::get<LedModel>(getRawCommand(AppCommand::setRobotLeds).payload()), LedModel{});
    const auto step =
        std::get<ApplicationCommand::Joystick>(getRawCommand(AppCommand::manualDrive).payload());
    EXPECT_EQ(step.direction, JoystickDirection::stop);
    EXPECT_EQ(step.speed, SpeedLevel::zero);
    const auto inWat = std::get<std::shared_ptr<InWatModel>>(
        getRawCommand(AppCommand::setInWaterFeature).payload());
    ASSERT_TRUE(inWat);
    // Compared through toDict(), since comparing the shared pointers would only compare addresses.
    EXPECT_EQ(inWat->toDict(), InWatModel().toDict());
}

// Every validator against its packet factory's ranges: a command the host
// hears Success for always frames, and the values just past a factory's range
// are refused with -90 at validation.
TEST_F(AppCommandMappingTest, AcceptedCommandsAlwaysFrame) {
    using FT = FeatureType;
    using ST = SubFeatureType;
    // Texts here use one byte per character, so the string length is also the byte count that the
    // rows test. 230 + 22 = 252 is accepted and 230 + 23 = 253 is refused; a name of 255 fails
    // even with an empty password.
    const auto wifi = [](std::string name, std::string password) {
        return ValueList{Value(ValueMap{{"networkName", Value(std::move(name))},
                                        {"networkPassword", Value(std::move(password))}})};
    };
    const auto hours = [](float h) { return ValueList{Value(h)}; };
    // A complete argument map in which the day index is the one thing that varies, so a refusal
    // can be put down to the index. 1 passes, while -1 and 256 lie just outside what one unsigned
    // byte can hold.
    const auto singleDay = [](int dayIndex) {
        return ValueList{Value(ValueMap{
            {"repeatMode", Value(false)},
            {"day", Value(ValueMap{{"dayIndex", Value(dayIndex)}, {"isEnabled", Value(true)}})}})};
    };
    // Lists 4.5 as well as 4.25, so the refusal of 4.5 hours isn't caused by a missing option. The
    // hours are 4.25 * 60 = 255 and 4.5 * 60 = 270 minutes, on either side of the largest one-byte
    // value.
    const auto cycleTree = [](auto& b) { b.feature(FT::cycle_time, {{"1.5", "4.25", "4.5"}}); };
    const auto weeklyTree = [](auto& b) { b.sub(FT::weekly, ST::regular_weekly); };
    const auto pwsOn = [](testing::LiveState& l) { l.pws(PwsState::on); };
    // Gives the single day rows a next cycle and an existing weekly model, so that the day index
    // decides their outcome.
    const auto weekly = [](testing::LiveState& l) {
        l.nextCycle(CleaningModeModel::cove).weekly(std::make_shared<WeeklyModel>());
    };
    struct Row {
        const char* name;
        AppCommand command;
        std::optional<ValueList> args;
        std::function<void(FeatureTreeBuilder&)> tree;
        std::function<void(testing::LiveState&)> live;
        // "1" marks a row whose command must also be framed; "-90" marks one that has to be
        // stopped before framing.
        std::string code;
    };
    const std::vector<Row> rows{
        {"Wi-Fi texts of 252 bytes together",
         AppCommand::connectToWifi,
         wifi(std::string(230, 'n'), std::string(22, 'p')),
         {},
         {},
         "1"},
        {"Wi-Fi texts of 253 bytes together",
         AppCommand::connectToWifi,
         wifi(std::string(230, 'n'), std::string(23, 'p')),
         {},
         {},
         "-90"},
        {"Wi-Fi name of 255 bytes, no password",
         AppCommand::connectToWifi,
         wifi(std::string(255, 'n'), ""),
         {},
         {},
         "-90"},
        {"cycle time of 4.25 hours", AppCommand::setCycleTime, hours(4.25F), cycleTree, pwsOn, "1"},
        {"cycle time of 4.5 hours", AppCommand::setCycleTime, hours(4.5F), cycleTree, pwsOn, "-90"},
        {"single day 1", AppCommand::setSingleDayTimer, singleDay(1), weeklyTree, weekly, "1"},
        {"single day -1", AppCommand::setSingleDayTimer, singleDay(-1), weeklyTree, weekly, "-90"},
        {"single day 256", AppCommand::setSingleDayTimer, singleDay(256), weeklyTree, weekly,
         "-90"},
    };
    for (const auto& row : rows) {
        // Names the row in failures whose own message doesn't, such as those of the factory and
        // packet checks below.
        SCOPED_TRACE(row.name);
        // Rows without live state of their own would otherwise run with what the row before them
        // left.
        m_live.reset();
        if (row.live) {
            row.live(m_live);
        }
        FeatureTreeBuilder builder;
        if (row.tree) {
            row.tree(builder);
        }
        const auto result = getCommand(row.command, row.args, builder.build());
        EXPECT_EQ(result.status.code(), row.code) << result.status.payload();
        // Ties the two halves together: once Success has been given, the packet must come out of
        // the factory for that command, with the byte and arguments the command itself supplies.
        if (result.status.is(StatusCode::Case::Success)) {
            const auto factory = Convertors::getFactory(result.command);
            ASSERT_TRUE(factory);
            EXPECT_TRUE(factory->createPacket(result.command, result.command.getCommandByte(),
                                              result.command.getExtraArgs()));
        }
    }
}

// Sends a command to its internal form and back. setCycleTime and setQuickMode do not return: they
// come back as unknown, and this is pinned so that a change to the mapping is noticed.
TEST(ConvertAppCommandTest, AnswersMapBackToTheCommandTheHostSent) {
    for (AppCommand command : kAllAppCommands) {
        const AppCommand back = convertAppCommand(getRawCommand(command));
        if (command == AppCommand::setCycleTime || command == AppCommand::setQuickMode) {
            EXPECT_EQ(back, AppCommand::unknown) << caseName(command);
        } else {
            EXPECT_EQ(back, command) << caseName(command);
        }
    }
    // Repeats the cycle time with a real value, which shows that unknown doesn't come from the
    // placeholder -1.0. The Wi-Fi line makes the same point for a command that does map back: its
    // arguments do not matter.
    EXPECT_EQ(convertAppCommand(ApplicationCommand::cycleTime(90.0F)), AppCommand::unknown);
    EXPECT_EQ(convertAppCommand(ApplicationCommand::wifiParams({std::int64_t{3}})),
              AppCommand::connectToWifi);
    // Internal commands that the host has no counterpart for must also end as unknown, not as some
    // neighbouring command.
    for (Case internal : {Case::systemStatus07, Case::readInternalsParams, Case::laser,
                          Case::timeZone, Case::getSystemData}) {
        EXPECT_EQ(convertAppCommand(ApplicationCommand(internal)), AppCommand::unknown);
    }
}

}  // namespace
}  // namespace quellarion
