/*
 * Checks how version and error records are read from sections and written back. FWVersionObject
 * holds two nested records, one for the PWS and one for the robot, each built only from a map,
 * plus a system version that falls back to 0. Fields of the wrong kind are dropped one by one and
 * do not spoil the rest of their record. The two error classes are fed the same section to show
 * where their key sets differ.
 */
#include "model/state/FWVersionObject.h"

#include <gtest/gtest.h>

#include "model/state/PWSErrorObject.h"
#include "model/state/RobotErrorObject.h"

namespace quellarion {
namespace {

TEST(FWVersionObjectTest, NestedVersionsAndSystemVersion) {
    struct Case {
        const char* label;
        ValueMap section;
        std::optional<std::string> pwsSw;
        std::optional<std::string> robotSw;
        std::int64_t sysVersion;
    };
    const ValueMap pws{{"pwsHwVersion", Value(3)}, {"pwsSwVersion", Value("1.2")}};
    const ValueMap robot{{"muSwVersion", Value("7.0")}, {"mluSn", Value(11)}};
    // The system version must be a whole number: 4.0 reads as 4, while 4.5 and the text "4" fall
    // back to 0. A bad or missing part doesn't affect the others, so the PWS version is read even
    // when no robot version is there.
    const std::vector<Case> cases = {
        {"both",
         {{"pwsVersion", Value(pws)}, {"robotVersion", Value(robot)}, {"sysVersion", Value(4)}},
         "1.2",
         "7.0",
         4},
        {"only the PWS", {{"pwsVersion", Value(pws)}}, "1.2", std::nullopt, 0},
        {"robot version not a map",
         {{"robotVersion", Value("7.0")}},
         std::nullopt,
         std::nullopt,
         0},
        {"sysVersion as text", {{"sysVersion", Value("4")}}, std::nullopt, std::nullopt, 0},
        {"sysVersion with a fraction", {{"sysVersion", Value(4.5)}}, std::nullopt, std::nullopt, 0},
        {"sysVersion 4.0", {{"sysVersion", Value(4.0)}}, std::nullopt, std::nullopt, 4},
    };
    for (const auto& c : cases) {
        auto object = FWVersionObject::fromDictionary(c.section);
        // Guards the nested pointer, which is null when the section has no usable map. A missing
        // record and a missing field both come out as nullopt here.
        EXPECT_EQ(object->pwsVersion ? object->pwsVersion->pwsSwVersion : std::nullopt, c.pwsSw)
            << c.label;
        EXPECT_EQ(object->robotVersion ? object->robotVersion->muSwVersion : std::nullopt,
                  c.robotSw)
            << c.label;
        EXPECT_EQ(object->sysVersion, c.sysVersion) << c.label;
    }
    // A list in place of a section gives the defaults. The system version is written even then, as
    // 0, while the absent nested records leave no key.
    EXPECT_EQ(FWVersionObject::fromArray({Value(1)})->toDict(),
              (ValueMap{{"sysVersion", Value(0)}}));
}

TEST(FWVersionObjectTest, FieldsOfTheWrongKindStayAbsent) {
    auto pws =
        PWSVersion::fromDictionary({{"pwsHwVersion", Value("3")}, {"pwsSwVersion", Value("1.2")}});
    EXPECT_FALSE(pws->pwsHwVersion);
    EXPECT_EQ(pws->pwsSwVersion, "1.2");
    // The software version 5 is a number where a text is needed, so it disappears from the output.
    // The boolean given for "ledHwVersion" is kept and comes back as it was.
    auto robot = RobotVersion::fromDictionary({{"muHwVersion", Value(2)},
                                               {"muSwVersion", Value(5)},
                                               {"ledHwVersion", Value(true)},
                                               {"ledSwVersion", Value("L1")}});
    EXPECT_EQ(robot->toDict(), (ValueMap{{"muHwVersion", Value(2)},
                                         {"ledHwVersion", Value(true)},
                                         {"ledSwVersion", Value("L1")}}));
}

TEST(FWVersionObjectTest, ErrorRecordsReadTheirOwnKeysOnly) {
    // The text "9" for "turnOnCount" is dropped by both classes. A fraction (5.5) and a boolean
    // (false) are kept, so a false fault value is not mistaken for a missing one.
    const ValueMap section{{"errorCode", Value(12)},  {"pcbHours", Value(100)},
                           {"pcbMin", Value(5.5)},    {"turnOnCount", Value("9")},
                           {"faultValue1", Value(1)}, {"faultValue2", Value(false)},
                           {"faultValue3", Value(3)}};
    EXPECT_EQ(RobotErrorObject::fromDictionary(section)->toDict().keys(),
              (std::vector<std::string>{"errorCode", "pcbHours", "pcbMin", "faultValue1",
                                        "faultValue2", "faultValue3"}));
    // Same input as for the robot, but "faultValue3" is not one of this record's keys and is
    // ignored.
    auto pws = PWSErrorObject::fromDictionary(section);
    EXPECT_EQ(pws->toDict().keys(), (std::vector<std::string>{"errorCode", "pcbHours", "pcbMin",
                                                              "faultValue1", "faultValue2"}));
    EXPECT_FALSE(pws->turnOnCount);
    // Unlike the version object, an error record has no default that is written, so an empty
    // section gives an empty dictionary.
    EXPECT_EQ(RobotErrorObject::fromDictionary({})->toDict(), ValueMap{});
}

}  // namespace
}  // namespace quellarion
