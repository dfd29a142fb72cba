#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ble/OperationData.h"
#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "platform/Timer.h"
#include "protocol/commands/OperationIdentifier.h"
#include "quellarion/StatusDictionary.h"

namespace quellarion {

// How long a sent command waits for its answer before it is sent again.
enum class OperationTimeoutType : std::uint8_t { low, medium, high, custom };
// 2.0, 4.0, 6.0 and 15.0 seconds.
double rawValue(OperationTimeoutType type);

// How many times a command is sent again after its first send.
enum class OperationRetryType : std::uint8_t { none = 0, standart = 2 };
inline int rawValue(OperationRetryType type) {
    return static_cast<int>(type);
}

// One command in the Bluetooth command queue: it is sent when it reaches the
// head of the queue, sent again after a timeout, an error answer or a garbled
// answer until its retries are used up, and then given up. It lives on the
// main queue and is owned by its BLEQueueManager.
//
// The caller's status callback hears exactly once how the first send went:
// {"1": ...} when the frame was handed to the platform, the -94 failure when
// nothing could be sent. numberOfCycleToUpload alone reports -94 a second time
// when it gives up after a successful hand-over. A command still waiting when
// its queue goes away reports -94 (posted to the main queue).
class BLEOperation : public std::enable_shared_from_this<BLEOperation> {
  public:
    // (the command actually sent, the status). The command is the one whose
    // data went out, also for a caller whose waiting command was replaced.
    using StatusCallback =
        std::function<void(const ApplicationCommand& sent, const StatusDictionary& status)>;
    // What became of one send.
    enum class SendOutcome : std::uint8_t {
        handedOver,  // the frame went to the platform
        notSent,     // nothing went out this time (no power supply subscribed)
        cannotSend,  // the command can never go out (no frame for it, too long)
    };
    using SendDone = std::function<void(SendOutcome)>;
    // The queue that owns the operation, held weakly: what the operation asks of it.
    class Owner {
      public:
        // The send step: sends the data and reports through `done` exactly once.
        virtual void fire(const OperationData& data, SendDone done) = 0;
        // The timeout of a send expired, before the command is sent again or given up.
        virtual void operationTimedOut() = 0;
        // Runs once, when the operation has finished (answered or given up).
        virtual void operationFinished(BLEOperation& operation) = 0;

      protected:
        ~Owner() = default;
    };

    enum class State : std::uint8_t { waiting, executing, finished };

    BLEOperation(OperationData operationData, StatusCallback completion,
                 platform::MainQueue& queue);
    ~BLEOperation();
    BLEOperation(const BLEOperation&) = delete;
    BLEOperation& operator=(const BLEOperation&) = delete;

    // The queue key of a command: its profile key, lower case (the profile
    // its packet goes out under, so "fff8" for temperature), and its command
    // byte as "%02x".
    static OperationIdentifier makeIdentifier(const ApplicationCommand& command);
    static OperationRetryType retryTypeFor(const ApplicationCommand& command);
    static OperationTimeoutType timeoutTypeFor(const ApplicationCommand& command);

    // Without an owner (or once it is gone) nothing is sent.
    void setOwner(std::weak_ptr<Owner> owner) { m_owner = std::move(owner); }

    const OperationIdentifier& identifier() const { return m_identifier; }
    const OperationData& operationData() const { return m_operationData; }
    OperationRetryType retrys() const { return m_retrys; }
    OperationTimeoutType timeout() const { return m_timeout; }
    int retrysCounter() const { return m_retrysCounter; }
    State state() const { return m_state; }
    bool isExecuting() const { return m_state == State::executing; }
    bool isFinished() const { return m_state == State::finished; }
    bool isCancelled() const { return m_cancelled; }

    // A waiting operation takes the data of a newer command of its kind; the
    // newer caller's callback joins the one already kept.
    void replaceData(OperationData operationData, StatusCallback completion);

    // The first send.
    void start();
    // Sends again while retries are left, else gives up.
    void performRetryActionIfShould();
    // The matching answer arrived: finished, timer stopped, nothing more reported.
    void finishWithAnswer();
    // The queue goes away: a waiting or running operation stops and a caller
    // not yet told hears -94 (posted).
    void abandon();
    void killTimer() { m_timeoutTimer.cancel(); }
    // The timer's target.
    void timeoutAction();

  private:
    void performOperationTask();
    void setTimeOutTimer();
    void handOver(SendOutcome outcome, std::uint64_t send);
    void giveUp();
    void handleSpecialCasesIfShould();
    void finish();
    void report(const StatusDictionary& status);
    void addCallback(StatusCallback callback);
    StatusDictionary failure() const;

    platform::MainQueue& m_queue;
    OperationRetryType m_retrys;
    OperationTimeoutType m_timeout;
    platform::Timer m_timeoutTimer;
    OperationData m_operationData;
    int m_retrysCounter;
    std::weak_ptr<Owner> m_owner;
    OperationIdentifier m_identifier;

    State m_state = State::waiting;
    bool m_cancelled = false;
    // Shared with a report running them; never changed in place.
    using Callbacks = std::vector<StatusCallback>;
    std::shared_ptr<const Callbacks> m_callbacks;
    bool m_reported = false;
    bool m_handOverSucceeded = false;
    std::uint64_t m_sends = 0;
    bool m_finishObserved = false;  // the owner heard operationFinished() (or never will)
};

}  // namespace quellarion
