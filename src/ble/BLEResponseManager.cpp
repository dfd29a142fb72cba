#include "ble/BLEResponseManager.h"

#include <cctype>
#include <utility>

#include "foundation/HexConversions.h"
#include "protocol/answers/AnswerDispatcher.h"
#include "protocol/commands/DataBankType.h"
#include "protocol/frames/TextFrame.h"

namespace quellarion {

namespace {

bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool allHex(std::string_view text) {
    for (char c : text) {
        if (!isHex(c)) {
            return false;
        }
    }
    return true;
}

// The data length of a frame whose head starts `text`: four hexadecimal
// digits from 1 to 512.
std::optional<std::uint16_t> lengthField(std::string_view text) {
    if (text.size() < BLEResponseManager::k_lengthWithoutData) {
        return std::nullopt;
    }
    const auto field = text.substr(10, 4);
    if (!allHex(field)) {
        return std::nullopt;
    }
    const auto value = hex2Decimal(field);
    if (!value || *value < 1 || *value > BLEResponseManager::kMaximumDataLength) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*value);
}

// A notification that opens a frame: "ab", a hexadecimal path, a known
// profile, a hexadecimal command and a usable length.
bool startsWithFrameHeader(std::string_view text) {
    if (text.size() < BLEResponseManager::k_lengthWithoutData) {
        return false;
    }
    if (std::tolower(static_cast<unsigned char>(text[0])) != 'a' ||
        std::tolower(static_cast<unsigned char>(text[1])) != 'b') {
        return false;
    }
    if (!allHex(text.substr(2, 12))) {
        return false;
    }
    std::string profile(text.substr(4, 4));
    for (char& c : profile) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return ProfileAPI::fromRawValue(profile).has_value() && lengthField(text).has_value();
}

}  // namespace

std::shared_ptr<BLEResponseManager> BLEResponseManager::make(
    std::weak_ptr<BLEQueueManager> queueManager) {
    auto manager = std::make_shared<BLEResponseManager>(ConstructionKey{}, queueManager);
    if (const auto queue = queueManager.lock()) {
        queue->setRunningCommandTimeoutHandler([weak = std::weak_ptr<BLEResponseManager>(manager)] {
            if (const auto self = weak.lock()) {
                self->resetReassembly();
            }
        });
    }
    return manager;
}

BLEResponseManager::BLEResponseManager(ConstructionKey, std::weak_ptr<BLEQueueManager> queueManager)
    : m_queueManager(std::move(queueManager)) {}

ReceivingDataStatus BLEResponseManager::receiveNotification(std::string_view text) {
    const ReceivingDataStatus first = addData(text);
    ReceivingDataStatus status = first;
    for (;;) {
        switch (status) {
            case ReceivingDataStatus::complete:
                parse();
                break;
            case ReceivingDataStatus::badLength:
            case ReceivingDataStatus::badChecksum:
                retryRunningCommand();
                break;
            case ReceivingDataStatus::incomplete:
                return first;
        }
        if (m_buffer.empty()) {
            return first;
        }
        // The surplus of this notification may hold the next answer whole.
        status = examine();
    }
}

ReceivingDataStatus BLEResponseManager::addData(std::string_view from) {
    if (!m_buffer.empty() && startsWithFrameHeader(from)) {
        // The rest of the pending answer was lost: this notification opens the next.
        resetReassembly();
    }
    if (m_buffer.empty() && from.size() < k_lengthWithoutData) {
        return ReceivingDataStatus::badLength;
    }
    m_buffer.append(from);
    return examine();
}

ReceivingDataStatus BLEResponseManager::examine() {
    if (m_bufferFullLength == 0) {
        if (m_buffer.size() < k_lengthWithoutData) {
            return ReceivingDataStatus::incomplete;
        }
        const auto length = lengthField(m_buffer);
        if (!length) {
            resetReassembly();
            return ReceivingDataStatus::badLength;
        }
        m_bufferFullLength = 2 * std::uint64_t{*length} + k_lengthWithoutData + k_checkSumLength;
    }
    if (m_buffer.size() < m_bufferFullLength) {
        return ReceivingDataStatus::incomplete;
    }
    const std::string answer = m_buffer.substr(0, m_bufferFullLength);
    m_buffer.erase(0, m_bufferFullLength);
    m_bufferFullLength = 0;
    auto fields = AckArgs::fromHexText(answer);
    if (!fields || !validateCheckSum(answer, fields->dataLength)) {
        m_answerReady = false;
        return ReceivingDataStatus::badChecksum;
    }
    m_ackArgs = std::move(fields);
    m_answerReady = true;
    return ReceivingDataStatus::complete;
}

bool BLEResponseManager::validateCheckSum(std::string_view answer, std::uint16_t dataLength) const {
    const std::size_t bodyLength = k_lengthWithoutData + 2 * std::size_t{dataLength};
    const auto body = answer.substr(0, bodyLength);
    const auto received = answer.substr(bodyLength, k_checkSumLength);
    if (!allHex(body) || received.size() != k_checkSumLength) {
        return false;
    }
    const auto bytes = dataFromHexString(body);
    if (!bytes) {
        return false;
    }
    // The sum of the bytes in four hexadecimal digits (its low 16 bits).
    std::string expected = TextFrame::Checksum(*bytes);
    if (expected.size() > k_checkSumLength) {
        expected.erase(0, expected.size() - k_checkSumLength);
    }
    for (char& c : expected) {
        if (c == ' ') {
            c = '0';
        }
    }
    expected.insert(0, k_checkSumLength - expected.size(), '0');
    for (std::size_t i = 0; i < k_checkSumLength; ++i) {
        if (std::tolower(static_cast<unsigned char>(received[i])) != expected[i]) {
            return false;
        }
    }
    return true;
}

void BLEResponseManager::parse() {
    if (!m_answerReady || !m_ackArgs) {
        return;
    }
    m_answerReady = false;
    const auto queue = m_queueManager.lock();
    if (!queue) {
        return;  // the connection is gone: nothing decides on the answer
    }
    auto self = shared_from_this();
    m_answering = queue->runningOperationData();
    const std::weak_ptr<BLEQueueManagerProtocol> weakQueue = queue;
    (void)AnswerDispatcher::dispatch(*m_ackArgs, weakQueue, weak_from_this());
    m_answering.reset();
}

void BLEResponseManager::resetReassembly() {
    m_buffer.clear();
    m_bufferFullLength = 0;
    m_answerReady = false;
}

void BLEResponseManager::resetData() {
    systemData = std::make_shared<SystemDataFromPWS>();
    historyData = std::make_shared<HistoryDataFromRobot>();
    internalPwsData = std::make_shared<InternalPWSParamsData>();
    internalRobotData = std::make_shared<InternalRobotParamsData>();
}

void BLEResponseManager::retryRunningCommand() {
    if (const auto queue = m_queueManager.lock()) {
        queue->topOperationRetryIfNeeded();
    }
}

void BLEResponseManager::finishParsing(const Response& response) {
    if (response.kind() == Response::Kind::success && response.command() &&
        response.command()->kind() == CommandCase::getSystemData) {
        if (const auto* block = response.valueAs<std::string>()) {
            historyBlock(*block);
        }
        return;
    }
    if (m_responseHandler) {
        const auto handler = m_responseHandler;
        handler(response);
    }
}

void BLEResponseManager::historyBlock(const std::string& block) {
    // Both halves of a record answer the same key: the request that was
    // running says which half this is.
    DataBankType bank = DataBankType::BankA;
    if (m_answering && m_answering->appCommand.kind() == CommandCase::getSystemData) {
        const auto* raw =
            m_answering->data ? argumentAt<std::int64_t>(*m_answering->data, 0) : nullptr;
        if (const auto fromArgs = raw ? dataBankTypeFromRawValue(*raw) : std::nullopt) {
            bank = *fromArgs;
        } else if (const auto* payload =
                       std::get_if<DataBankType>(&m_answering->appCommand.payload())) {
            bank = *payload;
        }
    }
    const auto record = historyData;
    if (bank == DataBankType::BankA) {
        record->currentDataBlockA = block;
        record->currentDataBlockB.reset();
        record->systemData = block;
        if (const auto queue = m_queueManager.lock()) {
            queue->add(OperationData{ApplicationCommand::getSystemData(DataBankType::BankB),
                                     CommandArguments{std::int64_t{2}}},
                       nullptr);
        }
        return;
    }
    if (!record->currentDataBlockA || record->currentDataBlockB) {
        return;  // a second half without its first
    }
    record->currentDataBlockB = block;
    record->systemData =
        (record->systemData ? *record->systemData : *record->currentDataBlockA) + block;
    if (m_historyHandler) {
        const auto handler = m_historyHandler;
        handler(record);
    }
    // Handed over: the next record starts from an empty pair.
    record->currentDataBlockA.reset();
    record->currentDataBlockB.reset();
}

}  // namespace quellarion
