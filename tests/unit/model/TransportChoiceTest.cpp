#include "model/session/TransportChoice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/SDKAnalyticsManager.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

// The stored text decides; anything but the four names, case included, reads
// as ble, and each write stores the raw name.
TEST(TransportChoiceTest, ReadsTheStoredTextAndStoresTheRawName) {
    testing::ScopedRuntime rt;
    const auto choice = TransportChoice::current();
    EXPECT_EQ(choice->conectivityType(), ConectivityType::ble);  // nothing stored
    struct Row {
        const char* stored;
        ConectivityType read;
    };
    const std::vector<Row> rows{{"wifi", ConectivityType::wifi},
                                {"manualBle", ConectivityType::manualBle},
                                {"manualWifi", ConectivityType::manualWifi},
                                {"Wifi", ConectivityType::ble},
                                {"", ConectivityType::ble}};
    for (const auto& row : rows) {
        rt.defaults().set("kConnectionTypeKey", Value(row.stored));
        EXPECT_EQ(choice->conectivityType(), row.read) << row.stored;
        // Every read refreshes what later analytics records carry.
        EXPECT_EQ(*SDKAnalyticsManager::generalMetaData().find("connectivityType"),
                  Value(rawValue(row.read)))
            << row.stored;
    }
    rt.defaults().set("kConnectionTypeKey", Value(std::int64_t{1}));
    EXPECT_EQ(choice->conectivityType(), ConectivityType::ble);
    choice->setConectivityType(ConectivityType::manualWifi);
    EXPECT_EQ(rt.defaults().string("kConnectionTypeKey"), "manualWifi");
    EXPECT_EQ(choice->conectivityType(), ConectivityType::manualWifi);
}

}  // namespace
}  // namespace quellarion
