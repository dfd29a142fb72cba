/*
 * Feeds answer frames, or parsed responses, to the Bluetooth response manager and checks what it
 * reports and what it keeps. The first tests follow notifications through reassembly, the checksum
 * and the match with the queue's running command, including resends. The dispatch tests skip the
 * frames and call finishParsing directly, comparing the delegate's reports and the data holders.
 * The last group follows the automatic move from Bluetooth to the cloud, where a fake link holds
 * the connect callback until the test calls it. Time is simulated, so drain() and advance() decide
 * when queued work and deadlines run.
 */
#include "ble/BLEResponseManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FakeFrameSender.h"
#include "account/RobotServerModel.h"
#include "ble/BLEQueueManager.h"
#include "ble/QuellarionBLEManager.h"
#include "foundation/HexConversions.h"
#include "foundation/Overloaded.h"
#include "model/holders/WeeklyModel.h"
#include "model/session/TransportChoice.h"
#include "model/state/TempAndIOWaterObject.h"
#include "protocol/session/ResponseManagerProtocol.h"
#include "support/FakeControllerLink.h"
#include "support/RecordingDataProtocol.h"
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
    // The length counts bytes while the data is hexadecimal text, two characters to a byte: "00"
    // gives 0001, and 42 characters give 0015.
    std::snprintf(length, sizeof length, "%04zx", data.size() / 2);
    const std::string body = "ab03" + profile + command + length + data;
    unsigned sum = 0;
    // The sum covers everything before it, head included. For the shortest Wi-Fi status the bytes
    // ab 03 ff fe de 00 01 00 add up to 906, written as 038a. The body must be valid hexadecimal
    // of even length, because the result is used without a check.
    const auto bytes = dataFromHexString(body);
    for (auto byte : *bytes) {
        sum += byte;
    }
    char checksum[24];
    // The mask keeps the sum within 16 bits, so the field stays four digits wide however long the
    // data is.
    std::snprintf(checksum, sizeof checksum, "%04x", sum & 0xFFFF);
    return body + checksum;
}

// The Wi-Fi status report: parsed whether or not a command waits for it, and
// reported once.
std::string wifiStatus(std::size_t extraBytes = 0) {
    // Each extra byte adds two characters to the 20 of the shortest answer: 10 extra bytes make 40
    // characters and 30 make 80.
    return answerFrame("fffe", "de", "00" + std::string(2 * extraBytes, '7'));
}

std::vector<std::string> split(const std::string& text, std::size_t size) {
    std::vector<std::string> parts;
    // The last piece may be shorter, since substr stops at the end of the text. 20 characters
    // split by 15 give pieces of 15 and 5.
    for (std::size_t i = 0; i < text.size(); i += size) {
        parts.push_back(text.substr(i, size));
    }
    return parts;
}

// What the response manager reports, each as "command:status:kind of data".
class RecordingReports final : public ResponseManagerProtocol {
  public:
    void observeDataResponse(const ApplicationCommand& command, const ResponseData& data,
                             const StatusCode& status) override {
        // Names the alternative held by the variant. The exact overloads win over the generic one
        // at the end, so "value" stands for each type not listed above it. A new type that rows
        // must tell apart needs its own line here.
        const std::string kind =
            std::visit(Overloaded{
                           [](std::monostate) { return "none"; },
                           [](const std::shared_ptr<SystemDataFromPWS>&) { return "system"; },
                           [](const std::shared_ptr<HistoryDataFromRobot>&) { return "history"; },
                           [](const std::shared_ptr<InternalPWSParamsData>&) { return "pws"; },
                           [](const std::shared_ptr<InternalRobotParamsData>&) { return "robot"; },
                           [](const ValueList&) { return "dictionaries"; },
                           [](const auto&) { return "value"; },
                       },
                       data);
        reports.push_back(std::string(caseName(command.kind())) + ":" + status.code() + ":" + kind);
        // Grows in step with reports, except that connectivityChanged() adds a report and no kind.
        kinds.push_back(command.kind());
        lastData = data;
        if (const auto* history = std::get_if<std::shared_ptr<HistoryDataFromRobot>>(&data)) {
            // The controller takes the record out of the holder.
            if (command.kind() == CommandCase::getSystemData && *history) {
                records.push_back((*history)->systemData.value_or("<none>"));
                (*history)->systemData.reset();
            }
        }
    }
    void connectivityChanged() override { reports.push_back("connectivityChanged"); }

    std::vector<std::string> reports;
    std::vector<CommandCase> kinds;
    std::vector<std::string> records;
    // Holds the last variant as it was passed. For the shared holders this is the pointer, so
    // later changes to the holder show through it.
    ResponseData lastData;
};

class BLEResponseManagerTest : public ::testing::Test {
  protected:
    // The members below depend on their order: the runtime comes first, the queue is built on the
    // sender, the manager on the queue, and the two references need the delegate to exist.
    testing::ScopedRuntime runtime;
    std::shared_ptr<FakeFrameSender> sender = std::make_shared<FakeFrameSender>();
    std::shared_ptr<BLEQueueManager> queue = std::make_shared<BLEQueueManager>(sender);
    std::shared_ptr<BLEResponseManager> manager = BLEResponseManager::make(queue);
    std::shared_ptr<RecordingReports> delegate = std::make_shared<RecordingReports>();
    // The command of each report.
    std::vector<CommandCase>& findings = delegate->kinds;
    // Both references are bound to this one delegate, so a test that installs another delegate
    // cannot read its results through them.
    std::vector<std::string>& records = delegate->records;

    void SetUp() override { manager->delegate = delegate; }
    // Queues the command without a completion and drains, so on return it has been sent and is the
    // running command that an answer can match.
    void send(const ApplicationCommand& command) {
        queue->add(OperationData{command, command.getExtraArgs()}, nullptr);
        runtime.drain();
    }
    // Returns one status per notification, even if a notification completes two answers. Draining
    // after each one lets follow-up commands and resends go out before the next notification
    // arrives.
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
    const std::string one = wifiStatus();      // 20 characters, the shortest answer
    const std::string long_ = wifiStatus(30);  // 80 characters
    std::string badSum = wifiStatus();
    // Changes the last checksum digit to one that is certain to differ, leaving length and layout
    // intact so that the sum is the one thing wrong.
    badSum.back() = badSum.back() == '0' ? '1' : '0';
    struct Row {
        const char* label;
        std::vector<std::string> notifications;
        std::vector<S> statuses;
        // Counts the reports that reach the delegate, not the completed frames. In the ffff row
        // both frames are complete but one is reported.
        std::size_t answers;
    };
    // A head takes 14 characters: marker, profile, command and length. A fresh notification of 12
    // is refused, yet the surplus row leaves 12 characters after a complete answer and these are
    // kept until the next 8 arrive. The limit is 512 bytes, so 0201, which is 513, fails. After a
    // lost piece, a notification that opens a new frame replaces the old partial one: in the split
    // row, 20 + 40 + 40 characters would otherwise pass the 80 needed and mix two answers.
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
        {"upper-case profile", {answerFrame("FFFE", "de", "00")}, {S::complete}, 1},
        {"no parser for ffff",
         {answerFrame("ffff", "df", "00"), one},
         {S::complete, S::complete},
         1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // The rows share one manager, so leftovers of one row would otherwise become the start of
        // the next.
        manager->resetReassembly();
        findings.clear();
        EXPECT_EQ(feed(row.notifications), row.statuses);
        EXPECT_EQ(findings.size(), row.answers);
        // Holds for refused input too: a bad frame must not leave characters behind that would
        // spoil the following answer.
        EXPECT_EQ(manager->pendingCharacters(), 0u);
    }
}

TEST_F(BLEResponseManagerTest, TheShortestAnswerHandsAnEmptyPayloadToItsHandler) {
    EXPECT_EQ(manager->receiveNotification(wifiStatus()), S::complete);
    ASSERT_TRUE(manager->ackArgs().has_value());
    // The length includes the status byte, so an answer with nothing but its status has length 1
    // and an empty payload after that byte.
    EXPECT_EQ(manager->ackArgs()->dataLength, 1);
    EXPECT_EQ(manager->ackArgs()->data, "00");
    EXPECT_EQ(manager->ackArgs()->checkSum.size(), 4u);
    EXPECT_EQ(findings, std::vector<CommandCase>{CommandCase::wifiConnenctionStatus});
}

TEST_F(BLEResponseManagerTest, TheRunningCommandsAnswerIsMatchedAndPopsIt) {
    send(ApplicationCommand(CommandCase::shutdownBrisken));
    // The 20 characters arrive as 15 and 5, so the first notification brings the whole head and
    // one digit of data. The command has to stay running until the second completes the frame.
    feed(split(answerFrame("fff8", "05", "00"), 15));
    EXPECT_EQ(findings, std::vector<CommandCase>{CommandCase::shutdownBrisken});
    EXPECT_EQ(queue->count(), 0u);
    // The same answer with nothing running is not parsed.
    feed({answerFrame("fff8", "05", "00")});
    // Unlike the Wi-Fi status, this answer counts only while its command is running. A repeated
    // answer therefore adds no second report.
    EXPECT_EQ(findings.size(), 1u);
}

TEST_F(BLEResponseManagerTest, ABadAnswerIsDroppedAndTheRunningCommandSentAgainAtOnce) {
    send(ApplicationCommand(CommandCase::shutdownBrisken));
    ASSERT_EQ(sender->sent.size(), 1u);
    // One second is well short of the four after which the timeout test below sees a resend, so a
    // second frame stamped 1000ms comes from the bad answer and not from the timeout.
    runtime.advance(1s);
    std::string bad = answerFrame("fff8", "05", "00");
    bad[bad.size() - 1] = bad.back() == 'f' ? 'e' : 'f';
    EXPECT_EQ(manager->receiveNotification(bad), S::badChecksum);
    EXPECT_TRUE(findings.empty());
    // Checked without draining: the resend happens inside receiveNotification.
    ASSERT_EQ(sender->sent.size(), 2u);
    EXPECT_EQ(sender->sent[1].at, 1000ms);
    // A bad length retries the same way.
    EXPECT_EQ(manager->receiveNotification("ab03fff8050000"), S::badLength);
    EXPECT_EQ(sender->sent.size(), 3u);
    // Two resends have not changed which command is waiting, so a good answer still matches it and
    // is reported once.
    feed({answerFrame("fff8", "05", "00")});
    EXPECT_EQ(findings, std::vector<CommandCase>{CommandCase::shutdownBrisken});
}

TEST_F(BLEResponseManagerTest, TheRunningCommandsTimeoutDropsAPartialAnswer) {
    send(ApplicationCommand(CommandCase::shutdownBrisken));
    // The 21 data bytes make a frame of 60 characters, cut in half below so that the first part
    // has a valid head and waits for 30 more.
    const std::string answer = answerFrame("fff8", "05", "00" + std::string(40, '3'));
    EXPECT_EQ(manager->receiveNotification(answer.substr(0, 30)), S::incomplete);
    // The timeout has to clear the reassembly along with resending. Otherwise the answer to the
    // second attempt would be appended to half of the first one.
    runtime.advance(4s);  // resent
    EXPECT_EQ(manager->pendingCharacters(), 0u);
    // The old answer's tail no longer completes it: it is not a frame on its own.
    EXPECT_EQ(manager->receiveNotification(answer.substr(30)), S::badLength);
    EXPECT_TRUE(findings.empty());
    // A complete answer after the refused tail is still accepted for the same command, so the tail
    // left nothing behind.
    feed({answer});
    EXPECT_EQ(findings, std::vector<CommandCase>{CommandCase::shutdownBrisken});
}

TEST_F(BLEResponseManagerTest, AnErrorByteIsNotParsedAndResendsTheCommand) {
    send(ApplicationCommand(CommandCase::shutdownBrisken));
    // The frame is well formed with a correct checksum. It is the status byte 03 in place of 00
    // that keeps it from the parsers and causes the second send.
    feed({answerFrame("fff8", "05", "03")});
    EXPECT_TRUE(findings.empty());
    EXPECT_EQ(sender->sent.size(), 2u);
}

TEST_F(BLEResponseManagerTest, WithoutTheQueueNoAnswerIsParsed) {
    queue.reset();
    runtime.drain();
    // Reassembly does not need the queue, so the frame still counts as complete. The Wi-Fi status
    // is used because it needs no waiting command, which leaves the missing queue as the reason
    // for the silence.
    EXPECT_EQ(manager->receiveNotification(wifiStatus()), S::complete);
    EXPECT_TRUE(findings.empty());
}

TEST_F(BLEResponseManagerTest, HistoryRecordsAreCollectedBankByBankOnePerPair) {
    // Two rounds show that nothing of the first pair leaks into the second. The round's digit is
    // part of both blocks, so a mixed record would not match.
    for (const std::string pair : {"1", "2"}) {
        SCOPED_TRACE(pair);
        // The test asks for bank A alone. The request for bank B comes from the manager once block
        // A has been parsed.
        send(ApplicationCommand::getSystemData(DataBankType::BankA));
        feed({answerFrame("fffd", "04", "00a1a1" + pair + "a")});
        // Block A asks for block B at once, with the bank in its argument list.
        ASSERT_EQ(queue->runningCommand()->kind(), CommandCase::getSystemData);
        EXPECT_NE(sender->sent.back().frame.find("fffd04"), std::string::npos);
        // Half a pair must not produce a record: none exists at this point in the first round, and
        // one, from the first pair, in the second.
        EXPECT_TRUE(records.size() < 2);
        feed({answerFrame("fffd", "04", "00b2b2" + pair + "b")});
        // The record is block A followed by block B, each without its status byte: the first round
        // gives "a1a11ab2b21b".
        EXPECT_EQ(records.back(), "a1a1" + pair + "a" + "b2b2" + pair + "b");
        // Both halves are cleared once joined. A block A left here could be paired with a later
        // block B from another record.
        EXPECT_FALSE(manager->historyData->currentDataBlockA.has_value());
        EXPECT_FALSE(manager->historyData->currentDataBlockB.has_value());
    }
    EXPECT_EQ(records.size(), 2u);
    EXPECT_EQ(queue->count(), 0u);
}

TEST_F(BLEResponseManagerTest, ASecondHalfWithoutItsFirstIsIgnored) {
    send(ApplicationCommand::getSystemData(DataBankType::BankB));
    // Without a block A to join, the data is dropped rather than stored or reported as half a
    // record. The command is still finished, so the queue does not wait for it.
    feed({answerFrame("fffd", "04", "00b2b2")});
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(queue->count(), 0u);  // answered all the same
    EXPECT_FALSE(manager->historyData->currentDataBlockA.has_value());
}

TEST_F(BLEResponseManagerTest, ResetDataReplacesTheHoldersAndKeepsThePartialAnswer) {
    // Keeping this pointer holds the old object alive, so the new one cannot have the same address
    // and the comparison below means a real replacement.
    const auto before = manager->systemData;
    const std::string answer = wifiStatus(10);
    // Half of a 40-character answer is waiting when the holders are replaced. The remaining 20
    // characters complete it, so resetData() leaves the reassembly alone, unlike
    // resetReassembly().
    manager->receiveNotification(answer.substr(0, 20));
    manager->resetData();
    EXPECT_NE(manager->systemData, before);
    EXPECT_EQ(manager->receiveNotification(answer.substr(20)), S::complete);
}

// ---------------------------------------------------------------------------
// Dispatch: what each finding of the parsers changes and reports.

std::shared_ptr<WeeklyModel> weekly(bool repeat) {
    // Each call makes a new object, so two timers with the same contents have different pointers
    // and have to be compared with isEqual.
    return std::make_shared<WeeklyModel>(WeeklyModel::Operations{}, repeat, 1);
}

// A default status with one field set, so the robot state is the difference that decides whether a
// row counts as a change.
std::shared_ptr<SystemDataFromPWS> statusWithRobotState(RobotState state) {
    auto status = std::make_shared<SystemDataFromPWS>();
    status->robotState = state;
    return status;
}

// Builds the list with three modes. QuickModeType::delay is left out, and one row uses it as a
// mode the list does not hold.
std::vector<QuickModeFeatureModel> quickModes(bool first, bool second, bool third) {
    return {{QuickModeType::floorOnly, first},
            {QuickModeType::fastMode, second},
            {QuickModeType::pickupMode, third}};
}

// Rows come in pairs or groups: a new value is stored and reported, an equal one is silent, and
// one with the wrong kind of data is ignored. The responses are built by hand, so a row can
// combine a profile, command and data that no parser needs to produce.
TEST_F(BLEResponseManagerTest, EachFindingChangesAndReportsAsItsRowSays) {
    using P = ProfileNames;
    using C = CommandCase;
    using M = BLEResponseManager;
    // Serves both as the preparation and as the check of rows that need neither.
    const auto none = [](M&) {};
    // Changes to lights, timers, delay and quick modes are stored at once but reported only when
    // the parameter sets have been read. Rows about equality or wrong data call this first, so
    // that an unread set cannot explain their silence.
    const auto bothSet = [](M& m) {
        m.internalPwsData->didSet = true;
        m.internalRobotData->didSet = true;
    };
    const LedModel led(std::string("2"), 50, true);
    const DelayModel delay(nullptr, 3);
    auto robotParams = std::make_shared<InternalRobotParamsData>();
    robotParams->robotSWVersion = "7.1";
    auto pwsParams = std::make_shared<InternalPWSParamsData>();
    pwsParams->pwsSWVersion = "2.4";
    const CleaningModeCycleTimes table{{CleaningModeModel::byByte(1), 90}};
    const CleaningModeInfoModel mode(CleaningModeModel::byByte(2), 60);
    std::vector<WifiNetworkObject> networks(2);

    struct Row {
        const char* label;
        std::function<void(M&)> before;
        Response response;
        // The full list in order. An empty list means that the response must cause no report at
        // all.
        std::vector<std::string> reports;
        std::function<void(M&)> check;
    };
    // Some stored values change without a report, such as new lights before the power supply's
    // parameters are read, and their check functions look at the holder to show it. The state
    // reads compare two enums: on, off and programming are carried over to the live state, while
    // hold and bist leave it as it was.
    const std::vector<Row> rows{
        // Errors.
        {"time zone error",
         none,
         Response::error(Errors::wifiParams(WifiParamsError::timeZoneError)),
         {"timeZone:-150:none"},
         none},
        {"no Wi-Fi signal",
         none,
         Response::error(Errors::wifiParams(WifiParamsError::noWifiSignal)),
         {"wifiParams:-149:none"},
         none},
        {"cannot connect to Wi-Fi",
         none,
         Response::error(Errors::wifiParams(WifiParamsError::cantConnectToWifi)),
         {"readPSState:1:system", "wifiConnenctionStatus:-148:none"},
         [](M& m) {
             // The cloud state is changed first and reported as a status update, then the failure
             // itself follows. A delegate that hears the error already finds the holder up to
             // date.
             EXPECT_EQ(m.systemData->pwsCloudStatus(), SystemDataFromPWS::kCloudNotConnected);
         }},
        {"wrong password",
         none,
         Response::error(Errors::wifiParams(WifiParamsError::wrongPassword)),
         {"wifiParams:-151:none"},
         none},
        {"cannot reach the cloud",
         none,
         Response::error(Errors::wifiParams(WifiParamsError::cantConnectToAWS)),
         {"readPSState:1:system", "AWSconnectionStatus:-147:none"},
         [](M& m) {
             // The same two steps as for a failed Wi-Fi connection, with the second report under
             // another command and code.
             EXPECT_EQ(m.systemData->pwsCloudStatus(), SystemDataFromPWS::kCloudNotConnected);
         }},
        {"IP address error",
         none,
         Response::error(Errors::wifiParams(WifiParamsError::PWSiPAddress)),
         {"wifiConnenctionStatus:-146:none"},
         none},
        {"parameter block error",
         none,
         Response::error(
             Errors::readParametersFromPwsError(StatusCode(StatusCode::Case::waitError))),
         {"unknown:" + StatusCode(StatusCode::Case::waitError).code() + ":none"},
         none},
        {"filter reset failed",
         none,
         Response::error(Errors::resetFilterIndicator()),
         {"resetFilterIndication:-145:none"},
         none},
        // Text findings and the profiles without rows.
        {"text finding",
         none,
         Response::success(P::SendWifParameters, std::string("de")),
         {},
         none},
        {"robot settings profile",
         none,
         Response::success(P::WriteParametersToRobot, ApplicationCommand(C::led), led),
         {},
         none},
        // Robot commands.
        {"new lights, both sets read",
         bothSet,
         Response::success(P::CommandsToRobot, ApplicationCommand::led(led), led),
         {"led:1:robot"},
         [&](M& m) { EXPECT_EQ(m.internalRobotData->ledModel, led); }},
        {"new lights, power supply not read yet",
         none,
         Response::success(P::CommandsToRobot, ApplicationCommand::led(led), led),
         {},
         [&](M& m) { EXPECT_EQ(m.internalRobotData->ledModel, led); }},
        {"same lights",
         [&](M& m) {
             // Both sets are marked as read, so the equal lights are what keeps this row silent.
             bothSet(m);
             m.internalRobotData->ledModel = led;
         },
         Response::success(P::CommandsToRobot, ApplicationCommand::led(led), led),
         {},
         none},
        {"lights with other data",
         bothSet,
         Response::success(P::CommandsToRobot, ApplicationCommand::led(led), delay),
         {},
         none},
        {"filter reset",
         none,
         Response::success(P::CommandsToRobot, ApplicationCommand(C::resetFilterIndication)),
         {"resetFilterIndication:1:none"},
         none},
        // Power supply commands.
        {"cleaner stop",
         none,
         Response::success(P::CommandsToPWS, ApplicationCommand(C::shutdownBrisken)),
         {"shutdownBrisken:1:none"},
         none},
        {"cleaner start",
         none,
         Response::success(P::CommandsToPWS, ApplicationCommand(C::startUpBrisken)),
         {"startUpBrisken:1:none"},
         none},
        {"temperature",
         none,
         Response::success(P::CommandsToPWS, ApplicationCommand(C::temperature),
                           TempAndIOWaterObject::fromDictionary(ValueMap())),
         {"temperature:1:value"},
         none},
        {"temperature without its reading",
         none,
         Response::success(P::CommandsToPWS, ApplicationCommand(C::temperature)),
         {},
         none},
        {"status changed",
         none,
         Response::success(P::CommandsToPWS, ApplicationCommand(C::systemStatus07),
                           statusWithRobotState(RobotState::scanning)),
         {"systemStatus07:1:system"},
         [](M& m) { EXPECT_EQ(m.systemData->robotState, RobotState::scanning); }},
        {"status unchanged",
         [](M& m) { m.systemData->robotState = RobotState::scanning; },
         Response::success(P::CommandsToPWS, ApplicationCommand(C::systemStatus07),
                           statusWithRobotState(RobotState::scanning)),
         {},
         none},
        // Power supply settings.
        {"new weekly timer (single day)",
         bothSet,
         Response::success(P::WriteParametersToPws,
                           ApplicationCommand::weeklySingleDay(weekly(true)), weekly(true)),
         {"weeklyTimerSettings:1:pws"},
         [](M& m) { EXPECT_TRUE(m.internalPwsData->weeklyModel->isEqual(*weekly(true))); }},
        {"same weekly timer",
         [](M& m) {
             m.internalRobotData->didSet = true;
             // The stored timer and the one in the response come from separate calls, so they are
             // equal in contents but are not the same object.
             m.internalPwsData->weeklyModel = weekly(true);
         },
         Response::success(P::WriteParametersToPws,
                           ApplicationCommand::weeklyTimerSettings(weekly(true)), weekly(true)),
         {},
         none},
        {"new weekly timer, robot not read yet",
         none,
         Response::success(P::WriteParametersToPws,
                           ApplicationCommand::weeklyTimerSettings(weekly(false)), weekly(false)),
         {},
         [](M& m) { EXPECT_TRUE(m.internalPwsData->weeklyModel); }},
        {"new delay",
         bothSet,
         Response::success(P::WriteParametersToPws, ApplicationCommand::delaySettings(delay),
                           delay),
         {"delaySettings:1:pws"},
         [&](M& m) { EXPECT_EQ(m.internalPwsData->delayModel, delay); }},
        {"same delay",
         [&](M& m) {
             bothSet(m);
             // LED, delay and cycle-time values are compared as values, so storing the same model
             // beforehand is enough to make the response no change.
             m.internalPwsData->delayModel = delay;
         },
         Response::success(P::WriteParametersToPws, ApplicationCommand::delaySettings(delay),
                           delay),
         {},
         none},
        {"quick mode on turns the others off",
         [&](M& m) {
             bothSet(m);
             // Starts with the first and third modes on. Turning on the second must give off, on,
             // off, because the quick modes exclude one another.
             m.internalPwsData->quickModesModel = quickModes(true, false, true);
         },
         Response::success(
             P::WriteParametersToPws,
             ApplicationCommand::featureEnableDisable({QuickModeType::fastMode, true}),
             QuickModeFeatureModel(QuickModeType::fastMode, true)),
         {"featureEnableDisable:1:pws"},
         [](M& m) {
             EXPECT_EQ(*m.internalPwsData->quickModesModel, quickModes(false, true, false));
         }},
        {"quick mode already so",
         [&](M& m) {
             bothSet(m);
             // The requested mode is already the one that is on, so applying the rule again
             // changes nothing and nothing is reported.
             m.internalPwsData->quickModesModel = quickModes(false, true, false);
         },
         Response::success(
             P::WriteParametersToPws,
             ApplicationCommand::featureEnableDisable({QuickModeType::fastMode, true}),
             QuickModeFeatureModel(QuickModeType::fastMode, true)),
         {},
         none},
        {"quick mode not in the list",
         [&](M& m) {
             bothSet(m);
             // The delay mode has no entry here. It must neither be added nor switch the others
             // off.
             m.internalPwsData->quickModesModel = quickModes(false, false, false);
         },
         Response::success(P::WriteParametersToPws,
                           ApplicationCommand::featureEnableDisable({QuickModeType::delay, true}),
                           QuickModeFeatureModel(QuickModeType::delay, true)),
         {},
         [](M& m) {
             EXPECT_EQ(*m.internalPwsData->quickModesModel, quickModes(false, false, false));
         }},
        {"quick mode without a list",
         bothSet,
         Response::success(
             P::WriteParametersToPws,
             ApplicationCommand::featureEnableDisable({QuickModeType::fastMode, true}),
             QuickModeFeatureModel(QuickModeType::fastMode, true)),
         {},
         none},
        // Power supply reads.
        {"capabilities",
         none,
         Response::success(P::ReadParametersFromPWS, ApplicationCommand(C::getPWSSupportFeatures),
                           PWSFeatureSupportList{}),
         {"getPWSSupportFeatures:1:value"},
         none},
        // The power supply's own state reaches the live state where it has a
        // counterpart there.
        {"own state read: on",
         none,
         Response::success(P::ReadParametersFromPWS, ApplicationCommand(C::readPSState),
                           PSState::on),
         {"readPSState:1:system"},
         [](M& m) { EXPECT_EQ(m.systemData->pwsState, PwsState::on); }},
        {"own state read: programming after off",
         [](M& m) { m.systemData->pwsState = PwsState::off; },
         Response::success(P::ReadParametersFromPWS, ApplicationCommand(C::readPSState),
                           PSState::programming),
         {"readPSState:1:system"},
         [](M& m) { EXPECT_EQ(m.systemData->pwsState, PwsState::programming); }},
        {"own state read: the state already held",
         [](M& m) { m.systemData->pwsState = PwsState::off; },
         Response::success(P::ReadParametersFromPWS, ApplicationCommand(C::readPSState),
                           PSState::off),
         {},
         [](M& m) { EXPECT_EQ(m.systemData->pwsState, PwsState::off); }},
        {"own state read: hold has no live counterpart",
         [](M& m) { m.systemData->pwsState = PwsState::on; },
         Response::success(P::ReadParametersFromPWS, ApplicationCommand(C::readPSState),
                           PSState::hold),
         {},
         [](M& m) { EXPECT_EQ(m.systemData->pwsState, PwsState::on); }},
        {"own state read: bist has no live counterpart",
         none,
         Response::success(P::ReadParametersFromPWS, ApplicationCommand(C::readPSState),
                           PSState::bist),
         {},
         [](M& m) { EXPECT_EQ(m.systemData->pwsState, PwsState::unknown); }},
        {"own state read with other data",
         none,
         Response::success(P::ReadParametersFromPWS, ApplicationCommand(C::readPSState), delay),
         {},
         [](M& m) { EXPECT_EQ(m.systemData->pwsState, PwsState::unknown); }},
        {"next cycle under the status profile's state read",
         none,
         Response::success(P::CommandsToPWS, ApplicationCommand(C::readPSState),
                           NextCycleInfoModel()),
         {},
         [](M& m) { EXPECT_EQ(m.systemData->pwsState, PwsState::unknown); }},
        {"delay read",
         none,
         Response::success(P::ReadParametersFromPWS, ApplicationCommand(C::readDelaySettings),
                           delay),
         {},
         none},
        // Internal reads.
        {"cycle-time table",
         none,
         Response::success(P::ReadInternalsParams, ApplicationCommand(C::readInternalParamsPWS),
                           table),
         {"readInternalParamsPWS:1:system"},
         [&](M& m) { EXPECT_EQ(m.systemData->cleaningModes, table); }},
        {"same cycle-time table",
         [&](M& m) { m.systemData->cleaningModes = table; },
         Response::success(P::ReadInternalsParams, ApplicationCommand(C::readInternalsParams),
                           table),
         {},
         none},
        {"current mode",
         none,
         Response::success(P::ReadInternalsParams, ApplicationCommand(C::readInternalsParams),
                           mode),
         {"readInternalParamsPWS:1:system"},
         [&](M& m) { EXPECT_EQ(m.systemData->cleaningMode, mode); }},
        {"end of the power supply's read keeps the smart flag",
         [](M& m) { m.systemData->isSmart = true; },
         Response::success(P::ReadInternalsParams, ApplicationCommand(C::readInternalParamsPWS),
                           false),
         {},
         [](M& m) { EXPECT_TRUE(m.systemData->isSmart); }},
        {"robot parameters, power supply's not read",
         none,
         Response::success(P::ReadInternalsParams, ApplicationCommand(C::readInternalsParams),
                           robotParams),
         {},
         [&](M& m) {
             // Compares pointers: the parsed object itself becomes the holder, and its didSet is
             // turned on by the dispatch, not by the parser. No report follows yet because the
             // power supply's set is still unread.
             EXPECT_EQ(m.internalRobotData, robotParams);
             EXPECT_TRUE(m.internalRobotData->didSet);
         }},
        {"robot parameters after the power supply's",
         [](M& m) { m.internalPwsData->didSet = true; },
         Response::success(P::ReadInternalsParams, ApplicationCommand(C::readInternalsParams),
                           robotParams),
         {"readInternalParamsPWS:1:robot"},
         none},
        {"power supply parameters after the robot's",
         [](M& m) { m.internalRobotData->didSet = true; },
         Response::success(P::ReadInternalsParams, ApplicationCommand(C::readInternalParamsPWS),
                           pwsParams),
         {"readInternalParamsPWS:1:pws"},
         [&](M& m) {
             // Whichever set arrives second causes the report and is the data it carries: "robot"
             // in the row before, "pws" here. Both go out under readInternalParamsPWS.
             EXPECT_EQ(m.internalPwsData, pwsParams);
             EXPECT_TRUE(m.internalPwsData->didSet);
         }},
        {"records pending",
         none,
         Response::success(P::ReadInternalsParams, ApplicationCommand(C::syncDataAmount),
                           std::int64_t{5}),
         {"syncDataAmount:1:history"},
         [](M& m) { EXPECT_EQ(m.historyData->numberOfPendingData, 5); }},
        {"records of the first upload",
         none,
         Response::success(P::ReadInternalsParams, ApplicationCommand(C::numberOfCycleToUpload),
                           std::int64_t{3}),
         {"numberOfCycleToUpload:1:history"},
         [](M& m) { EXPECT_EQ(m.historyData->numberOfPendingDataFirstUpload, 3); }},
        // Network.
        {"Wi-Fi parameters acknowledged",
         none,
         Response::success(P::SendWifParameters, ApplicationCommand(C::wifiParams),
                           std::string("x")),
         {},
         [](M& m) { EXPECT_TRUE(m.didGetWifiParamsAck); }},
        {"Wi-Fi status",
         none,
         Response::success(P::SendWifParameters, ApplicationCommand(C::wifiConnenctionStatus),
                           std::string("de")),
         {"wifiConnenctionStatus:1:none"},
         none},
        {"network scan started",
         none,
         Response::success(P::SendWifParameters, ApplicationCommand(C::getWifiList),
                           std::string("c4")),
         {"getWifiList:1:none"},
         none},
        {"network scan, other text",
         none,
         Response::success(P::SendWifParameters, ApplicationCommand(C::getWifiList),
                           std::string("c5")),
         {},
         none},
        {"networks found",
         none,
         Response::success(P::SendWifParameters, ApplicationCommand(C::getWifiList), networks),
         {"getWifiList:1:dictionaries"},
         none},
        {"Wi-Fi name",
         none,
         Response::success(P::SendWifParameters, ApplicationCommand(C::wifiSSID),
                           std::string("net")),
         {},
         none},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // A new manager for each row gives it empty holders and unset flags, so rows do not depend
        // on their order. They share the fixture's queue, which stays empty here.
        auto m = BLEResponseManager::make(queue);
        auto reports = std::make_shared<RecordingReports>();
        m->delegate = reports;
        row.before(*m);
        m->finishParsing(row.response);
        // Read without draining, as finishParsing reports before it returns. Comparing whole lists
        // also catches an extra report or a changed order.
        EXPECT_EQ(reports->reports, row.reports);
        row.check(*m);
    }
}

TEST_F(BLEResponseManagerTest, FoundNetworksReachTheDelegateAsHostDictionariesInOrder) {
    std::vector<WifiNetworkObject> networks(2);
    // Two different names make a swapped order visible, and each entry is compared with the
    // network's own toDict() result.
    networks[0].ssid = "first";
    networks[1].ssid = "second";
    manager->finishParsing(Response::success(
        ProfileNames::SendWifParameters, ApplicationCommand(CommandCase::getWifiList), networks));
    const auto* list = std::get_if<ValueList>(&delegate->lastData);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(list->at(0), Value(networks[0].toDict()));
    EXPECT_EQ(list->at(1), Value(networks[1].toDict()));
    // A scan that finds nothing is still an answer: the delegate gets an empty list, not missing
    // data, and can tell it from a scan without a result.
    manager->finishParsing(Response::success(ProfileNames::SendWifParameters,
                                             ApplicationCommand(CommandCase::getWifiList),
                                             std::vector<WifiNetworkObject>{}));
    ASSERT_TRUE(std::get_if<ValueList>(&delegate->lastData));
    EXPECT_TRUE(std::get_if<ValueList>(&delegate->lastData)->empty());
}

TEST_F(BLEResponseManagerTest, WithoutADelegateTheHoldersChangeAllTheSame) {
    // Storing and reporting are separate steps, so having nobody to report to must not keep the
    // new robot state out of the holder.
    manager->delegate.reset();
    manager->finishParsing(Response::success(ProfileNames::CommandsToPWS,
                                             ApplicationCommand(CommandCase::systemStatus07),
                                             statusWithRobotState(RobotState::scanning)));
    EXPECT_EQ(manager->systemData->robotState, RobotState::scanning);
}

// ---------------------------------------------------------------------------
// The automatic move to the cloud and the kept switch completion.

struct SwitchHeard {
    bool success = false;
    std::string code;
};

// Adds what a move needs: a fake link that records connects and disconnects and hands their
// callbacks to the test, a stored server model, and a switch completion whose calls are collected
// in heard.
class BLEResponseManagerMoveTest : public BLEResponseManagerTest {
  protected:
    void SetUp() override {
        // The base class attaches the delegate, without which the report checks in this group
        // would find empty lists.
        BLEResponseManagerTest::SetUp();
        link = runtime.install<testing::FakeControllerLink>();
        QuellarionBLEManager::shared()->dataDelegate = controller;
        // The model is stored as JSON in the defaults, where the move looks for it. The two serial
        // numbers differ so that a test can tell which was used: the connect must receive the
        // eSERNUM value, "MU-7".
        ValueMap dict;
        dict.set("SERNUM", "SN-100");
        dict.set("eSERNUM", "MU-7");
        const auto json = RobotServerModel(dict).encode();
        runtime.defaults().setData(QuellarionBLEManager::kSelectedServerModel,
                                   Bytes(json.begin(), json.end()));
    }
    void choose(ConectivityType type) { TransportChoice::current()->setConectivityType(type); }
    ConectivityType choice() { return TransportChoice::current()->conectivityType(); }
    // Delivers the response that the power supply has reached the cloud. It is the starting point
    // of a move, or just a report when the choice is manual Bluetooth.
    void cloudReached() {
        manager->finishParsing(Response::success(
            ProfileNames::SendWifParameters, ApplicationCommand(CommandCase::AWSconnectionStatus),
            std::string("df")));
    }
    void keepSwitch() {
        // The completion holds its own reference to the list, so a late call cannot write to freed
        // memory. A missing or empty status is recorded as an empty code.
        manager->setSwitchConnectivityBlock(
            [heard = heard](bool ok, std::optional<StatusDictionary> status) {
                heard->push_back({ok, status && !status->empty() ? status->begin()->first : ""});
            });
    }
    // Joins result and code, so "true:1" is a success and "false:-88" a switch that ended without
    // an answer. Comparing the whole list also checks the number of calls.
    std::vector<std::string> codes() const {
        std::vector<std::string> out;
        for (const auto& h : *heard) {
            out.push_back(std::string(h.success ? "true:" : "false:") + h.code);
        }
        return out;
    }

    std::shared_ptr<testing::FakeControllerLink> link;
    std::shared_ptr<testing::RecordingDataProtocol> controller =
        std::make_shared<testing::RecordingDataProtocol>();
    std::shared_ptr<std::vector<SwitchHeard>> heard = std::make_shared<std::vector<SwitchHeard>>();
};

TEST_F(BLEResponseManagerMoveTest, TheCloudReachedMovesTheKitAndCompletesTheSwitchOnce) {
    choose(ConectivityType::ble);
    // Kept before the cloud is reached, because the move's result completes whichever switch
    // completion is waiting at that time.
    keepSwitch();
    cloudReached();
    EXPECT_EQ(manager->systemData->pwsCloudStatus(), SystemDataFromPWS::kCloudConnected);
    EXPECT_EQ(delegate->reports,
              (std::vector<std::string>{"readPSState:1:system", "AWSconnectionStatus:1:none"}));
    ASSERT_EQ(link->connects.size(), 1u);
    EXPECT_EQ(link->connects[0], std::optional<std::string>("MU-7"));
    // The choice changes as soon as the connect starts, before its result is known. A failure
    // therefore has to set it back, as a later test checks.
    EXPECT_EQ(choice(), ConectivityType::wifi);
    // This flag marks a running move. It is what the second report below meets, and it is cleared
    // when the result arrives.
    EXPECT_TRUE(manager->tryConnectTOAWS);

    // A second report while the move runs starts nothing.
    cloudReached();
    EXPECT_EQ(link->connects.size(), 1u);
    // Nor does the deadline of the kept switch: the move's result completes it.
    runtime.advance(2 * BLEResponseManager::kSwitchAnswerTimeout);
    EXPECT_TRUE(heard->empty());

    // A copy is kept so that the same callback can be called again further down as a duplicate
    // result.
    const auto connected = link->pendingConnect;
    connected(true, StatusCode(StatusCode::Case::Success).dictionary(), ValueMap());
    // Bluetooth is closed after the cloud connection has succeeded, so the kit is not left without
    // a connection in between.
    EXPECT_EQ(link->disconnects, std::vector<bool>{false});
    EXPECT_EQ(choice(), ConectivityType::wifi);
    EXPECT_TRUE(link->movedToCloud);
    EXPECT_FALSE(manager->tryConnectTOAWS);
    EXPECT_EQ(codes(), std::vector<std::string>{"true:1"});
    ASSERT_GE(delegate->reports.size(), 2u);
    // The two earlier cloud reports also left entries, so the last two are compared. The size
    // check before it keeps the iterator arithmetic in range.
    EXPECT_EQ(std::vector<std::string>(delegate->reports.end() - 2, delegate->reports.end()),
              (std::vector<std::string>{"wifiParams:1:none", "connectivityChanged"}));

    // The Bluetooth link closed: the controller hears the connection it now has.
    link->pendingDisconnect(true, StatusCode(StatusCode::Case::Success).dictionary());
    EXPECT_EQ(controller->events.back(), "connectionStatusChange:connect");

    // A second result of the same move is ignored.
    const auto reportsBefore = delegate->reports.size();
    // The duplicate says the opposite of the first result, so a handler that acted on it would
    // show up as a second completion, a changed choice or a further report.
    connected(false, StatusCode(StatusCode::Case::cantConnectToAWS).dictionary(), std::nullopt);
    EXPECT_EQ(codes(), std::vector<std::string>{"true:1"});
    EXPECT_EQ(choice(), ConectivityType::wifi);
    EXPECT_EQ(delegate->reports.size(), reportsBefore);
}

TEST_F(BLEResponseManagerMoveTest, AManualCloudChoiceStaysManualAfterTheMove) {
    choose(ConectivityType::ble);
    cloudReached();
    choose(ConectivityType::manualWifi);  // the host picked the cloud by hand meanwhile
    // The result comes without a status or values, which must be accepted as a plain success. It
    // must not replace the manual choice with the automatic wifi.
    link->pendingConnect(true, std::nullopt, std::nullopt);
    EXPECT_EQ(choice(), ConectivityType::manualWifi);
}

TEST_F(BLEResponseManagerMoveTest, AFailedMoveKeepsBluetoothAndTheNextReportTriesAgain) {
    choose(ConectivityType::ble);
    keepSwitch();
    cloudReached();
    // Copied before the second attempt puts its own callback in pendingConnect, so that the old
    // one can still be called late.
    const auto first = link->pendingConnect;
    first(false, StatusCode(StatusCode::Case::noConnectionToAWS).dictionary(), std::nullopt);
    EXPECT_EQ(codes(), std::vector<std::string>{
                           "false:" + StatusCode(StatusCode::Case::noConnectionToAWS).code()});
    // The choice was set to wifi at the start of the move and has to return to ble, with the
    // Bluetooth link left open.
    EXPECT_EQ(choice(), ConectivityType::ble);
    // If the flag stayed set, the next cloud report would be taken for a repeat during a running
    // move and no new attempt would start.
    EXPECT_FALSE(manager->tryConnectTOAWS);
    EXPECT_TRUE(link->disconnects.empty());
    EXPECT_EQ(delegate->reports.size(), 2u);  // nothing reported of the failure

    cloudReached();
    ASSERT_EQ(link->connects.size(), 2u);
    // A late result of the first move does not decide the second.
    first(true, std::nullopt, std::nullopt);
    EXPECT_TRUE(link->disconnects.empty());
    EXPECT_TRUE(manager->tryConnectTOAWS);
    link->pendingConnect(true, std::nullopt, std::nullopt);
    EXPECT_EQ(link->disconnects.size(), 1u);
    // The failure of the first move used up the kept completion, so the success of the second has
    // no one to tell.
    EXPECT_EQ(heard->size(), 1u);  // the switch was completed by the first move
}

TEST_F(BLEResponseManagerMoveTest, AManualBluetoothChoiceOnlyReportsAndTellsOfTheWifiParameters) {
    choose(ConectivityType::manualBle);
    cloudReached();
    EXPECT_TRUE(link->connects.empty());
    EXPECT_EQ(delegate->reports.size(), 2u);

    // Stands for an acknowledged set of Wi-Fi parameters. The next cloud report adds one
    // wifiParams success and clears the flag, so the three calls give 2 + 3 + 2 reports.
    manager->didGetWifiParamsAck = true;
    cloudReached();
    cloudReached();
    EXPECT_EQ(delegate->reports,
              (std::vector<std::string>{"readPSState:1:system", "AWSconnectionStatus:1:none",
                                        "readPSState:1:system", "AWSconnectionStatus:1:none",
                                        "wifiParams:1:none", "readPSState:1:system",
                                        "AWSconnectionStatus:1:none"}));
    EXPECT_FALSE(manager->didGetWifiParamsAck);
    EXPECT_TRUE(link->connects.empty());
    // A manual Bluetooth choice is left as it is, however often the cloud is reported as reached.
    EXPECT_EQ(choice(), ConectivityType::manualBle);
}

TEST_F(BLEResponseManagerMoveTest, AKeptSwitchCompletionRunsOnceWhateverEndsIt) {
    const auto wifiError = [](WifiParamsError error) {
        return Response::error(Errors::wifiParams(error));
    };
    struct Row {
        const char* label;
        std::function<void()> end;
        std::string heard;
    };
    // The two errors pass on their own codes, -148 and -147. A deadline and an ended session have
    // no code from the power supply, and both give -88.
    const std::vector<Row> rows{
        {"cannot join the Wi-Fi network",
         [&] { manager->finishParsing(wifiError(WifiParamsError::cantConnectToWifi)); },
         "false:-148"},
        {"cannot reach the cloud",
         [&] { manager->finishParsing(wifiError(WifiParamsError::cantConnectToAWS)); },
         "false:-147"},
        {"no cloud report in time",
         [this] { runtime.advance(BLEResponseManager::kSwitchAnswerTimeout); }, "false:-88"},
        {"the connection ended", [this] { manager->endSession(); }, "false:-88"},
    };
    choose(ConectivityType::ble);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // The list is cleared, not replaced, because the completions share this very object.
        heard->clear();
        keepSwitch();
        // One second before the deadline nothing has been heard. The error rows thus end the
        // switch early, while the timeout row goes on past the limit.
        runtime.advance(BLEResponseManager::kSwitchAnswerTimeout - std::chrono::seconds(1));
        EXPECT_TRUE(heard->empty());
        row.end();
        runtime.drain();
        EXPECT_EQ(codes(), std::vector<std::string>{row.heard});
        // The completion has to be let go as well as called, since a kept one would be answered
        // again by the next error or deadline.
        EXPECT_FALSE(manager->hasSwitchConnectivityBlock());
        // Nothing later calls it again.
        manager->finishParsing(wifiError(WifiParamsError::cantConnectToWifi));
        manager->finishParsing(wifiError(WifiParamsError::cantConnectToAWS));
        runtime.advance(2 * BLEResponseManager::kSwitchAnswerTimeout);
        EXPECT_EQ(heard->size(), 1u);
    }
}

TEST_F(BLEResponseManagerMoveTest, ANewerSwitchCompletionReplacesTheKeptOneWhichHearsOnce) {
    keepSwitch();
    auto second = std::make_shared<std::vector<SwitchHeard>>();
    manager->setSwitchConnectivityBlock([second](bool ok, std::optional<StatusDictionary>) {
        second->push_back({ok, ""});
    });
    // The replaced completion is called from queued work, so its caller cannot be re-entered while
    // it is still setting the new one.
    EXPECT_TRUE(heard->empty());  // never inside the caller's stack
    runtime.drain();
    EXPECT_EQ(codes(), std::vector<std::string>{"false:-88"});
    // Ending the old completion must not touch the new one, which stays kept until the move below
    // succeeds.
    EXPECT_TRUE(second->empty());
    choose(ConectivityType::ble);
    cloudReached();
    link->pendingConnect(true, std::nullopt, std::nullopt);
    ASSERT_EQ(second->size(), 1u);
    EXPECT_TRUE(second->front().success);
    EXPECT_EQ(heard->size(), 1u);
}

TEST_F(BLEResponseManagerMoveTest, ANewConnectionAttemptEndsTheOldManagersKeptSwitch) {
    const auto bluetooth = QuellarionBLEManager::shared();
    bluetooth->startConnectionProcess(std::string("00000000-0000-0000-0000-000000000001"),
                                      [](bool, auto, auto) {});
    runtime.drain();
    // Holding this reference keeps the first manager alive through the second attempt. Its
    // completion must therefore be ended explicitly and cannot depend on the manager being
    // destroyed.
    const auto first = bluetooth->responseManager();
    ASSERT_TRUE(first);
    first->setSwitchConnectivityBlock([heard = heard](bool ok, std::optional<StatusDictionary> s) {
        heard->push_back({ok, s ? s->begin()->first : ""});
    });
    bluetooth->startConnectionProcess(std::string("00000000-0000-0000-0000-000000000002"),
                                      [](bool, auto, auto) {});
    runtime.drain();
    // The second attempt gets a response manager of its own, so the completion kept by the first
    // would have had no further answer to wait for.
    EXPECT_NE(bluetooth->responseManager(), first);
    EXPECT_EQ(codes(), std::vector<std::string>{"false:-88"});
    // Gives anything still scheduled in the old manager time to run, and the completion must not
    // be called a second time.
    runtime.advance(30s);
    EXPECT_EQ(heard->size(), 1u);
}

}  // namespace
}  // namespace quellarion
