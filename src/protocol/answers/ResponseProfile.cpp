#include "protocol/answers/ResponseProfile.h"

#include "foundation/HexConversions.h"

namespace quellarion {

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
    m_answeredCommand = answer.command;
    // The first byte of the data; none for data of an odd length or without a
    // readable first byte.
    std::optional<std::uint8_t> status;
    if (answer.data.size() >= 2 && answer.data.size() % 2 == 0) {
        if (const auto first = hexa2Bytes(std::string_view(answer.data).substr(0, 2));
            first && first->size() == 1) {
            status = (*first)[0];
        }
    }
    std::optional<std::uint8_t> errorACK;
    if (status && *status != 0) {
        errorACK = status;
        if (const auto it = m_errorHandlers.find(*status);
            it != m_errorHandlers.end() && it->second) {
            it->second();
        }
    }
    return OperationIdentifier{answer.profile, answer.command, OperationType::In, false, errorACK};
}

void ResponseProfile::report(Response response) const {
    if (const auto delegate = m_delegate.lock()) {
        delegate->finishParsing(response);
    }
}

}  // namespace quellarion
