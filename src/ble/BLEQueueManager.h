#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "ble/BLEFrameSender.h"
#include "ble/BLEOperation.h"
#include "ble/OperationData.h"
#include "platform/MainQueue.h"
#include "protocol/answers/BLEQueueManagerProtocol.h"

namespace quellarion {

// The queue's verdict on a complete answer.
enum class OperationHandlerType : std::uint8_t { parse, drop };

// The serial queue of one Bluetooth connection: one command at a time, in the
// order added. Each command's frame goes to the frame sender; the command then
// waits for its answer (4 s, 15 s for the Wi-Fi credentials), is sent again
// after a timeout, an error answer or a garbled answer (twice; temperature and
// the cloud-status query never), and is then given up. The next command starts
// when the running one is answered or given up.
//
// Lives on the main queue and must be owned by a std::shared_ptr (the answer
// parsers hold it weakly). Status callbacks run on the main queue, never inside
// add(); see BLEOperation for what they hear.
class BLEQueueManager final : public BLEQueueManagerProtocol,
                              public BLEOperation::Owner,
                              public std::enable_shared_from_this<BLEQueueManager> {
  public:
    using StatusCallback = BLEOperation::StatusCallback;

    explicit BLEQueueManager(std::weak_ptr<BLEFrameSender> sender = {});
    ~BLEQueueManager() override;
    BLEQueueManager(const BLEQueueManager&) = delete;
    BLEQueueManager& operator=(const BLEQueueManager&) = delete;

    void setSender(std::weak_ptr<BLEFrameSender> sender) { m_sender = std::move(sender); }

    // Queues a command. A waiting (not yet sent) command of the same kind is
    // given the newer data instead, and both callers hear its one hand-over.
    void add(OperationData data, StatusCallback fireCommandCompletion);

    // The verdict on an answer: the running command's own answer pops it
    // (parse), or, carrying an error byte, sends it again (drop); an answer of
    // the power supply's own reports (07, de, df, c6, 09) is parsed unless it
    // carries an error; every other answer is dropped.
    OperationHandlerType verdict(const OperationIdentifier& identifier);
    // BLEQueueManagerProtocol: true when the verdict is drop.
    bool response(const OperationIdentifier& identifier) override {
        return verdict(identifier) == OperationHandlerType::drop;
    }

    // A garbled answer: the running command is sent again (or given up).
    void topOperationRetryIfNeeded();

    // Runs whenever the running command's timeout expires (a partial answer
    // being collected for it is then stale).
    void setRunningCommandTimeoutHandler(std::function<void()> handler) {
        m_timeoutHandler = std::move(handler);
    }

    // The command being sent and waiting for its answer, with its argument list.
    std::optional<OperationData> runningOperationData() const;
    std::optional<ApplicationCommand> runningCommand() const;
    // Commands waiting or running.
    std::size_t count() const { return m_operations.size(); }

    // Stops every command; callers not yet told hear -94 (posted).
    void cancelAll();

  private:
    bool isInTheTopOfTheQueue(const OperationIdentifier& responseIdentifier) const;
    void popFromQueue();
    // BLEOperation::Owner.
    void fire(const OperationData& data, BLEOperation::SendDone done) override;
    void operationTimedOut() override;
    void operationFinished(BLEOperation& operation) override;
    void scheduleNext();
    void startNext();
    static bool replaces(const ApplicationCommand& waiting, const ApplicationCommand& newer);

    platform::MainQueue& m_queue;
    std::weak_ptr<BLEFrameSender> m_sender;
    std::deque<std::shared_ptr<BLEOperation>> m_operations;
    std::function<void()> m_timeoutHandler;
    bool m_startPosted = false;
};

}  // namespace quellarion
