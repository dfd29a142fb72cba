/*
 * Turns the power supply's answers to parameter writes into reports. One table maps an answer key
 * to a parsing method, a second maps a status byte to an error report. The weekly answer is
 * decoded from its own data, while the single-day, delay and quick-mode answers ignore their data
 * and report the model held in BLELinkState. That model must therefore be stored before the answer
 * arrives.
 */
#include "protocol/answers/WriteParametersToPWSResponse.h"

#include <vector>

#include "foundation/SDKLogger.h"
#include "model/link/BLELinkState.h"
#include "protocol/answers/AnswerRecord.h"
#include "protocol/answers/WeeklySlotReader.h"

namespace quellarion {

namespace {

constexpr ProfileNames kProfile = ProfileNames::WriteParametersToPws;
const char* const kResponseType = "Write to PWS Response";

}  // namespace

void WriteParametersToPWSResponse::buildIstructionDictionary() {
    std::map<std::string, ParsingMethodTypes> table;
    // The lambdas capture this, so the table must not outlive the object it is handed to.
    table.emplace("45", ParsingMethodTypes::withArgs(
                            [this](const std::string& d) { weeklySettingsParamsFrom(d); }));
    table.emplace("47", ParsingMethodTypes::withArgs(
                            [this](const std::string& d) { singleWeeklyDaySettingsFrom(d); }));
    table.emplace(
        "46", ParsingMethodTypes::withArgs([this](const std::string& d) { delaySettingsFrom(d); }));
    table.emplace("0b", ParsingMethodTypes::withArgs(
                            [this](const std::string& d) { quickModeAcknowledgement(d); }));
    table.emplace("0E", ParsingMethodTypes::withArgs([](const std::string&) {}));
    setInstructions(std::move(table));
}

void WriteParametersToPWSResponse::setErrorHandlers() {
    struct Row {
        std::uint8_t status;
        StatusCode code;
        const char* logLine;
    };
    using C = StatusCode::Case;
    const std::vector<Row> rows{
        {1, StatusCode::rcCRCError(kResponseType), "RC CRC ERROR"},
        {3, StatusCode::packetSendToSoonError(kResponseType), "Packet Send To Soon Error"},
        {4, StatusCode::invalidCMDError(kResponseType), "Invalid CMD Error"},
        {5, StatusCode::robotACKTimeout(kResponseType), "Robot ACK TIMEOUT"},
        {0x50, StatusCode(C::robotACKError), "Robot ACK"},
        {0x51, StatusCode(C::robotNACKError), "Robot NACK"},
        {8, StatusCode(C::robotNoneNack2Error), "Robot None Nack 2 Error"},
        {9, StatusCode::robotAckBadCSM2CRCError(kResponseType), "Robot ACK Bad CSM 2 Error"},
        {10, StatusCode(C::waitError), "Wait Error"},
        {11, StatusCode(C::failedWriteFlashError), "Failed Wait Flash Error"},
        {12, StatusCode(C::invalidDataError), "Invalid Data Error"},
    };
    std::map<std::uint8_t, ErrorHandler> table;
    for (const auto& row : rows) {
        // The code and the line are copied into the closure because rows is gone once this method
        // returns. The copied pointer stays valid, as it points to a string literal.
        table.emplace(row.status, [this, code = row.code, line = row.logLine] {
            KIT_LOG(line);
            report(Response::error(Errors::writeParametersToPwsError(code)));
        });
    }
    // The qualification is needed: the override without parameters hides the base method that
    // takes the table.
    ResponseProfile::setErrorHandlers(std::move(table));
}

void WriteParametersToPWSResponse::weeklySettingsParamsFrom(const std::string& data) {
    const detail::AnswerRecord record(data);
    // A zero byte means repeat. A missing byte is an empty optional, which does not equal 0, so a
    // record without data gives false.
    const bool repeat = record.byte(0) == std::optional<std::uint8_t>(0);
    // The slot reader is given 2, past the repeat byte and the trigger byte.
    auto slots = detail::WeeklySlotReader::slots(
        record, 2, detail::WeeklySlotReader::CycleTime::fromRobotTable);
    const int trigger = record.byte(1).value_or(0);
    auto model = std::make_shared<WeeklyModel>(std::move(slots), repeat, trigger);
    // The command and the response share one model, so a change through either is seen by both.
    report(Response::success(kProfile, ApplicationCommand::weeklyTimerSettings(model), model));
}

void WriteParametersToPWSResponse::singleWeeklyDaySettingsFrom(const std::string&) {
    auto model = BLELinkState::current()->takeTempWeeklyModel();
    // Without a stored model the acknowledgement ends here: neither a success nor an error is
    // reported.
    if (!model) {
        return;
    }
    report(Response::success(kProfile, ApplicationCommand::weeklySingleDay(model), model));
}

void WriteParametersToPWSResponse::delaySettingsFrom(const std::string&) {
    const auto model = BLELinkState::current()->takeTempDelayModel();
    // This check must come before the report, which dereferences the model twice.
    if (!model) {
        return;
    }
    report(Response::success(kProfile, ApplicationCommand::delaySettings(*model), *model));
}

void WriteParametersToPWSResponse::quickModeAcknowledgement(const std::string&) {
    // The stored model stays: a second acknowledgement reports it again.
    const auto model = BLELinkState::current()->tempQuickModesModel();
    if (!model) {
        return;
    }
    report(Response::success(kProfile, ApplicationCommand::featureEnableDisable(*model), *model));
}

}  // namespace quellarion
