/*
 * Checks the cleaning mode value type, its lookup of cycle times and the quick mode host form. One
 * table holds the text, name and byte of each mode and is compared with the real conversions; the
 * reverse readings from text and byte have tests of their own. Reading back is not a plain
 * inverse, because two modes share a text and a byte and the smart flag in the fake session
 * decides between them. The same session supplies the table from which a mode information object
 * takes its cycle time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/features/QuickModeFeatureModel.h"
#include "model/holders/CleaningModeInfoModel.h"
#include "model/holders/CleaningModeModel.h"
#include "support/FakeSessionReader.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

using testing::FakeSessionReader;
using testing::ScopedRuntime;

class CleaningModeTest : public ::testing::Test {
  protected:
    ScopedRuntime m_runtime;
    std::shared_ptr<FakeSessionReader> m_session = FakeSessionReader::install();
};

// One mode with the forms it is expected to give on a smart robot.
struct ModeRow {
    CleaningModeModel mode;
    std::string aws;
    std::string name;  // on a smart robot
    std::string enumName;
    int byte;
};

// Rows are compared with allCases() by index, so a new mode needs its row at the same position.
// Regular and allSurfaces have the same text "all" and the same byte 1, which is why reading these
// back needs the smart flag.
const std::vector<ModeRow> kModes = {
    {CleaningModeModel::regular, "all", "clean_mode_type_regular", "regular", 1},
    {CleaningModeModel::allSurfaces, "all", "clean_mode_type_all_surface", "all", 1},
    {CleaningModeModel::short_, "short", "clean_mode_type_fast", "short", 2},
    {CleaningModeModel::cove, "cove", "clean_mode_type_cove", "cove", 3},
    {CleaningModeModel::floorOnly, "floor", "clean_mode_type_floor_only", "floor", 4},
    {CleaningModeModel::waterLine, "water", "clean_mode_type_water_line", "water", 5},
    {CleaningModeModel::ultraClean, "ultra", "clean_mode_type_ultra_clean", "ultra", 6},
    {CleaningModeModel::spot, "spot", "clean_mode_type_spot_clean", "spot", 7},
    {CleaningModeModel::wallOnly, "wall", "clean_mode_type_walls_only", "wall", 8},
    {CleaningModeModel::ticTac, "ticTac", "clean_mode_type_TicTac", "ticTac", 9},
    {CleaningModeModel::custom, "custom", "clean_mode_type_custom", "custom", 10},
    {CleaningModeModel::pickup, "pickup", "clean_mode_type_Pickup", "pickup", 11},
    {CleaningModeModel::none, "", "clean_mode_type_Unknown", "all", 255},
};

TEST_F(CleaningModeTest, FormsOfEveryModeOnASmartRobot) {
    m_session->setSmart(true);
    // The loop indexes allCases() by the size of kModes. Stopping on a mismatch keeps it within
    // bounds and also reports a mode that has no row.
    ASSERT_EQ(CleaningModeModel::allCases().size(), kModes.size());
    for (std::size_t i = 0; i < kModes.size(); ++i) {
        const auto& row = kModes[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CleaningModeModel::allCases()[i], row.mode);
        EXPECT_EQ(row.mode.getAWSString(), row.aws);
        EXPECT_EQ(row.mode.getName(), row.name);
        EXPECT_EQ(row.mode.getModeEnumName(), row.enumName);
        EXPECT_EQ(row.mode.bluetoothByte(), row.byte);
    }
}

TEST_F(CleaningModeTest, SmartDependentFormsOnARobotThatIsNotSmart) {
    // No live state, a flag of another kind and a false flag all count as not smart.
    for (int variant = 0; variant < 3; ++variant) {
        // Variant 0 leaves the session as installed. Variant 1 stores a PwsState under isSmart,
        // which must not be read as true although its value is "on".
        if (variant == 1) {
            m_session->setSystemParam(SystemDataParams::isSmart, PwsState::on);
        } else if (variant == 2) {
            m_session->setSmart(false);
        }
        SCOPED_TRACE(variant);
        EXPECT_EQ(CleaningModeModel(CleaningModeModel::allSurfaces).getName(),
                  "clean_mode_type_regular");
        // The mode none has no enum name of its own: it gives "regular" here and "all" on a smart
        // robot.
        EXPECT_EQ(CleaningModeModel(CleaningModeModel::none).getModeEnumName(), "regular");
        EXPECT_EQ(CleaningModeModel::byText("all"), CleaningModeModel::regular);
        EXPECT_EQ(CleaningModeModel::byByte(1), CleaningModeModel::regular);
    }
}

TEST_F(CleaningModeTest, ReadingTexts) {
    struct Row {
        std::string text;
        CleaningModeModel smart;
        CleaningModeModel notSmart;
    };
    // Case is ignored but blanks are not trimmed, so "Floor" is found and "floor " is not. Text
    // that is not found is treated like "all", which depends on the flag. Only the explicit text
    // "regular" gives regular on a smart robot.
    const std::vector<Row> rows = {
        {"regular", CleaningModeModel::regular, CleaningModeModel::regular},
        {"Floor", CleaningModeModel::floorOnly, CleaningModeModel::floorOnly},
        {"ticTac", CleaningModeModel::ticTac, CleaningModeModel::ticTac},
        {"SHORT", CleaningModeModel::short_, CleaningModeModel::short_},
        {"pickup", CleaningModeModel::pickup, CleaningModeModel::pickup},
        {"all", CleaningModeModel::allSurfaces, CleaningModeModel::regular},
        {"ALL", CleaningModeModel::allSurfaces, CleaningModeModel::regular},
        {"unknown", CleaningModeModel::allSurfaces, CleaningModeModel::regular},
        {"", CleaningModeModel::allSurfaces, CleaningModeModel::regular},
        {"floor ", CleaningModeModel::allSurfaces, CleaningModeModel::regular},
    };
    for (bool smart : {true, false}) {
        m_session->setSmart(smart);
        for (const auto& row : rows) {
            EXPECT_EQ(CleaningModeModel::byText(row.text), smart ? row.smart : row.notSmart)
                << row.text << " smart=" << smart;
        }
    }
}

// Runs through all 256 bytes. Bytes 2 to 11 must give a mode that writes the same byte again; 0, 1
// and 12 to 255 give the fallback. The byte of none, 255, is among these, so none does not survive
// being written and read back.
TEST_F(CleaningModeTest, ReadingBytesNeverGivesNone) {
    for (bool smart : {true, false}) {
        m_session->setSmart(smart);
        const CleaningModeModel fallback =
            smart ? CleaningModeModel::allSurfaces : CleaningModeModel::regular;
        // The counter is an int because an eight-bit one would wrap from 255 to 0 and the loop
        // would not end.
        for (int byte = 0; byte <= 255; ++byte) {
            const CleaningModeModel mode =
                CleaningModeModel::byByte(static_cast<std::uint8_t>(byte));
            if (byte >= 2 && byte <= 11) {
                EXPECT_EQ(mode.bluetoothByte(), byte);
            } else {
                EXPECT_EQ(mode, fallback) << byte;
            }
        }
    }
    // A round trip would also pass if two modes had swapped bytes in both directions, so these two
    // are named outright.
    EXPECT_EQ(CleaningModeModel::byByte(10), CleaningModeModel::custom);
    EXPECT_EQ(CleaningModeModel::byByte(11), CleaningModeModel::pickup);
}

TEST_F(CleaningModeTest, CycleTimeLookUp) {
    struct Row {
        const char* what;
        std::optional<CleaningModeCycleTimes> table;
        std::optional<int> expected;
    };
    // Times from 0 to 1000 are taken as they are; 1001 and -5 give 120, as does a table without
    // the mode. An empty table is different: it counts as no table and leaves the time absent.
    const std::vector<Row> rows = {
        {"entry", CleaningModeCycleTimes{{CleaningModeModel::spot, 45}}, 45},
        {"bound", CleaningModeCycleTimes{{CleaningModeModel::spot, 1000}}, 1000},
        {"zero", CleaningModeCycleTimes{{CleaningModeModel::spot, 0}}, 0},
        {"above", CleaningModeCycleTimes{{CleaningModeModel::spot, 1001}}, 120},
        {"negative", CleaningModeCycleTimes{{CleaningModeModel::spot, -5}}, 120},
        {"other mode", CleaningModeCycleTimes{{CleaningModeModel::cove, 30}}, 120},
        {"empty table", CleaningModeCycleTimes{}, std::nullopt},
        {"no table", std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.table) {
            m_session->setSystemParam(SystemDataParams::cleaningModes, *row.table);
        } else {
            // The rows share one session, so the table left by the previous row must be removed
            // for this one to test absence.
            m_session->systemParams.erase(SystemDataParams::cleaningModes);
        }
        // Given just a mode, the constructor fetches the time from the session, so the table has
        // to be in place before this line.
        const CleaningModeInfoModel info(CleaningModeModel::spot);
        EXPECT_EQ(info.mode, CleaningModeModel::spot);
        EXPECT_EQ(info.cycleTime, row.expected);
    }
    // A table of the wrong type counts as none.
    m_session->setSystemParam(SystemDataParams::cleaningModes, true);
    EXPECT_EQ(CleaningModeInfoModel(CleaningModeModel::spot).cycleTime, std::nullopt);
}

TEST_F(CleaningModeTest, SetCycleTime) {
    // Without a mode the time is looked up under allSurfaces, even though this session reports no
    // smart robot. The old 7 is replaced by 90.
    CleaningModeInfoModel withoutMode(std::nullopt, 7);
    withoutMode.setCycleTime(CleaningModeCycleTimes{{CleaningModeModel::allSurfaces, 90}});
    EXPECT_EQ(withoutMode.cycleTime, 90);

    CleaningModeInfoModel cove(CleaningModeModel::cove, 7);
    // An empty or absent table leaves the time at 7. A table that has entries but none for cove
    // does overwrite it, with the default 120.
    cove.setCycleTime(CleaningModeCycleTimes{});
    EXPECT_EQ(cove, CleaningModeInfoModel(CleaningModeModel::cove, 7));
    cove.setCycleTime(std::nullopt);
    EXPECT_EQ(cove.cycleTime, 7);
    cove.setCycleTime(CleaningModeCycleTimes{{CleaningModeModel::spot, 30}});
    EXPECT_EQ(cove.cycleTime, 120);
}

TEST_F(CleaningModeTest, InfoEqualityTreatsAbsentAsItsOwnValue) {
    EXPECT_EQ(CleaningModeInfoModel(), CleaningModeInfoModel());
    // An absent time is not the same as 0, and below, an absent mode is not the same as regular.
    EXPECT_NE(CleaningModeInfoModel(CleaningModeModel::spot, std::nullopt),
              CleaningModeInfoModel(CleaningModeModel::spot, 0));
    EXPECT_NE(CleaningModeInfoModel(std::nullopt, 60),
              CleaningModeInfoModel(CleaningModeModel::regular, 60));
}

TEST(QuickModeFeatureModelTest, HostForm) {
    struct Row {
        QuickModeType type;
        std::string text;
    };
    const std::vector<Row> rows = {
        {QuickModeType::weeklyTimerOne, "Weekly timer - every day"},
        {QuickModeType::weeklyTimerTwo, "Weekly timer - every 2nd day"},
        {QuickModeType::weeklyTimerThree, "Weekly timer - every 3rd day"},
        {QuickModeType::floorOnly, "Floor only"},
        {QuickModeType::fastMode, "Fast mode"},
        {QuickModeType::pickupMode, "Set pickup"},
        {QuickModeType::fbiIndicator, ""},
        {QuickModeType::delay, "Delay"}};
    for (const auto& row : rows) {
        EXPECT_EQ(QuickModeFeatureModel(row.type, true).toDict(),
                  (ValueMap{{"type", Value(row.text)}, {"isEnabled", Value(true)}}));
    }
    // Absent members are written as null under their keys, so the host receives both keys in any
    // case.
    EXPECT_EQ(QuickModeFeatureModel().toDict(),
              (ValueMap{{"type", Value()}, {"isEnabled", Value()}}));
    EXPECT_NE(QuickModeFeatureModel(QuickModeType::delay, true),
              QuickModeFeatureModel(QuickModeType::delay, std::nullopt));
}

}  // namespace
}  // namespace quellarion
