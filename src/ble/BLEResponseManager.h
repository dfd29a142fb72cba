#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ble/BLEQueueManager.h"
#include "ble/OperationData.h"
#include "model/holders/HistoryDataFromRobot.h"
#include "model/holders/InternalPWSParamsData.h"
#include "model/holders/InternalRobotParamsData.h"
#include "model/holders/SystemDataFromPWS.h"
#include "protocol/answers/AckArgs.h"
#include "protocol/answers/BleResponseProtocol.h"
#include "protocol/answers/Response.h"

namespace quellarion {

// What one notification did to the answer being collected.
enum class ReceivingDataStatus : std::uint8_t {
    incomplete = 0,   // wait for more
    complete = 1,     // an answer is ready in ackArgs()
    badLength = 2,    // the answer's length field is unusable: everything collected is dropped
    badChecksum = 3,  // a whole answer arrived but its checksum is wrong: it is dropped
};

// The answer side of one Bluetooth connection. The power supply answers with
// notifications of hexadecimal text: "ab", path, profile (4), command (2), the
// data length L (4), L data bytes (the first is the status byte) and a
// 4-character checksum. This object collects the text of one answer by its
// length field, checks the checksum, and hands the answer to the parser of its
// profile after the command queue's verdict; the parsers' findings come back
// through finishParsing(). It owns the connection's four state holders.
//
// Reassembly starts over when a notification opens a new frame while part of
// an answer is still pending (a notification was lost), and when the running
// command times out. Characters beyond a complete answer are the start of the
// next one.
//
// Lives on the main queue; made with make() (the queue and the parsers hold it
// weakly). Handlers run synchronously inside receiveNotification()/parse().
class BLEResponseManager final : public BleResponseProtocol,
                                 public std::enable_shared_from_this<BLEResponseManager> {
  public:
    // Every finding of the parsers except the history blocks, which are
    // collected here.
    using ResponseHandler = std::function<void(const Response& response)>;
    // A complete system-data record (blocks A and B); the handler may take the
    // record's text out of it.
    using HistoryRecordHandler = std::function<void(const std::shared_ptr<HistoryDataFromRobot>&)>;

    static constexpr std::uint64_t k_lengthWithoutData = 14;
    static constexpr std::uint64_t k_checkSumLength = 4;
    static constexpr std::uint16_t kMaximumDataLength = 512;

    // A manager bound to the connection's queue; the queue's timeouts reset it.
    static std::shared_ptr<BLEResponseManager> make(std::weak_ptr<BLEQueueManager> queueManager);

    struct ConstructionKey {
      private:
        friend class BLEResponseManager;
        ConstructionKey() = default;
    };
    BLEResponseManager(ConstructionKey, std::weak_ptr<BLEQueueManager> queueManager);

    std::shared_ptr<SystemDataFromPWS> systemData = std::make_shared<SystemDataFromPWS>();
    std::shared_ptr<HistoryDataFromRobot> historyData = std::make_shared<HistoryDataFromRobot>();
    std::shared_ptr<InternalPWSParamsData> internalPwsData =
        std::make_shared<InternalPWSParamsData>();
    std::shared_ptr<InternalRobotParamsData> internalRobotData =
        std::make_shared<InternalRobotParamsData>();
    bool tryConnectTOAWS = false;
    bool connectionBlockExectued = false;
    bool didGetWifiParamsAck = false;

    void setResponseHandler(ResponseHandler handler) { m_responseHandler = std::move(handler); }
    void setHistoryRecordHandler(HistoryRecordHandler handler) {
        m_historyHandler = std::move(handler);
    }

    // One notification's text (colons already removed), all the way: collects
    // it, parses every answer it completes (also one carried in its surplus),
    // and makes the running command send again after a bad length or a bad
    // checksum. Returns what the notification itself did.
    ReceivingDataStatus receiveNotification(std::string_view text);

    // The collecting step alone.
    ReceivingDataStatus addData(std::string_view from);
    // Handles the answer in ackArgs() (after addData() said complete).
    void parse();
    // Forgets the answer being collected (not the state holders).
    void resetReassembly();
    // New empty state holders; the reassembly goes on untouched.
    void resetData();

    // The fields of the last complete answer.
    const std::optional<AckArgs>& ackArgs() const { return m_ackArgs; }
    // Characters collected towards the next answer.
    std::size_t pendingCharacters() const { return m_buffer.size(); }

    // BleResponseProtocol.
    void finishParsing(const Response& response) override;

  private:
    // Completes the answer pending in the buffer when its characters are all there.
    ReceivingDataStatus examine();
    bool validateCheckSum(std::string_view answer, std::uint16_t dataLength) const;
    void historyBlock(const std::string& block);
    void retryRunningCommand();

    std::string m_buffer;
    std::uint64_t m_bufferFullLength = 0;  // 0 while the length is not read yet
    std::optional<AckArgs> m_ackArgs;
    bool m_answerReady = false;
    std::weak_ptr<BLEQueueManager> m_queueManager;
    // The command the answer being parsed was matched against.
    std::optional<OperationData> m_answering;
    ResponseHandler m_responseHandler;
    HistoryRecordHandler m_historyHandler;
};

}  // namespace quellarion
