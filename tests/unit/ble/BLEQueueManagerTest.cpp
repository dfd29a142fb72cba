/*
 * Runs BLEQueueManager on a clock moved by hand, against a fake sender that records frames with
 * their send times. Commands run one at a time: add() queues, the front command goes out once the
 * runtime runs, and the queue moves on when verdict() or response() matches an answer or when the
 * tries run out. A status callback normally hears one result, the hand-over to the platform or the
 * failure; numberOfCycleToUpload can hear a give-up after a successful hand-over. Tests therefore
 * call drain() for posted work and advance() for timeouts before they look at the results.
 */
#include "ble/BLEQueueManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "FakeFrameSender.h"
#include "protocol/frames/TextFrame.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

using namespace std::chrono_literals;
using testing::FakeFrameSender;
using Ms = std::chrono::milliseconds;

// One callback call. Reports of all commands land in the same list, so their indexes also show the
// order in which they were made.
struct Heard {
    std::string command;
    StatusDictionary status;
};

// Members are destroyed in reverse order of declaration, so the runtime outlives the sender and
// the queue.
class BLEQueueManagerTest : public ::testing::Test {
  protected:
    testing::ScopedRuntime runtime;
    std::shared_ptr<FakeFrameSender> sender = std::make_shared<FakeFrameSender>();
    std::shared_ptr<BLEQueueManager> queue = std::make_shared<BLEQueueManager>(sender);
    std::vector<Heard> heard;

    void add(const ApplicationCommand& command) {
        queue->add(OperationData{command, command.getExtraArgs()}, recorder());
    }
    // The callback captures the fixture, so it must not be called after the test object is gone.
    BLEQueueManager::StatusCallback recorder() {
        return [this](const ApplicationCommand& sent, const StatusDictionary& status) {
            heard.push_back({sent.getCommandName(), status});
        };
    }
    // Times count from sender->start, which the timing test moves forward for each row.
    std::vector<Ms> sendTimes() const {
        std::vector<Ms> times;
        for (const auto& s : sender->sent) {
            times.push_back(s.at);
        }
        return times;
    }
    // Leaving out the error gives a normal answer. With an error value, an answer that matches the
    // running command causes a resend instead of completing it.
    static OperationIdentifier answer(std::string profile, std::string instruction,
                                      std::optional<std::uint8_t> error = std::nullopt) {
        return OperationIdentifier{std::move(profile), std::move(instruction), OperationType::In,
                                   false, error};
    }
    static StatusDictionary success() { return {{"1", "StatusCode: 1 - Success"}}; }
    // The name ends the text and is empty for some commands: readPSState reports failed(""), while
    // numberOfCycleToUpload reports its full name.
    static StatusDictionary failed(const std::string& name) {
        return {{"-94", "StatusCode: -94 - Fail to send command: - " + name}};
    }
};

// The give-up comes one timeout after the last send: the status read goes out at 0, 4 and 8 s and
// ends at 12 s, wifi at 0, 15 and 30 s and ends at 45 s.
struct TimingRow {
    const char* label;
    ApplicationCommand command;
    std::vector<Ms> sends;
    Ms givenUpAt;
};

TEST_F(BLEQueueManagerTest, UnansweredCommandsAreSentByTheirTimeoutTableThenGivenUp) {
    const std::vector<TimingRow> rows{
        {"status read", ApplicationCommand(CommandCase::readPSState), {0ms, 4000ms, 8000ms}, 12s},
        {"wifi",
         ApplicationCommand::wifiParams({std::int64_t{1}, std::int64_t{1}, std::string("n"),
                                         std::string("p"), std::uint8_t{3}}),
         {0ms, 15000ms, 30000ms},
         45s},
        {"temperature", ApplicationCommand(CommandCase::temperature), {0ms}, 4s},
        {"cloud status", ApplicationCommand(CommandCase::AWSconnectionStatus), {0ms}, 4s},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        sender->sent.clear();
        // The clock keeps running across rows, so the origin is reset to make the first send of
        // this row read as 0 ms.
        sender->start = runtime.runtime().clock().now().time_since_epoch();
        heard.clear();
        add(row.command);
        // The ping waits behind the tested command, and its send time marks the moment of the
        // give-up.
        add(ApplicationCommand(CommandCase::ping));
        // One millisecond early the sends must still be those of the row; the next millisecond may
        // add just the ping. For the status read that means three frames at 11.999 s and four at
        // 12 s.
        runtime.advance(row.givenUpAt - 1ms);
        EXPECT_EQ(sendTimes(), row.sends);
        runtime.advance(1ms);
        // The next command starts the moment the first is given up.
        ASSERT_EQ(sender->sent.size(), row.sends.size() + 1);
        EXPECT_EQ(sender->sent.back().at, row.givenUpAt);
        // One report per command: the hand-over; giving up adds nothing.
        ASSERT_EQ(heard.size(), 2u);
        EXPECT_EQ(heard[0].status, success());
        // Answers the ping that is now running, so the next row starts with an empty queue.
        ASSERT_TRUE(queue->response(answer("fff7", "0f")) == false);
        EXPECT_EQ(queue->count(), 0u);
    }
}

TEST_F(BLEQueueManagerTest, TheFrameIsTheCommandsTextFrame) {
    add(ApplicationCommand(CommandCase::systemStatus07));
    runtime.drain();
    ASSERT_EQ(sender->sent.size(), 1u);
    EXPECT_EQ(sender->sent[0].frame, "Command[Read System Status(07)]:ab03fff807000002ac");
}

TEST_F(BLEQueueManagerTest, TheRunningCommandsAnswerPopsItAndItsLateTimeoutDoesNothing) {
    add(ApplicationCommand(CommandCase::numberOfCycleToUpload));
    add(ApplicationCommand(CommandCase::readPSState));
    runtime.advance(1s);
    EXPECT_EQ(queue->verdict(answer("fffd", "03")), OperationHandlerType::parse);
    runtime.drain();
    EXPECT_EQ(sender->sent.size(), 2u);
    EXPECT_EQ(queue->runningCommand()->kind(), CommandCase::readPSState);
    // Past the first command's timeout: no retry, no give-up report (not even
    // numberOfCycleToUpload's -94).
    runtime.advance(3500ms);
    // The clock is at 4.5 s. The second command went out at 1 s and is not due again until 5 s, so
    // a third frame here could only come from the first command's old timer.
    EXPECT_EQ(sender->sent.size(), 2u);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].status, success());
    EXPECT_EQ(heard[1].status, success());
}

TEST_F(BLEQueueManagerTest, AnErrorAnswerResendsAtOnceWithOneRetryLess) {
    add(ApplicationCommand(CommandCase::readPSState));
    runtime.advance(1s);
    // The verdict is drop because the answer carries no usable result, yet the same call resends
    // the frame: the times are checked without a drain() in between.
    EXPECT_EQ(queue->verdict(answer("fffa", "0d", 0x05)), OperationHandlerType::drop);
    EXPECT_EQ(sendTimes(), (std::vector<Ms>{0ms, 1000ms}));
    // The timer restarted at the resend.
    runtime.advance(4s);
    EXPECT_EQ(sendTimes(), (std::vector<Ms>{0ms, 1000ms, 5000ms}));
    runtime.advance(4s);
    // The resend used up one of the three tries, so the give-up comes at 1 + 4 + 4 = 9 s instead
    // of 12 s.
    EXPECT_EQ(queue->count(), 0u);
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(BLEQueueManagerTest, VerdictsOnAnswersThatAreNotTheRunningCommands) {
    add(ApplicationCommand(CommandCase::readPSState));
    runtime.drain();
    struct Row {
        OperationIdentifier identifier;
        OperationHandlerType verdict;
    };
    // The running readPSState is matched by exactly fffa and 0d, so a change of case in either
    // misses it. Reports the power supply sends by itself are recognised by a lower-case
    // instruction: FFF8 with 07 is still parsed, DE is dropped. An error value turns the same 07
    // into a drop.
    const std::vector<Row> rows{
        {answer("FFFA", "0d"), OperationHandlerType::drop},  // case counts
        {answer("fffa", "0D"), OperationHandlerType::drop},
        {answer("fff8", "07"), OperationHandlerType::parse},  // the power supply's own reports
        {answer("fffe", "de"), OperationHandlerType::parse},
        {answer("fffe", "df"), OperationHandlerType::parse},
        {answer("fffe", "c6"), OperationHandlerType::parse},
        {answer("fff8", "09"), OperationHandlerType::parse},
        {answer("fff8", "07", 0x02), OperationHandlerType::drop},
        {answer("FFF8", "07"), OperationHandlerType::parse},
        {answer("fff8", "DE"), OperationHandlerType::drop},
        {answer("fff7", "0a"), OperationHandlerType::drop},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.identifier.profile + "/" + row.identifier.instruction);
        EXPECT_EQ(queue->verdict(row.identifier), row.verdict);
    }
    // None of them touched the running command.
    EXPECT_EQ(queue->runningCommand()->kind(), CommandCase::readPSState);
    EXPECT_EQ(sender->sent.size(), 1u);
    // The exact identifier comes last, showing that the running command was still waiting and is
    // popped by its own answer.
    EXPECT_EQ(queue->verdict(answer("fffa", "0d")), OperationHandlerType::parse);
    EXPECT_EQ(queue->count(), 0u);
}

TEST_F(BLEQueueManagerTest, EmptyQueueMatchesNothing) {
    EXPECT_EQ(queue->verdict(answer("fffa", "0d")), OperationHandlerType::drop);
    // Unrequested reports are parsed even with nothing queued, and a retry request on an empty
    // queue has no effect.
    EXPECT_EQ(queue->verdict(answer("fff8", "07")), OperationHandlerType::parse);
    queue->topOperationRetryIfNeeded();
    EXPECT_TRUE(sender->sent.empty());
}

TEST_F(BLEQueueManagerTest, TemperatureIsKeyedByTheProfileItsPacketGoesOutUnder) {
    add(ApplicationCommand(CommandCase::temperature));
    // Both commands are answered with instruction 09, temperature under fff8 and resetBrisken
    // under fff7, so the profile alone tells the answers apart.
    add(ApplicationCommand(CommandCase::resetBrisken));
    runtime.drain();
    ASSERT_EQ(sender->sent.size(), 1u);
    EXPECT_NE(sender->sent[0].frame.find("]:ab03fff809"), std::string::npos);
    // The robot profile's 09 is not the temperature answer: parsed as the
    // power supply's own report, the temperature request stays.
    EXPECT_EQ(queue->verdict(answer("fff7", "09")), OperationHandlerType::parse);
    // An 09 answer is parsed whether or not it matches, so the verdict cannot show a pop. The
    // running command and the count are what prove it.
    EXPECT_EQ(queue->runningCommand()->kind(), CommandCase::temperature);
    // Its own answer pops it at once, no 4 s stall.
    EXPECT_EQ(queue->verdict(answer("fff8", "09")), OperationHandlerType::parse);
    runtime.drain();
    EXPECT_EQ(queue->runningCommand()->kind(), CommandCase::resetBrisken);
    EXPECT_EQ(sender->sent.back().at, 0ms);
    // And a temperature answer does not pop resetBrisken.
    EXPECT_EQ(queue->verdict(answer("fff8", "09")), OperationHandlerType::parse);
    EXPECT_EQ(queue->runningCommand()->kind(), CommandCase::resetBrisken);
    EXPECT_EQ(queue->verdict(answer("fff7", "09")), OperationHandlerType::parse);
    EXPECT_EQ(queue->count(), 0u);
}

TEST_F(BLEQueueManagerTest, NumberOfCycleToUploadAloneReportsItsGiveUp) {
    add(ApplicationCommand(CommandCase::numberOfCycleToUpload));
    add(ApplicationCommand(CommandCase::syncDataAmount));
    runtime.advance(24s);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].status, success());
    // The second report for a command that had already reported success. It arrives before the
    // next command's hand-over, so the failed command is closed before its successor starts.
    EXPECT_EQ(heard[1].status, failed("Number Of Cycle To Upload"));
    EXPECT_EQ(heard[2].command, "Count of SystemData Cycles");
    EXPECT_EQ(heard[2].status, success());
}

TEST_F(BLEQueueManagerTest, WithoutASubscribedPowerSupplyTheFailureIsHeardOnce) {
    // A missing subscription counts as temporary: the frame is tried again at each timeout, unlike
    // tooLong, which ends the command at once.
    sender->result = BLEFrameSender::SendResult::notSubscribed;
    add(ApplicationCommand(CommandCase::numberOfCycleToUpload));
    runtime.advance(13s);
    // Tried three times, reported once; no second -94 at the give-up.
    EXPECT_EQ(sender->sent.size(), 3u);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].status, failed("Number Of Cycle To Upload"));
}

TEST_F(BLEQueueManagerTest, ACommandThatCanNeverGoOutIsGivenUpAtOnce) {
    add(ApplicationCommand(CommandCase::getStatusRead));  // no packet factory
    // Nothing is sent before drain(), so this result is in place when readPSState goes out. The
    // first command never reaches the sender.
    sender->result = BLEFrameSender::SendResult::tooLong;
    add(ApplicationCommand(CommandCase::readPSState));
    runtime.drain();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].status, failed(""));
    EXPECT_EQ(heard[1].status, failed(""));
    EXPECT_EQ(queue->count(), 0u);
    // Longer than the 12 s that readPSState takes through its retries, so a timer left running
    // would show up as another frame or report.
    runtime.advance(20s);
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_EQ(sender->sent.size(), 1u);  // only the second had a frame
}

TEST_F(BLEQueueManagerTest, AHeldFrameIsReportedOnceWhateverHappensFirst) {
    // The sender keeps the completion callbacks instead of calling them, so the queue learns
    // nothing about the hand-over until the test calls them.
    sender->hold = true;
    add(ApplicationCommand(CommandCase::readPSState));
    runtime.advance(12s);
    // The platform never took any of the three frames: -94 at the give-up.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].status, failed(""));
    // Late acceptances must be ignored once the failure has been reported; otherwise these three
    // calls would raise the count from 1 to 4.
    for (auto& done : sender->held) {
        done(BLEFrameSender::SendResult::accepted);
    }
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(BLEQueueManagerTest, AWaitingCommandOfTheSameKindTakesTheNewerData) {
    add(ApplicationCommand(CommandCase::readPSState));  // running
    add(ApplicationCommand::joystick(JoystickDirection::forward, SpeedLevel::slow));
    add(ApplicationCommand::joystick(JoystickDirection::left, SpeedLevel::fast));
    add(ApplicationCommand::led(LedModel(std::string("2"), 50, true)));
    add(ApplicationCommand(CommandCase::cameraLedSettings));  // same byte, another kind
    // Five commands were added but four entries remain, because the second joystick command merged
    // into the waiting one.
    EXPECT_EQ(queue->count(), 4u);
    runtime.drain();
    EXPECT_EQ(queue->verdict(answer("fffa", "0d")), OperationHandlerType::parse);
    runtime.drain();
    ASSERT_EQ(sender->sent.size(), 2u);
    // The expected frame is built from the newer direction and speed, so the test fails if the
    // merge keeps the old data or the old extra arguments.
    const auto expected = TextFrame::make(
        ApplicationCommand::joystick(JoystickDirection::left, SpeedLevel::fast),
        ApplicationCommand::joystick(JoystickDirection::left, SpeedLevel::fast).getExtraArgs());
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(sender->sent[1].frame, *expected);
    // Both joystick callers heard the one hand-over, exactly once each.
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[1].command, "Manual Drive");
    EXPECT_EQ(heard[2].command, "Manual Drive");
    EXPECT_EQ(heard[1].status, success());
    EXPECT_EQ(heard[2].status, success());
}

TEST_F(BLEQueueManagerTest, DistinctTargetsOfOneKindAreNotMerged) {
    add(ApplicationCommand(CommandCase::readPSState));
    add(ApplicationCommand::getSystemData(DataBankType::BankA));
    add(ApplicationCommand::getSystemData(DataBankType::BankB));
    // Two separate WeeklyModel objects with the same default content stay two entries.
    add(ApplicationCommand::weeklySingleDay(std::make_shared<WeeklyModel>()));
    add(ApplicationCommand::weeklySingleDay(std::make_shared<WeeklyModel>()));
    EXPECT_EQ(queue->count(), 5u);
    // BankB is already waiting, so this request joins that entry and the count stays at 5.
    add(ApplicationCommand::getSystemData(DataBankType::BankB));
    EXPECT_EQ(queue->count(), 5u);
}

TEST_F(BLEQueueManagerTest, AGarbledAnswerRetriesOnlyARunningCommand) {
    add(ApplicationCommand(CommandCase::readPSState));
    // add() only queues the command, so there is no frame to repeat yet, and a retry now must not
    // send it early.
    queue->topOperationRetryIfNeeded();  // not started yet
    EXPECT_TRUE(sender->sent.empty());
    runtime.drain();
    runtime.advance(1s);
    queue->topOperationRetryIfNeeded();
    // As with an error answer, the resend happens inside the call, without waiting for the 4 s
    // timeout.
    EXPECT_EQ(sendTimes(), (std::vector<Ms>{0ms, 1000ms}));
}

TEST_F(BLEQueueManagerTest, EveryTimeoutOfTheRunningCommandIsSignalled) {
    int timeouts = 0;
    queue->setRunningCommandTimeoutHandler([&] { ++timeouts; });
    add(ApplicationCommand(CommandCase::readPSState));
    runtime.advance(5s);
    // Timeouts fall at 4, 8 and 12 s: one has passed at 5 s and three at 15 s. The last one, which
    // gives the command up, is signalled too.
    EXPECT_EQ(timeouts, 1);
    runtime.advance(10s);
    EXPECT_EQ(timeouts, 3);
}

TEST_F(BLEQueueManagerTest, CommandsLeftWhenTheQueueGoesAwayHearTheFailureOnce) {
    add(ApplicationCommand(CommandCase::readPSState));  // running, reported "1"
    add(ApplicationCommand(CommandCase::ping));
    add(ApplicationCommand(CommandCase::home));
    runtime.drain();
    ASSERT_EQ(heard.size(), 1u);
    // Drops the fixture's reference to the queue. The two waiting commands still owe their callers
    // a report; the running one has already given its own.
    queue.reset();
    EXPECT_EQ(heard.size(), 1u);  // posted, not inside the caller's stack
    runtime.advance(30s);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[1].status, failed(""));
    EXPECT_EQ(heard[2].status, failed(""));
    // The failure reports do not send the waiting commands: readPSState's frame remains the only
    // one.
    EXPECT_EQ(sender->sent.size(), 1u);
}

TEST_F(BLEQueueManagerTest, AStatusCallbackMayQueueTheNextCommand) {
    // This callback runs during the hand-over and changes the queue from inside it. The added ping
    // uses the plain recorder, so the chain ends there.
    queue->add(OperationData{ApplicationCommand(CommandCase::readPSState), std::nullopt},
               [this](const ApplicationCommand&, const StatusDictionary&) {
                   add(ApplicationCommand(CommandCase::ping));
               });
    runtime.drain();
    // The hand-over report does not complete a command: readPSState still waits for its answer,
    // with the ping behind it.
    EXPECT_EQ(queue->count(), 2u);
    EXPECT_EQ(queue->verdict(answer("fffa", "0d")), OperationHandlerType::parse);
    runtime.drain();
    EXPECT_EQ(sender->sent.size(), 2u);
}

}  // namespace
}  // namespace quellarion
