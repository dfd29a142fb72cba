/*
 * Takes one received answer to the handler of its command. The caller first has createAckArgs cut
 * the text into fields and then passes them to dispatch, which resolves the profile key, makes the
 * matching parser, lets the queue decide and runs the handler. No state is kept here between
 * answers: each call works with its arguments and a new parser.
 */
#include "protocol/answers/AnswerDispatcher.h"

#include <string>

#include "protocol/answers/CommandsToPWSResponse.h"
#include "protocol/answers/CommandsToRobotResponse.h"
#include "protocol/answers/ReadInternalParamsResponse.h"
#include "protocol/answers/ReadParametersFromPWSResponse.h"
#include "protocol/answers/ReadParametersFromRobotResponse.h"
#include "protocol/answers/SendWiFiParametersResponse.h"
#include "protocol/answers/WriteParametersToPWSResponse.h"
#include "protocol/answers/WriteParametersToRobortResponse.h"

namespace quellarion {

// The queue and the delegate are handed on as weak pointers, so making a parser takes no ownership
// of either. Each one is moved once, because only one case runs.
std::shared_ptr<ResponseProfile> AnswerDispatcher::makeResponseProfile(
    ProfileNames profile, std::weak_ptr<BLEQueueManagerProtocol> queueManager,
    std::weak_ptr<BleResponseProtocol> delegate) {
    switch (profile) {
        case ProfileNames::CommandsToRobot:
            return ResponseProfile::make<CommandsToRobotResponse>(std::move(queueManager),
                                                                  std::move(delegate));
        case ProfileNames::WriteParametersToRobot:
            return ResponseProfile::make<WriteParametersToRobortResponse>(std::move(queueManager),
                                                                          std::move(delegate));
        case ProfileNames::ReadParametersFromRobot:
            return ResponseProfile::make<ReadParametersFromRobotResponse>(std::move(queueManager),
                                                                          std::move(delegate));
        case ProfileNames::SendWifParameters:
            return ResponseProfile::make<SendWiFiParametersResponse>(std::move(queueManager),
                                                                     std::move(delegate));
        case ProfileNames::WriteParametersToPws:
            return ResponseProfile::make<WriteParametersToPWSResponse>(std::move(queueManager),
                                                                       std::move(delegate));
        case ProfileNames::CommandsToPWS:
            return ResponseProfile::make<CommandsToPWSResponse>(std::move(queueManager),
                                                                std::move(delegate));
        case ProfileNames::ReadParametersFromPWS:
            return ResponseProfile::make<ReadParametersFromPWSResponse>(std::move(queueManager),
                                                                        std::move(delegate));
        case ProfileNames::ReadInternalsParams:
            return ResponseProfile::make<ReadInternalParamsResponse>(std::move(queueManager),
                                                                     std::move(delegate));
        // Listed by name, not left to a default, so that leaving these profiles without a parser
        // stays a visible choice.
        case ProfileNames::UploadBurnFirmware:
        case ProfileNames::GetStatusRead:
        case ProfileNames::ProductionTesterTechnicianApp:
            return nullptr;
    }
    return nullptr;
}

std::optional<AckArgs> AnswerDispatcher::createAckArgs(std::string_view answerText) {
    std::string text;
    text.reserve(answerText.size());
    // The colons have to go before the text is cut, because fromHexText works with fixed offsets:
    // "01:02" becomes "0102", and a colon left in would shift each field after it by one
    // character.
    for (char c : answerText) {
        if (c != ':') {
            text.push_back(c);
        }
    }
    return AckArgs::fromHexText(text);
}

std::optional<ProfileNames> AnswerDispatcher::profileOf(const AckArgs& answer) {
    // ASCII letters only, whatever the process's locale: the keys are hexadecimal.
    std::string key = answer.profile;
    // Works on a copy, so the answer keeps its key as received. A key "0a1b" is looked up as
    // "0A1B"; digits stay as they are.
    for (char& c : key) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return ProfileAPI::fromRawValue(key);
}

AnswerDispatcher::Outcome AnswerDispatcher::dispatch(
    const AckArgs& answer, const std::weak_ptr<BLEQueueManagerProtocol>& queueManager,
    const std::weak_ptr<BleResponseProtocol>& delegate) {
    const auto profile = profileOf(answer);
    if (!profile) {
        return Outcome::noResponseProfile;
    }
    const auto parser = makeResponseProfile(*profile, queueManager, delegate);
    // The key is known but the profile has no parser. The queue is not asked in this case, nor for
    // an unknown key, so it never learns of such an answer.
    if (!parser) {
        return Outcome::noResponseProfile;
    }
    // Has to come before the queue is asked, since the queue decides by this identifier. As
    // building it also runs the error handler for a non-zero status byte, that handler runs even
    // for an answer the queue then drops.
    const OperationIdentifier identifier = parser->getOperationIdentifier(answer);
    // The locked pointer lives until the end of the if statement, so the queue cannot be destroyed
    // during the response call. If the queue is already gone, the test fails and the answer goes
    // on to its handler.
    if (const auto queue = parser->queueManager().lock(); queue && queue->response(identifier)) {
        return Outcome::droppedByQueue;
    }
    // Handled means that a handler was found, not that the data made sense: a handler such as
    // readSystemState returns void and gives up silently on a record that is too short.
    return parser->runInstruction(answer) ? Outcome::handled : Outcome::noHandler;
}

}  // namespace quellarion
