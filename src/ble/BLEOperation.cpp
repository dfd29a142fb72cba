/*
 * Carries one command from waiting to finished. start() arms the timeout and passes the data to
 * the owner's fire(), and handOver() takes back what became of that send. An answer then ends the
 * operation through finishWithAnswer(), while a timeout or a bad answer goes through
 * performRetryActionIfShould() to another send or to giveUp(). Callbacks and the owner may release
 * the operation in the middle of a call, so several methods first take a shared pointer to it; it
 * must be owned by a std::shared_ptr before start().
 */
#include "ble/BLEOperation.h"

#include <chrono>
#include <string>
#include <utility>

#include "foundation/StatusCode.h"

namespace quellarion {

double rawValue(OperationTimeoutType type) {
    switch (type) {
        case OperationTimeoutType::low:
            return 2.0;
        case OperationTimeoutType::medium:
            return 4.0;
        case OperationTimeoutType::high:
            return 6.0;
        case OperationTimeoutType::custom:
            return 15.0;
    }
    // Reached just for a value outside the enumerators; it then waits as long as medium.
    return 4.0;
}

// Members are initialized in the order the class declares them: the retry and timeout types are
// read from the parameter before it is moved away, and the identifier is built afterwards from the
// member copy. Reordering those fields would read a moved-from command.
BLEOperation::BLEOperation(OperationData operationData, StatusCallback completion,
                           platform::MainQueue& queue)
    : m_queue(queue),
      m_retrys(retryTypeFor(operationData.appCommand)),
      m_timeout(timeoutTypeFor(operationData.appCommand)),
      m_timeoutTimer(queue),
      m_operationData(std::move(operationData)),
      m_retrysCounter(rawValue(m_retrys)),
      m_identifier(makeIdentifier(m_operationData.appCommand)) {
    if (completion) {
        addCallback(std::move(completion));
    }
}

BLEOperation::~BLEOperation() = default;

OperationIdentifier BLEOperation::makeIdentifier(const ApplicationCommand& command) {
    // temperature is listed under the robot's profile but its packet is built
    // and answered under the power supply's: the key follows the packet.
    const ProfileNames profile = command.kind() == CommandCase::temperature
                                     ? ProfileNames::CommandsToPWS
                                     : command.profile();
    // Lower case matters because the queue compares profile and instruction with an answer's as
    // exact strings.
    std::string key(ProfileAPI::rawValue(profile));
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    constexpr char kDigits[] = "0123456789abcdef";
    const std::uint8_t value = command.getCommandByte();
    // High half first, always two digits: 0xc6 gives "c6" and 0x07 gives "07".
    const char byte[2] = {kDigits[value >> 4], kDigits[value & 0x0F]};
    return OperationIdentifier{key, std::string(byte, 2), OperationType::In, false, std::nullopt};
}

OperationRetryType BLEOperation::retryTypeFor(const ApplicationCommand& command) {
    return command.kind() == CommandCase::temperature ||
                   command.kind() == CommandCase::AWSconnectionStatus
               ? OperationRetryType::none
               : OperationRetryType::standart;
}

OperationTimeoutType BLEOperation::timeoutTypeFor(const ApplicationCommand& command) {
    return command.kind() == CommandCase::wifiParams ? OperationTimeoutType::custom
                                                     : OperationTimeoutType::medium;
}

// The identifier, retry count and timeout stay as constructed. This fits because the queue
// replaces data just between commands of the same kind, and just while the operation is waiting.
void BLEOperation::replaceData(OperationData operationData, StatusCallback completion) {
    m_operationData = std::move(operationData);
    if (completion) {
        addCallback(std::move(completion));
    }
}

void BLEOperation::start() {
    if (m_cancelled || m_state != State::waiting) {
        return;
    }
    m_state = State::executing;
    performOperationTask();
}

void BLEOperation::performOperationTask() {
    // Armed before the send, since fire() may report cannotSend inside the call and giveUp() must
    // then find the timer to cancel.
    setTimeOutTimer();
    // Numbers this send, so that a late cannotSend from an earlier one cannot end the operation
    // while a newer send is running.
    const std::uint64_t send = ++m_sends;
    const auto owner = m_owner.lock();
    if (!owner) {
        // The caller hears the failure now, but the operation keeps executing and tries again at
        // its timeout.
        handOver(SendOutcome::notSent, send);
        return;
    }
    // fire() may finish the operation before it returns, and the queue then erases it; this keeps
    // it and the data passed by reference alive.
    auto self = shared_from_this();
    owner->fire(m_operationData,
                [weak = std::weak_ptr<BLEOperation>(self), send](SendOutcome outcome) {
                    if (auto op = weak.lock()) {
                        op->handOver(outcome, send);
                    }
                });
}

void BLEOperation::setTimeOutTimer() {
    const auto delay = std::chrono::duration_cast<platform::Clock::duration>(
        std::chrono::duration<double>(rawValue(m_timeout)));
    m_timeoutTimer.scheduleOnce(delay, [weak = weak_from_this()] {
        if (auto op = weak.lock()) {
            op->timeoutAction();
        }
    });
}

void BLEOperation::handOver(SendOutcome outcome, std::uint64_t send) {
    // Later sends change neither flag: if the first was notSent and a retry goes out, the caller
    // has heard the failure and m_handOverSucceeded stays false.
    if (!m_reported) {
        m_reported = true;
        m_handOverSucceeded = outcome == SendOutcome::handedOver;
        if (m_handOverSucceeded) {
            // Built once: every command that goes out reports it.
            static const StatusDictionary kSuccess =
                StatusCode(StatusCode::Case::Success).dictionary();
            report(kSuccess);
        } else {
            report(failure());
        }
    }
    // A command that can never go out waits for no answer.
    if (outcome == SendOutcome::cannotSend && send == m_sends && m_state == State::executing) {
        giveUp();
    }
}

void BLEOperation::timeoutAction() {
    if (m_state != State::executing) {
        return;
    }
    auto self = shared_from_this();
    if (const auto owner = m_owner.lock()) {
        owner->operationTimedOut();
    }
    // The owner's timeout handler may have cancelled the queue, so the state is checked again
    // before a resend.
    if (m_state == State::executing) {
        performRetryActionIfShould();
    }
}

void BLEOperation::performRetryActionIfShould() {
    if (m_state != State::executing) {
        return;
    }
    // Timeouts, error answers and garbled answers share this counter. Starting from 2, an
    // unanswered medium command is sent at about 0, 4 and 8 seconds and given up at 12; one with
    // no retries is given up at 4.
    if (m_retrysCounter > 0) {
        --m_retrysCounter;
        performOperationTask();
        return;
    }
    giveUp();
}

void BLEOperation::giveUp() {
    auto self = shared_from_this();
    m_cancelled = true;
    killTimer();
    // A send that never reported (held by the platform) did not reach the robot in time.
    if (!m_reported) {
        m_reported = true;
        report(failure());
    } else {
        handleSpecialCasesIfShould();
    }
    // Released before the owner is told, so a send that completes later finds nobody to report to.
    m_callbacks.reset();
    finish();
}

void BLEOperation::handleSpecialCasesIfShould() {
    // Without a successful hand-over the caller has already been told of the failure, and this
    // would repeat it.
    if (m_operationData.appCommand.kind() == CommandCase::numberOfCycleToUpload &&
        m_handOverSucceeded) {
        report(failure());
    }
}

// Dropping the callbacks also silences a send whose completion arrives after the answer.
void BLEOperation::finishWithAnswer() {
    if (m_state == State::finished) {
        return;
    }
    auto self = shared_from_this();
    killTimer();
    m_callbacks.reset();
    finish();
}

void BLEOperation::abandon() {
    if (m_state == State::finished) {
        return;
    }
    killTimer();
    m_cancelled = true;
    // Set directly instead of through finish(), so the owner is not called back while it is
    // clearing its list or being destroyed.
    m_state = State::finished;
    if (!m_reported && m_callbacks && !m_callbacks->empty()) {
        m_reported = true;
        // The closure owns the callbacks, the command and the status, because the operation may be
        // gone when it runs.
        m_queue.post([callbacks = std::move(m_callbacks), command = m_operationData.appCommand,
                      status = failure()] {
            for (const auto& callback : *callbacks) {
                callback(command, status);
            }
        });
    }
    m_callbacks.reset();
    m_finishObserved = true;
}

void BLEOperation::finish() {
    m_state = State::finished;
    // Lets the owner hear of the end once at most, and not at all when a callback inside giveUp()
    // has already abandoned the operation.
    if (std::exchange(m_finishObserved, true)) {
        return;
    }
    if (const auto owner = m_owner.lock()) {
        owner->operationFinished(*this);
    }
}

void BLEOperation::report(const StatusDictionary& status) {
    // A callback may add commands or tear the queue down: the list it runs
    // from stays as it is (a callback added meanwhile goes into a new one).
    const auto callbacks = m_callbacks;
    if (!callbacks) {
        return;
    }
    const ApplicationCommand command = m_operationData.appCommand;
    for (const auto& callback : *callbacks) {
        callback(command, status);
    }
}

void BLEOperation::addCallback(StatusCallback callback) {
    auto callbacks =
        m_callbacks ? std::make_shared<Callbacks>(*m_callbacks) : std::make_shared<Callbacks>();
    callbacks->push_back(std::move(callback));
    m_callbacks = std::move(callbacks);
}

// Names the command held now, so after a replacement the failure carries the newer command's name.
StatusDictionary BLEOperation::failure() const {
    return StatusCode::failToSendCommandToRobot(m_operationData.appCommand.getCommandName())
        .dictionary();
}

}  // namespace quellarion
