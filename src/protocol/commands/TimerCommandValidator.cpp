/*
 * Turns the host's arguments for the delay, weekly, single-day and repeat commands into timer
 * models, or into a refusal with a status. The get methods check the shape of the arguments and
 * pass the values to the create methods, which work out dates and slots from one reading of the
 * robot's clock. The cleaning mode and the existing weekly timer come from the current session, so
 * the weekly, single-day and repeat commands are refused until the power supply's data is there.
 * No state is kept between calls.
 */
#include "protocol/commands/TimerCommandValidator.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "model/features/RobotFeatures.h"
#include "model/holders/CleaningModeInfoModel.h"
#include "model/holders/NextCycleInfoModel.h"
#include "model/holders/TaskOperation.h"
#include "model/session/SessionReader.h"
#include "model/time/RobotDate.h"
#include "protocol/commands/AppCommandMapping.h"
#include "protocol/commands/HostArguments.h"
#include "protocol/factories/WriteParametersToPWSFactory.h"

namespace quellarion {

namespace {

using Case = StatusCode::Case;

// Also the answer when the map is well formed but no cleaning mode can be found.
constexpr const char* kDelayMessage =
    "Wrong arguments, Arguments need to be Dictionary with two elements, [delayTime : Int , "
    "isEnabled : Bool] or three elements [delayTime : Int , isEnabled : Bool, mode: String]";
constexpr const char* kDelayValueMessage =
    "invalid value, can be one of three possible values 60 , 120 , 180";
constexpr const char* kWeeklyMessage =
    "Wrong arguments, Arguments need to be Dictionary with three or five elements, [frequency : "
    "Int , isEnabled : Bool, repeatMode : Bool] or [frequency : Int , isEnabled : Bool, "
    "repeatMode : Bool , hours: Int, minutes: Int]";
constexpr const char* kFrequencyMessage =
    "Wrong arguments, frequency sould be can be one of three Int possible values 1 , 2 , 3";
constexpr const char* kSingleDayMessage =
    "Wrong arguments, Arguments need to be Dictionary with 2 elements, [repeatMode : Bool , day "
    ": [String:Any?]] when day dict need to contains two or up to five elements - [dayIndex : "
    "Int , isEnabled : Bool , (optional) hours: Int, minutes: Int , (optional) mode : String]";
// Tells the host that the session's data is missing, as opposed to a mistake in its arguments.
constexpr const char* kInternalDataMessage = "issue with internal data";
// Also the answer when the argument is a valid bool but the session holds no weekly timer to
// change.
constexpr const char* kRepeatMessage = "Wrong arguments, Arguments need to be bool";

AppCommandResult invalid(AppCommand command, std::string message) {
    return {getRawCommand(command), StatusCode::invalidArgsForCommand(std::move(message))};
}

std::shared_ptr<SessionReader> session() {
    return SessionReader::current();
}

// The mode of the power supply's next cycle, when it has reported one.
std::optional<CleaningModeModel> nextCycleMode() {
    const auto next = session()->systemParam<NextCycleInfoModel>(SystemDataParams::nextCycle);
    return next ? next->cleaningMode : std::nullopt;
}

// An absent parameter and a stored null pointer both come back as null, so callers test one thing.
std::shared_ptr<WeeklyModel> pwsWeeklyModel() {
    return session()
        ->internalParam<std::shared_ptr<WeeklyModel>>(InternalDataParams::weeklyModel)
        .value_or(nullptr);
}

// A feature set without a mode list offers nothing. Callers then fall back to the next cycle's
// mode instead of refusing the command.
bool offers(RobotFeatures& features, CleaningModeModel mode) {
    const auto modes = features.getCleaningModesArray();
    return modes && std::find(modes->begin(), modes->end(), mode) != modes->end();
}

// A host number as a calendar field; numbers beyond int count as out of range.
int asField(std::int64_t value) {
    // The range is tested before the cast because narrowing could turn a wrong number into a
    // plausible one: 4294967297 would become 1 in a 32-bit int and pass for Sunday.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return -1;
    }
    return static_cast<int>(value);
}

// The weekday after d (Saturday is followed by Sunday).
std::int64_t nextWeekday(std::int64_t d) {
    return d == 7 ? 1 : d + 1;
}

// The next occurrence of weekday d at h:m, robot-local.
std::shared_ptr<RobotDate> slotDate(std::int64_t d, std::int64_t h, std::int64_t m) {
    // The weekday and time are first resolved to an instant, and the returned date is then built
    // from that instant.
    const auto next = RobotDate::make(asField(d), asField(h), asField(m));
    return RobotDate::make(next->value());
}

std::shared_ptr<TaskOperation> slot(std::shared_ptr<RobotDate> date, CleaningModeModel mode,
                                    bool isEnabled, std::optional<int> dayIndex) {
    auto operation =
        std::make_shared<TaskOperation>(CleaningModeInfoModel(mode), std::move(date), isEnabled);
    operation->dayIndex = dayIndex;
    return operation;
}

}  // namespace

// Both hours and minutes must be given to count as a time; hours alone are dropped in favour of a
// minute from now. The shift is returned separately because the callers hold the weekday and must
// move it themselves.
TimerCommandValidator::SlotTime TimerCommandValidator::slotTime(std::optional<std::int64_t> hours,
                                                                std::optional<std::int64_t> minutes,
                                                                const RobotDate& now) {
    const auto h0 = now.hour();
    const auto m0 = now.minute();
    const bool aMinuteFromNow = !hours || !minutes || (hours == h0 && minutes == m0);
    // A complete time that differs from the current minute is used as given, without a range check
    // here. Without a clock instant nothing can be added to it, so missing parts are filled from
    // the current fields, or 0.
    if (!aMinuteFromNow || !now.value()) {
        return {0, hours.value_or(h0.value_or(0)), minutes.value_or(m0.value_or(0))};
    }
    // The instant a minute from now, read in the robot's calendar: 59 minutes
    // carry into the hour, 23:59 into the next day.
    const auto later = RobotDate::make(*now.value() + std::chrono::minutes(1));
    // If either weekday is unknown the day shift cannot be decided, so the current hour and minute
    // are used with no shift.
    if (!later || !later->hour() || !later->minute() || !later->weekday() || !now.weekday()) {
        return {0, h0.value_or(0), m0.value_or(0)};
    }
    // At 10:59 this gives 11:00 with shift 0; at 23:59 it gives 0:00 with shift 1. One minute can
    // cross at most one midnight, so different weekdays mean exactly one day.
    return {*later->weekday() == *now.weekday() ? 0 : 1, *later->hour(), *later->minute()};
}

AppCommandResult TimerCommandValidator::getDelayCommand(const std::optional<ValueList>& args,
                                                        RobotFeatures& robotFeatures) {
    constexpr AppCommand kCommand = AppCommand::setDelayTime;
    const ValueMap* map = detail::firstMap(args);
    if (!map) {
        return invalid(kCommand, kDelayMessage);
    }
    const auto delayTime = detail::integerEntry(*map, "delayTime");
    const auto isEnabled = detail::boolEntry(*map, "isEnabled");
    if (!delayTime || !isEnabled) {
        return invalid(kCommand, kDelayMessage);
    }
    // This check must come before createDelayModel, which gives triggeredBy 3 to whatever is
    // neither 60 nor 120.
    if (*delayTime != 60 && *delayTime != 120 && *delayTime != 180) {
        return invalid(kCommand, kDelayValueMessage);
    }
    std::optional<CleaningModeModel> mode;
    // A mode the robot does not offer is not an error; it is ignored as if the host had left it
    // out.
    if (const std::string* text = detail::textEntry(*map, "mode")) {
        const CleaningModeModel named = CleaningModeModel::byText(*text);
        if (offers(robotFeatures, named)) {
            mode = named;
        }
    }
    // The session is asked only when the host named no usable mode, so a delay with an offered
    // mode works even before a next cycle has been reported.
    if (!mode) {
        mode = nextCycleMode();
    }
    if (!mode) {
        return invalid(kCommand, kDelayMessage);
    }
    return {ApplicationCommand::delaySettings(createDelayModel(*delayTime, *mode, *isEnabled)),
            StatusCode(Case::Success)};
}

DelayModel TimerCommandValidator::createDelayModel(std::int64_t delayTime, CleaningModeModel mode,
                                                   bool isEnabled) {
    const auto now = RobotDate::make();
    std::shared_ptr<RobotDate> start;
    // Without a clock instant the slot is still made, but with no start date. Adding to the
    // instant carries past midnight: 120 minutes from 22:30 is 00:30 the next day, with
    // triggeredBy 2.
    if (now->value()) {
        start = RobotDate::make(*now->value() + std::chrono::minutes(delayTime));
    }
    auto operation = slot(std::move(start), mode, isEnabled, std::nullopt);
    const int triggeredBy = delayTime == 60 ? 1 : delayTime == 120 ? 2 : 3;
    return DelayModel(std::move(operation), triggeredBy);
}

AppCommandResult TimerCommandValidator::getWeeklyCommand(const std::optional<ValueList>& args) {
    constexpr AppCommand kCommand = AppCommand::setWeeklyTimer;
    const ValueMap* map = detail::firstMap(args);
    if (!map) {
        return invalid(kCommand, kWeeklyMessage);
    }
    const auto frequency = detail::integerEntry(*map, "frequency");
    const auto isEnabled = detail::boolEntry(*map, "isEnabled");
    const auto repeatMode = detail::boolEntry(*map, "repeatMode");
    if (!frequency || !isEnabled || !repeatMode) {
        return invalid(kCommand, kWeeklyMessage);
    }
    // The host cannot choose a mode here; all seven slots take the next cycle's mode.
    const auto mode = nextCycleMode();
    if (!mode) {
        return invalid(kCommand, kWeeklyMessage);
    }
    // Hours and minutes are optional, so they are passed on unchecked and an absent or wrongly
    // typed one leads to a minute from now.
    auto result = createWeeklyModel(*frequency, *isEnabled, detail::integerEntry(*map, "hours"),
                                    detail::integerEntry(*map, "minutes"), *mode, *repeatMode);
    if (!result.model) {
        return invalid(kCommand, result.errorMessage.value_or(kFrequencyMessage));
    }
    return {ApplicationCommand::weeklyTimerSettings(std::move(result.model)),
            StatusCode(Case::Success)};
}

TimerCommandValidator::WeeklyResult TimerCommandValidator::createWeeklyModel(
    std::int64_t frequency, bool enabledWeekly, std::optional<std::int64_t> h,
    std::optional<std::int64_t> m, CleaningModeModel mode, bool repeatMode) {
    // The clock is read once, so that the slot time and the starting weekday cannot fall on
    // different sides of midnight.
    const auto now = RobotDate::make();
    const SlotTime time = slotTime(h, m, *now);
    // This must stay ahead of the loop below, whose step is the frequency: a step of 0 would never
    // reach its end.
    if (frequency < 1 || frequency > 3) {
        return {nullptr, kFrequencyMessage};
    }
    // The slots are robot-local, so "today" is the robot's weekday as well; when
    // the first slot is a minute from now past midnight, the pattern starts tomorrow.
    std::int64_t today = now->weekday().value_or(1);
    if (time.dayShift) {
        today = nextWeekday(today);
    }
    // Indexed by weekday number 1 to 7; element 0 stays unused.
    bool selected[8] = {};
    // Covers seven days from today and wraps past Saturday. From Thursday (5) with frequency 2 it
    // visits 5, 7, 9 and 11, which select days 5, 7, 2 and 4. A remainder of 0 stands for day 7.
    for (std::int64_t day = today; day < today + 7; day += frequency) {
        const std::int64_t d = day % 7;
        selected[d == 0 ? 7 : d] = true;
    }
    WeeklyModel::Operations operations;
    // Unselected days still get a slot with a date and mode, but switched off, so the model has
    // one slot for each weekday in order.
    for (int d = 1; d <= 7; ++d) {
        operations.push_back(slot(slotDate(d, time.hours, time.minutes), mode,
                                  selected[d] ? enabledWeekly : false, d));
    }
    // A disabled timer is marked 4 whatever its frequency; an enabled one carries the frequency, 1
    // to 3.
    const int triggeredBy = enabledWeekly ? static_cast<int>(frequency) : 4;
    return {std::make_shared<WeeklyModel>(std::move(operations), repeatMode, triggeredBy),
            std::nullopt};
}

AppCommandResult TimerCommandValidator::getSingleDayCommand(const std::optional<ValueList>& args,
                                                            RobotFeatures& robotFeatures) {
    constexpr AppCommand kCommand = AppCommand::setSingleDayTimer;
    const ValueMap* map = detail::firstMap(args);
    const auto repeatMode = map ? detail::boolEntry(*map, "repeatMode") : std::nullopt;
    const ValueMap* day = map ? detail::mapEntry(*map, "day") : nullptr;
    if (!repeatMode || !day) {
        return invalid(kCommand, kSingleDayMessage);
    }
    // The content of the day map is checked inside, and the status set there tells missing session
    // data from bad arguments.
    auto result = createSingleDayWeeklyModel(robotFeatures, *day, *repeatMode);
    if (!result.model) {
        return {getRawCommand(kCommand),
                result.status.value_or(StatusCode::invalidArgsForCommand(kSingleDayMessage))};
    }
    return {ApplicationCommand::weeklySingleDay(std::move(result.model)),
            StatusCode(Case::Success)};
}

TimerCommandValidator::SingleDayResult TimerCommandValidator::createSingleDayWeeklyModel(
    RobotFeatures& robotFeatures, const ValueMap& day, bool repeatMode) {
    const auto next = nextCycleMode();
    // Session data is checked before the host's values, so its absence is reported first. The
    // weekly model only has to exist; its slots are not read or merged here.
    if (!next || !pwsWeeklyModel()) {
        return {nullptr, StatusCode::invalidArgsForCommand(kInternalDataMessage)};
    }
    const auto dayIndex = detail::integerEntry(day, "dayIndex");
    const auto isEnabled = detail::boolEntry(day, "isEnabled");
    if (!dayIndex || !isEnabled) {
        return {nullptr, StatusCode::invalidArgsForCommand(kSingleDayMessage)};
    }
    const auto now = RobotDate::make();
    const SlotTime time =
        slotTime(detail::integerEntry(day, "hours"), detail::integerEntry(day, "minutes"), *now);
    CleaningModeModel mode = *next;
    // Without the smart weekly sub-feature the host's mode is not even read, and the slot runs in
    // the next cycle's mode.
    if (robotFeatures.getSubFeature(FeatureType::weekly, SubFeatureType::smart_weekly)) {
        if (const std::string* text = detail::textEntry(day, "mode")) {
            const CleaningModeModel named = CleaningModeModel::byText(*text);
            if (offers(robotFeatures, named)) {
                mode = named;
            }
        }
    }
    // A slot moved a minute past midnight belongs to the next weekday; the day
    // number goes with it, so that it names the day the slot falls on.
    const std::int64_t d = time.dayShift ? nextWeekday(*dayIndex) : *dayIndex;
    // A day number the slot's byte cannot carry is refused like a missing one.
    if (!WriteParametersToPWSFactory::dayIndexFits(d)) {
        return {nullptr, StatusCode::invalidArgsForCommand(kSingleDayMessage)};
    }
    auto operation = slot(slotDate(d, time.hours, time.minutes), mode, *isEnabled, asField(d));
    WeeklyModel::Operations operations{std::move(operation)};
    // The model holds this one slot, and triggeredBy is 0 because no frequency is involved.
    return {std::make_shared<WeeklyModel>(std::move(operations), repeatMode, 0),
            StatusCode(Case::Success)};
}

AppCommandResult TimerCommandValidator::getRepeatModeCommand(const std::optional<ValueList>& args) {
    constexpr AppCommand kCommand = AppCommand::setWeeklyRepeat;
    // This command takes a bare bool as its first argument, not a map.
    const Value* first = detail::firstArgument(args);
    const auto repeat = first ? first->boolValue() : std::nullopt;
    if (!repeat) {
        return invalid(kCommand, kRepeatMessage);
    }
    const auto weekly = pwsWeeklyModel();
    if (!weekly) {
        return invalid(kCommand, kRepeatMessage);
    }
    // The flag is changed on a copy, and the copy is what the command carries.
    auto copy = weekly->copy();
    const StatusCode refused(Case::cantSetRepeatModeAsLongAtLeatOneDayIsSet);
    // Unlike the refusals above, these two still return a command holding the copy, with its
    // repeat flag as it was. Switching repeat off is refused as well when no day is enabled.
    if (!copy->operations || copy->operations->empty()) {
        return {ApplicationCommand::isRepeatMode(std::move(copy)), refused};
    }
    // A slot without an on/off flag counts as off.
    const bool anyEnabled =
        std::any_of(copy->operations->begin(), copy->operations->end(),
                    [](const auto& op) { return op && op->isEnabled.value_or(false); });
    if (!anyEnabled) {
        return {ApplicationCommand::isRepeatMode(std::move(copy)), refused};
    }
    copy->isInRepeatMode = *repeat;
    return {ApplicationCommand::isRepeatMode(std::move(copy)), StatusCode(Case::Success)};
}

}  // namespace quellarion
