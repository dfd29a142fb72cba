/*
 * Runs commands one at a time from the front of a deque. add() appends or merges a command and
 * scheduleNext() posts the start of the head, whose operation comes back through fire() to have
 * its frame built and sent. Answers enter through verdict(), which finishes or resends the head;
 * once an operation ends, operationFinished() erases it and schedules the next. The head is either
 * executing or waiting for its posted start.
 */
#include "ble/BLEQueueManager.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "foundation/SDKLogger.h"
#include "platform/Runtime.h"
#include "platform/Timer.h"
#include "protocol/frames/TextFrame.h"

namespace quellarion {

namespace {

// The power supply reports these by itself, so their answers are parsed even
// when no command of theirs is running.
constexpr std::array<std::string_view, 5> kSpecialInstructions{"07", "de", "df", "c6", "09"};

}  // namespace

BLEQueueManager::BLEQueueManager(std::weak_ptr<BLEFrameSender> sender)
    : m_queue(platform::Runtime::current().mainQueue()), m_sender(std::move(sender)) {}

// The weak pointers to this queue have expired by now, so abandoning the operations cannot call
// back into it.
BLEQueueManager::~BLEQueueManager() {
    cancelAll();
}

void BLEQueueManager::add(OperationData data, StatusCallback fireCommandCompletion) {
    // A running command is never changed: a newer one of its kind queues behind it. A replaced
    // command keeps its place, so with A running and B, C waiting, a new B still goes out before
    // C.
    for (const auto& operation : m_operations) {
        if (operation->state() == BLEOperation::State::waiting &&
            !operation->identifier().couldBeDuplicated &&
            replaces(operation->operationData().appCommand, data.appCommand)) {
            operation->replaceData(std::move(data), std::move(fireCommandCompletion));
            return;
        }
    }
    auto operation =
        std::make_shared<BLEOperation>(std::move(data), std::move(fireCommandCompletion), m_queue);
    // Held weakly because the queue owns the operation; a strong pointer back would keep both
    // alive for good.
    operation->setOwner(std::weak_ptr<BLEOperation::Owner>(shared_from_this()));
    m_operations.push_back(std::move(operation));
    scheduleNext();
}

bool BLEQueueManager::replaces(const ApplicationCommand& waiting, const ApplicationCommand& newer) {
    if (waiting.kind() != newer.kind()) {
        return false;  // commands sharing a profile and byte (LED kinds) stay apart
    }
    switch (newer.kind()) {
        case CommandCase::weeklySingleDay:
            return false;  // one command per day: each is its own setting
        case CommandCase::getSystemData: {
            const auto* a = std::get_if<DataBankType>(&waiting.payload());
            const auto* b = std::get_if<DataBankType>(&newer.payload());
            // Requests for different banks each need their own answer, so they merge just when
            // both payloads hold a bank and the banks are equal.
            return a && b && *a == *b;
        }
        default:
            return true;
    }
}

OperationHandlerType BLEQueueManager::verdict(const OperationIdentifier& identifier) {
    if (isInTheTopOfTheQueue(identifier)) {
        if (!identifier.errorACK) {
            // The answered command leaves the queue before parse is returned, so
            // runningOperationData() no longer gives it afterwards.
            popFromQueue();
            return OperationHandlerType::parse;
        }
        // A copy of the pointer, since giving up erases this entry from the deque while its method
        // is still running.
        auto head = m_operations.front();
        head->performRetryActionIfShould();
        return OperationHandlerType::drop;
    }
    // Just the instruction byte is compared here; the profile plays no part.
    const bool special = std::find(kSpecialInstructions.begin(), kSpecialInstructions.end(),
                                   identifier.instruction) != kSpecialInstructions.end();
    if (special && !identifier.errorACK) {
        return OperationHandlerType::parse;
    }
    return OperationHandlerType::drop;
}

bool BLEQueueManager::isInTheTopOfTheQueue(const OperationIdentifier& responseIdentifier) const {
    // A head whose start is still posted has sent nothing, so no answer can belong to it.
    if (m_operations.empty() || !m_operations.front()->isExecuting()) {
        return false;
    }
    const auto& head = m_operations.front()->identifier();
    return head.profile == responseIdentifier.profile &&
           head.instruction == responseIdentifier.instruction;
}

// Needs a non-empty queue with an executing head, which verdict() has checked.
void BLEQueueManager::popFromQueue() {
    auto head = m_operations.front();
    head->finishWithAnswer();
}

void BLEQueueManager::topOperationRetryIfNeeded() {
    if (m_operations.empty() || !m_operations.front()->isExecuting()) {
        return;
    }
    auto head = m_operations.front();
    head->performRetryActionIfShould();
}

std::optional<OperationData> BLEQueueManager::runningOperationData() const {
    if (m_operations.empty() || !m_operations.front()->isExecuting()) {
        return std::nullopt;
    }
    return m_operations.front()->operationData();
}

std::optional<ApplicationCommand> BLEQueueManager::runningCommand() const {
    auto data = runningOperationData();
    if (!data) {
        return std::nullopt;
    }
    return data->appCommand;
}

void BLEQueueManager::operationTimedOut() {
    if (m_timeoutHandler) {
        // Run from a copy, so that the handler may replace m_timeoutHandler while it runs.
        auto handler = m_timeoutHandler;
        handler();
    }
}

void BLEQueueManager::operationFinished(BLEOperation& operation) {
    const auto it = std::find_if(m_operations.begin(), m_operations.end(),
                                 [&](const auto& op) { return op.get() == &operation; });
    if (it != m_operations.end()) {
        m_operations.erase(it);
    }
    scheduleNext();
}

void BLEQueueManager::scheduleNext() {
    // One start is pending at most: three adds in a row post it once.
    if (m_startPosted || m_operations.empty() || m_operations.front()->isExecuting()) {
        return;
    }
    m_startPosted = true;
    platform::postWeak(m_queue, shared_from_this(), [](BLEQueueManager& self) {
        // Cleared before the start, because a command that cannot be sent finishes inside
        // startNext() and has to be able to post the next one. Cleared later, that post would be
        // skipped and the queue would stall.
        self.m_startPosted = false;
        self.startNext();
    });
}

void BLEQueueManager::startNext() {
    // Between the post and this call the queue may have been emptied or its head changed.
    if (m_operations.empty() || m_operations.front()->state() != BLEOperation::State::waiting) {
        return;
    }
    auto head = m_operations.front();
    head->start();
}

void BLEQueueManager::fire(const OperationData& data, BLEOperation::SendDone done) {
    const auto frame = TextFrame::make(data.appCommand, data.data);
    if (!frame) {
        KIT_LOG("No frame for command: " + data.appCommand.getCommandName());
        done(BLEOperation::SendOutcome::cannotSend);
        return;
    }
    const auto sender = m_sender.lock();
    if (!sender) {
        KIT_LOG("Robot Disconnected");
        // The operation stays at the head and retries at its timeout, by which time setSender()
        // may have supplied a sender.
        done(BLEOperation::SendOutcome::notSent);
        return;
    }
    sender->sendFrame(data.appCommand, *frame,
                      [done = std::move(done)](BLEFrameSender::SendResult result) {
                          switch (result) {
                              case BLEFrameSender::SendResult::accepted:
                                  done(BLEOperation::SendOutcome::handedOver);
                                  return;
                              // Ends the operation at once, without using up its retries on a
                              // frame that does not fit.
                              case BLEFrameSender::SendResult::tooLong:
                                  done(BLEOperation::SendOutcome::cannotSend);
                                  return;
                              // Both can pass by themselves, so the command waits for its timeout
                              // and is sent again while retries are left.
                              case BLEFrameSender::SendResult::notSubscribed:
                              case BLEFrameSender::SendResult::failed:
                                  done(BLEOperation::SendOutcome::notSent);
                                  return;
                          }
                      });
}

void BLEQueueManager::cancelAll() {
    // The list is emptied first, so the loop works on its own copy. A start already posted then
    // finds nothing to do, or starts a command added since.
    auto operations = std::exchange(m_operations, {});
    for (const auto& operation : operations) {
        operation->abandon();
    }
}

}  // namespace quellarion
