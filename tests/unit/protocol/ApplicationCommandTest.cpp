/*
 * Pins down what a command value is and how it finds the factory that frames it. A command is its
 * case plus an optional payload: the case decides equality, names, profile and byte through
 * kCommandTable, while the payload shows up in getExtraArgs(). The profile then selects the
 * factory, with temperature and getStatusRead as the two exceptions. Several tests walk the whole
 * table, so a new command is checked by them without further code.
 */
#include "protocol/commands/ApplicationCommand.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "protocol/factories/ProfileFactory.h"
#include "protocol/frames/Convertors.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

using Case = ApplicationCommand::Case;

// Payloads are ignored, so two joystick commands with different directions are equal, and a test
// that cares about the payload has to compare getExtraArgs(). Profile and byte don't decide
// either: unknown shares FFF8 and 07 with systemStatus07 and still differs from it.
TEST(ApplicationCommandTest, EqualityGoesByCaseOnly) {
    EXPECT_EQ(ApplicationCommand::joystick(JoystickDirection::forward, SpeedLevel::mid),
              ApplicationCommand::joystick(JoystickDirection::stop, SpeedLevel::zero));
    EXPECT_TRUE(ApplicationCommand::sameType(ApplicationCommand::wifiParams({std::int64_t{1}}),
                                             ApplicationCommand(Case::wifiParams)));
    // Same profile and byte, different cases.
    EXPECT_NE(ApplicationCommand(Case::led), ApplicationCommand(Case::setLedIndicator));
    EXPECT_NE(ApplicationCommand(Case::unknown), ApplicationCommand(Case::systemStatus07));
    EXPECT_EQ(ApplicationCommand(Case::unknown).getProfileName(), "FFF8");
    EXPECT_EQ(ApplicationCommand(Case::unknown).getCommandByte(), 0x07);
}

TEST(ApplicationCommandTest, CaseNamesRoundTripAndKeepTheirSpelling) {
    std::set<std::string_view> names;
    for (const auto& entry : kCommandTable) {
        const auto name = caseName(entry.command);
        EXPECT_EQ(commandCaseFromName(name), entry.command) << name;
        names.insert(name);
    }
    // The set drops duplicates, so the count matches only if no two commands share a name.
    EXPECT_EQ(names.size(), kCommandCount);
    // The misspelled names are the ones the lookup accepts; correcting one in the table would
    // break callers that use the old text.
    for (const char* spelled : {"repeatWeeklySheduler", "palyloadPacket", "wifiConnenctionStatus",
                                "AWSconnectionStatus"}) {
        EXPECT_TRUE(commandCaseFromName(spelled)) << spelled;
    }
    // The lookup respects letter case, and an empty name finds nothing.
    EXPECT_FALSE(commandCaseFromName("Joystick"));
    EXPECT_FALSE(commandCaseFromName(""));
}

// The cleaning mode is the case whose name takes in its payload, so an empty mode leaves a
// trailing space. Other commands may have no display name, which is an empty text and not an
// error.
TEST(ApplicationCommandTest, DisplayNames) {
    struct Row {
        ApplicationCommand command;
        const char* name;
    };
    const std::vector<Row> rows{
        {ApplicationCommand::navigateMethodCleanMode("spot"), "Set Cleaning Mode spot"},
        {ApplicationCommand::navigateMethodCleanMode(""), "Set Cleaning Mode "},
        {ApplicationCommand(Case::featureEnableDisable), ""},
        {ApplicationCommand(Case::unknown), ""},
        {ApplicationCommand(Case::systemStatus07), "Read System Status(07)"},
        {ApplicationCommand(Case::realTimeClock), "RTC - Real Time Clock"},
        {ApplicationCommand(Case::temperature), "Temperature"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.command.getCommandName(), row.name);
    }
    std::size_t unnamed = 0;
    for (const auto& entry : kCommandTable) {
        unnamed += entry.displayName.empty() ? 1 : 0;
    }
    // Changes whenever a command without a display name is added or an existing one gains a name,
    // so it has to be updated along with the table.
    EXPECT_EQ(unnamed, 55u);
}

// The arguments hold the texts one character at a time. Both text forms must stop at the display
// name, because printing the payload would put the password into the log.
TEST(ApplicationCommandTest, LogFormNeverCarriesTheWifiPassword) {
    const auto command = ApplicationCommand::wifiParams(
        {std::int64_t{1}, std::int64_t{6}, "n", "s", "e", "c", "r", "e", "t", std::uint8_t{2}});
    EXPECT_EQ(command.description(), "Wifi Params");
    EXPECT_EQ(command.getCommandName(), "Wifi Params");
}

// Separates three results: a list with values, an engaged but empty list, as for timeZone, and no
// list at all, as for realTimeClock.
TEST(ApplicationCommandTest, ArgumentLists) {
    testing::ScopedRuntime runtime;
    const auto bank = [](DataBankType type) {
        return ApplicationCommand::getSystemData(type).getExtraArgs();
    };
    EXPECT_EQ(bank(DataBankType::BankB), (CommandArguments{std::int64_t{2}}));
    EXPECT_EQ(bank(DataBankType::BankA), (CommandArguments{std::int64_t{1}}));

    const auto timeZone = ApplicationCommand(Case::timeZone).getExtraArgs();
    ASSERT_TRUE(timeZone);
    EXPECT_TRUE(timeZone->empty());
    for (auto c : {Case::realTimeClock, Case::systemStatus07, Case::getWifiList, Case::laser,
                   Case::temperature}) {
        EXPECT_FALSE(ApplicationCommand(c).getExtraArgs()) << caseName(c);
    }
    EXPECT_EQ(ApplicationCommand(Case::productionReset).getExtraArgs(),
              (CommandArguments{std::int64_t{2}}));

    // Kinds stay apart: a float is not a double, an integer not a byte.
    EXPECT_EQ(ApplicationCommand::cycleTime(90.0F).getExtraArgs(), (CommandArguments{90.0F}));
    // The arguments are typed alternatives, so equal numbers of different types don't match. Code
    // that reads an argument must ask for the exact type.
    EXPECT_NE(ApplicationCommand::cycleTime(90.0F).getExtraArgs(), (CommandArguments{90.0}));
    EXPECT_NE(bank(DataBankType::BankA), (CommandArguments{std::uint8_t{1}}));

    const auto joystick =
        ApplicationCommand::joystick(JoystickDirection::left, SpeedLevel::slow).getExtraArgs();
    EXPECT_EQ(joystick, (CommandArguments{JoystickDirection::left, SpeedLevel::slow}));

    const auto mode = ApplicationCommand::navigateMethodCleanMode("Floor").getExtraArgs();
    ASSERT_TRUE(mode);
    // Must come before front(), which is undefined on an empty vector.
    ASSERT_EQ(mode->size(), 1u);
    // The text Floor has already been turned into a model here, so the list carries the parsed
    // mode and not the string.
    const auto* info = std::get_if<CleaningModeInfoModel>(&mode->front());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->mode, CleaningModeModel(CleaningModeModel::floorOnly));
}

// Asks for a factory with the exact key of a profile and checks that it reports the same key.
// Lower case fff7, the unassigned FFFC and an empty key give no factory.
TEST(ProfileFactoryTest, FactoriesByExactKey) {
    ProfileFactory maker;
    for (auto name : ProfileAPI::kAllCases) {
        const auto key = ProfileAPI::rawValue(name);
        const auto factory = maker.getFactory(key);
        // This profile has no factory, so callers must be ready for an empty result.
        if (name == ProfileNames::GetStatusRead) {
            EXPECT_FALSE(factory);
            continue;
        }
        ASSERT_TRUE(factory) << key;
        EXPECT_EQ(factory->getProfileName(), key);
    }
    EXPECT_FALSE(maker.getFactory("fff7"));
    EXPECT_FALSE(maker.getFactory("FFFC"));
    EXPECT_FALSE(maker.getFactory(""));
}

// temperature names FFF7 as its profile, but Convertors::getFactory() returns the factory of FFF8,
// the profile on which its answer also arrives in the answer table. Code that picks a factory from
// getProfileName() alone would frame it on the wrong profile.
TEST(ProfileFactoryTest, TemperatureIsFramedOnThePowerSupplyProfile) {
    const ApplicationCommand temperature(Case::temperature);
    EXPECT_EQ(temperature.getProfileName(), "FFF7");
    const auto factory = Convertors::getFactory(temperature);
    ASSERT_TRUE(factory);
    EXPECT_EQ(factory->getProfileName(), "FFF8");
    EXPECT_FALSE(Convertors::getFactory(ApplicationCommand(Case::getStatusRead)));
    for (const auto& entry : kCommandTable) {
        const ApplicationCommand command(entry.command);
        // The two exceptions are checked above; for the rest of the table the factory and the
        // command must agree on the profile.
        if (entry.command == Case::temperature || entry.command == Case::getStatusRead) {
            continue;
        }
        const auto f = Convertors::getFactory(command);
        ASSERT_TRUE(f) << caseName(entry.command);
        EXPECT_EQ(f->getProfileName(), command.getProfileName());
    }
}

}  // namespace
}  // namespace quellarion
