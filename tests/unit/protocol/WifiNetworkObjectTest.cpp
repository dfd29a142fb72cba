/*
 * Parses single network records written as hexadecimal text and compares the whole resulting
 * object with an expected one. A record holds the name, then one byte each for signal, security
 * and connection state. The table covers complete, cut and unreadable records, and a separate test
 * covers the dictionary form.
 */
#include "protocol/answers/WifiNetworkObject.h"

#include <gtest/gtest.h>

namespace quellarion {
namespace {

// ssidLength counts hexadecimal digits, not bytes: "AB" is 4142, so its length is 4.
struct NetworkCase {
    const char* name;
    const char* record;
    std::size_t ssidLength;
    WifiNetworkObject expected;
};

WifiNetworkObject network(std::string ssid, std::int64_t rssi, SecurityType security,
                          bool connected) {
    WifiNetworkObject n;
    n.ssid = std::move(ssid);
    n.rssi = rssi;
    n.security = security;
    n.isConnected = connected;
    return n;
}

void PrintTo(const NetworkCase& c, std::ostream* os) {
    *os << c.name;
}

class NetworkRecords : public ::testing::TestWithParam<NetworkCase> {};

TEST_P(NetworkRecords, ReadsOneRecord) {
    EXPECT_EQ(WifiNetworkObject(GetParam().record, GetParam().ssidLength), GetParam().expected);
}

// C4 is 196, read as a signed byte: 196 - 256 = -60. With length 0 the name takes no digits, so 41
// becomes the signal, 65, and 42 an invalid security type. An unreadable byte reads as 0 without
// disturbing the fields after it.
INSTANTIATE_TEST_SUITE_P(
    Records, NetworkRecords,
    ::testing::Values(NetworkCase{"named", "4142C40201", 4,
                                  network("AB", -60, SecurityType::wpa_wpa2_personal, true)},
                      NetworkCase{
                          "hidden", "4142C40201", 0,
                          network("hidden_network", 65, SecurityType::invalidSecurityType, false)},
                      NetworkCase{"securityOutOfRange", "41C40701", 2,
                                  network("A", -60, SecurityType::invalidSecurityType, true)},
                      NetworkCase{"positiveSignal", "417F0400", 2,
                                  network("A", 127, SecurityType::wpa_wpa2_enterprise, false)},
                      NetworkCase{"cutAfterName", "4142", 4,
                                  network("AB", 0, SecurityType::invalidSecurityType, false)},
                      NetworkCase{"notHexadecimal", "41zz0201", 2,
                                  network("A", 0, SecurityType::wpa_wpa2_personal, true)},
                      NetworkCase{"nameLongerThanRecord", "41", 8,
                                  network("A", 0, SecurityType::invalidSecurityType, false)}),
    [](const auto& info) { return std::string(info.param.name); });

// The security entry is itself a map, from the code as text to its label.
TEST(WifiNetworkObjectTest, DictionaryNamesTheSecurity) {
    const auto dict = WifiNetworkObject("4142C40201", 4).toDict();
    EXPECT_EQ(Value(dict).json(),
              Value(ValueMap{{"ssid", Value("AB")},
                             {"rssi", Value(-60)},
                             {"security", Value(ValueMap{{"2", Value("WPA/WPA2 - personal")}})},
                             {"isConnected", Value(true)}})
                  .json());
}

}  // namespace
}  // namespace quellarion
