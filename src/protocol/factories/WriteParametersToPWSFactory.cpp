/*
 * Encodes timers, delays, quick-start buttons, in-water values and the clock, and wraps the bytes
 * in a frame. createPacket calls createArgsForPacket, which takes the model from the first
 * argument by command kind and passes it to the matching static builder. Two results must be kept
 * apart: an empty byte list means missing input and leads to a frame without a length field, while
 * an empty optional means a value did not fit and stops the frame.
 */
#include "protocol/factories/WriteParametersToPWSFactory.h"

#include <chrono>

#include "platform/DeviceCalendar.h"
#include "platform/Runtime.h"

namespace quellarion {

namespace {

// The bit of each quick-start button in the power supply's quick-start byte.
int quickStartBit(QuickModeType type) {
    // Each type has its own bit from 0 to 7, so the shift in createQuickStartPacket stays within
    // one byte.
    switch (type) {
        case QuickModeType::weeklyTimerOne:
            return 0;
        case QuickModeType::weeklyTimerTwo:
            return 1;
        case QuickModeType::weeklyTimerThree:
            return 2;
        case QuickModeType::delay:
            return 3;
        case QuickModeType::fbiIndicator:
            return 4;
        case QuickModeType::floorOnly:
            return 5;
        case QuickModeType::fastMode:
            return 6;
        case QuickModeType::pickupMode:
            return 7;
    }
    // Reached only for a value that is none of the listed types.
    return 0;
}

// Monday first, Sunday last.
constexpr int kWeekOrder[] = {2, 3, 4, 5, 6, 7, 1};

// Reads the flag and the frequency without testing them, so callers must first make sure that both
// are present.
std::optional<Bytes> weeklyHead(const WeeklyModel& from) {
    auto frequency = detail::oneByte(*from.triggeredBy);
    if (!frequency) {
        return std::nullopt;
    }
    return Bytes{static_cast<std::uint8_t>(*from.isInRepeatMode ? 0x00 : 0x01), *frequency};
}

// Treats missing info and info without a mode alike; the callers turn either into an empty byte
// list, not into a failure.
std::optional<std::uint8_t> modeByte(const std::optional<CleaningModeInfoModel>& info) {
    if (!info || !info->mode) {
        return std::nullopt;
    }
    return info->mode->bluetoothByte();
}

}  // namespace

// Uses the same byte test as createWeekDayPacket, so a day accepted here is not refused there.
bool WriteParametersToPWSFactory::dayIndexFits(std::int64_t dayIndex) {
    return detail::oneByte(dayIndex).has_value();
}

std::optional<Bytes> WriteParametersToPWSFactory::createWeekDayPacket(
    const TaskOperation& operation) {
    const auto mode = modeByte(operation.cleaningMode);
    if (!operation.dayIndex || !operation.isEnabled || !mode) {
        return Bytes{};
    }
    const auto day = detail::oneByte(*operation.dayIndex);
    const auto hours = operation.hours();
    const auto minutes = operation.minutes();
    // An absent hour becomes FF, while a present one that does not fit leaves the optional empty
    // and is refused below. Minutes work the same way.
    const auto hourByte = hours ? detail::oneByte(*hours) : std::optional<std::uint8_t>(0xFF);
    const auto minuteByte = minutes ? detail::oneByte(*minutes) : std::optional<std::uint8_t>(0xFF);
    if (!day || !hourByte || !minuteByte) {
        return std::nullopt;
    }
    // Day 2, enabled, at 7:30 gives 02 01 07 1E and then the mode byte.
    return Bytes{*day, static_cast<std::uint8_t>(*operation.isEnabled ? 0x01 : 0x00), *hourByte,
                 *minuteByte, *mode};
}

std::optional<Bytes> WriteParametersToPWSFactory::createWeeklyPacket(const WeeklyModel& from) {
    if (!from.isInRepeatMode || !from.triggeredBy || !from.operations) {
        return Bytes{};
    }
    auto out = weeklyHead(from);
    if (!out) {
        return std::nullopt;
    }
    // The outer loop fixes the weekday order whatever the order of the operations: slots listed as
    // 1, 2 are written as 2, 1. Operations with a day outside 1 to 7 are never picked.
    for (int day : kWeekOrder) {
        for (const auto& operation : *from.operations) {
            // The element itself may be empty, so it is tested before its day is read. An absent
            // day equals no weekday and is skipped.
            if (!operation || operation->dayIndex != day) {
                continue;
            }
            if (operation->date) {
                auto slot = createWeekDayPacket(*operation);
                if (!slot) {
                    return std::nullopt;
                }
                out->insert(out->end(), slot->begin(), slot->end());
            } else {
                // The filler is as wide as a complete slot, five bytes, so the following days keep
                // their positions.
                out->insert(out->end(), {static_cast<std::uint8_t>(day), 0xFF, 0xFF, 0xFF, 0xFF});
            }
            // The first operation of a day wins and later ones for that day are ignored. A day
            // without an operation adds no bytes.
            break;
        }
    }
    return out;
}

std::optional<Bytes> WriteParametersToPWSFactory::createWeeklySingleDayPacket(
    const WeeklyModel& from) {
    // The list must also be non-empty here, since front() on an empty list is undefined.
    if (!from.isInRepeatMode || !from.triggeredBy || !from.operations || from.operations->empty()) {
        return Bytes{};
    }
    auto out = weeklyHead(from);
    if (!out) {
        return std::nullopt;
    }
    // When the first element is empty, the result is just the two head bytes.
    if (const auto& first = from.operations->front()) {
        auto slot = createWeekDayPacket(*first);
        if (!slot) {
            return std::nullopt;
        }
        out->insert(out->end(), slot->begin(), slot->end());
    }
    return out;
}

std::optional<Bytes> WriteParametersToPWSFactory::createDelayPacket(const DelayModel& from) {
    const auto& operation = from.operation;
    if (!operation || !operation->isEnabled || !from.triggeredBy) {
        return Bytes{};
    }
    const auto hours = operation->hours();
    const auto minutes = operation->minutes();
    const auto mode = modeByte(operation->cleaningMode);
    // Unlike in a weekly slot, an absent start time is not replaced by FF; the whole result is
    // empty.
    if (!hours || !minutes || !mode) {
        return Bytes{};
    }
    const auto length = detail::oneByte(*from.triggeredBy);
    const auto hourByte = detail::oneByte(*hours);
    const auto minuteByte = detail::oneByte(*minutes);
    if (!length || !hourByte || !minuteByte) {
        return std::nullopt;
    }
    // Length code 1, enabled, at 8:05 gives 01 FF 01 08 05 and then the mode byte.
    return Bytes{
        *length,   0xFF,        static_cast<std::uint8_t>(*operation->isEnabled ? 0x01 : 0x00),
        *hourByte, *minuteByte, *mode};
}

std::optional<Bytes> WriteParametersToPWSFactory::createQuickStartPacket(
    const QuickModeFeatureModel& from) {
    if (!from.type || !from.isEnabled) {
        return Bytes{};
    }
    if (!*from.isEnabled) {
        return Bytes{0x00};
    }
    // The delay button has bit 3 and gives 08; pickupMode has bit 7 and gives 80.
    return Bytes{static_cast<std::uint8_t>(1U << quickStartBit(*from.type))};
}

std::optional<Bytes> WriteParametersToPWSFactory::createInWatPacket(const InWatModel& from) {
    if (!from.periodicInterval || !from.preHoldTime) {
        return Bytes{};
    }
    const auto interval = from.periodicInterval->truncatedInteger();
    const auto prehold = from.preHoldTime->truncatedInteger();
    // Both the conversion to an integer and the later byte test can fail; either way the result is
    // nothing, not a cut value.
    if (!interval || !prehold) {
        return std::nullopt;
    }
    auto intervalByte = detail::oneByte(*interval);
    auto preholdByte = detail::oneByte(*prehold);
    if (!intervalByte || !preholdByte) {
        return std::nullopt;
    }
    return Bytes{*intervalByte, *preholdByte};
}

std::optional<Bytes> WriteParametersToPWSFactory::createArgsForPacket(
    const ApplicationCommand& appCommand, const std::optional<CommandArguments>& fromArgs) const {
    // Stands in for a missing list, so the lookups below find nothing and realTimeClock, which
    // needs no argument, still works. It is static so that the reference stays valid.
    static const CommandArguments kNone;
    const auto& args = fromArgs ? *fromArgs : kNone;
    switch (appCommand.kind()) {
        case CommandCase::weeklyTimerSettings:
        case CommandCase::isRepeatMode: {
            const auto* model = argumentAt<std::shared_ptr<WeeklyModel>>(args, 0);
            // Two tests are needed: the argument may be missing, and a shared pointer that is
            // present may be null.
            return model && *model ? createWeeklyPacket(**model) : Bytes{};
        }
        case CommandCase::weeklySingleDay: {
            const auto* model = argumentAt<std::shared_ptr<WeeklyModel>>(args, 0);
            return model && *model ? createWeeklySingleDayPacket(**model) : Bytes{};
        }
        case CommandCase::delaySettings: {
            const auto* model = argumentAt<DelayModel>(args, 0);
            return model ? createDelayPacket(*model) : Bytes{};
        }
        case CommandCase::featureEnableDisable: {
            const auto* model = argumentAt<QuickModeFeatureModel>(args, 0);
            return model ? createQuickStartPacket(*model) : Bytes{};
        }
        case CommandCase::setInWatParams: {
            const auto* model = argumentAt<std::shared_ptr<InWatModel>>(args, 0);
            return model && *model ? createInWatPacket(**model) : Bytes{};
        }
        case CommandCase::realTimeClock: {
            const auto calendar = platform::Runtime::current().layer<platform::DeviceCalendar>();
            // Whole seconds since the clock's epoch, fraction dropped; the zone offset is not
            // added here.
            const auto seconds =
                std::chrono::duration_cast<std::chrono::seconds>(calendar->now().time_since_epoch())
                    .count();
            return toByteArray(seconds);
        }
        default:
            return Bytes{};
    }
}

// Without argument bytes the frame ends with the command byte: no length field.
std::optional<Bytes> WriteParametersToPWSFactory::createPacket(
    const ApplicationCommand& appCommand, std::uint8_t command,
    const std::optional<CommandArguments>& params) const {
    auto args = createArgsForPacket(appCommand, params);
    if (!args) {
        return std::nullopt;
    }
    auto head = detail::frameHead(getProfileName(), command);
    if (args->empty()) {
        return head;
    }
    return detail::withLengthField(std::move(head), *args);
}

}  // namespace quellarion
