/*
 * Decodes three answers of the power supply: its operating state, its delayed-start setting and
 * its capability bits. A table keyed by the answer's two characters selects the parser, which
 * reports typed values. The parsers keep no state between answers. They differ on bad input: an
 * unreadable state or delay setting reports nothing, while unreadable capability data still
 * reports the default list. The text formats differ too, since the state is decimal and the other
 * two are hexadecimal.
 */
#include "protocol/answers/ReadParametersFromPWSResponse.h"

#include <chrono>
#include <vector>

#include "foundation/HexConversions.h"
#include "foundation/SDKLogger.h"
#include "model/features/PWSFeatureSupportModel.h"
#include "model/holders/CleaningModeInfoModel.h"
#include "model/holders/DelayModel.h"
#include "model/time/RobotDate.h"
#include "platform/DeviceCalendar.h"
#include "platform/Runtime.h"
#include "protocol/answers/AnswerRecord.h"

namespace quellarion {

namespace {

constexpr ProfileNames kProfile = ProfileNames::ReadParametersFromPWS;

// A decimal number 0-255 of one to four digits; nothing for anything else.
std::optional<std::uint8_t> decimalByte(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    // The range is tested after the loop, so the text must be short enough for its number to fit
    // an int. The caller passes at most four characters: "0003" gives 3, "0256" gives nothing.
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    if (value > 255) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

// The whole text as one unsigned 64-bit hexadecimal number.
std::optional<std::uint64_t> unsignedHex(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        std::uint64_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint64_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint64_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint64_t>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        // Tested before the shift, which would push the top four bits out unnoticed. The value is
        // tested and not the text length, so leading zeros do no harm.
        if (value > (UINT64_MAX >> 4)) {
            return std::nullopt;  // beyond 64 bits
        }
        value = (value << 4) | digit;
    }
    return value;
}

// Today's weekday on the host device's own calendar, 1 Sunday ... 7 Saturday.
int deviceWeekdayToday() {
    const auto calendar = platform::Runtime::current().layer<platform::DeviceCalendar>();
    const auto now = calendar->now();
    // The offset is added before the cut to whole days, so that the day changes at local midnight
    // and not at midnight GMT.
    const auto local = now + calendar->zoneOffset(now);
    const auto days = std::chrono::floor<std::chrono::days>(local).time_since_epoch().count();
    // 1970-01-01 was a Thursday (5).
    const long long fromThursday = ((days % 7) + 7) % 7;
    // Day 0 gives (0 + 4) % 7 + 1 = 5, Thursday; day 3, a Sunday, gives (3 + 4) % 7 + 1 = 1. The
    // double remainder above keeps days before 1970 from turning negative.
    return static_cast<int>((fromThursday + 4) % 7) + 1;
}

}  // namespace

std::optional<PwsState> ReadParametersFromPWSResponse::pwsState(PSState state) {
    // The switch has no default, so a compiler can warn when a new state is left out. The return
    // after it covers values outside the enumeration.
    switch (state) {
        case PSState::off:
            return PwsState::off;
        case PSState::on:
            return PwsState::on;
        case PSState::programming:
            return PwsState::programming;
        case PSState::hold:
        case PSState::bist:
            return std::nullopt;
    }
    return std::nullopt;
}

void ReadParametersFromPWSResponse::buildIstructionDictionary() {
    std::map<std::string, ParsingMethodTypes> table;
    table.emplace(
        "0d", ParsingMethodTypes::withArgs([this](const std::string& d) { psStateParseFrom(d); }));
    table.emplace("46", ParsingMethodTypes::withArgs(
                            [this](const std::string& d) { delaySettingsParse(d); }));
    table.emplace("1a", ParsingMethodTypes::withArgs(
                            [this](const std::string& d) { pwsFeaturesSupport(d); }));
    setInstructions(std::move(table));
}

void ReadParametersFromPWSResponse::setErrorHandlers() {
    struct Row {
        std::uint8_t status;
        StatusCode code;
        const char* logLine;
    };
    const std::vector<Row> rows{
        {2, StatusCode(StatusCode::Case::wrongParameterRequest), "Wrong Parameter Request"},
        {3, StatusCode::generalError("Read from PWS error"), "error"},
        {4, StatusCode(StatusCode::Case::flashMemoryError), "Flash Memory Error"},
        {5, StatusCode::robotACKTimeout("Read from PWS Response"), "Robot Ack Timeout"},
    };
    std::map<std::uint8_t, ErrorHandler> table;
    for (const auto& row : rows) {
        // Code and log line are captured by value because the rows are gone by the time a handler
        // runs.
        table.emplace(row.status, [this, code = row.code, line = row.logLine] {
            KIT_LOG(line);
            report(Response::error(Errors::readParametersFromPwsError(code)));
        });
    }
    ResponseProfile::setErrorHandlers(std::move(table));
}

void ReadParametersFromPWSResponse::psStateParseFrom(const std::string& data) {
    // The state arrives as decimal digits, unlike the hexadecimal data of the other two answers,
    // so it must not go through the hexadecimal helpers.
    const auto number = decimalByte(substring(data, 0, 4));
    if (!number) {
        return;
    }
    // The value 2 and values above 5 name no state and are dropped without a report.
    const auto state = psStateFromRawValue(*number);
    if (!state) {
        return;
    }
    // Always the power supply's own state, whatever its value: a reader that
    // keeps the live state maps it with pwsState(), where hold and bist have
    // no counterpart.
    report(Response::success(kProfile, ApplicationCommand(CommandCase::readPSState), *state));
}

void ReadParametersFromPWSResponse::delaySettingsParse(const std::string& data) {
    const detail::AnswerRecord record(data);
    // The five bytes are trigger, enabled flag, hour, minute and mode. With 01 01 08 1E 02 the
    // delay is enabled for 08:30 in the mode of byte 2.
    const auto bytes = record.bytes(0, 5);
    if (!bytes) {
        KIT_LOG("Parsing Error!");
        return;
    }
    const std::uint8_t trigger = (*bytes)[0];
    const bool enabled = (*bytes)[1] == 1;
    const CleaningModeInfoModel info(CleaningModeModel::byByte((*bytes)[4]));
    // The answer carries no day, so today's weekday on the host device completes the start time.
    // If that gives no valid start, the date is made from nothing and the setting is still
    // reported.
    const auto start = RobotDate::make(deviceWeekdayToday(), (*bytes)[2], (*bytes)[3]);
    const auto date = RobotDate::make(start ? start->value() : std::nullopt);
    auto operation = std::make_shared<TaskOperation>(info, date, enabled);
    // Two reports share this command, first the mode alone and then the whole delay model; a
    // receiver has to tell them apart by the type of the value.
    report(Response::success(kProfile, ApplicationCommand(CommandCase::readDelaySettings), info));
    report(Response::success(kProfile, ApplicationCommand(CommandCase::readDelaySettings),
                             DelayModel(std::move(operation), trigger)));
    KIT_LOG("[BLE] - Delay Data parsed!");
}

void ReadParametersFromPWSResponse::pwsFeaturesSupport(const std::string& data) {
    PWSFeatureSupportList list = PWSFeatureSupportModel::getDefaultPWSFeaturesSupport();
    // Empty, non-hexadecimal or over-long data leaves the default flags in place, and the list is
    // still reported below.
    if (const auto bits = unsignedHex(data)) {
        // Bit 0 belongs to the first entry: the data 05 enables entries 0 and 2 and disables the
        // others. The limit of 64 matters because shifting a 64-bit number by 64 or more is
        // undefined.
        for (std::size_t i = 0; i < list.size() && i < 64; ++i) {
            if (list[i]) {
                list[i]->isEnable = ((*bits >> i) & 1U) != 0;
            }
        }
    }
    report(Response::success(kProfile, ApplicationCommand(CommandCase::getPWSSupportFeatures),
                             std::move(list)));
}

}  // namespace quellarion
