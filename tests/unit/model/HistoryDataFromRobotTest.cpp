/*
 * Checks the dictionary that HistoryDataFromRobot::toDict builds from two optional counters and a
 * record text. Both keys are expected in every state tried here, so an unknown count shows up as
 * an empty Value, not as a missing key.
 */
#include "model/holders/HistoryDataFromRobot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quellarion {
namespace {

// The first-upload counter wins while it is above zero: 12 with 5 pending gives 12. At zero the
// other counter takes over, so 0 with 5 gives 5. An unset first counter gives an empty Value even
// when 5 are pending.
TEST(HistoryDataFromRobotTest, RemainingCountIsPresentWithoutValueWhileUnknown) {
    struct Row {
        std::optional<std::int64_t> firstUpload;
        std::optional<std::int64_t> pending;
        Value remaining;
    };
    const std::vector<Row> rows = {
        {12, std::nullopt, Value(12)},
        {12, 5, Value(12)},
        {0, 5, Value(5)},
        {0, std::nullopt, Value()},
        {std::nullopt, 5, Value()},
        {std::nullopt, std::nullopt, Value()},
    };
    for (const auto& row : rows) {
        HistoryDataFromRobot holder;
        holder.numberOfPendingDataFirstUpload = row.firstUpload;
        holder.numberOfPendingData = row.pending;
        const ValueMap dict = holder.toDict();
        EXPECT_EQ(dict.keys(), (std::vector<std::string>{"RemainNumberOfPendingHistoryDataToUpload",
                                                         "TopHistoryData"}));
        // -99 only marks an unset counter in the failure message.
        EXPECT_EQ(*dict.find("RemainNumberOfPendingHistoryDataToUpload"), row.remaining)
            << row.firstUpload.value_or(-99) << "/" << row.pending.value_or(-99);
    }
}

TEST(HistoryDataFromRobotTest, TopRecordIsEmptyTextUntilOneArrives) {
    HistoryDataFromRobot holder;
    EXPECT_EQ(*holder.toDict().find("TopHistoryData"), Value(""));
    holder.systemData = "ab03ff";
    EXPECT_EQ(*holder.toDict().find("TopHistoryData"), Value("ab03ff"));
}

}  // namespace
}  // namespace quellarion
