/*
 * Feeds made-up internal parameter records for the power supply (command 02) and the robot
 * (command 01) through an AnswerRun and checks what reaches its delegate. The two helpers pws()
 * and robot() drop old reports, run one answer and return the holder from the last report, so a
 * test can check the holder and then the reports before it. Byte positions count from the first
 * byte after the status byte. The power supply's time zone and cycle times come high byte first,
 * the robot's turn-on count low byte first.
 */
#include "protocol/answers/ReadInternalParamsResponse.h"

#include <gtest/gtest.h>

#include "AnswerFakes.h"
#include "model/time/RobotTimeZoneStore.h"
#include "platform/DeviceCalendar.h"
#include "platform/sim/FakeDeviceCalendar.h"
#include "support/FakeSessionReader.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

using quellarion::testing::answer;
using quellarion::testing::AnswerRun;

// A record of n zero bytes with some bytes set (hexadecimal text).
std::string record(std::size_t n, std::initializer_list<std::pair<std::size_t, std::string>> set) {
    // Two characters stand for one byte, so byte 39 starts at character 78. The replacement
    // overwrites as many characters as it brings; a field that fits keeps the record at n bytes,
    // and a later field wins where two overlap.
    std::string text(2 * n, '0');
    for (const auto& [byte, hex] : set) {
        text.replace(2 * byte, hex.size(), hex);
    }
    return text;
}

// Ten groups of two bytes, high byte first: 0078 is 120, 005A is 90, and so on to 0046, 70. They
// fill bytes 217 to 236, the end of a 237-byte record.
const std::string kCycleTimes = "0078005A003C0028003200640014001E00500046";

class InternalParams : public ::testing::Test {
  protected:
    InternalParams() {
        m_runtime.runtime().setLayer<platform::DeviceCalendar>(m_device);
        // With the week starting on day 1, a weekly slot without a day of its own gets its
        // position as its day.
        m_device->setFirstWeekday(1);
    }

    // Runs a 02 answer; the reported holder or null.
    std::shared_ptr<InternalPWSParamsData> pws(const std::string& data) {
        // Without this, a record that reports nothing would return the holder of the run before.
        // The leading 00 below is a status byte without an error.
        m_run.delegate->reports.clear();
        m_run.run(answer("FFFD", "02", "00" + data));
        if (m_run.delegate->reports.empty()) {
            return nullptr;
        }
        // The holder is expected last; a last report of another type gives null as well. Returning
        // the shared pointer by value keeps the holder usable after the next run clears the
        // reports.
        const auto* holder =
            m_run.delegate->reports.back().valueAs<std::shared_ptr<InternalPWSParamsData>>();
        return holder ? *holder : nullptr;
    }
    std::shared_ptr<InternalRobotParamsData> robot(const std::string& data) {
        m_run.delegate->reports.clear();
        m_run.run(answer("FFFD", "01", "00" + data));
        if (m_run.delegate->reports.empty()) {
            return nullptr;
        }
        const auto* holder =
            m_run.delegate->reports.back().valueAs<std::shared_ptr<InternalRobotParamsData>>();
        return holder ? *holder : nullptr;
    }
    // The map belongs to a stored report, so ask again after each pws() or robot() call, which
    // clears the list.
    const CleaningModeCycleTimes* reportedCycleTimes() const {
        for (const auto& r : m_run.delegate->reports) {
            if (const auto* map = r.valueAs<CleaningModeCycleTimes>()) {
                return map;
            }
        }
        return nullptr;
    }

    quellarion::testing::ScopedRuntime m_runtime;
    std::shared_ptr<platform::FakeDeviceCalendar> m_device =
        std::make_shared<platform::FakeDeviceCalendar>();
    std::shared_ptr<quellarion::testing::FakeSessionReader> m_session =
        quellarion::testing::FakeSessionReader::install();
    AnswerRun m_run;
};

TEST_F(InternalParams, PwsVersion) {
    // 0C prints as decimal 12. One unreadable byte among the three empties the whole version, even
    // the one that shows no digits of its own here.
    EXPECT_EQ(pws(record(237, {{39, "03000C"}}))->pwsSWVersion, "03.12");
    EXPECT_EQ(pws(record(237, {{39, "03zz0C"}}))->pwsSWVersion, "");
}

TEST_F(InternalParams, TimeZoneIsSignedMinutesAndStored) {
    struct Row {
        const char* bytes;
        std::optional<int> stored;
    };
    // Two's complement: FED4 is 65236, and 65236 - 65536 = -300. 7FFF, 32767 minutes, is readable
    // but not accepted as a zone; like unreadable text it stores nothing, yet the holder is still
    // reported.
    for (const Row& row : {Row{"0078", 120}, Row{"FED4", -300}, Row{"FFC4", -60}, Row{"0000", 0},
                           Row{"7FFF", std::nullopt}, Row{"zz78", std::nullopt}}) {
        // Clearing first keeps a zone stored by the previous row from hiding a row that stores
        // nothing.
        RobotTimeZoneStore::clear();
        const auto holder = pws(record(237, {{63, row.bytes}}));
        ASSERT_TRUE(holder) << row.bytes;
        EXPECT_EQ(RobotTimeZoneStore::storedZone(), row.stored) << row.bytes;
        if (row.stored) {
            EXPECT_EQ(holder->robotTimeZone, *row.stored) << row.bytes;
        }
    }
}

TEST_F(InternalParams, ReportsFalseThenCycleTimesThenTheHolder) {
    m_session->setSmart(true);
    const auto holder = pws(record(237, {{217, kCycleTimes}}));
    ASSERT_TRUE(holder);
    const auto& reports = m_run.delegate->reports;
    ASSERT_EQ(reports.size(), 3u);
    for (const auto& r : reports) {
        EXPECT_EQ(r.command()->kind(), CommandCase::readInternalParamsPWS);
    }
    ASSERT_TRUE(reports[0].valueAs<bool>());
    EXPECT_FALSE(*reports[0].valueAs<bool>());
    using M = CleaningModeModel;
    const CleaningModeCycleTimes expected{
        {M::allSurfaces, 120}, {M::short_, 90},      {M::cove, 60}, {M::floorOnly, 40},
        {M::waterLine, 50},    {M::ultraClean, 100}, {M::spot, 20}, {M::wallOnly, 30},
        {M::ticTac, 80},       {M::custom, 70}};
    ASSERT_TRUE(reports[1].valueAs<CleaningModeCycleTimes>());
    EXPECT_EQ(*reports[1].valueAs<CleaningModeCycleTimes>(), expected);
}

TEST_F(InternalParams, CycleTimeGroupsKeepTheirModes) {
    using M = CleaningModeModel;
    std::string times = kCycleTimes;
    // 012C is 300. Here the first group lands under regular; in the test above, with
    // setSmart(true) and 120, it lands under allSurfaces.
    times.replace(0, 4, "012C");
    pws(record(237, {{217, times}}));
    ASSERT_TRUE(reportedCycleTimes());
    EXPECT_EQ(reportedCycleTimes()->at(M::regular), 300);
    EXPECT_EQ(reportedCycleTimes()->at(M::custom), 70);

    // Characters 8 to 11 are the third group. An unreadable group drops only its own mode, and the
    // nine left still make a map.
    times.replace(8, 4, "zzzz");  // the cove group
    pws(record(237, {{217, times}}));
    ASSERT_TRUE(reportedCycleTimes());
    EXPECT_EQ(reportedCycleTimes()->count(M::cove), 0u);
    EXPECT_EQ(reportedCycleTimes()->at(M::floorOnly), 40);  // not shifted onto cove
    EXPECT_EQ(reportedCycleTimes()->at(M::custom), 70);
}

TEST_F(InternalParams, EightCycleTimesGiveNoMapAndLeaveTheSlotsAlone) {
    std::string times = kCycleTimes;
    // Two unreadable groups leave eight, and then no map is reported. The delay is still parsed;
    // only its cycle time stays unset.
    times.replace(0, 4, "zzzz");
    times.replace(4, 4, "zzzz");
    const auto holder = pws(record(237, {{217, times}, {108, "010001081E05"}}));
    ASSERT_TRUE(holder);
    EXPECT_FALSE(reportedCycleTimes());
    ASSERT_TRUE(holder->delayModel && holder->delayModel->operation);
    EXPECT_EQ(holder->delayModel->operation->cleaningMode->cycleTime, std::nullopt);
}

TEST_F(InternalParams, CycleTimesFillTheDelayAndWeeklySlots) {
    // Seven weekly slots of five bytes, 35 bytes or 70 characters, fill bytes 73 to 107, right
    // before the delay at 108. Character 20 starts the third slot: day 00, enabled 01, hour 08,
    // minute 1E (30), mode 05. Day 00 makes the position, 3, the day.
    std::string slots(70, '0');
    slots.replace(20, 10, "0001081E05");  // position 3: waterLine
    const auto holder = pws(record(237, {{217, kCycleTimes}, {108, "010001081E05"}, {73, slots}}));
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->delayModel->operation->cleaningMode->cycleTime, 50);
    EXPECT_EQ(holder->delayModel->triggeredBy, 1);
    ASSERT_TRUE(holder->weeklyModel && holder->weeklyModel->operations);
    const auto& slot = (*holder->weeklyModel->operations)[2];
    EXPECT_EQ(slot->day(), 3);
    EXPECT_EQ(slot->hours(), 8);
    EXPECT_EQ(slot->minutes(), 30);
    EXPECT_EQ(slot->isEnabled, true);
    EXPECT_EQ(slot->cleaningMode->mode, CleaningModeModel(CleaningModeModel::waterLine));
    EXPECT_EQ(slot->cleaningMode->cycleTime, 50);
}

TEST_F(InternalParams, WeeklyRepeatFlagTriggerAndWeekStart) {
    std::string slots(70, '0');
    // A day byte other than 00 beats the position: the third slot holds 06 and reports day 6, not
    // 3. Byte 213 gives the trigger.
    slots.replace(20, 10, "0601081E05");
    auto holder = pws(record(237, {{72, "00"}, {73, slots}, {213, "02"}}));
    EXPECT_EQ(holder->weeklyModel->isInRepeatMode, true);
    EXPECT_EQ(holder->weeklyModel->triggeredBy, 2);
    EXPECT_EQ((*holder->weeklyModel->operations)[2]->day(), 6);
    // The flag reads the other way round from what one may expect: 00 is repeat on, 01 is off, and
    // a missing byte counts as off.
    EXPECT_EQ(pws(record(237, {{72, "01"}}))->weeklyModel->isInRepeatMode, false);
    holder = pws(record(72, {}));  // byte 72 missing
    EXPECT_EQ(holder->weeklyModel->isInRepeatMode, false);
    EXPECT_TRUE(holder->weeklyModel->operations->empty());

    // When the week starts on day 2, day 1 comes last among the seven operations.
    m_device->setFirstWeekday(2);
    holder = pws(record(237, {{73, "01"}}));
    ASSERT_EQ(holder->weeklyModel->operations->size(), 7u);
    EXPECT_EQ(holder->weeklyModel->operations->back()->day(), 1);
}

TEST_F(InternalParams, WifiNetworkName) {
    struct Row {
        const char* field;
        std::optional<std::string> name;
    };
    // The first byte is the length: 04 takes the next four bytes, 68 6F 6D 65, as "home". FF and
    // unreadable text mean no name at all, whereas 00 and 21 (33) give an empty one.
    for (const Row& row :
         {Row{"FF", std::nullopt}, Row{"ff", std::nullopt}, Row{"04686F6D65", "home"},
          Row{"21", ""}, Row{"zz", std::nullopt}, Row{"00", ""}}) {
        EXPECT_EQ(pws(record(237, {{118, row.field}}))->robotCurrentWifiNetwork, row.name)
            << row.field;
    }
}

TEST_F(InternalParams, RecordsThatMissTheTimeZoneReportNothing) {
    // The zone takes bytes 63 and 64, so 65 bytes is the shortest record that reports. A shorter
    // one must also leave the zone stored earlier, 60, untouched.
    RobotTimeZoneStore::store(60);
    EXPECT_FALSE(pws(record(64, {})));
    EXPECT_FALSE(pws(""));
    EXPECT_TRUE(m_run.delegate->reports.empty());
    EXPECT_EQ(RobotTimeZoneStore::storedZone(), 60);
    EXPECT_TRUE(pws(record(65, {})));
}

TEST_F(InternalParams, RobotVersionByType) {
    // Bytes 132 and 133 choose the source. 2003 and BC02 print the bytes from 152 as decimals, 0A
    // 01 giving "10.01"; 0100 or an unreadable type takes bytes 168 and 169 in swapped order, 34
    // 12 giving "1234".
    EXPECT_EQ(robot(record(170, {{132, "2003"}, {152, "020500"}}))->robotSWVersion, "02.05");
    EXPECT_EQ(robot(record(170, {{132, "BC02"}, {152, "0A0100"}}))->robotSWVersion, "10.01");
    EXPECT_EQ(robot(record(170, {{132, "0100"}, {168, "3412"}}))->robotSWVersion, "1234");
    EXPECT_EQ(robot(record(170, {{132, "zz00"}, {168, "3412"}}))->robotSWVersion, "1234");
    // An unreadable version does not fall back to bytes 168 and 169, which hold zeros here.
    EXPECT_EQ(robot(record(170, {{132, "2003"}, {152, "02zz00"}}))->robotSWVersion, "");
    EXPECT_EQ(robot(record(160, {{132, "0100"}}))->robotSWVersion, "");
}

TEST_F(InternalParams, RobotLights) {
    struct Row {
        const char* byte;
        LedModel led;
    };
    // The rows fit a byte split in two. The top five bits times 5 give the second field: A0 holds
    // 20, so 100; 08 holds 1, so 5; 05 holds 0, so the light is off. In the low three bits 0 gives
    // "1", 1 gives "3", and 2 or 4 gives "2".
    for (const Row& row : {Row{"A1", LedModel("3", 100, true)}, Row{"A4", LedModel("2", 100, true)},
                           Row{"A2", LedModel("2", 100, true)}, Row{"A0", LedModel("1", 100, true)},
                           Row{"08", LedModel("1", 5, true)},
                           Row{"05", LedModel(std::nullopt, std::nullopt, false)}}) {
        EXPECT_EQ(robot(record(170, {{157, row.byte}}))->ledModel, row.led) << row.byte;
    }
    // The record ends before byte 157: the holder still comes, without a light.
    EXPECT_EQ(robot(record(150, {}))->ledModel, std::nullopt);
}

TEST_F(InternalParams, RobotTurnOnCountAndModeReport) {
    // Low byte first: 2C 01 is 012C, 300, and 5A 00 is 90, the cycle time reported with mode 05
    // ahead of the holder.
    const auto holder = robot(record(170, {{146, "2C01"}, {138, "5A00"}, {167, "05"}}));
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->robotTurnOnCount, 300);
    const auto& reports = m_run.delegate->reports;
    ASSERT_EQ(reports.size(), 2u);
    ASSERT_TRUE(reports[0].valueAs<CleaningModeInfoModel>());
    EXPECT_EQ(*reports[0].valueAs<CleaningModeInfoModel>(),
              CleaningModeInfoModel(CleaningModeModel::waterLine, 90));
    EXPECT_EQ(reports[1].command()->kind(), CommandCase::readInternalsParams);

    // An unreadable count becomes -1 and the holder is still reported, unlike a record too short
    // to contain the count.
    EXPECT_EQ(robot(record(170, {{146, "zz01"}}))->robotTurnOnCount, -1);
    robot(record(167, {{146, "0100"}}));  // no byte 167: no mode report
    EXPECT_EQ(m_run.delegate->reports.size(), 1u);
}

TEST_F(InternalParams, RobotRecordsThatMissTheTurnOnCountReportNothing) {
    // The count takes bytes 146 and 147, so 148 bytes is the shortest record that reports.
    EXPECT_FALSE(robot(record(147, {})));
    EXPECT_FALSE(robot(""));
    EXPECT_TRUE(robot(record(148, {})));
}

}  // namespace
}  // namespace quellarion
