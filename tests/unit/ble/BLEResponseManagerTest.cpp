#include "ble/BLEResponseManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FakeFrameSender.h"
#include "foundation/HexConversions.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

using namespace std::chrono_literals;
using testing::FakeFrameSender;
using S = ReceivingDataStatus;

// An answer frame as the power supply writes it: "ab03", profile, command,
// the data length, the data (status byte first) and the 16-bit byte sum.
std::string answerFrame(const std::string& profile, const std::string& command,
                        const std::string& data) {
    char length[24];
    std::snprintf(length, sizeof length, "%04zx", data.size() / 2);
    const std::string body = "ab03" + profile + command + length + data;
    unsigned sum = 0;
    const auto bytes = dataFromHexString(body);
    for (auto byte : *bytes) {
        sum += byte;
    }
    char checksum[24];
    std::snprintf(checksum, sizeof checksum, "%04x", sum & 0xFFFF);
    return body + checksum;
}

// The cloud-status report: parsed whether or not a command waits for it.
std::string cloudStatus(std::size_t extraBytes = 0) {
    return answerFrame("fffe", "df", "00" + std::string(2 * extraBytes, '7'));
}

std::vector<std::string> split(const std::string& text, std::size_t size) {
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < text.size(); i += size) {
        parts.push_back(text.substr(i, size));
    }
    return parts;
}

class BLEResponseManagerTest : public ::testing::Test {
  protected:
    testing::ScopedRuntime runtime;
    std::shared_ptr<FakeFrameSender> sender = std::make_shared<FakeFrameSender>();
    std::shared_ptr<BLEQueueManager> queue = std::make_shared<BLEQueueManager>(sender);
    std::shared_ptr<BLEResponseManager> manager = BLEResponseManager::make(queue);
    std::vector<CommandCase> findings;
    std::vector<std::string> records;

    void SetUp() override {
        manager->setResponseHandler([this](const Response& response) {
            if (response.command()) {
                findings.push_back(response.command()->kind());
            }
        });
        manager->setHistoryRecordHandler([this](const auto& record) {
            records.push_back(record->systemData.value_or("<none>"));
            record->systemData.reset();
        });
    }
    void send(const ApplicationCommand& command) {
        queue->add(OperationData{command, command.getExtraArgs()}, nullptr);
        runtime.drain();
    }
    std::vector<S> feed(const std::vector<std::string>& notifications) {
        std::vector<S> statuses;
        for (const auto& n : notifications) {
            statuses.push_back(manager->receiveNotification(n));
            runtime.drain();
        }
        return statuses;
    }
};

TEST_F(BLEResponseManagerTest, ReassemblyTable) {
    const std::string one = cloudStatus();      // 20 characters, the shortest answer
    const std::string long_ = cloudStatus(30);  // 80 characters
    std::string badSum = cloudStatus();
    badSum.back() = badSum.back() == '0' ? '1' : '0';
    struct Row {
        const char* label;
        std::vector<std::string> notifications;
        std::vector<S> statuses;
        std::size_t answers;
    };
    const std::vector<Row> rows{
        {"shorter than a head", {"ab03fffedf00"}, {S::badLength}, 0},
        {"length 0000",
         {"ab03fffedf0000"
          "00"
          "0000"},
         {S::badLength},
         0},
        {"length above 512",
         {"ab03fffedf0201"
          "00"
          "0000"},
         {S::badLength},
         0},
        {"length not hexadecimal",
         {"ab03fffedf00x1"
          "00"
          "0000"},
         {S::badLength},
         0},
        {"exact length 0001", {one}, {S::complete}, 1},
        {"split in 20s",
         split(long_, 20),
         {S::incomplete, S::incomplete, S::incomplete, S::complete},
         1},
        {"surplus starts the next answer",
         {long_.substr(0, 60), long_.substr(60) + one.substr(0, 12), one.substr(12)},
         {S::incomplete, S::complete, S::complete},
         2},
        {"two answers in one notification", {one + one}, {S::complete}, 2},
        {"lost notification",
         {long_.substr(0, 20), long_.substr(40, 20), one},
         {S::incomplete, S::incomplete, S::complete},
         1},
        {"lost notification, next answer split",
         {long_.substr(0, 20), long_.substr(0, 40), long_.substr(40)},
         {S::incomplete, S::incomplete, S::complete},
         1},
        {"bad checksum", {badSum, one}, {S::badChecksum, S::complete}, 1},
        {"upper-case profile", {answerFrame("FFFE", "df", "00")}, {S::complete}, 1},
        {"no parser for ffff",
         {answerFrame("ffff", "df", "00"), one},
         {S::complete, S::complete},
         1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        manager->resetReassembly();
        findings.clear();
        EXPECT_EQ(feed(row.notifications), row.statuses);
        EXPECT_EQ(findings.size(), row.answers);
        EXPECT_EQ(manager->pendingCharacters(), 0u);
    }
}

TEST_F(BLEResponseManagerTest, TheShortestAnswerHandsAnEmptyPayloadToItsHandler) {
    EXPECT_EQ(manager->receiveNotification(cloudStatus()), S::complete);
    ASSERT_TRUE(manager->ackArgs().has_value());
    EXPECT_EQ(manager->ackArgs()->dataLength, 1);
    EXPECT_EQ(manager->ackArgs()->data, "00");
    EXPECT_EQ(manager->ackArgs()->checkSum.size(), 4u);
    EXPECT_EQ(findings, std::vector<CommandCase>{CommandCase::AWSconnectionStatus});
}

TEST_F(BLEResponseManagerTest, TheRunningCommandsAnswerIsMatchedAndPopsIt) {
    send(ApplicationCommand(CommandCase::shutdownBrisken));
    feed(split(answerFrame("fff8", "05", "00"), 15));
    EXPECT_EQ(findings, std::vector<CommandCase>{CommandCase::shutdownBrisken});
    EXPECT_EQ(queue->count(), 0u);
    // The same answer with nothing running is not parsed.
    feed({answerFrame("fff8", "05", "00")});
    EXPECT_EQ(findings.size(), 1u);
}

TEST_F(BLEResponseManagerTest, ABadAnswerIsDroppedAndTheRunningCommandSentAgainAtOnce) {
    send(ApplicationCommand(CommandCase::shutdownBrisken));
    ASSERT_EQ(sender->sent.size(), 1u);
    runtime.advance(1s);
    std::string bad = answerFrame("fff8", "05", "00");
    bad[bad.size() - 1] = bad.back() == 'f' ? 'e' : 'f';
    EXPECT_EQ(manager->receiveNotification(bad), S::badChecksum);
    EXPECT_TRUE(findings.empty());
    ASSERT_EQ(sender->sent.size(), 2u);
    EXPECT_EQ(sender->sent[1].at, 1000ms);
    // A bad length retries the same way.
    EXPECT_EQ(manager->receiveNotification("ab03fff8050000"), S::badLength);
    EXPECT_EQ(sender->sent.size(), 3u);
    feed({answerFrame("fff8", "05", "00")});
    EXPECT_EQ(findings, std::vector<CommandCase>{CommandCase::shutdownBrisken});
}

TEST_F(BLEResponseManagerTest, TheRunningCommandsTimeoutDropsAPartialAnswer) {
    send(ApplicationCommand(CommandCase::shutdownBrisken));
    const std::string answer = answerFrame("fff8", "05", "00" + std::string(40, '3'));
    EXPECT_EQ(manager->receiveNotification(answer.substr(0, 30)), S::incomplete);
    runtime.advance(4s);  // resent
    EXPECT_EQ(manager->pendingCharacters(), 0u);
    // The old answer's tail no longer completes it: it is not a frame on its own.
    EXPECT_EQ(manager->receiveNotification(answer.substr(30)), S::badLength);
    EXPECT_TRUE(findings.empty());
    feed({answer});
    EXPECT_EQ(findings, std::vector<CommandCase>{CommandCase::shutdownBrisken});
}

TEST_F(BLEResponseManagerTest, AnErrorByteIsNotParsedAndResendsTheCommand) {
    send(ApplicationCommand(CommandCase::shutdownBrisken));
    feed({answerFrame("fff8", "05", "03")});
    EXPECT_TRUE(findings.empty());
    EXPECT_EQ(sender->sent.size(), 2u);
}

TEST_F(BLEResponseManagerTest, WithoutTheQueueNoAnswerIsParsed) {
    queue.reset();
    runtime.drain();
    EXPECT_EQ(manager->receiveNotification(cloudStatus()), S::complete);
    EXPECT_TRUE(findings.empty());
}

TEST_F(BLEResponseManagerTest, HistoryRecordsAreCollectedBankByBankOnePerPair) {
    for (const std::string pair : {"1", "2"}) {
        SCOPED_TRACE(pair);
        send(ApplicationCommand::getSystemData(DataBankType::BankA));
        feed({answerFrame("fffd", "04", "00a1a1" + pair + "a")});
        // Block A asks for block B at once, with the bank in its argument list.
        ASSERT_EQ(queue->runningCommand()->kind(), CommandCase::getSystemData);
        EXPECT_NE(sender->sent.back().frame.find("fffd04"), std::string::npos);
        EXPECT_TRUE(records.size() < 2);
        feed({answerFrame("fffd", "04", "00b2b2" + pair + "b")});
        EXPECT_EQ(records.back(), "a1a1" + pair + "a" + "b2b2" + pair + "b");
        EXPECT_FALSE(manager->historyData->currentDataBlockA.has_value());
        EXPECT_FALSE(manager->historyData->currentDataBlockB.has_value());
    }
    EXPECT_EQ(records.size(), 2u);
    EXPECT_EQ(queue->count(), 0u);
}

TEST_F(BLEResponseManagerTest, ASecondHalfWithoutItsFirstIsIgnored) {
    send(ApplicationCommand::getSystemData(DataBankType::BankB));
    feed({answerFrame("fffd", "04", "00b2b2")});
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(queue->count(), 0u);  // answered all the same
    EXPECT_FALSE(manager->historyData->currentDataBlockA.has_value());
}

TEST_F(BLEResponseManagerTest, ResetDataReplacesTheHoldersAndKeepsThePartialAnswer) {
    const auto before = manager->systemData;
    const std::string answer = cloudStatus(10);
    manager->receiveNotification(answer.substr(0, 20));
    manager->resetData();
    EXPECT_NE(manager->systemData, before);
    EXPECT_EQ(manager->receiveNotification(answer.substr(20)), S::complete);
}

}  // namespace
}  // namespace quellarion
