/*
 * Turns the host's loosely typed arguments into ApplicationCommand values, or into a refusal whose
 * status says why. Each method reads the first argument as text, number or map, then checks
 * limits, what the robot offers or the live session state, as the command needs, and pairs the
 * command with Success. Refusals through refuse and invalid carry the raw command, but the lights
 * and manual drive methods return the fully built command even when the state is wrong, so callers
 * must go by the status. Nothing is kept between calls; the one thing written is a session flag in
 * the Wi-Fi method.
 */
#include "protocol/commands/DeviceCommandValidator.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "foundation/vocabulary/Utf8.h"
#include "model/enums/PwsState.h"
#include "model/enums/RobotState.h"
#include "model/features/QuickModeFeatureModel.h"
#include "model/features/RobotFeatures.h"
#include "model/holders/CleaningModeInfoModel.h"
#include "model/holders/CleaningModeModel.h"
#include "model/session/SessionReader.h"
#include "protocol/commands/AppCommandMapping.h"
#include "protocol/commands/HostArguments.h"
#include "protocol/factories/WifiParametersProfileFactory.h"
#include "protocol/factories/WriteParametersToRobotFactory.h"
#include "protocol/session/SessionWriter.h"

namespace quellarion {

namespace {

using Case = StatusCode::Case;

constexpr const char* kCleaningModeMessage = "mode should be String value";
constexpr const char* kUnknownModeMessage = "Unknown cleaning mode";
constexpr const char* kCycleTimeMessage = "Cycle time should be in Float value";
constexpr const char* kCycleRangeMessage = "Cycle time needs to be at most 4.25 hours";
// Ends with a space because getCleaningCycleCommand appends the list of offered values to it.
constexpr const char* kCycleValueMessage =
    "invalid value, can be one of three possible float values ";
constexpr const char* kQuickModeMessage =
    "Wrong arguments, Arguments need to be Dictionary with two elements, [type : String , "
    "isEnable : Bool]";
constexpr const char* kWifiMessage =
    "wifi params should be Dictionary with two elements : [networkName: String ,networkPassword "
    ": String] networkPassword can be empty string";
constexpr const char* kPasswordLengthMessage = "password is more than 32 characters";
constexpr const char* kWifiTextMessage =
    "networkName and networkPassword need to be UTF-8 text of at most 255 bytes";
constexpr const char* kWifiFrameMessage =
    "networkName and networkPassword together need to be at most 252 bytes";
constexpr const char* kLedMessage =
    "Wrong arguments, Arguments need to be Dictionary with two or three elements, [mode : String "
    ", isEnabled : Bool] or [mode : String , isEnabled : Bool , intensity: Int]";
constexpr const char* kManualDriveMessage =
    "Wrong arguments, Arguments need to be Dictionary with two elements, [direction : String , "
    "speed : Int] ";
constexpr const char* kInWatMessage =
    "Wrong arguments, Arguments need to be Dictionary with two elements, [preHoldTime : Int , "
    "periodicInterval : Int] ";
constexpr const char* kInWatRangeMessage =
    "Wrong arguments, preHoldTime and periodicInterval need to be between 0 and 255";

StatusCode success() {
    return StatusCode(Case::Success);
}

// The command in the result comes from the AppCommand alone, so nothing the host passed in travels
// with a refusal.
AppCommandResult refuse(AppCommand command, StatusCode status) {
    return {getRawCommand(command), std::move(status)};
}

// Shorthand for refusals caused by the arguments themselves; refusals caused by features or state
// go straight to refuse with their own status case.
AppCommandResult invalid(AppCommand command, std::string message) {
    return refuse(command, StatusCode::invalidArgsForCommand(std::move(message)));
}

// Asked for again at each check instead of being stored, so each check uses the reader that is
// current at that moment.
std::shared_ptr<SessionReader> session() {
    return SessionReader::current();
}

// A state that has not been reported compares unequal to on, so false means "not known to be on"
// rather than "off".
bool pwsIsOn() {
    return session()->systemParam<PwsState>(SystemDataParams::pwsState) == PwsState::on;
}

// Nothing when the session has no mode info or the info has no mode. Comparing that with a given
// mode yields false, so an unknown mode never counts as pickup or short.
std::optional<CleaningModeModel> currentCleaningMode() {
    const auto info = session()->systemParam<CleaningModeInfoModel>(SystemDataParams::cleaningMode);
    return info ? info->mode : std::nullopt;
}

// The words a host can name a cleaning mode by, lower case.
constexpr std::array<std::string_view, 12> kModeWords{"all",   "regular", "short",  "cove",
                                                      "floor", "water",   "ultra",  "spot",
                                                      "wall",  "tictac",  "custom", "pickup"};

// Lowers ASCII letters only and leaves bytes from 0x80 up as they are, so multi-byte UTF-8 text is
// not altered. "Floor" gives "floor"; " floor" gives nothing, since spaces are not trimmed. The
// unsigned char parameter matters: std::tolower is undefined for negative values.
std::optional<std::string> modeWord(const std::string& text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return static_cast<char>(c < 0x80 ? std::tolower(c) : c);
    });
    for (std::string_view word : kModeWords) {
        if (lower == word) {
            return std::string(word);
        }
    }
    return std::nullopt;
}

// A missing list counts as a list that offers nothing, so the caller refuses the mode.
bool contains(const std::optional<std::vector<CleaningModeModel>>& modes, CleaningModeModel mode) {
    return modes && std::find(modes->begin(), modes->end(), mode) != modes->end();
}

// The sub-feature of the robot's PWS features that offers a quick mode.
std::optional<SubFeatureType> quickModeSubFeature(QuickModeType type) {
    switch (type) {
        case QuickModeType::weeklyTimerOne:
            return SubFeatureType::pws_features_weekly_every_day;
        case QuickModeType::weeklyTimerTwo:
            return SubFeatureType::pws_features_weekly_every_2nd_day;
        case QuickModeType::weeklyTimerThree:
            return SubFeatureType::pws_features_weekly_every_3rd_day;
        case QuickModeType::floorOnly:
            return SubFeatureType::pws_featuress_floor_only;
        case QuickModeType::fastMode:
            return SubFeatureType::pws_features_fast_clean;
        case QuickModeType::pickupMode:
            return SubFeatureType::pws_features_pickup_mode;
        case QuickModeType::delay:
            return SubFeatureType::pws_features_delay;
        // Has no sub-feature, so it falls out of the switch to nullopt, and getQuickModeCommand
        // then refuses it as not enabled for this robot.
        case QuickModeType::fbiIndicator:
            break;
    }
    return std::nullopt;
}

}  // namespace

namespace detail {

std::string shortestFloatText(float value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // std::to_chars writes no terminating zero, so the end has to come from result.ptr.
    std::string text(buffer, result.ptr);
    // std::to_chars writes 2.0F as "2", which becomes "2.0" here. "1.5" and "1e-05" already have a
    // point or an exponent and stay as they are, and so do infinity and NaN, which must not get a
    // fraction.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

}  // namespace detail

// Maps the text to a known word, the word to a mode, and then checks features before state, so a
// mode the robot lacks is reported as such whatever the power supply is doing.
AppCommandResult DeviceCommandValidator::getCleaningModeCommand(
    const std::optional<ValueList>& args, RobotFeatures& robotFeatures) {
    constexpr AppCommand kCommand = AppCommand::setCleaningMode;
    const Value* first = detail::firstArgument(args);
    const std::string* text = first ? first->text() : nullptr;
    if (!text) {
        return invalid(kCommand, kCleaningModeMessage);
    }
    // Only the words of the kit's modes go on: the command carries the word in
    // its own spelling, never the host's text.
    const auto word = modeWord(*text);
    if (!word) {
        return invalid(kCommand, kUnknownModeMessage);
    }
    const CleaningModeModel mode = CleaningModeModel::byText(*word);
    // Pickup is a feature of its own and is not looked up in the array of cleaning modes; all
    // other modes take the second branch.
    if (mode == CleaningModeModel::pickup) {
        if (!robotFeatures.getFeature(FeatureType::pickup)) {
            return refuse(kCommand, StatusCode(Case::featureNotEnableForSerialNumber));
        }
        // Pickup may only be chosen while the supply is not on. The other branch keeps the
        // matching rule: a robot running in pickup cannot be switched to another mode until the
        // supply is off.
        if (pwsIsOn()) {
            return refuse(kCommand, StatusCode(Case::commandRequierPwsOffState));
        }
    } else {
        const auto modes = robotFeatures.getCleaningModesArray();
        if (!contains(modes, mode)) {
            return refuse(kCommand, StatusCode(Case::featureNotEnableForSerialNumber));
        }
        if (pwsIsOn() && currentCleaningMode() == CleaningModeModel::pickup) {
            return refuse(kCommand, StatusCode(Case::cantExecuteCommandWithCurrentModeOperate));
        }
    }
    return {ApplicationCommand::navigateMethodCleanMode(*word), success()};
}

// The order of checks decides which error the host sees: missing feature values, then a
// non-numeric argument, then the supply's state, then the running mode, and only then the value
// itself. A wrong number sent while the supply is off is therefore reported as a state error.
AppCommandResult DeviceCommandValidator::getCleaningCycleCommand(
    const std::optional<ValueList>& args, RobotFeatures& robotFeatures) {
    constexpr AppCommand kCommand = AppCommand::setCycleTime;
    const auto feature = robotFeatures.getFeature(FeatureType::cycle_time);
    if (!feature || !feature->values) {
        return refuse(kCommand, StatusCode::failToFetchRobotFeatures("No Robot Features found"));
    }
    // Refers into feature, which must stay in scope as long as values is used, down to the error
    // text below.
    const std::vector<std::string>& values = *feature->values;
    const Value* first = detail::firstArgument(args);
    const auto hours = first ? first->floatValue() : std::nullopt;
    if (!hours) {
        return invalid(kCommand, kCycleTimeMessage);
    }
    if (!pwsIsOn()) {
        return refuse(kCommand, StatusCode(Case::commandRequierPwsOnState));
    }
    const auto current = currentCleaningMode();
    // These two modes do not accept a new cycle time while running. A mode that is not known does
    // not block the command.
    if (current == CleaningModeModel::short_ || current == CleaningModeModel::pickup) {
        return refuse(kCommand, StatusCode(Case::cantExecuteCommandWithCurrentModeOperate));
    }
    const float h = *hours;
    // Compares texts, not numbers, so the spelling in the feature's list counts; hence the two
    // attempts below.
    const auto offered = [&values](const std::string& text) {
        return std::find(values.begin(), values.end(), text) != values.end();
    };
    // A value that is not finite or too large for an integer never matches.
    bool accepted = false;
    // The bound lies just under 2^63 (about 9.22e18). Beyond that range the cast to std::int64_t
    // further down would be undefined.
    if (std::isfinite(h) && std::fabs(h) < 9.2e18F) {
        accepted = offered(detail::shortestFloatText(h));
        // Whole hours can be listed with or without a fraction: 2.0F is tried as "2.0" and then as
        // "2", while 1.5F has only the one form "1.5".
        if (!accepted && std::trunc(h) == h) {
            accepted = offered(std::to_string(static_cast<std::int64_t>(h)));
        }
    }
    if (!accepted) {
        // Builds a list for the message, so values 1.5 and 2 appear as ["1.5", "2"].
        std::string list = "[";
        for (std::size_t i = 0; i < values.size(); ++i) {
            list += (i ? ", \"" : "\"") + values[i] + "\"";
        }
        list += "]";
        return invalid(kCommand, kCycleValueMessage + list);
    }
    // An offered value the frame cannot carry (more than 255 minutes).
    if (!WriteParametersToRobotFactory::cycleTimeFits(h * 60.0F)) {
        // 4.25 hours is exactly 255 minutes; 4.5 hours would be 270.
        return invalid(kCommand, kCycleRangeMessage);
    }
    // The host speaks in hours and the command in minutes: 1.5 becomes 90.
    return {ApplicationCommand::cycleTime(h * 60.0F), success()};
}

// Two separate questions are asked: whether the session's quick mode models know the type's
// display text, and whether the robot's PWS features include the matching sub-feature. Both must
// hold; the supply's state is not looked at.
AppCommandResult DeviceCommandValidator::getQuickModeCommand(const std::optional<ValueList>& args,
                                                             RobotFeatures& robotFeatures) {
    constexpr AppCommand kCommand = AppCommand::setQuickMode;
    const ValueMap* map = detail::firstMap(args);
    const auto isEnabled = map ? detail::boolEntry(*map, "isEnabled") : std::nullopt;
    const std::string* type = map ? detail::textEntry(*map, "type") : nullptr;
    if (!isEnabled || !type) {
        return invalid(kCommand, kQuickModeMessage);
    }
    // The known types come from the session, so until the models are there every type is refused,
    // with the same message as malformed arguments.
    const auto quickModes = session()->internalParam<std::vector<QuickModeFeatureModel>>(
        InternalDataParams::quickModesModel);
    if (!quickModes) {
        return invalid(kCommand, kQuickModeMessage);
    }
    const auto match = std::find_if(quickModes->begin(), quickModes->end(), [type](const auto& m) {
        // Models without a type are skipped, which is what allows the plain dereference of
        // match->type below.
        return m.type && displayText(*m.type) == *type;
    });
    if (match == quickModes->end()) {
        return invalid(kCommand, "Unknown type: " + *type);
    }
    const QuickModeType matched = *match->type;
    const auto subs = robotFeatures.getSubFeatures(FeatureType::pws_features);
    const auto wanted = quickModeSubFeature(matched);
    // The first half covers a robot with no PWS sub-features, the second a type that
    // quickModeSubFeature maps to nothing.
    if (!subs || !wanted) {
        return refuse(kCommand, StatusCode(Case::featureNotEnableForSerialNumber));
    }
    // A sub-feature without an id offers nothing.
    const bool offered = std::any_of(subs->begin(), subs->end(), [wanted](const auto& sub) {
        return sub && sub->id && subFeatureTypeFromRawValue(*sub->id) == *wanted;
    });
    if (!offered) {
        return refuse(kCommand, StatusCode(Case::featureNotEnableForSerialNumber));
    }
    return {ApplicationCommand::featureEnableDisable(QuickModeFeatureModel(matched, *isEnabled)),
            success()};
}

// The checks go from shape to size: both entries present, readable as characters, password length,
// bytes of each text, bytes of both together. Only then is the flat payload built: two counts, the
// name, the password, the security value.
AppCommandResult DeviceCommandValidator::getSetWifiCommand(const std::optional<ValueList>& args) {
    constexpr AppCommand kCommand = AppCommand::connectToWifi;
    const ValueMap* map = detail::firstMap(args);
    const std::string* password = map ? detail::textEntry(*map, "networkPassword") : nullptr;
    const std::string* name = map ? detail::textEntry(*map, "networkName") : nullptr;
    if (!password || !name) {
        return invalid(kCommand, kWifiMessage);
    }
    const auto passwordCharacters = userCharacters(*password);
    const auto nameCharacters = userCharacters(*name);
    if (!passwordCharacters || !nameCharacters) {
        return invalid(kCommand, kWifiTextMessage);
    }
    // Counts characters, not bytes: 32 times "é" is 64 bytes and passes, while 33 plain letters
    // are refused.
    if (passwordCharacters->size() > kMaxPasswordCharacters) {
        return invalid(kCommand, kPasswordLengthMessage);
    }
    // The frame carries each text's UTF-8 bytes behind a one-byte length.
    if (name->size() > kMaxWifiTextBytes || password->size() > kMaxWifiTextBytes) {
        return invalid(kCommand, kWifiTextMessage);
    }
    // Both texts share one frame's argument block.
    if (!WifiParametersProfileFactory::credentialsFit(name->size(), password->size())) {
        return invalid(kCommand, kWifiFrameMessage);
    }
    std::uint8_t security = 2;
    // Accepts 0 to 4; a missing entry or a larger number keeps the default of 2 without an error.
    if (const auto byte = detail::unsignedByteEntry(*map, "securityByte"); byte && *byte < 5) {
        security = *byte;
    }
    // Comes after the host's own choice on purpose of order: an empty password gives 1 even if
    // securityByte said 4.
    if (password->empty()) {
        security = 1;
    }
    CommandArguments payload;
    // The 3 stands for the two counts and the security value. A name "pool" with password "abc"
    // makes 3 + 4 + 3 = 10 entries.
    payload.reserve(3 + nameCharacters->size() + passwordCharacters->size());
    // The texts follow one another without a separator, so these counts are what marks where the
    // name ends and the password begins.
    payload.emplace_back(static_cast<std::int64_t>(nameCharacters->size()));
    payload.emplace_back(static_cast<std::int64_t>(passwordCharacters->size()));
    for (const auto& character : *nameCharacters) {
        payload.emplace_back(character);
    }
    for (const auto& character : *passwordCharacters) {
        payload.emplace_back(character);
    }
    payload.emplace_back(security);
    // Runs after the last check, so a refused call leaves the flag as it was.
    SessionWriter::current()->setCantConnectTOAWS(false);
    return {ApplicationCommand::wifiParams(std::move(payload)), success()};
}

// Malformed arguments give the raw command, but a supply that is not on gives the complete LED
// command together with the state error.
AppCommandResult DeviceCommandValidator::getRobotLedsCommand(const std::optional<ValueList>& args,
                                                             RobotFeatures& robotFeatures) {
    constexpr AppCommand kCommand = AppCommand::setRobotLeds;
    const ValueMap* map = detail::firstMap(args);
    const std::string* mode = map ? detail::textEntry(*map, "mode") : nullptr;
    const auto isEnabled = map ? detail::boolEntry(*map, "isEnabled") : std::nullopt;
    if (!mode || !isEnabled) {
        return invalid(kCommand, kLedMessage);
    }
    std::int64_t intensity = 100;
    // Without this sub-feature a given intensity is ignored, not refused, and the value stays at
    // 100.
    if (robotFeatures.getSubFeature(FeatureType::visualization_effects,
                                    SubFeatureType::smart_led_setting)) {
        if (const auto i = detail::integerEntry(*map, "intensity")) {
            // Out-of-range numbers are pulled to the nearest limit: 150 becomes 100 and -5 becomes
            // 0.
            intensity = std::clamp<std::int64_t>(*i, 0, 100);
        }
    }
    std::string lower(*mode);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return static_cast<char>(c < 0x80 ? std::tolower(c) : c);
    });
    // Switching off forces the intensity to 0 whatever was asked for. The mode text is only
    // lowered, not compared with a list here.
    LedModel model(std::move(lower), *isEnabled ? intensity : 0, *isEnabled);
    if (pwsIsOn()) {
        return {ApplicationCommand::led(std::move(model)), success()};
    }
    return {ApplicationCommand::led(std::move(model)), StatusCode(Case::commandRequierPwsOnState)};
}

// Like the lights method, it builds the command before it looks at the state, so a state error
// still comes with the full joystick command.
AppCommandResult DeviceCommandValidator::getManualDriveCommand(
    const std::optional<ValueList>& args) {
    constexpr AppCommand kCommand = AppCommand::manualDrive;
    const ValueMap* map = detail::firstMap(args);
    const std::string* direction = map ? detail::textEntry(*map, "direction") : nullptr;
    const auto speed = map ? detail::integerEntry(*map, "speed") : std::nullopt;
    if (!direction || !speed) {
        return invalid(kCommand, kManualDriveMessage);
    }
    auto command =
        ApplicationCommand::joystick(joystickDirectionFromRawValue(*direction), speedLevel(*speed));
    // A robot state that is not known compares unequal and counts as not scanning.
    const bool scanning =
        session()->systemParam<RobotState>(SystemDataParams::robotState) == RobotState::scanning;
    if (pwsIsOn() && scanning) {
        return {std::move(command), success()};
    }
    // One status covers both causes, a supply that is not on and a robot that is not scanning.
    return {std::move(command), StatusCode(Case::commandRequierRobotInScanningState)};
}

// Accepts the two times on their range alone; neither the robot's features nor the supply's state
// is consulted.
AppCommandResult DeviceCommandValidator::getInWatCommand(const std::optional<ValueList>& args) {
    constexpr AppCommand kCommand = AppCommand::setInWaterFeature;
    const ValueMap* map = detail::firstMap(args);
    const auto preHoldTime = map ? detail::integerEntry(*map, "preHoldTime") : std::nullopt;
    const auto periodicInterval =
        map ? detail::integerEntry(*map, "periodicInterval") : std::nullopt;
    if (!preHoldTime || !periodicInterval) {
        return invalid(kCommand, kInWatMessage);
    }
    // Each goes to the power supply as one byte.
    const auto fitsByte = [](std::int64_t v) { return v >= 0 && v <= 255; };
    // Tested on the 64-bit values before the model is made: 0 and 255 pass, -1 and 256 are
    // refused, so neither number can be cut down to a different byte.
    if (!fitsByte(*preHoldTime) || !fitsByte(*periodicInterval)) {
        return invalid(kCommand, kInWatRangeMessage);
    }
    return {ApplicationCommand::setInWatParams(
                std::make_shared<InWatModel>(*preHoldTime, *periodicInterval)),
            success()};
}

}  // namespace quellarion
