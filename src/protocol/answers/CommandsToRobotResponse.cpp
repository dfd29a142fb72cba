#include "protocol/answers/CommandsToRobotResponse.h"

#include "model/link/BLELinkState.h"

namespace quellarion {

void CommandsToRobotResponse::buildIstructionDictionary() {
    std::map<std::string, ParsingMethodTypes> table;
    table.emplace(
        "0a", ParsingMethodTypes::withoutArgs([this] {
            report(Response::success(ProfileNames::CommandsToRobot,
                                     ApplicationCommand(CommandCase::resetFilterIndication)));
        }));
    // Every light answer is taken for the acknowledgement of the last light
    // command; the echo in its data does not change what is reported.
    table.emplace(
        "10", ParsingMethodTypes::withArgs([this](const std::string&) { ledAcknowledgement(); }));
    setInstructions(std::move(table));
}

void CommandsToRobotResponse::setErrorHandlers() {
    std::map<std::uint8_t, ErrorHandler> table;
    for (std::uint8_t status : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{8}}) {
        table.emplace(status, [this] { filterIndicatorError(); });
    }
    ResponseProfile::setErrorHandlers(std::move(table));
}

void CommandsToRobotResponse::ledAcknowledgement() {
    const auto model = BLELinkState::current()->takeTempLedModel();
    if (!model) {
        return;
    }
    report(
        Response::success(ProfileNames::CommandsToRobot, ApplicationCommand::led(*model), *model));
}

void CommandsToRobotResponse::filterIndicatorError() {
    // The three failure statuses name the filter-indicator error only for the
    // answer to the filter-indicator reset: a failed light or drive command is
    // left to the queue's failure path instead of being reported to the host
    // as a filter failure.
    const std::string& command = answeredCommand();
    if (command == "0a" || command == "0A") {
        report(Response::error(Errors::resetFilterIndicator()));
    }
}

}  // namespace quellarion
