/*
 * Runs the steps common to the answer parsers: reading the status byte, choosing the handler for a
 * command and passing findings on. getOperationIdentifier and runInstruction do not call each
 * other, so the caller decides on both and on their order. Handlers reach the delegate through
 * report.
 */
#include "protocol/answers/ResponseProfile.h"

#include "foundation/HexConversions.h"

namespace quellarion {

// An empty handler is skipped, because calling an empty std::function throws
// std::bad_function_call.
void ParsingMethodTypes::run(const std::string& dataAfterStatus) const {
    if (m_kind == Kind::withArgs) {
        if (m_withArgs) {
            m_withArgs(dataAfterStatus);
        }
    } else if (m_withoutArgs) {
        m_withoutArgs();
    }
}

ResponseProfile::ResponseProfile(ConstructionKey,
                                 std::weak_ptr<BLEQueueManagerProtocol> queueManager,
                                 std::weak_ptr<BleResponseProtocol> delegate)
    : m_queueManager(std::move(queueManager)), m_delegate(std::move(delegate)) {}

OperationIdentifier ResponseProfile::getOperationIdentifier(const AckArgs& answer) {
    // Stored before the status is examined, so that an error handler run below can already read it
    // through answeredCommand().
    m_answeredCommand = answer.command;
    // The first byte of the data; none for data of an odd length or without a
    // readable first byte.
    std::optional<std::uint8_t> status;
    if (answer.data.size() >= 2 && answer.data.size() % 2 == 0) {
        const std::string_view first = std::string_view(answer.data).substr(0, 2);
        const int high = hexDigit(first[0]);
        const int low = hexDigit(first[1]);
        if (high >= 0 && low >= 0) {
            // Two digits give 0 to 255, which fits the byte: "1f" is 1 * 16 + 15 = 31.
            status = static_cast<std::uint8_t>(high * 16 + low);
        } else if (const auto signedByte = hexa2Bytes(first);
                   signedByte && signedByte->size() == 1) {
            status = (*signedByte)[0];  // a sign and one digit ("+f") reads as a byte too
        }
    }
    std::optional<std::uint8_t> errorACK;
    if (status && *status != 0) {
        // Set whether or not a handler exists, so an unlisted status still reaches the queue's
        // key.
        errorACK = status;
        if (const auto it = m_errorHandlers.find(*status);
            it != m_errorHandlers.end() && it->second) {
            it->second();
        }
    }
    return OperationIdentifier{answer.profile, answer.command, OperationType::In, false, errorACK};
}

bool ResponseProfile::runInstruction(const AckArgs& answer) {
    // "00a1b2" yields "a1b2"; data of two characters or fewer yields an empty text.
    const auto afterStatus = [&answer] {
        return answer.data.size() > 2 ? answer.data.substr(2) : std::string();
    };
    // The shared table wins: when it has the command, the parser's own handler does not run.
    if (m_sharedInstructions) {
        if (const auto it = m_sharedInstructions->find(answer.command);
            it != m_sharedInstructions->end()) {
            it->second(*this, afterStatus());
            return true;
        }
    }
    const auto it = m_instructions.find(answer.command);
    if (it == m_instructions.end()) {
        return false;
    }
    it->second.run(afterStatus());
    return true;
}

void ResponseProfile::report(Response response) const {
    // The locked pointer keeps the delegate alive until finishParsing returns.
    if (const auto delegate = m_delegate.lock()) {
        delegate->finishParsing(response);
    }
}

}  // namespace quellarion
