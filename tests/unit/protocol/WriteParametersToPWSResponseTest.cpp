/*
 * Feeds raw answers through AnswerRun and checks what the delegate is told. A weekly echo brings
 * its own data, which is parsed into a model and ordered by the device's first weekday. The short
 * acknowledgements bring none, so their reports use the model remembered when the command was
 * sent. Single-day and delay answers use that model up, while a quick mode answer leaves it in
 * place.
 */
#include "protocol/answers/WriteParametersToPWSResponse.h"

#include <gtest/gtest.h>

#include <sstream>

#include "AnswerFakes.h"
#include "model/holders/WeeklyModel.h"
#include "platform/DeviceCalendar.h"
#include "platform/sim/FakeDeviceCalendar.h"
#include "support/FakeSessionReader.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

using quellarion::testing::answer;
using quellarion::testing::AnswerRun;

// "d<weekday> hh:mm <mode> <cycle time or -> on|off" per slot.
std::vector<std::string> slotsOf(const WeeklyModel& model) {
    std::vector<std::string> out;
    for (const auto& op : model.operations.value_or(WeeklyModel::Operations{})) {
        std::ostringstream s;
        s << "d" << op->day().value_or(0) << " " << op->hours().value_or(-1) << ":"
          << op->minutes().value_or(-1) << " "
          << (op->cleaningMode && op->cleaningMode->mode ? op->cleaningMode->mode->getModeEnumName()
                                                         : "?")
          << " "
          << (op->cleaningMode && op->cleaningMode->cycleTime
                  ? std::to_string(*op->cleaningMode->cycleTime)
                  : "-")
          << (op->isEnabled.value_or(false) ? " on" : " off");
        // Added only on disagreement between the stored index and the date's weekday, so the plain
        // expected strings also prove that they agree.
        if (op->dayIndex != op->day()) {
            s << " dayIndex mismatch";
        }
        out.push_back(s.str());
    }
    return out;
}

// Seven slots, Sunday first; slot 3 is 03 01 07 00 02.
const std::string kSlots =
    "0100080005"
    "0200090003"
    "0301070002"
    "0400000000"
    "0500000000"
    "0600000000"
    "0701170a04";

class WeeklyEcho : public ::testing::Test {
  protected:
    // The session knows a cycle time for the short mode only. That slot shows 45 and the others
    // show 120.
    WeeklyEcho() {
        m_runtime.runtime().setLayer<platform::DeviceCalendar>(m_device);
        m_session->setSystemParam(SystemDataParams::cleaningModes,
                                  CleaningModeCycleTimes{{CleaningModeModel::short_, 45}});
    }
    // Expects exactly one report in the delegate, so a test that calls this twice has to clear the
    // reports in between. Returns null when there is no report or its value has another type.
    std::shared_ptr<WeeklyModel> echo(const std::string& data) {
        m_run.run(answer("FFF9", "45", "00" + data));
        EXPECT_EQ(m_run.delegate->reports.size(), 1u);
        if (m_run.delegate->reports.empty()) {
            return nullptr;
        }
        const Response& r = m_run.delegate->reports.back();
        EXPECT_EQ(r.command()->kind(), CommandCase::weeklyTimerSettings);
        const auto* model = r.valueAs<std::shared_ptr<WeeklyModel>>();
        // The command carries the parsed model as its payload.
        const auto* carried = std::get_if<std::shared_ptr<WeeklyModel>>(&r.command()->payload());
        EXPECT_TRUE(model && carried && *carried == *model);
        return model ? *model : nullptr;
    }

    // Members are built in this order and destroyed in reverse, so the runtime is there before the
    // fakes and the run, and outlives them.
    quellarion::testing::ScopedRuntime m_runtime;
    std::shared_ptr<platform::FakeDeviceCalendar> m_device =
        std::make_shared<platform::FakeDeviceCalendar>();
    std::shared_ptr<quellarion::testing::FakeSessionReader> m_session =
        quellarion::testing::FakeSessionReader::install();
    AnswerRun m_run;
};

TEST_F(WeeklyEcho, RepeatFlagTriggerAndSlotsOnASundayWeek) {
    m_device->setFirstWeekday(1);
    // The first byte is the repeat flag, inverted: 00 means on and 01 off. The second is
    // triggeredBy. Each slot then has weekday, on flag, hour, minute and mode: 0701170a04 is day
    // 7, on, 23:10, floor.
    const auto model = echo("0002" + kSlots);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->isInRepeatMode, true);
    EXPECT_EQ(model->triggeredBy, 2);
    EXPECT_EQ(slotsOf(*model),
              (std::vector<std::string>{"d1 8:0 water 120 off", "d2 9:0 cove 120 off",
                                        "d3 7:0 short 45 on", "d4 0:0 regular 120 off",
                                        "d5 0:0 regular 120 off", "d6 0:0 regular 120 off",
                                        "d7 23:10 floor 120 on"}));
}

TEST_F(WeeklyEcho, MondayWeekPutsSundayLast) {
    // 2 makes Monday the first day, so the slots run from 2 to 7 and then 1.
    m_device->setFirstWeekday(2);
    const auto model = echo("0102" + kSlots);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->isInRepeatMode, false);
    const auto slots = slotsOf(*model);
    ASSERT_EQ(slots.size(), 7u);
    EXPECT_EQ(slots.front(), "d2 9:0 cove 120 off");
    EXPECT_EQ(slots.back(), "d1 8:0 water 120 off");
}

TEST_F(WeeklyEcho, WeekdayOutsideOneToSevenTakesTheSlotPosition) {
    m_device->setFirstWeekday(1);
    std::string slots = kSlots;
    // Two slots of ten digits come first, so the third starts at offset 20.
    slots.replace(20, 2, "00");  // slot 3's weekday byte
    const auto model = echo("0000" + slots);
    ASSERT_TRUE(model);
    EXPECT_EQ(slotsOf(*model)[2], "d3 7:0 short 45 on");
}

TEST_F(WeeklyEcho, ShortOrUnreadableEchoStillReportsAModel) {
    struct Row {
        const char* name;
        std::string data;
        bool repeat;
        int trigger;
    };
    // Slots are taken all or none: six complete ones out of seven, or a single unreadable byte at
    // the very end, leave the list empty. The two leading bytes are still read, and with no data
    // they become false and 0.
    for (const Row& row :
         {Row{"twoBytes", "0002", true, 2}, Row{"empty", "", false, 0},
          Row{"slotsCutShort", "0003" + kSlots.substr(0, 60), true, 3},
          Row{"unreadableSlotByte", "0001" + kSlots.substr(0, 68) + "zz", true, 1}}) {
        m_run.delegate->reports.clear();
        const auto model = echo(row.data);
        ASSERT_TRUE(model) << row.name;
        EXPECT_EQ(model->isInRepeatMode, row.repeat) << row.name;
        EXPECT_EQ(model->triggeredBy, row.trigger) << row.name;
        EXPECT_TRUE(slotsOf(*model).empty()) << row.name;
    }
}

TEST(WriteParametersToPWSResponseTest, SingleDayAndDelayAcknowledgementsConsumeTheSentModel) {
    quellarion::testing::ScopedRuntime rt;
    auto sent = quellarion::testing::FakeBLELinkState::install();
    sent->tempWeeklyModel = std::make_shared<WeeklyModel>(WeeklyModel::Operations{}, true, 1);
    sent->tempDelayModel = DelayModel(nullptr, 2);
    AnswerRun run;
    // The second round finds both remembered models gone and reports nothing, so four answers give
    // two reports.
    for (int i = 0; i < 2; ++i) {
        run.run(answer("FFF9", "47", "00"));
        run.run(answer("FFF9", "46", "00"));
    }
    ASSERT_EQ(run.delegate->reports.size(), 2u);
    EXPECT_EQ(run.delegate->reports[0].command()->kind(), CommandCase::weeklySingleDay);
    const auto* carried =
        std::get_if<std::shared_ptr<WeeklyModel>>(&run.delegate->reports[0].command()->payload());
    ASSERT_TRUE(carried && *carried);
    EXPECT_EQ((*carried)->triggeredBy, 1);
    EXPECT_EQ(run.delegate->reports[1].command()->kind(), CommandCase::delaySettings);
    EXPECT_FALSE(sent->tempWeeklyModel);
    EXPECT_FALSE(sent->tempDelayModel);
}

TEST(WriteParametersToPWSResponseTest, QuickModeAcknowledgementKeepsTheSentModel) {
    quellarion::testing::ScopedRuntime rt;
    quellarion::testing::FakeBLELinkState::install()->tempQuickModes =
        QuickModeFeatureModel(QuickModeType::weeklyTimerOne, true);
    AnswerRun run;
    run.run(answer("FFF9", "0b", "00"));
    run.run(answer("FFF9", "0b", "00"));
    ASSERT_EQ(run.delegate->reports.size(), 2u);
    // The second report is the one to look at: it can hold the model only if the first answer did
    // not consume it.
    const auto* model = run.delegate->reports[1].valueAs<QuickModeFeatureModel>();
    ASSERT_TRUE(model);
    EXPECT_EQ(*model, QuickModeFeatureModel(QuickModeType::weeklyTimerOne, true));
}

}  // namespace
}  // namespace quellarion
