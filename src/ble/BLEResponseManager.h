#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ble/OperationData.h"
#include "model/holders/HistoryDataFromRobot.h"
#include "model/holders/InternalPWSParamsData.h"
#include "model/holders/InternalRobotParamsData.h"
#include "model/holders/SystemDataFromPWS.h"
#include "platform/Timer.h"
#include "protocol/answers/AckArgs.h"
#include "protocol/answers/BleResponseProtocol.h"
#include "protocol/answers/Response.h"
#include "protocol/session/ControllerLink.h"

namespace quellarion {

class BLEQueueManager;
class ResponseManagerProtocol;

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
// through finishParsing(), which updates the connection's four state holders
// and reports to `delegate` (the Bluetooth manager) as (command, data, status).
//
// Reassembly starts over when a notification opens a new frame while part of
// an answer is still pending (a notification was lost), and when the running
// command times out. Characters beyond a complete answer are the start of the
// next one.
//
// History upload: the two blocks of one record (bank A, then bank B, told
// apart by the request that was running) are reported together as the
// historyData holder under getSystemData(BankA); the blocks are cleared once
// the record is handed over, so every record of a connection gets through.
//
// Lives on the main queue; made with make() (the queue and the parsers hold it
// weakly). Reports run synchronously inside receiveNotification()/parse().
class BLEResponseManager final : public BleResponseProtocol,
                                 public std::enable_shared_from_this<BLEResponseManager> {
  public:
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
    // A move to the cloud is under way.
    bool tryConnectTOAWS = false;
    // The running move's result has been handled.
    bool connectionBlockExectued = false;
    // The power supply acknowledged Wi-Fi parameters; not yet reported.
    bool didGetWifiParamsAck = false;

    // How long a kept switch completion waits for the power supply to report
    // that it reaches the cloud before it hears a failure.
    static constexpr std::chrono::seconds kSwitchAnswerTimeout{60};

    // Keeps the completion of a switch to the cloud. It runs exactly once:
    // (true, "1") when the automatic move to the cloud succeeds; (false, the
    // connect's status) when the move fails; (false, -148) when the power
    // supply cannot join the Wi-Fi network; (false, -147) when it cannot reach
    // the cloud; (false, -88) when no cloud report came within
    // kSwitchAnswerTimeout, when a newer completion replaces it and at
    // endSession().
    void setSwitchConnectivityBlock(ControllerLink::SwitchCompletion block);
    bool hasSwitchConnectivityBlock() const { return static_cast<bool>(m_switchConnectivityBlock); }
    // The connection this manager served is over (a new attempt replaces it):
    // a kept switch completion hears its failure.
    void endSession();

    // Hears every report; held weakly (a report without it is skipped, the
    // state holders change all the same).
    std::weak_ptr<ResponseManagerProtocol> delegate;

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
    void report(const ApplicationCommand& command, const ResponseData& data,
                const StatusCode& status);
    void reportSuccess(const ApplicationCommand& command, const ResponseData& data = {});
    void handleError(const Errors& error);
    void handleSuccess(ProfileNames profile, const ApplicationCommand& command,
                       const ResponseData& data);
    void robotCommandAnswer(const ApplicationCommand& command, const ResponseData& data);
    void pwsCommandAnswer(const ApplicationCommand& command, const ResponseData& data);
    void pwsSettingAnswer(const ApplicationCommand& command, const ResponseData& data);
    void pwsReadAnswer(const ApplicationCommand& command, const ResponseData& data);
    void internalAnswer(const ApplicationCommand& command, const ResponseData& data);
    void networkAnswer(const ApplicationCommand& command, const ResponseData& data);
    void quickModeAnswer(const QuickModeFeatureModel& model);
    void cloudConnected();
    void moveResult(std::uint64_t move, bool success,
                    const std::optional<StatusDictionary>& status);
    void finishMoveSuccessfully();
    // Takes the kept switch completion out and calls it (once) when there is one.
    void completeSwitch(bool success, std::optional<StatusDictionary> status);
    void failSwitchLater(const std::string& why);
    void historyBlock(const std::string& block);
    void retryRunningCommand();

    std::string m_buffer;
    std::uint64_t m_bufferFullLength = 0;  // 0 while the length is not read yet
    std::optional<AckArgs> m_ackArgs;
    bool m_answerReady = false;
    std::weak_ptr<BLEQueueManager> m_queueManager;
    // The command the answer being parsed was matched against.
    std::optional<OperationData> m_answering;
    ControllerLink::SwitchCompletion m_switchConnectivityBlock;
    platform::Timer m_switchDeadline;
    // Numbers the moves to the cloud: a result counts only for its own move.
    std::uint64_t m_move = 0;
};

}  // namespace quellarion
