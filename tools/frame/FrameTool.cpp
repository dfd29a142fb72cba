/*
 * Implements the command line of the frame tool. runFrameTool takes the global options out of the
 * arguments and hands the rest to one subcommand. encode turns JSON into an ApplicationCommand and
 * an argument list and has TextFrame frame them; if that fails, refusal works out which part did
 * not fit. decode and sysdata go the other way, from hexadecimal digits to JSON, list walks the
 * command table, and answer is passed to runAnswerCommand. The JSON readers return a Result, and
 * its Failure text is passed up unchanged until encode prints it. Status 2 stands for a bad
 * request, 1 for data that cannot be framed or read.
 */
#include "FrameTool.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "AnswerCommand.h"
#include "HexInput.h"
#include "model/holders/SystemDataParser.h"
#include "model/time/RobotDate.h"
#include "platform/DeviceCalendar.h"
#include "platform/Runtime.h"
#include "platform/sim/FakeDeviceCalendar.h"
#include "protocol/answers/AckArgs.h"
#include "protocol/commands/AppCommandMapping.h"
#include "protocol/commands/ApplicationCommand.h"
#include "protocol/factories/WifiParametersProfileFactory.h"
#include "protocol/factories/WriteParametersToPWSFactory.h"
#include "protocol/factories/WriteParametersToRobotFactory.h"
#include "protocol/frames/Convertors.h"
#include "protocol/frames/TextFrame.h"

namespace quellarion::tools {

namespace {

using json = nlohmann::json;

// A failure with the message for the user.
struct Failure {
    std::string message;
};

// Holds either the value or the message. Test it with failed() before std::get, which throws
// std::bad_variant_access when the other alternative is held.
template <class T>
using Result = std::variant<T, Failure>;

template <class T>
const Failure* failed(const Result<T>& r) {
    // The pointer leads into r, so r must outlive it; callers copy the Failure out when they
    // return it.
    return std::get_if<Failure>(&r);
}

// Prints on one line and leaves UTF-8 unescaped. The replace handler puts U+FFFD in place of
// invalid bytes, where the default handler would throw.
std::string dump(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// ---------------------------------------------------------------- reading JSON

std::optional<std::int64_t> integer(const json& j) {
    // A number written with a fraction or an exponent is floating point to the parser and gives
    // nothing, so 25.0 is not accepted where 25 is.
    if (j.is_number_integer()) {
        return j.get<std::int64_t>();
    }
    if (j.is_number_unsigned()) {
        const auto u = j.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(u);
        }
    }
    return std::nullopt;
}

// Takes whole numbers as well as fractions, so 90 reads as 90.0.
std::optional<double> number(const json& j) {
    if (j.is_number()) {
        return j.get<double>();
    }
    return std::nullopt;
}

// Gives null both for a missing key and for something that is not an object. A key whose value is
// JSON null still gives a pointer, and callers that treat null as absent have to test for it. The
// pointer leads into the document, which must stay alive.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A missing or null member is simply unset. ok is only ever cleared here, never set, so a caller
// can pass one flag through several reads and test it once at the end.
std::optional<bool> optionalBool(const json& object, const char* key, bool& ok) {
    const json* j = member(object, key);
    if (!j || j->is_null()) {
        return std::nullopt;
    }
    if (!j->is_boolean()) {
        ok = false;
        return std::nullopt;
    }
    return j->get<bool>();
}

// Refuses only a value that is not text; which direction a text stands for is left to
// joystickDirectionFromRawValue.
Result<JoystickDirection> direction(const json& j) {
    if (!j.is_string()) {
        return Failure{"a direction is one of forward, backward, right, left, stop"};
    }
    return joystickDirectionFromRawValue(j.get<std::string>());
}

Result<SpeedLevel> speed(const json& j) {
    // Both steps can fail and share one message: text or 25.0 gives no integer, and an integer
    // such as 30 has to match a level.
    auto raw = integer(j);
    auto level = raw ? speedLevelFromRawValue(*raw) : std::nullopt;
    if (!level) {
        return Failure{"a speed is one of 100, 75, 50, 25, 0"};
    }
    return *level;
}

Result<LedModel> led(const json& j) {
    if (!j.is_object()) {
        return Failure{"an LED model is {\"mode\":TEXT,\"intensity\":INT,\"state\":BOOL}"};
    }
    // Members that are missing or null stay unset in the model. A wrong type only clears ok, and
    // the single check at the end then refuses the whole model.
    LedModel model;
    bool ok = true;
    if (const json* m = member(j, "mode"); m && !m->is_null()) {
        ok = ok && m->is_string();
        if (m->is_string()) {
            model.mode = m->get<std::string>();
        }
    }
    if (const json* i = member(j, "intensity"); i && !i->is_null()) {
        model.intensity = integer(*i);
        ok = ok && model.intensity.has_value();
    }
    model.state = optionalBool(j, "state", ok);
    if (!ok) {
        return Failure{"an LED model is {\"mode\":TEXT,\"intensity\":INT,\"state\":BOOL}"};
    }
    return model;
}

Result<LaserModel> laser(const json& j) {
    // ok starts out as the object test, so the members are read only from an object and one
    // message serves both kinds of failure.
    bool ok = j.is_object();
    LaserModel model;
    if (ok) {
        model.laser1 = optionalBool(j, "laser1", ok);
        model.laser2 = optionalBool(j, "laser2", ok);
        model.broadway = optionalBool(j, "broadway", ok);
    }
    if (!ok) {
        return Failure{"a laser model is {\"laser1\":BOOL,\"laser2\":BOOL,\"broadway\":BOOL}"};
    }
    return model;
}

Result<std::shared_ptr<InWatModel>> inWat(const json& j) {
    if (!j.is_object()) {
        return Failure{"an in-water model is {\"preHoldTime\":NUMBER,\"periodicInterval\":NUMBER}"};
    }
    auto model = InWatModel::make();
    // Clears whatever make() filled in, so a member left out of the JSON stays unset and does not
    // carry a preset value into the frame.
    model->preHoldTime.reset();
    model->periodicInterval.reset();
    // Pairs each key with a pointer to its field, so one loop body fills both and the error can
    // name the key.
    for (auto [key, field] : {std::pair{"preHoldTime", &model->preHoldTime},
                              std::pair{"periodicInterval", &model->periodicInterval}}) {
        const json* v = member(j, key);
        if (!v || v->is_null()) {
            continue;
        }
        // The integer reading comes first because number() accepts whole numbers too: 60 stays an
        // integer, and 2.5 becomes a double.
        if (auto i = integer(*v)) {
            *field = NumberValue(*i);
        } else if (auto d = number(*v)) {
            *field = NumberValue(*d);
        } else {
            return Failure{std::string("the in-water ") + key + " is a number"};
        }
    }
    return model;
}

// The match is exact, including letter case; an unknown name gives nothing, which quickMode turns
// into a failure.
std::optional<QuickModeType> quickModeType(std::string_view name) {
    struct Entry {
        const char* name;
        QuickModeType type;
    };
    static constexpr Entry kTypes[] = {
        {"weeklyTimerOne", QuickModeType::weeklyTimerOne},
        {"weeklyTimerTwo", QuickModeType::weeklyTimerTwo},
        {"weeklyTimerThree", QuickModeType::weeklyTimerThree},
        {"floorOnly", QuickModeType::floorOnly},
        {"fastMode", QuickModeType::fastMode},
        {"pickupMode", QuickModeType::pickupMode},
        {"fbiIndicator", QuickModeType::fbiIndicator},
        {"delay", QuickModeType::delay},
    };
    for (const auto& e : kTypes) {
        if (name == e.name) {
            return e.type;
        }
    }
    return std::nullopt;
}

Result<QuickModeFeatureModel> quickMode(const json& j) {
    bool ok = j.is_object();
    QuickModeFeatureModel model;
    if (ok) {
        if (const json* t = member(j, "type"); t && !t->is_null()) {
            // Text that names no mode and a value that is not text both end as an empty type,
            // which clears ok. A missing or null type never gets here and is allowed.
            model.type = t->is_string() ? quickModeType(t->get<std::string>()) : std::nullopt;
            ok = model.type.has_value();
        }
        model.isEnabled = optionalBool(j, "isEnabled", ok);
    }
    if (!ok) {
        return Failure{"a quick mode is {\"type\":\"fastMode\"|...,\"isEnabled\":BOOL}"};
    }
    return model;
}

// The UTF-8 characters of a text, each as one text; nothing for invalid UTF-8.
std::optional<std::vector<std::string>> characters(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The high bits of the first byte give the length of the character. For "é", bytes C3 A9,
        // C3 >> 5 is 6, so n is 2. A continuation byte in this place gives 0.
        std::size_t n = lead < 0x80           ? 1
                        : (lead >> 5) == 0x6  ? 2
                        : (lead >> 4) == 0xE  ? 3
                        : (lead >> 3) == 0x1E ? 4
                                              : 0;
        // The second test stops a character that is cut off at the end of the text, and keeps the
        // loop below from reading past it.
        if (n == 0 || i + n > text.size()) {
            return std::nullopt;
        }
        for (std::size_t k = 1; k < n; ++k) {
            // Each further byte has to have the form 10xxxxxx; for A9, A9 & C0 is 80, so it
            // passes.
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return std::nullopt;
            }
        }
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

// The Wi-Fi list as the validator builds it from a name, a password and a security.
Result<CommandArguments> wifiList(const json& j) {
    const json* ssid = member(j, "ssid");
    const json* password = member(j, "password");
    const json* security = member(j, "security");
    // Only ssid is required. A missing password counts as empty text, but a password given as null
    // is refused.
    if (!ssid || !ssid->is_string() || (password && !password->is_string())) {
        return Failure{"the Wi-Fi payload is {\"ssid\":TEXT,\"password\":TEXT,\"security\":0-4}"};
    }
    auto name = characters(ssid->get<std::string>());
    auto pass = characters(password ? password->get<std::string>() : std::string());
    if (!name || !pass) {
        return Failure{"the Wi-Fi name and password must be UTF-8 text"};
    }
    // The order is fixed: both lengths, the characters of the name, those of the password, then
    // the security. "ab", "xyz" and 2 give 2, 3, a, b, x, y, z and the byte 2. The lengths count
    // characters, so "é" counts as 1.
    CommandArguments list{static_cast<std::int64_t>(name->size()),
                          static_cast<std::int64_t>(pass->size())};
    for (auto& c : *name) {
        list.emplace_back(std::move(c));
    }
    for (auto& c : *pass) {
        list.emplace_back(std::move(c));
    }
    // Without a security the list simply ends after the password.
    if (security && !security->is_null()) {
        auto value = integer(*security);
        // Checked before the cast below, which would wrap a larger number: 256 would turn into 0.
        if (!value || *value < 0 || *value > 255) {
            return Failure{"the Wi-Fi security is a number from 0 to 255"};
        }
        list.emplace_back(static_cast<std::uint8_t>(*value));
    }
    return list;
}

// A weekly or delay slot: {"dayIndex":1-7,"hours":0-23,"minutes":0-59,
// "mode":TEXT,"isEnabled":BOOL}; without hours and minutes it has no date.
Result<std::shared_ptr<TaskOperation>> operation(const json& j, bool delay) {
    const char* form =
        "a slot is {\"dayIndex\":1-7,\"hours\":0-23,\"minutes\":0-59,\"mode\":TEXT,"
        "\"isEnabled\":BOOL}";
    if (!j.is_object()) {
        return Failure{form};
    }
    // Wrong types are gathered in ok and answered with the form at the end, while bad hours,
    // minutes or days return at once with a message of their own.
    bool ok = true;
    auto slot = std::make_shared<TaskOperation>();
    slot->isEnabled = optionalBool(j, "isEnabled", ok);
    if (const json* m = member(j, "mode"); m && !m->is_null()) {
        ok = ok && m->is_string();
        if (m->is_string()) {
            slot->cleaningMode =
                CleaningModeInfoModel(CleaningModeModel::byText(m->get<std::string>()));
        }
    }
    if (const json* d = member(j, "dayIndex"); d && !d->is_null()) {
        auto day = integer(*d);
        // This range is wider than a week. A slot with a weekly date is held to 1 to 7 below, and
        // for a slot without one payloadRefusal names a day that does not fit its field.
        ok = ok && day && *day >= 0 && *day <= 1000;
        if (day) {
            slot->dayIndex = static_cast<int>(*day);
        }
    }
    const json* h = member(j, "hours");
    const json* m = member(j, "minutes");
    // One of the two is enough to ask for a date, and then both must be valid. A null counts as
    // given here, so "hours":null is refused and not taken as missing.
    if (h || m) {
        auto hours = h ? integer(*h) : std::nullopt;
        auto minutes = m ? integer(*m) : std::nullopt;
        if (!hours || !minutes || *hours < 0 || *hours > 23 || *minutes < 0 || *minutes > 59) {
            return Failure{"a slot's hours are 0-23 and its minutes 0-59, both given"};
        }
        // The date of a slot without a dayIndex is made for day 1, while the slot's own dayIndex
        // stays unset.
        const int day = slot->dayIndex.value_or(1);
        if (!delay && (day < 1 || day > 7)) {
            return Failure{"a dated weekly slot needs a dayIndex from 1 to 7"};
        }
        // A delay is made from the time alone, so the day plays no part in it.
        slot->date =
            delay ? RobotDate::makeDelayStart(static_cast<int>(*hours), static_cast<int>(*minutes))
                  : RobotDate::make(day, static_cast<int>(*hours), static_cast<int>(*minutes));
    }
    if (!ok) {
        return Failure{form};
    }
    return slot;
}

// Follows the same rule for ok as optionalBool. The limit of 1000 either way also keeps the cast
// to int within range.
std::optional<int> optionalSmallInt(const json& object, const char* key, bool& ok) {
    const json* j = member(object, key);
    if (!j || j->is_null()) {
        return std::nullopt;
    }
    auto i = integer(*j);
    if (!i || *i < -1000 || *i > 1000) {
        ok = false;
        return std::nullopt;
    }
    return static_cast<int>(*i);
}

Result<std::shared_ptr<WeeklyModel>> weekly(const json& j) {
    const char* form =
        "a weekly model is {\"isInRepeatMode\":BOOL,\"triggeredBy\":1-3,\"operations\":[slot...]}";
    if (!j.is_object()) {
        return Failure{form};
    }
    bool ok = true;
    auto model = std::make_shared<WeeklyModel>();
    model->isInRepeatMode = optionalBool(j, "isInRepeatMode", ok);
    model->triggeredBy = optionalSmallInt(j, "triggeredBy", ok);
    if (const json* list = member(j, "operations"); list && !list->is_null()) {
        if (!list->is_array()) {
            return Failure{form};
        }
        // An empty list gives a model with no slots, which differs from a missing or null list,
        // where operations stays unset.
        model->operations.emplace();
        for (const auto& element : *list) {
            auto slot = operation(element, false);
            // The first bad slot ends the reading, and its own message is returned in place of the
            // general form.
            if (auto* f = failed(slot)) {
                return *f;
            }
            model->operations->push_back(std::get<std::shared_ptr<TaskOperation>>(slot));
        }
    }
    if (!ok) {
        return Failure{form};
    }
    return model;
}

Result<DelayModel> delayModel(const json& j) {
    const char* form =
        "a delay is {\"triggeredBy\":1-3,\"hours\":0-23,\"minutes\":0-59,\"mode\":TEXT,"
        "\"isEnabled\":BOOL}";
    if (!j.is_object()) {
        return Failure{form};
    }
    bool ok = true;
    DelayModel model;
    model.triggeredBy = optionalSmallInt(j, "triggeredBy", ok);
    json slotJson = json::object();
    // Only these four members are handed on, so a dayIndex written into a delay is never seen by
    // operation. Members that are absent are left out and not set to null, because a null hour
    // would count as given.
    for (const char* key : {"hours", "minutes", "mode", "isEnabled"}) {
        if (const json* v = member(j, key)) {
            slotJson[key] = *v;
        }
    }
    auto slot = operation(slotJson, true);
    // A fault in the slot is reported ahead of a wrong triggeredBy, which is only checked through
    // ok below.
    if (auto* f = failed(slot)) {
        return *f;
    }
    model.operation = std::get<std::shared_ptr<TaskOperation>>(slot);
    if (!ok) {
        return Failure{form};
    }
    return model;
}

// One element of an explicit argument list: an object with one key naming its kind.
Result<CommandArgument> argument(const json& j) {
    // The single key is the kind and its value the content, as in {"byte":7}. Kinds that
    // argumentKind can name but no branch below reads, such as weekly and delay, cannot be written
    // in an explicit list.
    if (!j.is_object() || j.size() != 1) {
        return Failure{
            "an argument is an object with one key: int, byte, float, double, bool, "
            "text, direction, speed, led, laser, inWat, mode, quickMode"};
    }
    const auto first = j.begin();
    const std::string kind = first.key();
    const json& v = first.value();
    // In the branches for plain values a wrong type falls out of the chain to the message at the
    // end; those for models, directions and speeds return the more exact message of their reader.
    if (kind == "int") {
        if (auto i = integer(v)) {
            return CommandArgument(*i);
        }
    } else if (kind == "byte") {
        auto i = integer(v);
        // The range is tested before the narrowing cast, so 300 is an error and does not become
        // 44.
        if (i && *i >= 0 && *i <= 255) {
            return CommandArgument(static_cast<std::uint8_t>(*i));
        }
    } else if (kind == "float") {
        // float and double are separate alternatives of the argument, so the kind chosen here can
        // decide whether the list matches what a command takes.
        if (auto d = number(v)) {
            return CommandArgument(static_cast<float>(*d));
        }
    } else if (kind == "double") {
        if (auto d = number(v)) {
            return CommandArgument(*d);
        }
    } else if (kind == "bool") {
        if (v.is_boolean()) {
            return CommandArgument(v.get<bool>());
        }
    } else if (kind == "text") {
        if (v.is_string()) {
            return CommandArgument(v.get<std::string>());
        }
    } else if (kind == "direction") {
        auto r = direction(v);
        if (auto* f = failed(r)) {
            return *f;
        }
        return CommandArgument(std::get<JoystickDirection>(r));
    } else if (kind == "speed") {
        auto r = speed(v);
        if (auto* f = failed(r)) {
            return *f;
        }
        return CommandArgument(std::get<SpeedLevel>(r));
    } else if (kind == "led") {
        auto r = led(v);
        if (auto* f = failed(r)) {
            return *f;
        }
        return CommandArgument(std::get<LedModel>(r));
    } else if (kind == "laser") {
        auto r = laser(v);
        if (auto* f = failed(r)) {
            return *f;
        }
        return CommandArgument(std::get<LaserModel>(r));
    } else if (kind == "inWat") {
        auto r = inWat(v);
        if (auto* f = failed(r)) {
            return *f;
        }
        return CommandArgument(std::get<std::shared_ptr<InWatModel>>(r));
    } else if (kind == "mode") {
        if (v.is_string()) {
            return CommandArgument(
                CleaningModeInfoModel(CleaningModeModel::byText(v.get<std::string>())));
        }
    } else if (kind == "quickMode") {
        auto r = quickMode(v);
        if (auto* f = failed(r)) {
            return *f;
        }
        return CommandArgument(std::get<QuickModeFeatureModel>(r));
    } else {
        // Returns at once, so the message below is left for known kinds with a value that does not
        // suit them.
        return Failure{"unknown argument kind \"" + kind + "\""};
    }
    return Failure{"the value of the \"" + kind + "\" argument has the wrong type"};
}

// The command of a case name with the payload of the JSON (or a neutral one).
Result<ApplicationCommand> command(CommandCase c, const json* payload) {
    // A null payload is treated like a missing one throughout the switch.
    const bool has = payload && !payload->is_null();
    // Builds the failure for a missing or unusable payload and puts the name of the command in
    // front.
    auto need = [&](const char* what) {
        return Failure{std::string(caseName(c)) + " needs " + what};
    };
    switch (c) {
        case CommandCase::joystick: {
            if (!has) {
                return need("the payload {\"direction\":TEXT,\"speed\":0|25|50|75|100}");
            }
            const json* d = member(*payload, "direction");
            const json* s = member(*payload, "speed");
            if (!d || !s) {
                return need("the payload {\"direction\":TEXT,\"speed\":0|25|50|75|100}");
            }
            // Both parts are read before either is checked; when both are wrong, the direction is
            // the one reported.
            auto dr = direction(*d);
            auto sr = speed(*s);
            if (auto* f = failed(dr)) {
                return *f;
            }
            if (auto* f = failed(sr)) {
                return *f;
            }
            return ApplicationCommand::joystick(std::get<JoystickDirection>(dr),
                                                std::get<SpeedLevel>(sr));
        }
        case CommandCase::led: {
            if (!has) {
                return need("the payload {\"mode\":TEXT,\"intensity\":INT,\"state\":BOOL}");
            }
            auto r = led(*payload);
            if (auto* f = failed(r)) {
                return *f;
            }
            return ApplicationCommand::led(std::get<LedModel>(r));
        }
        case CommandCase::setInWatParams: {
            if (!has) {
                return need("the payload {\"preHoldTime\":NUMBER,\"periodicInterval\":NUMBER}");
            }
            auto r = inWat(*payload);
            if (auto* f = failed(r)) {
                return *f;
            }
            return ApplicationCommand::setInWatParams(std::get<std::shared_ptr<InWatModel>>(r));
        }
        case CommandCase::cycleTime: {
            auto d = has ? number(*payload) : std::nullopt;
            if (!d) {
                return need("a number of minutes as payload");
            }
            // The minutes become a float here. payloadRefusal makes the same cast, so it tests the
            // value that was really framed.
            return ApplicationCommand::cycleTime(static_cast<float>(*d));
        }
        case CommandCase::navigateMethodCleanMode:
            if (!has || !payload->is_string()) {
                return need("a mode name as payload");
            }
            return ApplicationCommand::navigateMethodCleanMode(payload->get<std::string>());
        // These three commands take the same weekly model; the case picks only the command that is
        // built around it.
        case CommandCase::weeklyTimerSettings:
        case CommandCase::weeklySingleDay:
        case CommandCase::isRepeatMode: {
            if (!has) {
                return need("a weekly model as payload (see --help)");
            }
            auto r = weekly(*payload);
            if (auto* f = failed(r)) {
                return *f;
            }
            auto model = std::get<std::shared_ptr<WeeklyModel>>(r);
            return c == CommandCase::weeklySingleDay ? ApplicationCommand::weeklySingleDay(model)
                   : c == CommandCase::isRepeatMode
                       ? ApplicationCommand::isRepeatMode(model)
                       : ApplicationCommand::weeklyTimerSettings(model);
        }
        case CommandCase::delaySettings: {
            if (!has) {
                return need("a delay as payload (see --help)");
            }
            auto r = delayModel(*payload);
            if (auto* f = failed(r)) {
                return *f;
            }
            return ApplicationCommand::delaySettings(std::get<DelayModel>(r));
        }
        case CommandCase::featureEnableDisable: {
            if (!has) {
                return need("the payload {\"type\":TEXT,\"isEnabled\":BOOL}");
            }
            auto r = quickMode(*payload);
            if (auto* f = failed(r)) {
                return *f;
            }
            return ApplicationCommand::featureEnableDisable(std::get<QuickModeFeatureModel>(r));
        }
        case CommandCase::getSystemData: {
            // A missing payload, a value that is not an integer and an unknown bank all end as an
            // empty bank and share one message.
            auto i = has ? integer(*payload) : std::nullopt;
            auto bank = i ? dataBankTypeFromRawValue(*i) : std::nullopt;
            if (!bank) {
                return need("the bank 1 or 2 as payload");
            }
            return ApplicationCommand::getSystemData(*bank);
        }
        case CommandCase::wifiParams: {
            if (!has) {
                return need("the payload {\"ssid\":TEXT,\"password\":TEXT,\"security\":0-4}");
            }
            auto r = wifiList(*payload);
            if (auto* f = failed(r)) {
                return *f;
            }
            return ApplicationCommand::wifiParams(std::get<CommandArguments>(r));
        }
        default:
            // A payload for a command that takes none is an error and is not ignored, so the
            // caller learns that it would have had no effect. A null payload passes.
            if (has) {
                return Failure{std::string(caseName(c)) + " carries no payload"};
            }
            return ApplicationCommand(c);
    }
}

// ---------------------------------------------------------------- refusals

const char* argumentKind(const CommandArgument& a) {
    // The names stand in the order of the variant's alternatives, because index() picks from them.
    // The assertion below catches a changed number of alternatives but not a changed order, so
    // move a name together with its type.
    static constexpr const char* kNames[] = {
        "int",       "byte",  "float",     "double",     "bool",         "text",
        "direction", "speed", "led",       "laser",      "inWat",        "mode",
        "weekly",    "delay", "quickMode", "field list", "state request"};
    static_assert(std::size(kNames) == std::variant_size_v<CommandArgument>);
    return kNames[a.index()];
}

std::string withArticle(const CommandArgument& a) {
    const std::string kind = argumentKind(a);
    // The names that start with a vowel, int and inWat, both start with i, so this one letter
    // decides the article.
    return (kind[0] == 'i' ? "an " : "a ") + kind;
}

// Tries the framing and drops the packet; listRefusal uses it to test argument lists.
bool frames(const ApplicationCommand& cmd, const std::optional<CommandArguments>& args) {
    return TextFrame::packet(cmd, args).has_value();
}

// Which part of a command's payload does not fit its frame, when the payload
// is the reason; nothing otherwise.
std::optional<std::string> payloadRefusal(const ApplicationCommand& cmd, const json* payload) {
    // Runs after command() has accepted the payload, so it looks at sizes and ranges and passes
    // over anything it cannot read.
    switch (cmd.kind()) {
        case CommandCase::cycleTime:
            if (const auto minutes = payload ? number(*payload) : std::nullopt;
                minutes &&
                !WriteParametersToRobotFactory::cycleTimeFits(static_cast<float>(*minutes))) {
                return "the payload (" + dump(*payload) +
                       " minutes) does not fit the cycle-time field";
            }
            return std::nullopt;
        case CommandCase::wifiParams: {
            const json* ssid = payload ? member(*payload, "ssid") : nullptr;
            const json* password = payload ? member(*payload, "password") : nullptr;
            // Counts the bytes of the UTF-8 text, not the characters that wifiList counts: "é" is
            // 2 here and 1 there.
            const std::size_t nameBytes =
                ssid && ssid->is_string() ? ssid->get<std::string>().size() : 0;
            const std::size_t passwordBytes =
                password && password->is_string() ? password->get<std::string>().size() : 0;
            if (!WifiParametersProfileFactory::credentialsFit(nameBytes, passwordBytes)) {
                return "the payload's ssid (" + std::to_string(nameBytes) +
                       " bytes) and password (" + std::to_string(passwordBytes) +
                       " bytes) do not fit one frame";
            }
            return std::nullopt;
        }
        case CommandCase::weeklyTimerSettings:
        case CommandCase::weeklySingleDay:
        case CommandCase::isRepeatMode: {
            const json* list = payload ? member(*payload, "operations") : nullptr;
            if (!list || !list->is_array()) {
                return std::nullopt;
            }
            for (std::size_t i = 0; i < list->size(); ++i) {
                const json* day = member((*list)[i], "dayIndex");
                const auto value = day ? integer(*day) : std::nullopt;
                // Stops at the first day that does not fit. The position in the message counts
                // from 0, and slots without a dayIndex are passed over.
                if (value && !WriteParametersToPWSFactory::dayIndexFits(*value)) {
                    return "payload.operations[" + std::to_string(i) + "].dayIndex " +
                           std::to_string(*value) + " does not fit its field";
                }
            }
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

// Which argument of an explicit list keeps the command from framing, found by
// putting the command's own argument in its place one position at a time.
std::optional<std::string> listRefusal(const ApplicationCommand& cmd,
                                       const std::optional<CommandArguments>& own,
                                       const CommandArguments& given) {
    // The command's own list is the yardstick. If there is none, or if it does not frame either,
    // comparing with it would prove nothing.
    if (!own || !frames(cmd, own)) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < given.size() && i < own->size(); ++i) {
        // Kinds are compared before anything is tried, so a float in the place of a byte is named
        // as such and not as a value that does not fit.
        if (given[i].index() != (*own)[i].index()) {
            return "args[" + std::to_string(i) + "] is " + withArticle(given[i]) +
                   " where the command takes " + withArticle((*own)[i]);
        }
    }
    if (given.size() < own->size()) {
        return "args has " + std::to_string(given.size()) + " arguments where the command takes " +
               std::to_string(own->size());
    }
    for (std::size_t i = 0; i < given.size() && i < own->size(); ++i) {
        // Each round starts again from the given list and changes one position. With three
        // arguments and i at 1, the trial is given 0, own 1, given 2; if that frames, args[1] was
        // the obstacle. When two arguments are wrong at once, no single change helps and nothing
        // is returned.
        auto trial = given;
        trial[i] = (*own)[i];
        if (frames(cmd, trial)) {
            return "args[" + std::to_string(i) + "] (" + withArticle(given[i]) +
                   ") does not fit its field";
        }
    }
    return std::nullopt;
}

std::string refusal(const ApplicationCommand& cmd, const json* payload,
                    const std::optional<CommandArguments>& own,
                    const std::optional<CommandArguments>& used, bool explicitList) {
    const std::string name(caseName(cmd.kind()));
    // Comes first because without a factory no payload or argument list could be framed, and
    // blaming one of them would mislead.
    if (!Convertors::getFactory(cmd)) {
        return "cannot frame " + name + ": its profile has no packet factory";
    }
    // An explicit list takes the place of the command's own arguments, so the payload is examined
    // only when no list was given.
    std::optional<std::string> why = explicitList
                                         ? (used ? listRefusal(cmd, own, *used) : std::nullopt)
                                         : payloadRefusal(cmd, payload);
    if (!why && explicitList && !used) {
        why = "the command needs an argument list (args is null)";
    }
    // The general wording remains for cases where neither search found a single culprit.
    return "cannot frame " + name + ": " + why.value_or("an argument does not fit its field");
}

// ---------------------------------------------------------------- command names

// The public command (AppCommand) that sends an internal command; none for the
// commands only the kit itself sends.
std::optional<AppCommand> publicCommandOf(CommandCase c) {
    // The first public command in the table's order wins if several send the same internal one.
    for (const auto a : kAllAppCommands) {
        if (getRawCommand(a).kind() == c) {
            return a;
        }
    }
    return std::nullopt;
}

// An internal case name, or a public command name standing for the internal
// command it sends (setCleaningMode: navigateMethodCleanMode).
std::optional<CommandCase> commandNamed(const std::string& name) {
    // Internal names are tried first, so a name that exists in both sets means the internal
    // command.
    if (const auto c = commandCaseFromName(name)) {
        return c;
    }
    for (const auto a : kAllAppCommands) {
        if (name == caseName(a)) {
            return getRawCommand(a).kind();
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- subcommands

int encode(const std::vector<std::string>& rest, std::ostream& out, std::ostream& err) {
    if (rest.empty() || rest.size() > 2) {
        err << "usage: quellarion-frame encode COMMAND [ARGS_JSON]\n";
        return 2;
    }
    const auto c = commandNamed(rest[0]);
    if (!c) {
        err << "unknown command \"" << rest[0]
            << "\" (an internal case name such as systemStatus07 or a public command name such "
               "as setCleaningMode; quellarion-frame list names them all)\n";
        return 2;
    }
    // Stays an empty object when ARGS_JSON is left out, so that both lookups below find nothing
    // and the defaults apply.
    json request = json::object();
    if (rest.size() == 2) {
        try {
            request = json::parse(rest[1]);
        } catch (const json::parse_error& e) {
            err << "ARGS_JSON is not JSON: syntax error at character " << e.byte << "\n";
            return 2;
        }
        if (!request.is_object()) {
            err << "ARGS_JSON must be a JSON object {\"payload\":..., \"args\":[...]|null}\n";
            return 2;
        }
        for (const auto& [key, value] : request.items()) {
            // Refusing other keys means that a misspelt "payload" is reported and not passed over.
            if (key != "payload" && key != "args") {
                err << "unknown key \"" << key << "\" in ARGS_JSON (payload, args)\n";
                return 2;
            }
        }
    }
    auto made = command(*c, member(request, "payload"));
    if (auto* f = failed(made)) {
        err << f->message << "\n";
        return 2;
    }
    const auto& cmd = std::get<ApplicationCommand>(made);
    // Kept next to args, which a list may replace, because refusal needs the command's own list
    // for its comparison.
    const std::optional<CommandArguments> own = cmd.getExtraArgs();
    std::optional<CommandArguments> args = own;
    const json* list = member(request, "args");
    if (list) {
        // There are three cases: without the key the command's own list stays, null means no list
        // at all, and an array replaces the list completely. An empty array is a list with nothing
        // in it and is not the same as null.
        if (list->is_null()) {
            args.reset();
        } else if (!list->is_array()) {
            err << "\"args\" is a list of arguments or null\n";
            return 2;
        } else {
            args.emplace();
            for (std::size_t i = 0; i < list->size(); ++i) {
                auto a = argument((*list)[i]);
                if (auto* f = failed(a)) {
                    err << "args[" << i << "]: " << f->message << "\n";
                    return 2;
                }
                args->push_back(std::get<CommandArgument>(a));
            }
        }
    }
    const auto text = TextFrame::make(cmd, args);
    if (!text) {
        // Reached only when the request was well formed but gave no frame, hence status 1 and not
        // 2.
        err << refusal(cmd, member(request, "payload"), own, args, list != nullptr) << "\n";
        return 1;
    }
    out << *text << "\n";
    return 0;
}

// The hexadecimal part of a notification ("Command[...]:", "Network:") or a bare frame.
std::string_view frameText(std::string_view input) {
    constexpr std::string_view kNetwork = "Network:";
    constexpr std::string_view kCommand = "Command[";
    if (input.starts_with(kNetwork)) {
        return input.substr(kNetwork.size());
    }
    if (input.starts_with(kCommand)) {
        // Cuts after the first "]:", so "Command[x]:ab03" gives "ab03". If that mark is missing,
        // the text goes back whole and the hexadecimal reader judges it.
        const auto end = input.find("]:");
        if (end != std::string_view::npos) {
            return input.substr(end + 2);
        }
    }
    return input;
}

// The checksum text after a frame matches the frame's bytes: the phone's form
// (the whole sum) or the power supply's (its low 16 bits in four digits).
bool checksumMatches(const std::string& frameDigits, const std::string& checksumDigits) {
    const auto bytes = dataFromHexString(frameDigits);
    const auto received = hexValue(checksumDigits);
    if (!bytes || !received) {
        return false;
    }
    unsigned long long sum = 0;
    for (auto b : *bytes) {
        sum += b;
    }
    // Compares values, so leading zeros do not matter. 258 bytes of ff add up to 0x100fe: "100fe"
    // matches as the whole sum and "00fe" as its low 16 bits. The length test keeps the short form
    // to exactly four digits.
    return *received == sum || (checksumDigits.size() == 4 && *received == (sum & 0xFFFFu));
}

int decode(const std::vector<std::string>& rest, std::ostream& out, std::ostream& err) {
    if (rest.size() != 1) {
        err << "usage: quellarion-frame decode HEX\n";
        return 2;
    }
    const auto read = readHexInput(frameText(rest[0]));
    if (const auto* bad = std::get_if<HexInputError>(&read)) {
        err << bad->message("not a frame") << "\n";
        return 1;
    }
    const std::string& hex = std::get<HexInput>(read).digits;
    const auto args = AckArgs::fromHexText(hex);
    if (!args) {
        err << "not a frame: shorter than its head and length field, or than the data its "
               "length announces\n";
        return 1;
    }
    // The ordered type keeps the fields in the order they are set here; the plain json type would
    // sort them by name.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["sop"] = args->sop;
    j["path"] = args->path;
    j["profile"] = args->profile;
    j["command"] = args->command;
    j["dataLength"] = args->dataLength;
    j["data"] = args->data;
    j["checkSum"] = args->checkSum;
    out << j.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
    // The checksum is the tail of the digits, so cutting off its length leaves the bytes it was
    // summed over.
    const std::string frame = hex.substr(0, hex.size() - args->checkSum.size());
    // By now the fields are already on out. A missing or wrong checksum adds a message on err and
    // status 1 but does not hold back the JSON.
    if (args->checkSum.empty()) {
        err << "no checksum after the frame\n";
        return 1;
    }
    if (!checksumMatches(frame, args->checkSum)) {
        err << "wrong checksum: " << args->checkSum << " is not the sum of the frame's bytes\n";
        return 1;
    }
    return 0;
}

int sysdata(const std::vector<std::string>& rest, std::ostream& out, std::ostream& err) {
    if (rest.size() != 1) {
        err << "usage: quellarion-frame sysdata HEX\n";
        return 2;
    }
    // The digits are read as they stand, without frameText, so a notification prefix is not
    // removed here as it is in decode.
    const auto read = readHexInput(rest[0]);
    if (const auto* bad = std::get_if<HexInputError>(&read)) {
        err << bad->message("not a system-data record") << "\n";
        return 1;
    }
    const std::string& hex = std::get<HexInput>(read).digits;
    // Two digits make a byte, so an odd count cannot be a whole record and is refused before the
    // parser sees it.
    if (hex.size() % 2 != 0) {
        err << "not a system-data record: an odd number of hexadecimal digits\n";
        return 1;
    }
    json list = json::array();
    for (const auto& field : SystemDataParser().parseData(hex)) {
        list.push_back(field);
    }
    out << dump(list) << "\n";
    return 0;
}

// Every command: its name, the profile its frame is sent under, its command
// byte, its display name and the public command that sends it.
int listCommands(const std::vector<std::string>& rest, std::ostream& out, std::ostream& err) {
    if (!rest.empty()) {
        err << "usage: quellarion-frame list\n";
        return 2;
    }
    for (const auto& entry : kCommandTable) {
        // Built from the case alone, without a payload, so a command that needs one may not frame
        // below.
        const ApplicationCommand cmd(entry.command);
        std::string profile(ProfileAPI::rawValue(entry.profile));
        // Bytes 2 and 3 of a packet, right after its two start bytes, are the profile it really
        // goes out under, and they take the place of the table's entry. For ab 03 01 02 the column
        // shows 0102. A command that does not frame keeps the profile of the table.
        if (const auto packet = TextFrame::packet(cmd, cmd.getExtraArgs());
            packet && packet->size() >= 4) {
            profile = toHexString(Bytes(packet->begin() + 2, packet->begin() + 4));
        }
        for (auto& c : profile) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        char byte[4];
        // Four characters hold the two digits and the closing zero.
        std::snprintf(byte, sizeof byte, "%02x", entry.byte);
        const auto publicCommand = publicCommandOf(entry.command);
        out << caseName(entry.command) << '\t' << profile << '\t' << byte << '\t' << '"'
            << entry.displayName << '"' << '\t' << (publicCommand ? caseName(*publicCommand) : "-")
            << '\n';
    }
    return 0;
}

// Pins the device calendar for encode: --now=SECONDS (since 1970, UTC) and
// --zone=MINUTES (east of GMT).
bool pinCalendar(std::optional<std::int64_t> now, std::optional<std::int64_t> zone) {
    // With neither option the calendar in place is left alone.
    if (!now && !zone) {
        return true;
    }
    auto& runtime = platform::Runtime::current();
    const auto current = runtime.layer<platform::DeviceCalendar>();
    auto pinned = std::make_shared<platform::FakeDeviceCalendar>();
    // The fake calendar replaces the whole layer, so whichever of clock and zone was not given is
    // copied from the calendar in place, the zone in whole minutes.
    pinned->setNow(now ? platform::DeviceCalendar::Instant(std::chrono::seconds(*now))
                       : current->now());
    pinned->setZoneOffset(zone ? std::chrono::minutes(*zone)
                               : std::chrono::duration_cast<std::chrono::minutes>(
                                     current->zoneOffset(current->now())));
    runtime.setLayer<platform::DeviceCalendar>(pinned);
    return true;
}

std::optional<std::int64_t> integerOption(std::string_view text) {
    // The last argument turns exceptions off, so bad text comes back as a discarded value. JSON's
    // rules for numbers apply: "-60" is read, while "+60", "060" and "1.5" are refused.
    auto j = json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        return std::nullopt;
    }
    return integer(j);
}

}  // namespace

std::string frameToolUsage() {
    // A raw string ends at the first closing parenthesis followed by a quote, so the help text
    // must not contain that pair. The answer command supplies its own lines, joined in between the
    // two literals.
    return R"(usage: quellarion-frame [--now=SECONDS] [--zone=MINUTES] COMMAND ...

  encode COMMAND [ARGS_JSON]
      Prints the text notification of an internal command as the phone sends
      it: "Command[" + display name + "]:" + hex + checksum, or "Network:" +
      hex + checksum for wifiParams. COMMAND is the internal case name
      (systemStatus07, joystick, AWSconnectionStatus, ...) or the public
      command name a host sends (setCleaningMode, manualDrive,
      cloudConnectionStatus, ...), which stands for the internal command it
      is sent as (navigateMethodCleanMode, joystick, AWSconnectionStatus) and
      takes that command's payload; list shows both names. Without ARGS_JSON
      the argument list is the command's own.
      ARGS_JSON is an object with two optional keys:
        "payload": the payload of the twelve commands that carry one:
            joystick                {"direction":"left","speed":25}
            led                     {"mode":"disco","intensity":40,"state":true}
            setInWatParams          {"preHoldTime":60,"periodicInterval":20}
            cycleTime               90
            navigateMethodCleanMode "spot"
            featureEnableDisable    {"type":"fastMode","isEnabled":true}
            getSystemData           1 or 2
            weeklyTimerSettings, weeklySingleDay, isRepeatMode
                                    {"isInRepeatMode":true,"triggeredBy":2,"operations":
                                     [{"dayIndex":2,"hours":8,"minutes":30,"mode":"spot",
                                       "isEnabled":true}]}
                                    (a slot without hours and minutes has no date)
            delaySettings           {"triggeredBy":2,"hours":14,"minutes":5,
                                     "mode":"regular","isEnabled":true}
            wifiParams              {"ssid":"home","password":"secret","security":2}
        "args": the argument list to frame instead of the command's own; null
            for no list, else a list of one-key objects: {"int":N}, {"byte":N},
            {"float":X}, {"double":X}, {"bool":B}, {"text":"a"},
            {"direction":"left"}, {"speed":25}, {"led":{...}}, {"laser":
            {"laser1":true,"laser2":false}}, {"inWat":{...}}, {"mode":"spot"},
            {"quickMode":{...}}.

  decode HEX
      Prints the fields of a frame (sop, path, profile, command, dataLength,
      data, checkSum) as JSON. HEX is a bare frame or a whole notification.
      A checksum that is not the sum of the frame's bytes is reported and the
      exit status is 1.

  sysdata HEX
      Prints the 126 fields of a system-data record as a JSON list.

  list
      Prints every internal command, one per line, tab-separated: its case
      name, the profile its frame is sent under, its command byte, its display
      name and the public command that sends it ("-" for those only the kit
      sends).

)" + answerCommandUsage() +
           R"(
Options:
  --now=SECONDS   pins the device's clock (seconds since 1970, UTC): encode
                  realTimeClock frames it, answer reads with it
  --zone=MINUTES  pins the device's zone offset (minutes east of GMT): encode
                  timeZone frames it, answer reads with it
  --help, -h      this text

Hexadecimal input may be in either letter case, with blanks, tabs, ':', '-'
or ',' between the digits; hexadecimal output is lower case.
)";
}

int runFrameTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::vector<std::string> rest;
    std::optional<std::int64_t> now;
    std::optional<std::int64_t> zone;
    for (const auto& arg : args) {
        // Once the first word is answer, unknown options are passed through, because that command
        // checks its own, such as --smart.
        const bool inAnswer = !rest.empty() && rest.front() == "answer";
        // Works at any position, even after a subcommand, as long as no earlier argument has
        // already ended the loop with an error.
        if (arg == "--help" || arg == "-h") {
            out << frameToolUsage();
            return 0;
        }
        if (arg.starts_with("--now=") || arg.starts_with("--zone=")) {
            const bool isNow = arg.starts_with("--now=");
            // 6 and 7 are the lengths of "--now=" and "--zone=". Both options are taken out
            // wherever they stand, so no subcommand finds them among its arguments.
            const auto value = integerOption(std::string_view(arg).substr(isNow ? 6 : 7));
            if (!value) {
                err << arg << ": expected a whole number\n";
                return 2;
            }
            (isNow ? now : zone) = value;
            continue;
        }
        // A lone "-" and a dash before a digit are let through as ordinary arguments, so a
        // negative number is not taken for an option.
        if (!inAnswer && arg.starts_with("-") && arg.size() > 1 &&
            !std::isdigit(static_cast<unsigned char>(arg[1]))) {
            err << "unknown option \"" << arg << "\" (--now=SECONDS, --zone=MINUTES, --help)\n";
            return 2;
        }
        rest.push_back(arg);
    }
    if (rest.empty()) {
        // The same text as for --help, but on err and with status 2, because a command is
        // required.
        err << frameToolUsage();
        return 2;
    }
    const std::string sub = rest.front();
    // Removes the subcommand's name, so each handler counts and reads only its own arguments.
    rest.erase(rest.begin());
    if (sub == "encode") {
        // Pins the calendar of the installed runtime, and does so before encode builds the command
        // and its arguments. decode, sysdata and list accept the two options but make no use of
        // them.
        pinCalendar(now, zone);
        return encode(rest, out, err);
    }
    if (sub == "decode") {
        return decode(rest, out, err);
    }
    if (sub == "sysdata") {
        return sysdata(rest, out, err);
    }
    if (sub == "list") {
        return listCommands(rest, out, err);
    }
    if (sub == "answer") {
        // Clock and zone are handed over as values here, because this command sets them in a
        // private runtime of its own.
        return runAnswerCommand(rest, now, zone, out, err);
    }
    err << "unknown command \"" << sub << "\" (encode, decode, sysdata, list, answer; --help)\n";
    return 2;
}

}  // namespace quellarion::tools
