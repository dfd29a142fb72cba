// What the simulated radio adds to the layer's contract: link latency on the
// manual clock, devices leaving and coming back, and its place in the runtime.
#include "platform/sim/SimulatedRadio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/BleService.h"
#include "platform/Runtime.h"
#include "support/ScopedRuntime.h"

namespace quellarion::testing {
namespace {

using namespace std::chrono_literals;
using platform::BleManagerState;

// Keeps one word per callback in order of arrival and drops the arguments, so a test can compare
// whole sequences.
struct Log final : platform::BleCentralDelegate {
    std::vector<std::string> events;
    void centralManagerDidDiscover(const std::shared_ptr<platform::BlePeripheral>&,
                                   const platform::BleAdvertisement&, int) override {
        events.push_back("discover");
    }
    void centralManagerDidConnect(const std::shared_ptr<platform::BlePeripheral>&) override {
        events.push_back("connected");
    }
    void centralManagerDidDisconnect(const std::shared_ptr<platform::BlePeripheral>&,
                                     const std::optional<platform::BleError>&) override {
        events.push_back("disconnected");
    }
};

TEST(SimulatedRadio, IsTheBackendOfTheTestRuntime) {
    ScopedRuntime rt;
    // Compares addresses: the runtime must hand out the very radio that the test controls, not
    // another one of the same type.
    EXPECT_EQ(rt.runtime().layer<platform::BleBackend>().get(), &rt.radio());
    EXPECT_EQ(rt.radio().centralManager()->state(), BleManagerState::poweredOn);
}

// Neither role may claim to be usable when no radio was installed: the central and the peripheral
// manager both report unsupported.
TEST(SimulatedRadio, LinuxWithoutABackendReportsUnsupported) {
    platform::Runtime::Options options;
    options.startKitThread = false;
    options.clock = std::make_shared<platform::ManualClock>();
    platform::Runtime rt(options);
    auto backend = rt.layer<platform::BleBackend>();
    EXPECT_EQ(backend->centralManager()->state(), BleManagerState::unsupported);
    EXPECT_EQ(backend->makePeripheralManager()->state(), BleManagerState::unsupported);
    rt.shutdown();
}

TEST(SimulatedRadio, ReportsWaitForTheLinkLatency) {
    ScopedRuntime rt;
    auto log = std::make_shared<Log>();
    auto central = rt.radio().centralManager();
    central->events().addDelegate(log);
    platform::SimulatedDevice::Config config;
    // Set explicitly so that both sides of the limit can be tested: nothing at 149 ms, the report
    // at 150 ms.
    config.latency = 150ms;
    auto device = rt.radio().addDevice(config);
    central->scanForPeripherals(std::nullopt, {});
    rt.drain();
    EXPECT_TRUE(log->events.empty());
    rt.advance(149ms);
    EXPECT_TRUE(log->events.empty());
    rt.advance(1ms);
    EXPECT_EQ(log->events, std::vector<std::string>{"discover"});
    // Ends discovery, so the log can grow only through the connection that follows.
    central->stopScan();
    central->connect(central->retrievePeripherals({device->identifier()}).at(0), {});
    // Connecting takes the latency anew, counted from connect(): 100 ms is too early and 50 ms
    // more completes the 150. Until then the log still holds just the discovery.
    rt.advance(100ms);
    EXPECT_EQ(log->events.size(), 1u);
    rt.advance(50ms);
    EXPECT_EQ(log->events.back(), "connected");
}

TEST(SimulatedRadio, AConnectionWaitsForADeviceOutOfRange) {
    ScopedRuntime rt;
    auto log = std::make_shared<Log>();
    auto central = rt.radio().centralManager();
    central->events().addDelegate(log);
    platform::SimulatedDevice::Config config;
    config.identifier = "AAAAAAAA-0000-4000-8000-000000000001";
    auto device = rt.radio().addDevice(config);
    // Fetched while the device is in range, since the test needs the peripheral after the device
    // has gone.
    auto peripheral = central->retrievePeripherals({config.identifier}).at(0);
    // The test's pointer is what keeps the device present, so code that stored another owning
    // pointer to it would break this step.
    device.reset();  // out of range
    rt.drain();
    central->connect(peripheral, {});
    rt.advance(30s);
    EXPECT_TRUE(log->events.empty()) << "no timeout of its own";
    EXPECT_EQ(peripheral->state(), platform::BlePeripheral::ConnectionState::connecting);
    // The same config gives the same identifier, by which the returning device is matched to the
    // waiting connection. No second connect() is made.
    device = rt.radio().addDevice(config);
    rt.drain();
    EXPECT_EQ(log->events, std::vector<std::string>{"connected"});
    // The device leaves again: the link is lost.
    device.reset();
    rt.drain();
    EXPECT_EQ(log->events.back(), "disconnected");
}

}  // namespace
}  // namespace quellarion::testing

namespace quellarion::testing {
namespace {

// The UUID comparison the radio and the kit use: upper-case text, the same
// with or without the shortcut for text that is upper-case already.
TEST(BleUuids, CompareAsUpperCaseText) {
    struct Case {
        std::string text;
        std::string normalized;
    };
    // Covers lower-case, upper-case, mixed and empty text. The first and third need converting,
    // while the second can take the shortcut.
    const std::vector<Case> cases{
        {"6e400001-b5a3-f393-e0a9-e50e24dcca9e", "6E400001-B5A3-F393-E0A9-E50E24DCCA9E"},
        {"6E400001-B5A3-F393-E0A9-E50E24DCCA9E", "6E400001-B5A3-F393-E0A9-E50E24DCCA9E"},
        {"Ab:cD", "AB:CD"},
        {"", ""},
        {"\xc3\xa9z", std::string("\xc3\xa9") + "Z"},  // bytes beyond ASCII as toupper leaves them
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(platform::normalizedUuid(c.text), c.normalized);
        // The arguments are not interchangeable: the first may have any case, the second must be
        // normalized already.
        EXPECT_TRUE(platform::sameNormalizedUuid(c.text, c.normalized));
        EXPECT_TRUE(platform::sameNormalizedUuid(c.normalized, c.normalized));
    }
    // Only the first argument is raised, so "ABC" is compared with "abc" and even identical texts
    // differ. A caller that passes an unnormalized second argument gets false, not an error.
    EXPECT_FALSE(platform::sameNormalizedUuid("abc", "abc"));  // the second is not upper-case
    // The next two differ in length and in the last character, so neither a common prefix nor an
    // early stop may count as equal.
    EXPECT_FALSE(platform::sameNormalizedUuid("abc", "ABCD"));
    EXPECT_FALSE(platform::sameNormalizedUuid("abd", "ABC"));
}

}  // namespace
}  // namespace quellarion::testing
