/*
 * Checks how getCommand validates host commands that change device settings: cleaning mode, cycle
 * time, quick mode, Wi-Fi, lights, manual drive and in-water parameters. Most of the work is in
 * tables whose rows pair the host's arguments with a feature tree and a live state; runRows builds
 * both afresh for a row and compares command kind, status code and payload. Success has the code
 * "1" and refusals have negative codes, some with a message. A refusal still returns a command of
 * the expected kind, and some rows inspect what was built into it. A few tests call getCommand
 * directly to look at names, arguments and frame bytes.
 */
#include "protocol/commands/DeviceCommandValidator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "CommandFixtures.h"
#include "protocol/factories/WifiParametersProfileFactory.h"

namespace quellarion {
namespace {

using Case = ApplicationCommand::Case;
using FT = FeatureType;
using ST = SubFeatureType;
using testing::CommandRow;
using testing::CommandTest;
using testing::FeatureTreeBuilder;
using testing::LiveState;

// The host passes its arguments as a list; this makes a list of one value, of whatever type the
// row wants to try.
ValueList one(Value value) {
    return ValueList{std::move(value)};
}
ValueList oneMap(ValueMap map) {
    return ValueList{Value(std::move(map))};
}

// Repeats a whole character given as several bytes, which the fill constructor of std::string
// cannot do as it repeats a single char.
std::string repeated(const std::string& unit, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += unit;
    }
    return out;
}

class DeviceCommandValidatorTest : public CommandTest {};

// ---- cleaning mode ----

void modeText(const ApplicationCommand& c, const std::string& word) {
    // std::get throws when the payload holds another type, and GoogleTest reports that as a
    // failure of the row.
    EXPECT_EQ(std::get<std::string>(c.payload()), word);
}

TEST_F(DeviceCommandValidatorTest, CleaningMode) {
    // Offers cove and regular and nothing else, so spot is a known mode that this robot lacks.
    const auto modes = [](auto& b) {
        b.sub(FT::cleaning_mode, ST::cleaning_mode_cove)
            .sub(FT::cleaning_mode, ST::cleaning_mode_regular);
    };
    // Pickup is a feature of its own and not an entry in the cleaning-mode list, so it has to be
    // added separately.
    const auto modesAndPickup = [modes](auto& b) {
        modes(b);
        b.feature(FT::pickup);
    };
    const char* kMessage = "mode should be String value";
    // An unknown word gives -90, a known mode the robot does not offer -161. Live state matters
    // afterwards: pickup is refused with -164 while the PWS is on, and another mode with -165
    // while the PWS is on and cleaning in pickup. A state that is missing or of the wrong type
    // does not block the command. Letter case is ignored, so "COVE" ends up as "cove". On a
    // non-smart PWS "all" needs the regular sub-feature, yet its payload stays "all".
    const std::vector<CommandRow> rows{
        {"no list", std::nullopt, modes, {}, "-90", kMessage, {}},
        {"empty list", ValueList{}, modes, {}, "-90", kMessage, {}},
        {"not a text", one(Value(3)), modes, {}, "-90", kMessage, {}},
        {"Pickup while the PWS is off", one(Value("Pickup")), modesAndPickup,
         [](LiveState& l) { l.pws(PwsState::off); }, "1", "",
         [](const auto& c) { modeText(c, "pickup"); }},
        {"pickup with the PWS state unreadable",
         one(Value("pickup")),
         modesAndPickup,
         {},
         "1",
         "",
         {}},
        {"pickup while the PWS is on",
         one(Value("Pickup")),
         modesAndPickup,
         [](LiveState& l) { l.pws(PwsState::on); },
         "-164",
         "",
         {}},
        {"pickup without the pickup feature", one(Value("pickup")), modes, {}, "-161", "", {}},
        {"cove while on and cleaning in pickup",
         one(Value("cove")),
         modes,
         [](LiveState& l) { l.pws(PwsState::on).currentMode(CleaningModeModel::pickup); },
         "-165",
         "",
         {}},
        {"cove while off, current mode pickup",
         one(Value("cove")),
         modes,
         [](LiveState& l) { l.pws(PwsState::off).currentMode(CleaningModeModel::pickup); },
         "1",
         "",
         {}},
        {"cove while on, current mode unreadable", one(Value("COVE")), modes,
         [](LiveState& l) { l.pws(PwsState::on).wrongTypeFor(SystemDataParams::cleaningMode); },
         "1", "", [](const auto& c) { modeText(c, "cove"); }},
        {"all on a non-smart PWS reads as regular",
         one(Value("all")),
         modes,
         {},
         "1",
         "",
         [](const auto& c) { modeText(c, "all"); }},
        {"a mode the robot lacks", one(Value("spot")), modes, {}, "-161", "", {}},
        {"no cleaning-mode list",
         one(Value("cove")),
         [](auto& b) { b.feature(FT::cleaning_mode); },
         {},
         "-161",
         "",
         {}},
        {"a word the kit does not know",
         one(Value("sparkle")),
         modes,
         {},
         "-90",
         "Unknown cleaning mode",
         {}},
        {"the empty text", one(Value("")), modes, {}, "-90", "Unknown cleaning mode", {}},
        {"a mode word followed by frame text",
         one(Value("cove]:ab03\nCommand[")),
         modes,
         {},
         "-90",
         "Unknown cleaning mode",
         {}},
    };
    runRows(AppCommand::setCleaningMode, Case::navigateMethodCleanMode, rows);
}

TEST_F(DeviceCommandValidatorTest, CleaningModeNameIsBuiltFromTheKitsWord) {
    const auto features =
        FeatureTreeBuilder().sub(FT::cleaning_mode, ST::cleaning_mode_ticTac).build();
    // The host's "TicTac" must not reach the command name as typed; the name carries the
    // lower-case word.
    const auto result = getCommand(AppCommand::setCleaningMode, one(Value("TicTac")), features);
    ASSERT_TRUE(result.status.is(StatusCode::Case::Success));
    EXPECT_EQ(result.command.getCommandName(), "Set Cleaning Mode tictac");
    const auto args = result.command.getExtraArgs();
    ASSERT_TRUE(args);
    // The extra arguments carry the mode as a model, unlike the payload checked in the table
    // above, which is text.
    const auto* info = argumentAt<CleaningModeInfoModel>(*args, 0);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->mode, CleaningModeModel::ticTac);
}

// ---- cycle time ----

void minutes(const ApplicationCommand& c, float expected) {
    // The host gives hours and the payload holds minutes, so 1.5 is expected here as 90.
    EXPECT_FLOAT_EQ(std::get<float>(c.payload()), expected);
}

TEST_F(DeviceCommandValidatorTest, CycleTime) {
    // The inner lambda holds its own copy of the list, because it runs long after this call has
    // returned.
    const auto values = [](std::vector<std::string> v) {
        return [v](FeatureTreeBuilder& b) { b.feature(FT::cycle_time, v); };
    };
    // Cycle time needs a PWS that is known to be on, so rows about other rules set this state to
    // get past that check.
    const auto on = [](LiveState& l) { l.pws(PwsState::on); };
    const char* kType = "Cycle time should be in Float value";
    // A std::string and not a char pointer, so the rows can append the offered values. The message
    // quotes them as the feature lists them.
    const std::string kValue = "invalid value, can be one of three possible float values ";
    // Missing feature values are reported before the argument is looked at, so even the text "x"
    // gives -163. The argument must be exactly a float; an integer or a double is refused. Unlike
    // for the cleaning mode, an unreadable PWS state counts as not on and gives -167. The value is
    // then matched by text: 2.0 may match "2" or "2.0", but 1.5 does not match "1.50". NaN,
    // infinity and 1e30 are refused even when the feature offers their very texts.
    const std::vector<CommandRow> rows{
        {"feature without values, before the argument",
         one(Value("x")),
         [](auto& b) { b.feature(FT::cycle_time); },
         on,
         "-163",
         "No Robot Features found",
         {}},
        {"no list", std::nullopt, values({"1"}), on, "-90", kType, {}},
        {"an integer is not a float", one(Value(2)), values({"2"}), on, "-90", kType, {}},
        {"a double is not a float", one(Value(1.5)), values({"1.5"}), on, "-90", kType, {}},
        {"PWS off",
         one(Value(1.5F)),
         values({"1.5"}),
         [](LiveState& l) { l.pws(PwsState::off); },
         "-167",
         "",
         {}},
        {"PWS state unreadable", one(Value(1.5F)), values({"1.5"}), {}, "-167", "", {}},
        {"PWS state of another type",
         one(Value(1.5F)),
         values({"1.5"}),
         [](LiveState& l) { l.wrongTypeFor(SystemDataParams::pwsState); },
         "-167",
         "",
         {}},
        {"cleaning in short",
         one(Value(1.5F)),
         values({"1.5"}),
         [](LiveState& l) { l.pws(PwsState::on).currentMode(CleaningModeModel::short_); },
         "-165",
         "",
         {}},
        {"cleaning in pickup",
         one(Value(1.5F)),
         values({"1.5"}),
         [](LiveState& l) { l.pws(PwsState::on).currentMode(CleaningModeModel::pickup); },
         "-165",
         "",
         {}},
        {"1.5 among 1, 1.5, 2", one(Value(1.5F)), values({"1", "1.5", "2"}), on, "1", "",
         [](const auto& c) { minutes(c, 90.0F); }},
        {"2.0 through the integer text", one(Value(2.0F)), values({"1", "2"}), on, "1", "",
         [](const auto& c) { minutes(c, 120.0F); }},
        {"2.0 through its own text", one(Value(2.0F)), values({"2.0"}), on, "1", "",
         [](const auto& c) { minutes(c, 120.0F); }},
        {"2.5 is not offered",
         one(Value(2.5F)),
         values({"1", "2"}),
         on,
         "-90",
         kValue + "[\"1\", \"2\"]",
         {}},
        {"1.50 is not the shortest text",
         one(Value(1.5F)),
         values({"1.50"}),
         on,
         "-90",
         kValue + "[\"1.50\"]",
         {}},
        {"not a number",
         one(Value(std::numeric_limits<float>::quiet_NaN())),
         values({"nan"}),
         on,
         "-90",
         kValue + "[\"nan\"]",
         {}},
        {"infinite",
         one(Value(std::numeric_limits<float>::infinity())),
         values({"inf"}),
         on,
         "-90",
         kValue + "[\"inf\"]",
         {}},
        {"too large for an integer",
         one(Value(1e30F)),
         values({"1e+30"}),
         on,
         "-90",
         kValue + "[\"1e+30\"]",
         {}},
    };
    runRows(AppCommand::setCycleTime, Case::cycleTime, rows);
}

TEST(ShortestFloatTextTest, ReadsBackAsTheSameFloat) {
    struct Row {
        float value;
        const char* text;
    };
    // The text is the shortest that reads back as the same float, so 0.1F gives "0.1" without the
    // digits a conversion to double would show. Whole numbers keep ".0", and a small value takes
    // an exponent of two digits.
    for (const auto& row : std::vector<Row>{
             {1.5F, "1.5"}, {2.0F, "2.0"}, {0.1F, "0.1"}, {-3.0F, "-3.0"}, {1e-5F, "1e-05"}}) {
        EXPECT_EQ(detail::shortestFloatText(row.value), row.text);
    }
}

// ---- quick mode ----

TEST_F(DeviceCommandValidatorTest, QuickMode) {
    // Includes an entry without a type, which the search has to pass over. Delay is stored as
    // switched off, so the success row proves that the enabled flag comes from the request and not
    // from this list.
    const auto pwsModes = [](LiveState& l) {
        l.quickModes({QuickModeFeatureModel(std::nullopt, true),
                      QuickModeFeatureModel(QuickModeType::delay, false),
                      QuickModeFeatureModel(QuickModeType::fbiIndicator, false),
                      QuickModeFeatureModel(QuickModeType::floorOnly, true)});
    };
    const auto delaySub = [](auto& b) { b.sub(FT::pws_features, ST::pws_features_delay); };
    // Takes Value and not text or bool, so that rows can pass a wrong type or a key that is
    // present without a value.
    const auto request = [](Value type, Value enabled) {
        return oneMap(ValueMap{{"type", std::move(type)}, {"isEnabled", std::move(enabled)}});
    };
    const char* kMessage =
        "Wrong arguments, Arguments need to be Dictionary with two elements, [type : String , "
        "isEnable : Bool]";
    // The type has to pass two lookups. It must first name an entry among the quick modes reported
    // by the PWS, compared with letter case, or the answer is "Unknown type". The feature tree
    // must then hold the matching sub-feature, or the answer is -161. When the quick modes cannot
    // be read at all, the refusal uses the same message as badly formed arguments.
    const std::vector<CommandRow> rows{
        {"not a map", one(Value("Delay")), delaySub, pwsModes, "-90", kMessage, {}},
        {"isEnabled not a boolean",
         request(Value("Delay"), Value(1)),
         delaySub,
         pwsModes,
         "-90",
         kMessage,
         {}},
        {"type present without a value",
         request(Value(), Value(true)),
         delaySub,
         pwsModes,
         "-90",
         kMessage,
         {}},
        {"PWS quick modes unreadable",
         request(Value("Delay"), Value(true)),
         delaySub,
         {},
         "-90",
         kMessage,
         {}},
        {"no delay entry on the PWS",
         request(Value("Delay"), Value(true)),
         delaySub,
         [](LiveState& l) {
             // The robot's tree offers delay but this PWS does not list it, so the first lookup
             // fails and the tree does not help.
             l.quickModes({QuickModeFeatureModel(QuickModeType::floorOnly, true)});
         },
         "-90",
         "Unknown type: Delay",
         {}},
        {"letter case counts",
         request(Value("delay"), Value(true)),
         delaySub,
         pwsModes,
         "-90",
         "Unknown type: delay",
         {}},
        {"entry without the sub-feature",
         request(Value("Delay"), Value(true)),
         [](auto& b) { b.sub(FT::pws_features, ST::pws_featuress_floor_only); },
         pwsModes,
         "-161",
         "",
         {}},
        {"no sub-feature list",
         request(Value("Delay"), Value(true)),
         [](auto& b) { b.feature(FT::pws_features); },
         pwsModes,
         "-161",
         "",
         {}},
        {"a sub-feature without an id offers nothing",
         request(Value("Delay"), Value(true)),
         [](auto& b) { b.rawSub(FT::pws_features, std::nullopt); },
         pwsModes,
         "-161",
         "",
         {}},
        {"the empty type matches the filter indicator",
         request(Value(""), Value(true)),
         delaySub,
         pwsModes,
         "-161",
         "",
         {}},
        {"delay switched on", request(Value("Delay"), Value(true)), delaySub, pwsModes, "1", "",
         [](const auto& c) {
             // Comparing the whole model covers both the type and the flag that was asked for.
             EXPECT_EQ(std::get<QuickModeFeatureModel>(c.payload()),
                       QuickModeFeatureModel(QuickModeType::delay, true));
         }},
    };
    runRows(AppCommand::setQuickMode, Case::featureEnableDisable, rows);
}

// ---- Wi-Fi ----

ValueList wifi(Value name, Value password, std::optional<Value> security = std::nullopt) {
    ValueMap map{{"networkName", std::move(name)}, {"networkPassword", std::move(password)}};
    // Without a security value the key is left out altogether, which is not the same as a key
    // whose value is empty.
    if (security) {
        map.set("securityByte", *security);
    }
    return oneMap(std::move(map));
}

void securityIs(const ApplicationCommand& c, std::uint8_t expected) {
    const auto& list = std::get<CommandArguments>(c.payload());
    // Has to stop here on an empty list, since calling back() on one is undefined. The security
    // byte is the last argument, after the characters of name and password.
    ASSERT_FALSE(list.empty());
    const auto* security = std::get_if<std::uint8_t>(&list.back());
    ASSERT_TRUE(security);
    EXPECT_EQ(*security, expected);
}

TEST_F(DeviceCommandValidatorTest, WifiNetwork) {
    const char* kMessage =
        "wifi params should be Dictionary with two elements : [networkName: String "
        ",networkPassword : String] networkPassword can be empty string";
    const char* kTooLong = "password is more than 32 characters";
    const char* kBytes =
        "networkName and networkPassword need to be UTF-8 text of at most 255 bytes";
    const char* kFrame = "networkName and networkPassword together need to be at most 252 bytes";
    // Value keeps the integer types apart, and the security byte is honoured only as an unsigned
    // byte. A plain 3 is an integer and falls back to 2, as one of the rows shows.
    const auto u8 = [](int v) { return Value(static_cast<std::uint8_t>(v)); };
    // A thumbs-up with a skin tone: one character of eight bytes.
    const std::string kThumb = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
    // Password length counts characters as a reader sees them, at most 32, so 33 accented letters
    // are refused although each has two code points. Bytes are limited too, to 255 for either
    // text: 32 * 8 = 256 is refused with kBytes, while 31 * 8 = 248 plus the 3 of "net" passes.
    // Together the texts may take 252 bytes: 83 * 3 + 1 + 2 = 252 fits, and one more "n" gives
    // kFrame. An empty password forces security 1 whatever was sent.
    const std::vector<CommandRow> rows{
        {"not a map", one(Value("net")), {}, {}, "-90", kMessage, {}},
        {"no password",
         oneMap(ValueMap{{"networkName", Value("net")}}),
         {},
         {},
         "-90",
         kMessage,
         {}},
        {"password not a text", wifi(Value("net"), Value(1234)), {}, {}, "-90", kMessage, {}},
        {"name present without a value", wifi(Value(), Value("pw")), {}, {}, "-90", kMessage, {}},
        {"empty password sends security 1",
         wifi(Value("net"), Value(""), u8(3)),
         {},
         {},
         "1",
         "",
         [](const auto& c) { securityIs(c, 1); }},
        {"security byte 3",
         wifi(Value("net"), Value("pw"), u8(3)),
         {},
         {},
         "1",
         "",
         [](const auto& c) { securityIs(c, 3); }},
        {"security byte 7 gives 2",
         wifi(Value("net"), Value("pw"), u8(7)),
         {},
         {},
         "1",
         "",
         [](const auto& c) { securityIs(c, 2); }},
        {"security 3 as an integer gives 2",
         wifi(Value("net"), Value("pw"), Value(3)),
         {},
         {},
         "1",
         "",
         [](const auto& c) { securityIs(c, 2); }},
        {"32 characters pass",
         wifi(Value("net"), Value(std::string(32, 'p'))),
         {},
         {},
         "1",
         "",
         {}},
        {"33 characters are refused",
         wifi(Value("net"), Value(std::string(33, 'p'))),
         {},
         {},
         "-90",
         kTooLong,
         {}},
        {"33 accented characters of two code points each",
         wifi(Value("net"), Value(repeated("e\xCC\x81", 33))),
         {},
         {},
         "-90",
         kTooLong,
         {}},
        {"32 characters of 8 bytes do not fit the frame",
         wifi(Value("net"), Value(repeated(kThumb, 32))),
         {},
         {},
         "-90",
         kBytes,
         {}},
        {"31 characters of 8 bytes fit",
         wifi(Value("net"), Value(repeated(kThumb, 31))),
         {},
         {},
         "1",
         "",
         {}},
        {"a name of 255 bytes and a password overflow one frame",
         wifi(Value(repeated("\xE2\x82\xAC", 85)), Value("pw")),
         {},
         {},
         "-90",
         kFrame,
         {}},
        {"name and password of 252 bytes together fit",
         wifi(Value(repeated("\xE2\x82\xAC", 83) + "n"), Value("pw")),
         {},
         {},
         "1",
         "",
         {}},
        {"one byte more does not",
         wifi(Value(repeated("\xE2\x82\xAC", 83) + "nn"), Value("pw")),
         {},
         {},
         "-90",
         kFrame,
         {}},
        {"a name of 256 bytes does not",
         wifi(Value(std::string(256, 'n')), Value("pw")),
         {},
         {},
         "-90",
         kBytes,
         {}},
        {"a name that is not UTF-8",
         wifi(Value("net\xC3"), Value("pw")),
         {},
         {},
         "-90",
         kBytes,
         {}},
    };
    // No row sets a feature or a live state, so this command is accepted on its arguments alone.
    runRows(AppCommand::connectToWifi, Case::wifiParams, rows);
}

TEST_F(DeviceCommandValidatorTest, WifiPayloadGoesIntoTheFrameAsUtf8) {
    // The inputs make characters and bytes differ: the name has 4 characters in 5 bytes, the
    // password 3 characters in 4 bytes. The security value 4 is an integer and so becomes 2.
    const auto result =
        getCommand(AppCommand::connectToWifi, wifi(Value("Caf\xC3\xA9"), Value("a\r\nb"), Value(4)),
                   FeatureTreeBuilder().build());
    ASSERT_TRUE(result.status.is(StatusCode::Case::Success));
    const auto& list = std::get<CommandArguments>(result.command.payload());
    // 4 name characters, 3 password characters (CR LF is one).
    const CommandArguments expected{std::int64_t{4},  std::int64_t{3},     std::string("C"),
                                    std::string("a"), std::string("f"),    std::string("\xC3\xA9"),
                                    std::string("a"), std::string("\r\n"), std::string("b"),
                                    std::uint8_t{2}};
    EXPECT_TRUE(list == expected);
    // The factory turns the character list into the bytes of the frame, so this covers the step
    // after validation as well.
    const auto bytes = WifiParametersProfileFactory::createWifiParamsArgs(list);
    ASSERT_TRUE(bytes);
    // The length bytes count UTF-8 bytes, 5 and 4, not the character counts 4 and 3 that lead the
    // list. Two length bytes and a security byte come on top of the texts, so the 252 bytes
    // allowed for them make a frame of 255.
    const Bytes frame{5, 'C', 'a', 'f', 0xC3, 0xA9, 4, 'a', '\r', '\n', 'b', 2};
    EXPECT_EQ(*bytes, frame);
    EXPECT_EQ(m_writer->cantConnectTOAWS, false);
    EXPECT_EQ(result.command.description(), "Wifi Params");
}

TEST_F(DeviceCommandValidatorTest, RefusedWifiLeavesTheCloudFlagAlone) {
    // Forty characters exceed the limit of 32, so the command is refused. The result is dropped on
    // purpose, as the test is about what the session writer was told.
    getCommand(AppCommand::connectToWifi, wifi(Value("net"), Value(std::string(40, 'p'))),
               FeatureTreeBuilder().build());
    EXPECT_FALSE(m_writer->cantConnectTOAWS);
}

// ---- lights ----

void ledIs(const ApplicationCommand& c, const char* mode, std::int64_t intensity, bool state) {
    // Compares mode, intensity and on/off state in one go; a mismatch in any of them fails the
    // row.
    EXPECT_EQ(std::get<LedModel>(c.payload()), LedModel(mode, intensity, state));
}

TEST_F(DeviceCommandValidatorTest, RobotLights) {
    // Both sub-features sit under the same feature and both permit the command, but they differ in
    // whether the requested intensity is used.
    const auto smart = [](auto& b) { b.sub(FT::visualization_effects, ST::smart_led_setting); };
    const auto regular = [](auto& b) { b.sub(FT::visualization_effects, ST::regular_led_setting); };
    const auto on = [](LiveState& l) { l.pws(PwsState::on); };
    // Passing {} for the intensity leaves the key out, which is the form with two elements that
    // the message allows.
    const auto request = [](Value mode, Value enabled, std::optional<Value> intensity) {
        ValueMap map{{"mode", std::move(mode)}, {"isEnabled", std::move(enabled)}};
        if (intensity) {
            map.set("intensity", *intensity);
        }
        return oneMap(std::move(map));
    };
    const char* kMessage =
        "Wrong arguments, Arguments need to be Dictionary with two or three elements, [mode : "
        "String , isEnabled : Bool] or [mode : String , isEnabled : Bool , intensity: Int]";
    // With smart lights the intensity is held between 0 and 100: 150 becomes 100, -5 becomes 0 and
    // 42 stays. It is 100 when absent, of another type or sent to a robot with regular lights, and
    // 0 when switching off, even though 70 was requested. The mode is put in lower case. The PWS
    // state is judged after the command is built, so a -167 still comes with the finished model.
    const std::vector<CommandRow> rows{
        {"mode not a text", request(Value(2), Value(true), {}), smart, on, "-90", kMessage, {}},
        {"isEnabled missing",
         oneMap(ValueMap{{"mode", Value("disco")}}),
         smart,
         on,
         "-90",
         kMessage,
         {}},
        {"switched off sends intensity 0", request(Value("Disco"), Value(false), Value(70)), smart,
         on, "1", "", [](const auto& c) { ledIs(c, "disco", 0, false); }},
        {"150 becomes 100", request(Value("constant"), Value(true), Value(150)), smart, on, "1", "",
         [](const auto& c) { ledIs(c, "constant", 100, true); }},
        {"negative becomes 0", request(Value("constant"), Value(true), Value(-5)), smart, on, "1",
         "", [](const auto& c) { ledIs(c, "constant", 0, true); }},
        {"42 stays", request(Value("1"), Value(true), Value(42)), smart, on, "1", "",
         [](const auto& c) { ledIs(c, "1", 42, true); }},
        {"intensity of another type counts as absent",
         request(Value("1"), Value(true), Value(static_cast<std::uint8_t>(42))), smart, on, "1", "",
         [](const auto& c) { ledIs(c, "1", 100, true); }},
        {"without smart lights intensity is not read", request(Value("1"), Value(true), Value(42)),
         regular, on, "1", "", [](const auto& c) { ledIs(c, "1", 100, true); }},
        {"PWS off returns the built command", request(Value("DISCO"), Value(true), Value(42)),
         smart, [](LiveState& l) { l.pws(PwsState::off); }, "-167", "",
         [](const auto& c) { ledIs(c, "disco", 42, true); }},
        {"PWS state unreadable",
         request(Value("disco"), Value(true), {}),
         smart,
         {},
         "-167",
         "",
         [](const auto& c) { ledIs(c, "disco", 100, true); }},
    };
    runRows(AppCommand::setRobotLeds, Case::led, rows);
}

// ---- manual drive ----

void stepIs(const ApplicationCommand& c, JoystickDirection direction, SpeedLevel speed) {
    // The reference points into the command's payload, so it is valid only as long as the command
    // passed in.
    const auto& step = std::get<ApplicationCommand::Joystick>(c.payload());
    EXPECT_EQ(step.direction, direction);
    EXPECT_EQ(step.speed, speed);
}

TEST_F(DeviceCommandValidatorTest, ManualDrive) {
    const auto drive = [](auto& b) { b.feature(FT::manual_drive); };
    // Direction is expected as text even when it is a digit, such as "3"; the number 3 is refused.
    const auto request = [](Value direction, Value speed) {
        return oneMap(ValueMap{{"direction", std::move(direction)}, {"speed", std::move(speed)}});
    };
    // Two conditions have to hold together, PWS on and robot scanning. Either one missing or
    // unreadable leads to -168.
    const auto scanning = [](LiveState& l) { l.pws(PwsState::on).robot(RobotState::scanning); };
    const char* kMessage =
        "Wrong arguments, Arguments need to be Dictionary with two elements, [direction : String "
        ", speed : Int] ";
    // The speed must be a plain integer, so an unsigned byte is refused even with the acceptable
    // value 60. "3" is right, 60 is fast and 100 is super fast. An unknown direction is no error:
    // it becomes a stop and the command succeeds. As with the lights, the step is built before the
    // robot state is checked, so the row for mapping finds it complete beside the -168.
    const std::vector<CommandRow> rows{
        {"speed as an unsigned byte",
         request(Value("3"), Value(static_cast<std::uint8_t>(60))),
         drive,
         scanning,
         "-90",
         kMessage,
         {}},
        {"direction not a text",
         request(Value(3), Value(60)),
         drive,
         scanning,
         "-90",
         kMessage,
         {}},
        {"right and fast while scanning", request(Value("3"), Value(60)), drive, scanning, "1", "",
         [](const auto& c) { stepIs(c, JoystickDirection::right, SpeedLevel::fast); }},
        {"an unknown direction stops", request(Value("up"), Value(100)), drive, scanning, "1", "",
         [](const auto& c) { stepIs(c, JoystickDirection::stop, SpeedLevel::superFast); }},
        {"while mapping the built step comes back", request(Value("3"), Value(60)), drive,
         [](LiveState& l) { l.pws(PwsState::on).robot(RobotState::mapping); }, "-168", "",
         [](const auto& c) { stepIs(c, JoystickDirection::right, SpeedLevel::fast); }},
        {"scanning but the PWS is off",
         request(Value("1"), Value(20)),
         drive,
         [](LiveState& l) { l.pws(PwsState::off).robot(RobotState::scanning); },
         "-168",
         "",
         {}},
        {"states unreadable", request(Value("1"), Value(20)), drive, {}, "-168", "", {}},
    };
    runRows(AppCommand::manualDrive, Case::joystick, rows);
}

// ---- in-water parameters ----

TEST_F(DeviceCommandValidatorTest, InWaterParameters) {
    const auto water = [](auto& b) { b.feature(FT::in_out_water); };
    const auto request = [](Value preHold, Value interval) {
        return oneMap(ValueMap{{"preHoldTime", std::move(preHold)},
                               {"periodicInterval", std::move(interval)}});
    };
    // Returns the check that a row will run later; capturing by value keeps the two numbers alive
    // until then.
    const auto modelIs = [](std::int64_t preHold, std::int64_t interval) {
        return [=](const ApplicationCommand& c) {
            const auto model = std::get<std::shared_ptr<InWatModel>>(c.payload());
            // The payload is a shared pointer, which must not be empty before the model behind it
            // is read.
            ASSERT_TRUE(model);
            // Comparing the pointers would compare identity, so the two models are compared
            // through their dictionaries.
            EXPECT_EQ(model->toDict(), InWatModel(preHold, interval).toDict());
            // Stays false for a pre-hold time of 0 as well as for 60, since both success rows use
            // this check.
            EXPECT_FALSE(model->needToSetPrehold);
        };
    };
    const char* kMessage =
        "Wrong arguments, Arguments need to be Dictionary with two elements, [preHoldTime : Int , "
        "periodicInterval : Int] ";
    const char* kRange =
        "Wrong arguments, preHoldTime and periodicInterval need to be between 0 and 255";
    // Both numbers have to fit a byte. 0 and 255 are accepted, while -1 and 256 are refused with
    // the range message and are not wrapped or clamped, unlike the light intensity. The type is
    // checked before the range: 60.0 is a whole number but a double, so it gets the message about
    // the form of the arguments.
    const std::vector<CommandRow> rows{
        {"interval missing",
         oneMap(ValueMap{{"preHoldTime", Value(60)}}),
         water,
         {},
         "-90",
         kMessage,
         {}},
        {"a double is not an integer",
         request(Value(60.0), Value(20)),
         water,
         {},
         "-90",
         kMessage,
         {}},
        {"60 and 20", request(Value(60), Value(20)), water, {}, "1", "", modelIs(60, 20)},
        {"the edges of a byte", request(Value(0), Value(255)), water, {}, "1", "", modelIs(0, 255)},
        {"negative", request(Value(-1), Value(20)), water, {}, "-90", kRange, {}},
        {"above a byte", request(Value(60), Value(256)), water, {}, "-90", kRange, {}},
    };
    // The rows leave the live state empty and can still succeed, so this command does not depend
    // on the PWS being on.
    runRows(AppCommand::setInWaterFeature, Case::setInWatParams, rows);
}

}  // namespace
}  // namespace quellarion
