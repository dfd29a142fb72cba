/*
 * Feeds raw answers with hexadecimal data through an AnswerRun and checks what reaches its
 * delegate as reports. Status tests build a zeroed record, set a few bytes by offset and look at
 * the holder that comes back; temperature tests use a table of literal records. Reports pile up in
 * the delegate, so a test that runs several records through one delegate and inspects them one by
 * one clears the list in between. Data that cannot be read either drops a single field or
 * suppresses the report, depending on where it sits.
 */
#include "protocol/answers/CommandsToPWSResponse.h"

#include <gtest/gtest.h>

#include <chrono>

#include "AnswerFakes.h"
#include "model/state/TempAndIOWaterObject.h"
#include "model/time/RobotTimeZoneStore.h"
#include "support/FakeSessionReader.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

using quellarion::testing::answer;
using quellarion::testing::AnswerRun;

// A status record of n bytes, all zero, with some bytes set (hexadecimal text).
std::string record(std::size_t n,
                   std::initializer_list<std::pair<std::size_t, const char*>> set = {}) {
    // Two digits make a byte, so byte n starts at character 2 * n. An entry may span several
    // bytes, and a later entry overwrites an earlier one at the same place.
    std::string text(2 * n, '0');
    for (const auto& [byte, hex] : set) {
        const std::string h(hex);
        text.replace(2 * byte, h.size(), h);
    }
    return text;
}

Instant at(std::int64_t seconds) {
    return Instant(std::chrono::seconds(seconds));
}

class StatusAnswer : public ::testing::Test {
  protected:
    // Runs a 07 answer and returns the reported holder (null when none).
    std::shared_ptr<SystemDataFromPWS> status(const std::string& data) {
        // The leading 00 is the status byte; offsets given to record() count from the byte after
        // it.
        m_run.run(answer("FFF8", "07", "00" + data));
        // The report wanted is not necessarily the first, since a next-cycle report may precede
        // it. The first match wins, so stale reports from an earlier run would hide the new one.
        for (const auto& r : m_run.delegate->reports) {
            if (r.command() && r.command()->kind() == CommandCase::systemStatus07) {
                const auto* holder = r.valueAs<std::shared_ptr<SystemDataFromPWS>>();
                return holder ? *holder : nullptr;
            }
        }
        return nullptr;
    }

    quellarion::testing::ScopedRuntime m_runtime;
    std::shared_ptr<quellarion::testing::FakeSessionReader> m_session =
        quellarion::testing::FakeSessionReader::install();
    AnswerRun m_run;
};

TEST_F(StatusAnswer, StateBytes) {
    struct Row {
        const char* robot;
        const char* pws;
        RobotState robotState;
        PwsState pwsState;
    };
    for (const Row& row : {Row{"03", "00", RobotState::recovery, PwsState::off},
                           Row{"09", "01", RobotState::unknown, PwsState::on},
                           Row{"02", "07", RobotState::scanning, PwsState::unknown},
                           Row{"07", "04", RobotState::notConnected, PwsState::programming}}) {
        // Without this, status() would find the holder of the previous row again.
        m_run.delegate->reports.clear();
        // Byte 0 holds the robot state and byte 1 the PWS state. Codes without a known state, 09
        // and 07 here, become unknown and do not reject the record.
        const auto holder = status(record(18, {{0, row.robot}, {1, row.pws}}));
        ASSERT_TRUE(holder) << row.robot;
        EXPECT_EQ(holder->robotState, row.robotState) << row.robot;
        EXPECT_EQ(holder->pwsState, row.pwsState) << row.pws;
    }
}

TEST_F(StatusAnswer, CurrentCycleNextCycleAndReportOrder) {
    // The block at byte 4 splits into 0078 (120), 00000E10 (3600) and 00000708 (1800): cycle time,
    // start and UTC start. At byte 15, 05 is the water-line mode and 005A its 90. Byte 2 is the
    // filter, 64 being 100, and byte 3 the current mode, 03 being cove.
    const auto holder = status(record(18, {{4,
                                            "00780000"
                                            "0E1000000708"},
                                           {15, "05005A"},
                                           {2, "64"},
                                           {3, "03"}}));
    ASSERT_TRUE(holder);
    ASSERT_TRUE(holder->cleaningCycle);
    EXPECT_EQ(holder->cleaningCycle->cycleTime, 120);
    EXPECT_EQ(holder->cleaningCycle->cycleStartTime, at(3600));
    EXPECT_EQ(holder->cleaningCycle->cycleStartTimeUTC, at(1800));
    EXPECT_EQ(holder->filterState, FilterState::full(100));
    ASSERT_TRUE(holder->cleaningMode);
    EXPECT_EQ(holder->cleaningMode->mode, CleaningModeModel(CleaningModeModel::cove));
    EXPECT_EQ(holder->cleaningMode->cycleTime, std::nullopt);
    const NextCycleInfoModel next(CleaningModeModel::waterLine, 90);
    EXPECT_EQ(holder->nextCycle, next);
    const auto& reports = m_run.delegate->reports;
    // One answer gives two reports: the next cycle on its own under readPSState, then the whole
    // holder. Asserting the count first keeps the indexing below within bounds.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].command()->kind(), CommandCase::readPSState);
    ASSERT_TRUE(reports[0].valueAs<NextCycleInfoModel>());
    EXPECT_EQ(*reports[0].valueAs<NextCycleInfoModel>(), next);
    EXPECT_EQ(reports[1].command()->kind(), CommandCase::systemStatus07);
}

TEST_F(StatusAnswer, UnreadableCycleBlockLeavesOnlyTheCycleOut) {
    // The cycle time 0078 is readable, but the zz falls in the start time, and that is enough to
    // leave out the whole cycle. Fields outside the block are still read.
    const auto holder = status(record(18, {{4, "0078zz"}, {0, "04"}}));
    ASSERT_TRUE(holder);
    EXPECT_FALSE(holder->cleaningCycle);
    EXPECT_EQ(holder->robotState, RobotState::finished);
    EXPECT_TRUE(holder->nextCycle);
}

TEST_F(StatusAnswer, CycleTimesByRecordLength) {
    struct Row {
        const char* name;
        std::string data;
        std::optional<CleaningModeCycleTimes> expected;
    };
    using M = CleaningModeModel;
    // Eleven two-byte words fill bytes 30 to 51, hence the records of 52 bytes. The key of the
    // first word depends on the smart flag; the last, FFFF, has to read as 65535 and not as a
    // negative number.
    const std::string words =
        "005A"
        "0001"
        "0002"
        "0003"
        "0004"
        "0005"
        "0006"
        "0007"
        "0008"
        "0009"
        "FFFF";
    const CleaningModeCycleTimes all{
        {M::short_, 1}, {M::cove, 2},     {M::floorOnly, 3}, {M::waterLine, 4}, {M::ultraClean, 5},
        {M::spot, 6},   {M::wallOnly, 7}, {M::ticTac, 8},    {M::custom, 9},    {M::pickup, 65535}};
    auto withFirst = [&](M key) {
        auto table = all;
        table[key] = 90;
        return table;
    };
    // The zz word at byte 34 is the third one, (34 - 30) / 2 = 2 counted from zero, which belongs
    // to cove. Only that key disappears; the words after it keep their modes.
    auto notCove = withFirst(M::allSurfaces);
    notCove.erase(M::cove);
    // Up to 30 bytes there is no table at all. With 31 bytes a table exists but is empty, as half
    // a word cannot be read.
    const std::vector<Row> rows{
        {"exactly18", record(18), std::nullopt},
        {"faultBlockIncomplete", record(25), std::nullopt},
        {"thirtyBytes", record(30), std::nullopt},
        {"cycleBlockCutShort", record(31), CleaningModeCycleTimes{}},
        {"smart", record(52, {{14, "01"}, {30, words.c_str()}}), withFirst(M::allSurfaces)},
        {"notSmart", record(52, {{30, words.c_str()}}), withFirst(M::regular)},
        {"unreadableWordKeepsPositions",
         record(52, {{14, "01"}, {30, words.c_str()}, {34, "zzzz"}}), notCove},
    };
    for (const Row& row : rows) {
        m_run.delegate->reports.clear();
        const auto holder = status(row.data);
        ASSERT_TRUE(holder) << row.name;
        EXPECT_EQ(holder->cleaningModes, row.expected) << row.name;
    }
}

TEST_F(StatusAnswer, SmartFlagOfTheRecordKeysTheFirstWordWhateverTheLiveState) {
    // The live state says smart while byte 14 of the record says not smart. The record wins, so
    // 005A is filed under regular and not under allSurfaces.
    m_session->setSmart(true);
    const auto holder = status(record(52, {{14, "00"}, {30, "005A"}}));
    ASSERT_TRUE(holder);
    EXPECT_FALSE(holder->isSmart);
    ASSERT_TRUE(holder->cleaningModes);
    EXPECT_EQ(holder->cleaningModes->count(CleaningModeModel::regular), 1u);
}

TEST_F(StatusAnswer, RecordsTooShortOrNotHexadecimalReportNothing) {
    // 18 bytes is the shortest record accepted. The last entry is long enough but has an odd
    // number of digits, so it does not divide into bytes.
    for (const std::string& data : {std::string(), record(1), record(17), record(18) + "0"}) {
        m_run.delegate->reports.clear();
        EXPECT_FALSE(status(data)) << data;
        EXPECT_TRUE(m_run.delegate->reports.empty()) << data;
    }
}

TEST_F(StatusAnswer, OnOffAcknowledgementsIgnoreTheirData) {
    // The data here is unreadable and of odd length, yet the answer is still reported. Command 04
    // yields no report, which is why three runs leave two.
    m_run.run(answer("FFF8", "05", "00zz1"));
    m_run.run(answer("FFF8", "06", "00"));
    m_run.run(answer("FFF8", "04", "00"));
    ASSERT_EQ(m_run.delegate->reports.size(), 2u);
    EXPECT_EQ(m_run.delegate->reports[0].command()->kind(), CommandCase::shutdownBrisken);
    EXPECT_FALSE(m_run.delegate->reports[0].hasValue());
    EXPECT_EQ(m_run.delegate->reports[1].command()->kind(), CommandCase::startUpBrisken);
}

struct TemperatureCase {
    const char* name;
    const char* data;  // after the status byte
    std::optional<int> storedZone;
    const char* inWater;
    std::int64_t temperature;
    bool measuring;
    double timeStamp;
};

// GoogleTest finds this overload by argument type and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const TemperatureCase& c, std::ostream* os) {
    *os << c.name;
}

class TemperatureAnswer : public ::testing::TestWithParam<TemperatureCase> {};

TEST_P(TemperatureAnswer, ReadsTheRecord) {
    quellarion::testing::ScopedRuntime rt;  // the phone at GMT-5
    const auto& c = GetParam();
    // The zone has to be stored before the answer runs, because the time stamp is converted while
    // the record is read.
    if (c.storedZone) {
        ASSERT_TRUE(RobotTimeZoneStore::store(*c.storedZone));
    }
    AnswerRun run;
    run.run(answer("FFF8", "09", std::string("00") + c.data));
    ASSERT_EQ(run.delegate->reports.size(), 1u);
    EXPECT_EQ(run.delegate->reports[0].command()->kind(), CommandCase::temperature);
    const auto* object = run.delegate->reports[0].valueAs<std::shared_ptr<TempAndIOWaterObject>>();
    // Both levels need checking: the pointer is null when the value has another type, and the
    // shared pointer it leads to may be empty too.
    ASSERT_TRUE(object && *object);
    EXPECT_EQ((*object)->inWaterStatus, c.inWater);
    ASSERT_TRUE((*object)->temperature);
    EXPECT_EQ((*object)->temperature->doubleValue(), static_cast<double>(c.temperature));
    EXPECT_EQ((*object)->measuring, c.measuring);
    ASSERT_TRUE((*object)->timeStamp);
    EXPECT_DOUBLE_EQ((*object)->timeStamp->doubleValue(), c.timeStamp);
}

// Record layout: in-water byte, two-byte temperature, stamp flag, measuring byte, four-byte stamp.
// For example 001C is 28 and 00015180 is 86400; a stored zone of 120 minutes gives 86400 - 7200 =
// 79200. A cleared flag, or a stamp that is absent or unreadable, gives 0 while the other fields
// survive.
INSTANTIATE_TEST_SUITE_P(
    Records, TemperatureAnswer,
    ::testing::Values(
        TemperatureCase{"inWaterWithStamp", "01001C010100015180", 120, "true", 28, true, 79200},
        TemperatureCase{"noStampFlag", "01001C000100015180", 120, "true", 28, true, 0},
        TemperatureCase{"noPBaro", "04001C010000015180", 120, "noPBaro", 28, false, 79200},
        TemperatureCase{"unlistedInWater", "09001C010000015180", 120, "unknown", 28, false, 79200},
        TemperatureCase{"phoneZoneWhenNoneStored", "00001C010100015180", std::nullopt, "false", 28,
                        true, 86400 + 18000},
        TemperatureCase{"robotAtGmt", "02001C010100015180", 0, "unknown", 28, true, 86400},
        TemperatureCase{"stampMissing", "03FFFF0101", 120, "error", 65535, true, 0},
        TemperatureCase{"stampNotHexadecimal", "0100100101zz015180", 120, "true", 16, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TemperatureAnswerTest, RecordsTooShortReportNothing) {
    quellarion::testing::ScopedRuntime rt;
    AnswerRun run;
    // These strings include the status byte. The last has five record bytes plus a stray digit and
    // is refused, whereas five whole bytes are accepted in the stampMissing case above.
    for (const char* data : {"00", "0001", "0001001C01", "0001001C01010"}) {
        run.run(answer("FFF8", "09", data));
    }
    EXPECT_TRUE(run.delegate->reports.empty());
}

}  // namespace
}  // namespace quellarion
