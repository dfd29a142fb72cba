/*
 * Checks how a robot's time zone, held as minutes from GMT under "pwsTimeZone", is validated on
 * reading and writing, and when the phone's offset takes its place. The static calls find their
 * store and phone calendar through the current runtime's layers, so a test prepares those layers
 * first and then asks for the zone. Reads are cached per store, and the last test drives a
 * counting store through a chain of changes to pin down when the cache is renewed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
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
    // Both members are built before this body runs, so the fake is installed before any test asks
    // for an offset. Tests keep the shared handle to move the phone's zone later.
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
        // Empty for a missing value and for a rejected one alike; zone 0 is a real value and must
        // not be mistaken for either.
        std::optional<int> expectedStored;
        int expectedZone;
    };
    // The limit is 18 hours either way: 1080 is taken, 1081 is not. Kind counts as well as range,
    // so the text "120" and the decimal 120.0 are refused although 120 itself is a valid zone.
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
    // 5 * 60 + 30 = 330, a number no accepted row stores, so a fallback can't pass for a stored
    // zone.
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
    // The odd seconds tell truncation from flooring and rounding: -121 s gives -2 where flooring
    // gives -3, and 119 s gives 1 where rounding gives 2.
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
    // A refused write leaves the earlier zone in place, hence -300 is still read after both
    // attempts.
    EXPECT_FALSE(RobotTimeZoneStore::store(32468));
    EXPECT_FALSE(RobotTimeZoneStore::store(-2000));
    EXPECT_EQ(RobotTimeZoneStore::storedZone(), -300);

    RobotTimeZoneStore::clear();
    EXPECT_FALSE(m_runtime.defaults().contains("pwsTimeZone"));
    EXPECT_EQ(RobotTimeZoneStore::zoneOrDeviceOffset(), -300);  // the pinned phone is at GMT-5
}

// A memory store that counts its reads.
class CountingStore final : public platform::DefaultsStore {
  public:
    std::optional<Value> value(const std::string& key) const override {
        ++reads;
        return m_store.value(key);
    }
    std::optional<platform::Bytes> data(const std::string& key) const override {
        ++reads;
        return m_store.data(key);
    }
    bool set(const std::string& key, const Value& value) override {
        // The value goes in before the change is noted, so a read prompted by the change finds the
        // new one. The change is noted on this object, as it is the installed layer, not the inner
        // store.
        const bool stored = m_store.set(key, value);
        noteChange();
        return stored;
    }
    bool setData(const std::string& key, const platform::Bytes& data) override {
        const bool stored = m_store.setData(key, data);
        noteChange();
        return stored;
    }
    bool remove(const std::string& key) override {
        const bool removed = m_store.remove(key);
        noteChange();
        return removed;
    }
    bool contains(const std::string& key) const override { return m_store.contains(key); }

    // Mutable because the counted reads are const methods; contains() is not counted.
    mutable int reads = 0;

  private:
    platform::MemoryDefaultsStore m_store;
};

// The zone is read from the store once and again only after a change made
// through the store (of any key, by any writer), never from another store.
TEST_F(RobotTimeZoneStoreTest, TheZoneIsReadAgainOnlyAfterTheStoreChanged) {
    auto store = std::make_shared<CountingStore>();
    m_runtime.runtime().setLayer<platform::DefaultsStore>(store);
    m_device->setZoneOffset(hours(5) + minutes(30));
    struct Step {
        const char* name;
        std::function<void()> change;
        int expectedZone;
        int expectedReads;
    };
    // Steps build on each other and the read counts are running totals. Writing "kSelectedUUID"
    // leaves the zone at -60 but still costs a read, 3 to 4. A missing or refused value is cached
    // too: 5000 is read once, then 330 is given twice.
    const std::vector<Step> steps = {
        {"nothing stored", [] {}, 330, 1},
        {"read again", [] {}, 330, 1},
        {"written by the store's user", [] { RobotTimeZoneStore::store(120); }, 120, 2},
        {"read again", [] {}, 120, 2},
        {"written straight into the store", [&] { store->set("pwsTimeZone", Value(-60)); }, -60, 3},
        {"another key written", [&] { store->set("kSelectedUUID", Value("x")); }, -60, 4},
        {"read again", [] {}, -60, 4},
        {"removed", [&] { store->remove("pwsTimeZone"); }, 330, 5},
        {"stored beyond a zone", [&] { store->set("pwsTimeZone", Value(5000)); }, 330, 6},
        {"stored again", [&] { store->set("pwsTimeZone", Value(200)); }, 200, 7},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(RobotTimeZoneStore::zoneOrDeviceOffset(), step.expectedZone);
        // The second call must be answered from the cache, so the count may grow by one at most
        // per step.
        EXPECT_EQ(RobotTimeZoneStore::zoneOrDeviceOffset(), step.expectedZone);
        EXPECT_EQ(store->reads, step.expectedReads);
    }
    // A fresh runtime has a store of its own: what the last one held is not used.
    testing::ScopedRuntime next;
    next.runtime().setLayer<platform::DeviceCalendar>(m_device);
    EXPECT_EQ(RobotTimeZoneStore::storedZone(), std::nullopt);
    // The absent zone was just read from this store, so 45 shows up only if the write renews that
    // cached result.
    next.defaults().set("pwsTimeZone", Value(45));
    EXPECT_EQ(RobotTimeZoneStore::storedZone(), 45);
}

}  // namespace
}  // namespace quellarion
