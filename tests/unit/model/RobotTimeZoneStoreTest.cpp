#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "model/time/RobotTimeZoneStore.h"
#include "platform/sim/FakeDeviceCalendar.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

using namespace std::chrono;

class RobotTimeZoneStoreTest : public ::testing::Test {
  protected:
    RobotTimeZoneStoreTest() { m_runtime.runtime().setLayer<platform::DeviceCalendar>(m_device); }

    testing::ScopedRuntime m_runtime;
    std::shared_ptr<platform::FakeDeviceCalendar> m_device =
        std::make_shared<platform::FakeDeviceCalendar>();
};

// What is stored under the key, and what the holders then use, on a phone at
// GMT+5:30.
TEST_F(RobotTimeZoneStoreTest, StoredValueOrPhoneOffset) {
    struct Row {
        const char* name;
        std::optional<Value> stored;
        std::optional<int> expectedStored;
        int expectedZone;
    };
    const std::vector<Row> rows = {
        {"absent", std::nullopt, std::nullopt, 330},
        {"robot at GMT", Value(0), 0, 0},
        {"east", Value(120), 120, 120},
        {"west", Value(-300), -300, -300},
        {"widest east", Value(1080), 1080, 1080},
        {"widest west", Value(-1080), -1080, -1080},
        {"beyond the widest fixed zone", Value(1081), std::nullopt, 330},
        {"a day", Value(1440), std::nullopt, 330},
        {"beyond a day", Value(32468), std::nullopt, 330},
        {"beyond a day west", Value(-1441), std::nullopt, 330},
        {"text", Value("120"), std::nullopt, 330},
        {"decimal", Value(120.0), std::nullopt, 330},
    };
    m_device->setZoneOffset(hours(5) + minutes(30));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.stored) {
            m_runtime.defaults().set("pwsTimeZone", *row.stored);
        } else {
            m_runtime.defaults().remove("pwsTimeZone");
        }
        EXPECT_EQ(RobotTimeZoneStore::storedZone(), row.expectedStored);
        EXPECT_EQ(RobotTimeZoneStore::zoneOrDeviceOffset(), row.expectedZone);
        // Reading never rewrites or drops what is stored.
        EXPECT_EQ(m_runtime.defaults().value("pwsTimeZone"), row.stored);
    }
}

TEST_F(RobotTimeZoneStoreTest, PhoneOffsetTruncatesTowardZero) {
    struct Row {
        seconds offset;
        int minutes;
    };
    const std::vector<Row> rows = {
        {hours(5) + minutes(30), 330},
        {-(hours(3) + minutes(30)), -210},
        {seconds(-59), 0},
        {seconds(119), 1},
        {seconds(-121), -2},
    };
    for (const auto& row : rows) {
        m_device->setZoneOffset(row.offset);
        EXPECT_EQ(RobotTimeZoneStore::deviceOffsetMinutes(), row.minutes) << row.offset.count();
    }
}

TEST_F(RobotTimeZoneStoreTest, StoreWritesAnIntegerAndRefusesNonZones) {
    EXPECT_TRUE(RobotTimeZoneStore::store(0));
    EXPECT_EQ(m_runtime.defaults().value("pwsTimeZone"), Value(0));
    EXPECT_EQ(RobotTimeZoneStore::zoneOrDeviceOffset(), 0);

    EXPECT_TRUE(RobotTimeZoneStore::store(-300));
    EXPECT_FALSE(RobotTimeZoneStore::store(32468));
    EXPECT_FALSE(RobotTimeZoneStore::store(-2000));
    EXPECT_EQ(RobotTimeZoneStore::storedZone(), -300);

    RobotTimeZoneStore::clear();
    EXPECT_FALSE(m_runtime.defaults().contains("pwsTimeZone"));
    EXPECT_EQ(RobotTimeZoneStore::zoneOrDeviceOffset(), -300);  // the pinned phone is at GMT-5
}

}  // namespace
}  // namespace quellarion
