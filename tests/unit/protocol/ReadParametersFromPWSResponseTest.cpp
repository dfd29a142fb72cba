/*
 * Runs FFFA answers through an AnswerRun and checks the reports for the delay setting (command 46)
 * and the power supply state (command 0d). A delay answer carries no weekday or cycle time, so the
 * fixture supplies them through a fake calendar and a fake session. A good answer reports the
 * cleaning mode first and then the delay; an unreadable one reports neither and leaves a log line.
 * The state tests need no fixture and cover both the conversion to PwsState and the reported type.
 */
#include "protocol/answers/ReadParametersFromPWSResponse.h"

#include <gtest/gtest.h>

#include <chrono>

#include "AnswerFakes.h"
#include "model/holders/DelayModel.h"
#include "platform/DeviceCalendar.h"
#include "platform/sim/FakeDeviceCalendar.h"
#include "quellarion/QuellarionApp.h"
#include "support/FakeSessionReader.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

using namespace std::chrono;
using quellarion::testing::answer;
using quellarion::testing::AnswerRun;

class DelayAnswer : public ::testing::Test {
  protected:
    DelayAnswer() {
        m_runtime.runtime().setLayer<platform::DeviceCalendar>(m_device);
        // The clock is fixed because the expected weekday comes from the device's date, not from
        // the answer.
        m_device->setLocalNow(sys_days(2026y / January / 7), hours(9));  // a Wednesday
        m_session->timeZone = -300;  // the robot in the phone's zone
        QuellarionApp::setIsDebugEnabled(true);
    }
    // The debug flag is set on QuellarionApp itself, not on this fixture, so it would stay on for
    // later tests if it were not reset here.
    ~DelayAnswer() override { QuellarionApp::setIsDebugEnabled(false); }

    bool logged(const std::string& text) {
        for (const auto& line : m_runtime.systemLog().lines()) {
            if (line.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // Members are built in the order declared, so the runtime exists before the session fake is
    // installed and outlives the members below it. Keep it first.
    quellarion::testing::ScopedRuntime m_runtime;
    std::shared_ptr<platform::FakeDeviceCalendar> m_device =
        std::make_shared<platform::FakeDeviceCalendar>();
    std::shared_ptr<quellarion::testing::FakeSessionReader> m_session =
        quellarion::testing::FakeSessionReader::install();
    AnswerRun m_run;
};

TEST_F(DelayAnswer, ReportsTheModeThenTheDelayOnTodaysWeekday) {
    // The answer names only the mode; the 75 expected in the mode report comes from this session
    // map.
    m_session->setSystemParam(SystemDataParams::cleaningModes,
                              CleaningModeCycleTimes{{CleaningModeModel::waterLine, 75}});
    // After status 00 come trigger 02, enabled 01, hour 16 (22), minute 00 and mode 05, waterLine.
    m_run.run(answer("FFFA", "46", "000201160005"));
    const auto& reports = m_run.delegate->reports;
    ASSERT_EQ(reports.size(), 2u);
    const auto* info = reports[0].valueAs<CleaningModeInfoModel>();
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, CleaningModeInfoModel(CleaningModeModel::waterLine, 75));
    const auto* delay = reports[1].valueAs<DelayModel>();
    ASSERT_TRUE(delay && delay->operation);
    EXPECT_EQ(reports[1].command()->kind(), CommandCase::readDelaySettings);
    EXPECT_EQ(delay->triggeredBy, 2);
    EXPECT_EQ(delay->operation->isEnabled, true);
    // Days count from Sunday as 1, so the Wednesday set in the constructor is 4.
    EXPECT_EQ(delay->operation->day(), 4);
    EXPECT_EQ(delay->operation->hours(), 22);
    EXPECT_EQ(delay->operation->minutes(), 0);
    EXPECT_EQ(delay->operation->dayIndex, std::nullopt);
    EXPECT_TRUE(logged("[BLE] - Delay Data parsed!"));
}

TEST_F(DelayAnswer, AnUnreadableOrMissingByteLogsAndReportsNothing) {
    // In turn: the mode byte is missing, the minute is unreadable, and nothing follows the status
    // byte.
    for (const char* data : {"0002011600", "00020116zz05", "00"}) {
        m_run.run(answer("FFFA", "46", data));
    }
    // The reports pile up over the three runs, so this covers them all. The second answer has a
    // readable mode, yet its mode report is held back too: a delay is reported whole or not at
    // all.
    EXPECT_TRUE(m_run.delegate->reports.empty());
    EXPECT_TRUE(logged("Parsing Error!"));
}

TEST(ReadParametersFromPWSResponseTest, PowerSupplyStateCounterparts) {
    EXPECT_EQ(ReadParametersFromPWSResponse::pwsState(PSState::off), PwsState::off);
    EXPECT_EQ(ReadParametersFromPWSResponse::pwsState(PSState::on), PwsState::on);
    EXPECT_EQ(ReadParametersFromPWSResponse::pwsState(PSState::programming), PwsState::programming);
    // PwsState has no counterpart for hold and bist, so the conversion gives nothing and a caller
    // must handle that case.
    EXPECT_EQ(ReadParametersFromPWSResponse::pwsState(PSState::hold), std::nullopt);
    EXPECT_EQ(ReadParametersFromPWSResponse::pwsState(PSState::bist), std::nullopt);
}

// Every state the read gives reaches its readers as the one type PSState, so a
// reader that visits the report never misses hold or bist.
TEST(ReadParametersFromPWSResponseTest, EveryStateIsReportedAsAPowerSupplyState) {
    // The first byte is the status and the last one the state. There is no row for 2, since
    // psStateFromRawValue gives nothing for it.
    const struct {
        const char* data;
        PSState state;
    } rows[] = {{"000000", PSState::off},
                {"000001", PSState::on},
                {"000003", PSState::hold},
                {"000004", PSState::programming},
                {"000005", PSState::bist}};
    for (const auto& row : rows) {
        // A new runtime and AnswerRun for each row keep the count at one report; a shared delegate
        // would add them up.
        quellarion::testing::ScopedRuntime runtime;
        AnswerRun run;
        run.run(answer("FFFA", "0d", row.data));
        const auto& reports = run.delegate->reports;
        ASSERT_EQ(reports.size(), 1u) << row.data;
        EXPECT_EQ(reports[0].command()->kind(), CommandCase::readPSState);
        const auto* state = reports[0].valueAs<PSState>();
        ASSERT_TRUE(state) << row.data;
        EXPECT_EQ(*state, row.state) << row.data;
    }
}

}  // namespace
}  // namespace quellarion
