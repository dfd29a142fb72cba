// The contract of the Bluetooth layer, as a table of cases that runs on every
// backend: each backend registers a factory of its test bed below.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/BleBackend.h"
#include "support/BleTestBed.h"
#include "support/BluezBleTestBed.h"
#include "support/SimulatedBleTestBed.h"

namespace quellarion::testing {
namespace {

using platform::BleCentral;
using platform::BleCharacteristic;
using platform::BleError;
using platform::BleManagerState;
using platform::BlePeripheral;
using platform::BleService;

// Spelled in upper case here, while one scan case passes the lower-case form of this same UUID and
// expects the same result, so filters must compare UUIDs without regard to case.
const std::string kService = "FD5ABBA0-3935-11E5-85A6-0002A5D5C51B";
// The robot's characteristic and the phone's differ in one digit and belong to services with the
// same UUID: the device notifies on this one, the phone publishes the next one and the device
// subscribes to it.
const std::string kDeviceChar = "FD5ABBA2-3935-11E5-85A6-0002A5D5C51B";
const std::string kPhoneChar = "FD5ABBA1-3935-11E5-85A6-0002A5D5C51B";
const std::string kOtherService = "0000180F-0000-1000-8000-00805F9B34FB";

BleService deviceService() {
    return BleService{
        kService, true, {BleCharacteristic{kDeviceChar, BleCharacteristic::notify, 0}}};
}
BleService phoneService() {
    return BleService{
        kService,
        true,
        {BleCharacteristic{kPhoneChar, BleCharacteristic::notify, BleCharacteristic::readable}}};
}

// Records every report of the three roles as text, and fails when a report
// runs inside a call of the test (`busy`).
struct Recorder final : platform::BleCentralDelegate,
                        platform::BlePeripheralDelegate,
                        platform::BlePeripheralManagerDelegate {
    // Entries are compared as whole vectors, so both the order of reports and any extra report
    // matter to a test.
    std::vector<std::string> log;
    // Tests read it with operator[], so a peer that was never reported counts as 0 instead of
    // failing the lookup.
    std::map<std::string, int> discovered;  // identifier -> reports
    std::map<std::string, std::string> localNames, gapNames;
    std::map<std::string, int> rssi;
    std::shared_ptr<BlePeripheral> last;
    std::vector<BleCentral> subscribers;
    std::vector<std::vector<std::uint8_t>> values;
    // Set around a call made by the test and cleared before the queue is drained. A report that
    // arrives while it is true was delivered inside the caller's own stack frame.
    bool busy = false;
    int reentered = 0;

    // A re-entered report is still logged, so a test can check the order of reports and the
    // absence of re-entry separately.
    void note(std::string s) {
        if (busy) {
            ++reentered;
        }
        log.push_back(std::move(s));
    }
    // Gives a suffix for the log entry. No error gives no suffix, so "disconnected" means a clean
    // end and "disconnected:lost" a broken link, and exact comparison keeps the two apart.
    static std::string err(const std::optional<BleError>& e) {
        if (!e) {
            return "";
        }
        switch (e->code) {
            case BleError::Code::connectionFailed:
                return ":failed";
            case BleError::Code::connectionLost:
                return ":lost";
            case BleError::Code::notConnected:
                return ":notConnected";
            // Codes without a suffix of their own end up here, so an unexpected error still
            // changes the entry and breaks an exact comparison.
            default:
                return ":error";
        }
    }
    void centralManagerDidUpdateState(BleManagerState s) override {
        note("central:" + platform::stateName(s));
    }
    void centralManagerDidDiscover(const std::shared_ptr<BlePeripheral>& p,
                                   const platform::BleAdvertisement& ad, int r) override {
        note("discover");
        // Counts each report, while the names and the signal strength below keep the values of the
        // newest one. An absent name is stored as "-", which keeps it distinct from an empty name.
        ++discovered[p->identifier()];
        localNames[p->identifier()] = ad.localName.value_or("-");
        gapNames[p->identifier()] = p->name().value_or("-");
        rssi[p->identifier()] = r;
        // Holds the object that discovery handed out, so that a test can compare it with the one
        // retrieval returns.
        last = p;
    }
    void centralManagerDidConnect(const std::shared_ptr<BlePeripheral>&) override {
        note("connected");
    }
    void centralManagerDidFailToConnect(const std::shared_ptr<BlePeripheral>&,
                                        const std::optional<BleError>& e) override {
        note("failToConnect" + err(e));
    }
    void centralManagerDidDisconnect(const std::shared_ptr<BlePeripheral>&,
                                     const std::optional<BleError>& e) override {
        note("disconnected" + err(e));
    }
    void peripheralDidDiscoverServices(BlePeripheral&, const std::optional<BleError>& e) override {
        note("services" + err(e));
    }
    void peripheralDidDiscoverCharacteristics(BlePeripheral&, const std::string&,
                                              const std::optional<BleError>& e) override {
        note("characteristics" + err(e));
    }
    void peripheralDidUpdateNotificationState(BlePeripheral&, const std::string&, bool on,
                                              const std::optional<BleError>& e) override {
        note(std::string("notifying:") + (on ? "on" : "off") + err(e));
    }
    void peripheralDidReadRSSI(BlePeripheral&, int r, const std::optional<BleError>& e) override {
        note("rssi:" + std::to_string(r) + err(e));
    }
    void peripheralDidUpdateValue(BlePeripheral&, const std::string&,
                                  const std::optional<std::vector<std::uint8_t>>& v,
                                  const std::optional<BleError>&) override {
        note("value");
        // A report without a value adds an empty vector, so this list grows in step with the
        // "value" entries in the log.
        values.push_back(v.value_or(std::vector<std::uint8_t>{}));
    }
    void peripheralManagerDidUpdateState(BleManagerState s) override {
        note("gatt:" + platform::stateName(s));
    }
    void peripheralManagerDidAddService(const std::string&,
                                        const std::optional<BleError>& e) override {
        note("added" + err(e));
    }
    void peripheralManagerDidSubscribe(const BleCentral& c, const std::string&) override {
        note("subscribed");
        subscribers.push_back(c);
    }
    void peripheralManagerDidUnsubscribe(const BleCentral&, const std::string&) override {
        note("unsubscribed");
    }
    void peripheralManagerIsReadyToUpdateSubscribers() override { note("ready"); }

    // Matches whole entries: count("disconnected") does not include "disconnected:lost".
    int count(const std::string& entry) const {
        return static_cast<int>(std::count(log.begin(), log.end(), entry));
    }
};

class BleBackendContract : public ::testing::TestWithParam<BleBackendFactory> {
  protected:
    // Runs before each test, and ConnectionReports calls it again for each of its cases, so it
    // must replace everything a previous case left: the recorder, the central and the bed.
    void SetUp() override {
        rec = std::make_shared<Recorder>();
        // Lets go of the old central before the bed whose backend it came from is replaced.
        central.reset();
        bed = GetParam().make();
        ASSERT_TRUE(bed->ready()) << GetParam().name << " test bed: " << bed->failure();
        central = bed->backend().centralManager();
        // The central does not keep its delegates alive, as the tests further down show, so the
        // fixture's own pointer is what keeps this recorder listening.
        central->events().addDelegate(rec);
    }

    // A peer that matches the service filter. Its GAP name and its advertised local name differ on
    // purpose, so a backend that mixes them up is noticed. Tests ask the added peer for its
    // identifier rather than reuse the one given here.
    BlePeerSpec robot(std::string id = "11111111-2222-4333-8444-555555555555") {
        BlePeerSpec s;
        s.identifier = std::move(id);
        s.gapName = "K7351PVN";
        s.localName = "142239224A57";
        s.advertisedServices = {kService};
        s.services = {deviceService()};
        s.rssi = -55;
        return s;
    }
    // Calls f as the test's own call: a report inside it counts as re-entered.
    template <class F>
    auto call(F&& f) {
        // The flag covers f itself and not the work f queues: that runs in a later drain, when the
        // flag is down again. A backend that answers from inside the call therefore raises
        // `reentered`.
        rec->busy = true;
        // A void result cannot be stored in a variable, so the two kinds of call need separate
        // branches to lower the flag after f has run.
        if constexpr (std::is_void_v<decltype(f())>) {
            f();
            rec->busy = false;
        } else {
            auto r = f();
            rec->busy = false;
            return r;
        }
    }
    // Scans for the robot service, connects to the peer and subscribes the phone
    // to the device's characteristic.
    std::shared_ptr<BlePeripheral> connectAndListen(BlePeer& peer) {
        call([&] { central->scanForPeripherals(std::vector<std::string>{kService}, {}); });
        bed->drain();
        // at(0) throws when the central does not know the peer, which ends the test here instead
        // of letting it go on with a null peripheral.
        auto peripheral = central->retrievePeripherals({peer.identifier()}).at(0);
        central->stopScan();
        // Drops the discovery entries, so the log of a successful run begins with "connected" and
        // a test can compare it from the start.
        rec->log.clear();
        peripheral->setDelegate(rec);
        call([&] { central->connect(peripheral, {}); });
        // Each step is drained before the next one is asked for. The requests that follow need a
        // link, and without one they are answered with notConnected.
        bed->drain();
        call([&] { peripheral->discoverServices(std::vector<std::string>{kService}); });
        bed->drain();
        call([&] { peripheral->discoverCharacteristics(std::nullopt, kService); });
        bed->drain();
        call([&] { peripheral->setNotifyValue(true, kService, kDeviceChar); });
        bed->drain();
        return peripheral;
    }
    // Returns a manager that already has the phone's service. The first drain lets anything queued
    // by creating the manager run before the service is added, the second delivers the "added"
    // report. The recorder's log is not cleared here.
    std::shared_ptr<platform::BlePeripheralManager> publish() {
        auto gatt = bed->backend().makePeripheralManager();
        gatt->setDelegate(rec);
        bed->drain();
        call([&] { gatt->addService(phoneService()); });
        bed->drain();
        return gatt;
    }

  public:
    // Public because the case functions in ConnectionReports reach these members through a
    // BleBackendContract reference, which protected access would refuse inside the derived test
    // class. Members are destroyed in reverse order, so the central goes before the bed it came
    // from.
    std::unique_ptr<BleTestBed> bed;
    std::shared_ptr<platform::BleCentralManager> central;
    std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
};

// One scan and the reports it should give. The scan runs for `seconds` plus one millisecond of the
// bed's time, so 0 checks just the first round of reports.
struct ScanCase {
    std::string name;
    std::optional<std::vector<std::string>> filter;
    bool allowDuplicates;
    int seconds;
    std::map<std::string, int> expected;  // peer -> discovery reports
};

TEST_P(BleBackendContract, ScanHonoursTheServiceFilterAndDuplicates) {
    // Peer A advertises the robot service, B the other one and C none. C therefore shows up just
    // in the unfiltered scans, and an empty filter must behave like no filter. Two services in a
    // filter mean either of them: A and B both match, though neither advertises both.
    const std::vector<ScanCase> cases = {
        {"robot service",
         std::vector<std::string>{kService},
         false,
         3,
         {{"A", 1}, {"B", 0}, {"C", 0}}},
        {"lower-case filter",
         std::vector<std::string>{"fd5abba0-3935-11e5-85a6-0002a5d5c51b"},
         false,
         0,
         {{"A", 1}, {"B", 0}, {"C", 0}}},
        {"no filter", std::nullopt, false, 3, {{"A", 1}, {"B", 1}, {"C", 1}}},
        {"empty filter", std::vector<std::string>{}, false, 0, {{"A", 1}, {"B", 1}, {"C", 1}}},
        {"two services",
         std::vector<std::string>{kService, kOtherService},
         false,
         0,
         {{"A", 1}, {"B", 1}, {"C", 0}}},
        {"duplicates", std::vector<std::string>{kService}, true, 3, {{"A", 4}, {"B", 0}, {"C", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own bed, central and recorder, since reports or known devices left
        // from an earlier scan would spoil the counts.
        auto localBed = GetParam().make();
        ASSERT_TRUE(localBed->ready()) << localBed->failure();
        auto localCentral = localBed->backend().centralManager();
        auto r = std::make_shared<Recorder>();
        localCentral->events().addDelegate(r);
        std::map<std::string, std::string> ids;
        std::vector<std::unique_ptr<BlePeer>> peers;
        for (const std::string name : {"A", "B", "C"}) {
            auto s = robot();
            // Gives each peer its own last digit: 'A' - 'A' + '1' is '1', and 'C' gives '3'. Equal
            // identifiers would merge the peers' counts in the recorder's map.
            s.identifier =
                "00000000-0000-4000-8000-00000000000" + std::string(1, name[0] - 'A' + '1');
            s.advertisedServices = name == "A"   ? std::vector<std::string>{kService}
                                   : name == "B" ? std::vector<std::string>{kOtherService}
                                                 : std::vector<std::string>{};
            // The peers are held until the case ends, so they are still there during the scan and
            // after it.
            peers.push_back(localBed->addPeer(s));
            ids[name] = peers.back()->identifier();
        }
        // Called without the fixture's call(), because that watches the fixture's recorder and not
        // this local one. The empty log right after the scan call proves the same thing.
        localCentral->scanForPeripherals(c.filter, {c.allowDuplicates});
        EXPECT_TRUE(r->log.empty()) << "a discovery ran inside the scan call";
        localBed->drain();
        // The extra millisecond puts the end just past a full second. With one report at the start
        // and one for each second, 3001 ms gives the 4 reports expected of "duplicates"; without
        // duplicates the same time must still give 1.
        localBed->settle(std::chrono::milliseconds(1000 * c.seconds + 1));
        for (const auto& [name, n] : c.expected) {
            EXPECT_EQ(r->discovered[ids[name]], n) << name;
        }
        localCentral->stopScan();
        // Three more seconds would be enough for further duplicates, so the unchanged counts show
        // that stopScan really ended the reports.
        localBed->settle(std::chrono::seconds(3));
        for (const auto& [name, n] : c.expected) {
            EXPECT_EQ(r->discovered[ids[name]], n) << name << " after stopScan";
        }
    }
}

TEST_P(BleBackendContract, DiscoveryCarriesGapNameLocalNameAndRssi) {
    auto peer = bed->addPeer(robot());
    central->scanForPeripherals(std::nullopt, {});
    bed->drain();
    const auto id = peer->identifier();
    // Must hold before the names are checked: without a report the lookups below would compare
    // default values.
    ASSERT_EQ(rec->discovered[id], 1);
    EXPECT_EQ(rec->gapNames[id], "K7351PVN");
    EXPECT_EQ(rec->localNames[id], "142239224A57");
    EXPECT_EQ(rec->rssi[id], -55);
    // One object per device: discovery and retrieval give the same peripheral.
    auto retrieved =
        central->retrievePeripherals({"00000000-0000-4000-8000-0000000000FF", peer->identifier()});
    // An identifier the central does not know is left out of the result, without a null in its
    // place, so two requested identifiers give one peripheral.
    ASSERT_EQ(retrieved.size(), 1u);
    // Compares the pointers, not the contents. State and delegate set through one pointer must be
    // visible through the other.
    EXPECT_EQ(retrieved[0], rec->last);
}

TEST_P(BleBackendContract, AdvertisementAfterTheScanStartedIsReported) {
    auto spec = robot();
    auto peer = bed->addPeer(spec);
    // Silenced before the scan starts, so the first drain finds nothing to report. The scan is
    // still running when advertising begins, and no second scan call is needed.
    peer->setAdvertising(false);
    central->scanForPeripherals(std::nullopt, {});
    bed->drain();
    EXPECT_EQ(rec->discovered[peer->identifier()], 0);
    peer->setAdvertising(true);
    bed->drain();
    EXPECT_EQ(rec->discovered[peer->identifier()], 1);
}

// One connection attempt and what follows it. `after` may be null, and it runs inside call(), so
// the reports it causes must wait for the next drain. `deviceDowns` is how often the peer itself
// saw its link end.
struct LinkCase {
    std::string name;
    bool accepts;
    std::function<void(BleBackendContract&, BlePeer&, std::shared_ptr<BlePeripheral>)> after;
    std::vector<std::string> expected;  // central reports, in order
    int deviceDowns;
};

TEST_P(BleBackendContract, ConnectionReports) {
    // The suffix tells who ended the link: a cancel by the phone gives a plain "disconnected", an
    // end from the device gives ":lost". A refused attempt never had a link, so the peer counts no
    // link down.
    const std::vector<LinkCase> cases = {
        {"connected", true, nullptr, {"connected"}, 0},
        {"refused", false, nullptr, {"failToConnect:failed"}, 0},
        {"phone cancels",
         true,
         [](BleBackendContract& t, BlePeer&, std::shared_ptr<BlePeripheral> p) {
             t.central->cancelPeripheralConnection(p);
         },
         {"connected", "disconnected"},
         1},
        {"device ends the link",
         true,
         [](BleBackendContract&, BlePeer& peer, std::shared_ptr<BlePeripheral>) {
             peer.disconnect();
         },
         {"connected", "disconnected:lost"},
         1},
        {"cancel of a link that is gone",
         true,
         [](BleBackendContract& t, BlePeer& peer, std::shared_ptr<BlePeripheral> p) {
             peer.disconnect();
             // This function already runs inside call(), so the drain would make the expected
             // "disconnected:lost" look re-entered. The flag is lowered for the drain and raised
             // again so that the cancel below is watched too.
             t.rec->busy = false;
             t.bed->drain();
             t.rec->busy = true;
             // The link has been reported as ended, so this cancel must add neither a second
             // "disconnected" nor a second link down.
             t.central->cancelPeripheralConnection(p);
         },
         {"connected", "disconnected:lost"},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with a new bed and an empty recorder; otherwise the exact comparison of
        // the log would also see the entries of the cases before.
        SetUp();
        auto spec = robot();
        spec.acceptsConnections = c.accepts;
        auto peer = bed->addPeer(spec);
        auto p = central->retrievePeripherals({peer->identifier()}).at(0);
        call([&] { central->connect(p, {false, true}); });
        // Even a refusal must not be reported before the queue is drained.
        EXPECT_TRUE(rec->log.empty());
        bed->drain();
        if (c.after) {
            call([&] { c.after(*this, *peer, p); });
            bed->drain();
        }
        EXPECT_EQ(rec->log, c.expected);
        EXPECT_EQ(peer->linkDowns(), c.deviceDowns);
        EXPECT_EQ(rec->reentered, 0);
        // Derived from the last expected report: a case that ends in "connected" must leave the
        // peripheral connected, and each other ending, the refusal included, must leave it
        // disconnected.
        EXPECT_EQ(p->state(), c.expected.back() == "connected"
                                  ? BlePeripheral::ConnectionState::connected
                                  : BlePeripheral::ConnectionState::disconnected);
    }
}

TEST_P(BleBackendContract, PeripheralRequestsNeedALink) {
    auto peer = bed->addPeer(robot());
    auto p = central->retrievePeripherals({peer->identifier()}).at(0);
    p->setDelegate(rec);
    // All three requests are made before anything is delivered, so the log also shows that the
    // answers come in the order of the requests.
    call([&] {
        p->discoverServices(std::nullopt);
        p->readRSSI();
        p->setNotifyValue(true, kService, kDeviceChar);
    });
    bed->drain();
    // A failed request still gets its answer, with neutral values beside the error: a signal
    // strength of 0, and notifications off although on was asked for.
    EXPECT_EQ(rec->log, (std::vector<std::string>{"services:notConnected", "rssi:0:notConnected",
                                                  "notifying:off:notConnected"}));
}

TEST_P(BleBackendContract, NotificationsFromTheDeviceRespectTheMtu) {
    auto spec = robot();
    // A notification carries 3 bytes of protocol header, so 23 leaves 20 for the value.
    spec.mtu = 23;  // 20 bytes a notification
    auto peer = bed->addPeer(spec);
    EXPECT_FALSE(peer->notify(kDeviceChar, {1})) << "not connected";
    auto p = connectAndListen(*peer);
    EXPECT_EQ(rec->log, (std::vector<std::string>{"connected", "services", "characteristics",
                                                  "notifying:on"}));
    // Discovery fills these lists on the peripheral itself; the reports just say that they are
    // ready.
    ASSERT_EQ(p->services().size(), 1u);
    ASSERT_EQ(p->services()[0].characteristics.size(), 1u);
    // Both sides of the limit: 20 bytes go out and 21 are refused at once. The refused value is
    // not cut to fit, so exactly one value of 20 bytes arrives.
    EXPECT_TRUE(peer->notify(kDeviceChar, std::vector<std::uint8_t>(20, 0x61)));
    EXPECT_FALSE(peer->notify(kDeviceChar, std::vector<std::uint8_t>(21, 0x61)));
    bed->drain();
    ASSERT_EQ(rec->values.size(), 1u);
    EXPECT_EQ(rec->values[0].size(), 20u);
    call([&] { p->readRSSI(); });
    bed->drain();
    EXPECT_EQ(rec->log.back(), "rssi:-55");
}

TEST_P(BleBackendContract, SubscriberIsReportedWithItsIdentityAndMtu) {
    auto spec = robot();
    spec.mtu = 185;
    auto peer = bed->addPeer(spec);
    auto gatt = publish();
    auto p = connectAndListen(*peer);
    // Drops the entries of publishing and connecting, since the whole log is compared after the
    // link has ended.
    rec->log.clear();
    // A characteristic the phone did not publish is refused in the return value, without a report
    // to the phone.
    EXPECT_FALSE(peer->subscribeToPhone("FD5ABBA9-3935-11E5-85A6-0002A5D5C51B"));
    ASSERT_TRUE(peer->subscribeToPhone(kPhoneChar));
    bed->drain();
    ASSERT_EQ(rec->subscribers.size(), 1u);
    // The same device has one identity in both roles: as a peripheral this central connected to,
    // and as a central that subscribed to the phone.
    EXPECT_EQ(rec->subscribers[0].identifier, p->identifier());
    // The MTU of 185 less the 3-byte header.
    EXPECT_EQ(rec->subscribers[0].maximumUpdateValueLength, 182u);
    EXPECT_EQ(gatt->subscribedCentrals(kPhoneChar), rec->subscribers);
    // The link ends: the subscription ends with it.
    peer->disconnect();
    bed->drain();
    // The order counts: the end of the link is reported first, the end of the subscription second.
    EXPECT_EQ(rec->log,
              (std::vector<std::string>{"subscribed", "disconnected:lost", "unsubscribed"}));
    EXPECT_TRUE(gatt->subscribedCentrals(kPhoneChar).empty());
}

TEST_P(BleBackendContract, UpdateValueRefusals) {
    auto spec = robot();
    spec.mtu = 23;
    auto peer = bed->addPeer(spec);
    auto gatt = publish();
    connectAndListen(*peer);
    ASSERT_TRUE(peer->subscribeToPhone(kPhoneChar));
    bed->drain();
    const auto me = rec->subscribers.at(0);
    // With an MTU of 23 the limit is 20 bytes, so these two values lie on either side of it.
    const std::vector<std::uint8_t> fits(20, 0x41), tooLong(21, 0x41);

    EXPECT_FALSE(gatt->updateValue(tooLong, kPhoneChar, {me})) << "longer than the MTU allows";
    EXPECT_FALSE(gatt->updateValue(fits, "FD5ABBA9-3935-11E5-85A6-0002A5D5C51B", {me}))
        << "not published";
    EXPECT_TRUE(gatt->updateValue(fits, kPhoneChar, {me}));
    bed->drain();
    // The value that was too long and the one for an unknown characteristic left no trace at the
    // device.
    EXPECT_EQ(peer->received(), (std::vector<std::vector<std::uint8_t>>{fits}));

    // A full transmit queue refuses, then reports room once.
    bed->setTransmitQueueCapacity(2);
    rec->log.clear();
    // An empty list of centrals addresses the subscribers of the characteristic: this value is one
    // of the three the device has received further down.
    EXPECT_TRUE(gatt->updateValue({1}, kPhoneChar, {}));
    EXPECT_TRUE(gatt->updateValue({2}, kPhoneChar, {me}));
    // Values 1 and 2 fill the queue of two, so 3 and 4 are refused and dropped. It is the sender
    // who must try again after "ready".
    EXPECT_FALSE(gatt->updateValue({3}, kPhoneChar, {me}));
    EXPECT_FALSE(gatt->updateValue({4}, kPhoneChar, {me}));
    bed->drain();
    // Two refusals give one report, not one each.
    EXPECT_EQ(rec->count("ready"), 1);
    // The value of 20 bytes from above, then 1 and 2; neither refused value was sent later.
    EXPECT_EQ(peer->received().size(), 3u);
    EXPECT_TRUE(gatt->updateValue({3}, kPhoneChar, {me}));
    bed->drain();
    EXPECT_EQ(rec->count("ready"), 1) << "room is reported only after a refusal";
    EXPECT_EQ(peer->received().back(), std::vector<std::uint8_t>{3});

    // Withdrawn services end the subscription; nothing is sent.
    gatt->removeAllServices();
    // False although the link is still up, because nothing is published any more.
    EXPECT_FALSE(gatt->updateValue({5}, kPhoneChar, {me}));
}

TEST_P(BleBackendContract, PowerStateChangesMidConnection) {
    auto peer = bed->addPeer(robot());
    auto gatt = publish();
    auto p = connectAndListen(*peer);
    ASSERT_TRUE(peer->subscribeToPhone(kPhoneChar));
    bed->drain();
    rec->log.clear();

    // The states follow one another without the radio coming back in between. The first one ends
    // the link and the others find it already down, so the peer counts a single link down after
    // the loop.
    for (auto state : {BleManagerState::poweredOff, BleManagerState::resetting,
                       BleManagerState::unauthorized, BleManagerState::unsupported}) {
        SCOPED_TRACE(platform::stateName(state));
        call([&] { bed->setPower(state); });
        bed->drain();
        EXPECT_EQ(central->state(), state);
        EXPECT_EQ(gatt->state(), state);
        // The log is not cleared between the states, so a count of 1 also shows that no later
        // state repeated this report.
        EXPECT_EQ(rec->count("central:" + platform::stateName(state)), 1);
        EXPECT_EQ(rec->count("gatt:" + platform::stateName(state)), 1);
        EXPECT_EQ(p->state(), BlePeripheral::ConnectionState::disconnected);
        EXPECT_FALSE(peer->isConnected());
        EXPECT_FALSE(gatt->updateValue({1}, kPhoneChar, {}));
        EXPECT_FALSE(peer->notify(kDeviceChar, {1}));
        // Requests made while the radio cannot be used must have no lasting effect: no scan runs
        // after the drain, and no connection has appeared by the next round.
        central->connect(p, {});
        central->scanForPeripherals(std::nullopt, {});
        bed->drain();
        EXPECT_FALSE(central->isScanning());
    }
    EXPECT_EQ(peer->linkDowns(), 1);
    EXPECT_EQ(rec->count("disconnected"), 0) << "a radio going off reports its state only";
    EXPECT_EQ(rec->reentered, 0);

    bed->setPower(BleManagerState::poweredOn);
    bed->drain();
    // The manager's report comes last, so nothing asked for while the radio was off is caught up
    // on after it. The connection has to be requested again.
    EXPECT_EQ(rec->log.back(), "gatt:poweredOn");
    central->connect(p, {});
    bed->drain();
    EXPECT_EQ(rec->log.back(), "connected");
    EXPECT_FALSE(peer->subscribeToPhone(kPhoneChar)) << "the phone's services went with the power";
}

TEST_P(BleBackendContract, EveryUserHearsEveryCentralReportWhileAlive) {
    auto second = std::make_shared<Recorder>();
    auto third = std::make_shared<Recorder>();
    central->events().addDelegate(second);
    central->events().addDelegate(second);  // once only
    central->events().addDelegate(third);
    auto peer = bed->addPeer(robot());
    central->scanForPeripherals(std::nullopt, {});
    // Posted already; the one removed and the one gone before delivery hear nothing.
    central->events().removeDelegate(second.get());
    std::weak_ptr<Recorder> weakThird = third;
    third.reset();
    bed->drain();
    EXPECT_EQ(rec->count("discover"), 1);
    EXPECT_EQ(second->log.size(), 0u);
    EXPECT_TRUE(weakThird.expired());
    // A removed delegate may come back, and it then hears later reports once like everyone else.
    central->events().addDelegate(second);
    bed->setPower(BleManagerState::poweredOff);
    bed->drain();
    EXPECT_EQ(rec->count("central:poweredOff"), 1);
    EXPECT_EQ(second->count("central:poweredOff"), 1);
}

TEST_P(BleBackendContract, ReportsOfAGoneDelegateAreDropped) {
    auto peer = bed->addPeer(robot());
    auto p = connectAndListen(*peer);
    auto gatt = publish();
    auto other = std::make_shared<Recorder>();
    // Replaces the recorder that connectAndListen and publish had set. From here on a value or a
    // subscription belongs to `other`.
    p->setDelegate(other);
    gatt->setDelegate(other);
    peer->notify(kDeviceChar, {1});
    peer->subscribeToPhone(kPhoneChar);
    std::weak_ptr<Recorder> weak = other;
    // The reports are queued but not delivered yet. Neither the peripheral nor the manager may
    // keep the delegate alive until they are.
    other.reset();
    bed->drain();
    EXPECT_TRUE(weak.expired());
    // Reports queued for the gone delegate never reached the first one either.
    EXPECT_EQ(rec->count("value"), 0);
    EXPECT_EQ(rec->count("subscribed"), 0);
}

TEST_P(BleBackendContract, ACallInsideAReportIsNotAnsweredInsideIt) {
    // Calls back into the central from inside its reports. `depth` is above 1 if a second report
    // begins while the first is still on the stack, and `maxDepth` remembers that after the
    // counter has dropped again.
    struct Reconnector final : platform::BleCentralDelegate {
        std::shared_ptr<platform::BleCentralManager> central;
        int depth = 0, maxDepth = 0, connects = 0;
        void centralManagerDidDiscover(const std::shared_ptr<BlePeripheral>& p,
                                       const platform::BleAdvertisement&, int) override {
            ++depth;
            maxDepth = std::max(maxDepth, depth);
            // Stops the scan and connects in the same report. The scan allows duplicates, so a
            // stop that did not take effect at once could bring more discoveries and further
            // connection attempts.
            central->stopScan();
            central->connect(p, {});
            --depth;
        }
        void centralManagerDidConnect(const std::shared_ptr<BlePeripheral>& p) override {
            ++depth;
            maxDepth = std::max(maxDepth, depth);
            ++connects;
            central->cancelPeripheralConnection(p);
            --depth;
        }
    };
    auto r = std::make_shared<Reconnector>();
    r->central = central;
    central->events().addDelegate(r);
    auto peer = bed->addPeer(robot());
    // Duplicates are allowed, and the two seconds leave time for repeated reports. The exact log
    // below shows a single chain: discover, connect, cancel, disconnect.
    central->scanForPeripherals(std::nullopt, {true});
    bed->settle(std::chrono::seconds(2));
    EXPECT_EQ(r->connects, 1);
    EXPECT_EQ(r->maxDepth, 1);
    EXPECT_EQ(rec->log, (std::vector<std::string>{"discover", "connected", "disconnected"}));
}

// A factory is passed rather than a finished bed because some tests make several. The last
// function supplies the test name's suffix, which GoogleTest limits to letters, digits and
// underscores, so a backend's name must keep to these.
INSTANTIATE_TEST_SUITE_P(
    Backends, BleBackendContract,
    ::testing::Values(
        BleBackendFactory{"SimulatedRadio", [] { return std::make_unique<SimulatedBleTestBed>(); }},
        BleBackendFactory{"BlueZ", [] { return std::make_unique<BluezBleTestBed>(); }}),
    [](const ::testing::TestParamInfo<BleBackendFactory>& info) { return info.param.name; });

}  // namespace
}  // namespace quellarion::testing
