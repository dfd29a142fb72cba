// What the BlueZ backend adds to the layer's contract, against the fake
// bluetoothd on a private bus: who may subscribe to the phone's
// characteristic, the state it starts in, device identifiers, and
// bluetoothd's signals that it cannot read.
#include "platform/linux/bluez/BluezBackend.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/SystemLog.h"
#include "platform/linux/bluez/BluezIdentifier.h"
#include "support/BluezBleTestBed.h"
#include "support/ScopedEnv.h"

namespace quellarion::testing {
namespace {

using platform::BleCentral;
using platform::BleCharacteristic;
using platform::BleError;
using platform::BleManagerState;
using platform::BlePeripheral;
using platform::BleService;

const std::string kService = "FD5ABBA0-3935-11E5-85A6-0002A5D5C51B";
const std::string kPhoneChar = "FD5ABBA1-3935-11E5-85A6-0002A5D5C51B";
const std::string kDeviceChar = "FD5ABBA2-3935-11E5-85A6-0002A5D5C51B";

// Keeps discoveries and subscribers apart from `entries`, so a test can compare the link and
// service reports exactly without caring how often a device was seen. State changes are not
// recorded; tests ask the central for its state.
struct Log final : platform::BleCentralDelegate,
                   platform::BlePeripheralDelegate,
                   platform::BlePeripheralManagerDelegate {
    std::vector<std::string> entries;
    std::vector<std::string> discovered;  // identifiers
    std::vector<BleCentral> subscribers;
    std::vector<BleService> services;

    // Lost links and missing links have their own suffix, and other errors share ":error".
    static std::string code(const std::optional<BleError>& e) {
        if (!e) {
            return "";
        }
        return e->code == BleError::Code::connectionLost ? ":lost"
               : e->code == BleError::Code::notConnected ? ":notConnected"
                                                         : ":error";
    }
    void centralManagerDidDiscover(const std::shared_ptr<BlePeripheral>& p,
                                   const platform::BleAdvertisement&, int) override {
        discovered.push_back(p->identifier());
    }
    void centralManagerDidConnect(const std::shared_ptr<BlePeripheral>&) override {
        entries.push_back("connected");
    }
    void centralManagerDidDisconnect(const std::shared_ptr<BlePeripheral>&,
                                     const std::optional<BleError>& e) override {
        entries.push_back("disconnected" + code(e));
    }
    void peripheralDidDiscoverServices(BlePeripheral& p,
                                       const std::optional<BleError>& e) override {
        entries.push_back("services" + code(e));
        services = p.services();
    }
    void peripheralDidDiscoverCharacteristics(BlePeripheral& p, const std::string&,
                                              const std::optional<BleError>& e) override {
        entries.push_back("characteristics" + code(e));
        services = p.services();
    }
    void peripheralManagerDidAddService(const std::string&,
                                        const std::optional<BleError>& e) override {
        entries.push_back("added" + code(e));
    }
    void peripheralManagerDidSubscribe(const BleCentral& c, const std::string&) override {
        subscribers.push_back(c);
    }
};

BleService phoneService() {
    return BleService{
        kService,
        true,
        {BleCharacteristic{kPhoneChar, BleCharacteristic::notify, BleCharacteristic::readable}}};
}

// Describes a device without giving it an address. Tests read the address from the device that the
// fake returns when this is added.
FakeBluez::DeviceSpec robot() {
    FakeBluez::DeviceSpec s;
    s.gapName = "K7351PVN";
    s.localName = "142239224A57";
    s.advertisedServices = {kService};
    s.services = {
        BleService{kService, true, {BleCharacteristic{kDeviceChar, BleCharacteristic::notify, 0}}}};
    return s;
}

// Members are public because the case tables hold functions that work on the fixture through a
// reference.
class BluezBackendTest : public ::testing::Test {
  public:
    // Starts over with a new fake bus and backend, so a test may call it once for each case. It
    // registers whatever `log` points to at that time: a case that wants an empty log must replace
    // `log` first.
    void open(platform::BluezBackend::Options options = {}) {
        bed = std::make_unique<BluezBleTestBed>(options);
        ASSERT_TRUE(bed->ready()) << bed->failure();
        central = bed->backend().centralManager();
        central->events().addDelegate(log);
    }
    // Returns once the service has been added and its report delivered. The caller holds the
    // manager for as long as it needs the service.
    std::shared_ptr<platform::BlePeripheralManager> publish() {
        auto gatt = bed->backend().makePeripheralManager();
        gatt->setDelegate(log);
        gatt->addService(phoneService());
        bed->drain();
        return gatt;
    }
    // A backend of its own on `options`, once it has left the unknown state
    // (bounded).
    std::shared_ptr<platform::BluezBackend> startedBackend(
        platform::BluezBackend::Options options) {
        auto backend = platform::BluezBackend::create(bed->runtime().queue(), std::move(options));
        // Each round flushes the backend first and then drains the queue on which its results are
        // delivered. After 100 rounds the backend is returned even if its state is still unknown,
        // and the caller's comparison then fails instead of hanging.
        for (int i = 0; i < 100 && backend->state() == BleManagerState::unknown; ++i) {
            backend->flush(std::chrono::milliseconds(1000));
            bed->runtime().drain();
        }
        return backend;
    }
    // Options for a backend of its own on the fake's bus with the adapter in
    // `fakeState`; an empty state gives a bus address nobody listens on.
    platform::BluezBackend::Options optionsWhereThePowerIs(const std::string& fakeState) {
        // Changes the power of the bed's own fake, so the bed's backend sees the new state as
        // well. For an empty state the fake is left alone and just the address differs.
        platform::BluezBackend::Options options;
        options.busAddress = bed->fake().address();
        if (fakeState.empty()) {
            options.busAddress = "unix:path=/nonexistent/quellarion-bus";
        } else {
            bed->fake().setPower(fakeState);
        }
        return options;
    }
    std::shared_ptr<BlePeripheral> peripheralOf(const FakeBluez::Device& d) {
        // Gives null when the central does not know the device. A device that was just added must
        // be drained first, so that the central has heard of it.
        auto found = central->retrievePeripherals({BluezBleTestBed::identifierOf(d)});
        return found.empty() ? nullptr : found.front();
    }

    std::unique_ptr<BluezBleTestBed> bed;
    std::shared_ptr<platform::BleCentralManager> central;
    std::shared_ptr<Log> log = std::make_shared<Log>();
};

// `link` brings the device into its starting position, `fakeSees` is the answer bluetoothd gets to
// the subscription, and `reported` says whether the phone's delegate hears of it.
struct SubscriberCase {
    std::string name;
    std::function<void(BluezBackendTest&, const FakeBluez::Device&, BlePeripheral&)> link;
    std::string fakeSees;
    bool reported;
};

TEST_F(BluezBackendTest, OnlyADeviceThisCentralConnectedMaySubscribe) {
    const std::vector<SubscriberCase> cases = {
        {"connected by another program",
         [](BluezBackendTest& t, const FakeBluez::Device& d, BlePeripheral&) {
             // The device is connected as far as bluetoothd is concerned, yet this central never
             // asked for it. A check of bluetoothd's connection state alone would let it in.
             t.bed->fake().connectFromElsewhere(d);
         },
         "refused:org.bluez.Error.NotPermitted", false},
        {"connected by this central",
         [](BluezBackendTest& t, const FakeBluez::Device&, BlePeripheral& p) {
             // connect() takes a shared pointer and the case gets a reference, so the peripheral
             // is looked up again. The test drains after this function, which completes the
             // connection.
             t.central->connect(t.central->retrievePeripherals({p.identifier()})[0], {});
         },
         "ok", true},
        {"cancelled by this central, then connected by another program",
         [](BluezBackendTest& t, const FakeBluez::Device& d, BlePeripheral& p) {
             auto mine = t.central->retrievePeripherals({p.identifier()})[0];
             t.central->connect(mine, {});
             // The drains keep the steps apart: the link is up before it is cancelled, and gone
             // before the other program connects. Having been connected by this central once must
             // not count later.
             t.bed->drain();
             t.central->cancelPeripheralConnection(mine);
             t.bed->drain();
             t.bed->fake().connectFromElsewhere(d);
         },
         "refused:org.bluez.Error.NotPermitted", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaced before open(), which registers it; subscribers of an earlier case would
        // otherwise be counted again.
        log = std::make_shared<Log>();
        open();
        auto gatt = publish();
        auto device = bed->fake().addDevice(robot());
        bed->drain();
        auto p = peripheralOf(device);
        ASSERT_TRUE(p);
        c.link(*this, device, *p);
        bed->drain();
        // True means just that the request went out. Whether it was accepted is known after the
        // drain, from subscribeState.
        ASSERT_TRUE(bed->fake().subscribeToPhone(device, kPhoneChar));
        bed->drain();
        EXPECT_EQ(bed->fake().subscribeState(device, kPhoneChar), c.fakeSees);
        // A refused device must be absent in both places, the delegate's reports and the manager's
        // own list.
        EXPECT_EQ(log->subscribers.size(), c.reported ? 1u : 0u);
        EXPECT_EQ(gatt->subscribedCentrals(kPhoneChar).size(), c.reported ? 1u : 0u);
        // The second condition keeps a failed count above from turning into an access to an empty
        // vector.
        if (c.reported && !log->subscribers.empty()) {
            EXPECT_EQ(log->subscribers[0].identifier, p->identifier());
        }
    }
}

struct StartCase {
    std::string fakeState;  // empty: no bus at all
    BleManagerState expected;
};

TEST_F(BluezBackendTest, StartsInTheStateOfTheAdapterAndTheBus) {
    // The empty state stands for a bus that cannot be reached. It gives the same state as a bus
    // without an adapter; what tells the two apart is the logged cause, checked in a later test.
    const std::vector<StartCase> cases = {
        {"poweredOn", BleManagerState::poweredOn},
        {"poweredOff", BleManagerState::poweredOff},
        {"resetting", BleManagerState::resetting},
        {"unauthorized", BleManagerState::unauthorized},
        {"unsupported", BleManagerState::unsupported},
        {"", BleManagerState::unsupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fakeState.empty() ? "no bus" : c.fakeState);
        // A new bed for each case, so the power set on the fake by one case cannot reach the next.
        open();
        auto options = optionsWhereThePowerIs(c.fakeState);
        auto backend = startedBackend(options);
        EXPECT_EQ(backend->state(), c.expected);
        EXPECT_EQ(backend->centralManager()->state(), c.expected);
    }
}

using Unusable = platform::BluezBackend::Unusable;

// Collects the backend's log lines (on the main queue).
struct LogLines {
    std::vector<std::string> lines;
    std::function<void(const std::string&)> sink() {
        return [this](const std::string& line) { lines.push_back(line); };
    }
    // Builds the expected lines from the causes through the backend's own function, so the tests
    // do not depend on the wording.
    std::vector<std::string> of(std::initializer_list<Unusable> causes) const {
        std::vector<std::string> out;
        for (const auto c : causes) {
            out.push_back(platform::BluezBackend::unusableLine(c));
        }
        return out;
    }
};

// A backend that starts where Bluetooth cannot be used says why in one line.
TEST_F(BluezBackendTest, OneLineSaysWhyBluetoothCannotBeUsedAtTheStart) {
    struct Case {
        std::string fakeState;  // empty: no bus at all
        std::vector<Unusable> logged;
    };
    // Powered off logs nothing, just like powered on: the adapter is there and usable once it is
    // turned on. The other three states each have a cause of their own.
    const std::vector<Case> cases = {
        {"poweredOn", {}},
        {"poweredOff", {}},
        {"unauthorized", {Unusable::refused}},
        {"unsupported", {Unusable::noAdapter}},
        {"", {Unusable::noBus}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fakeState.empty() ? "no bus" : c.fakeState);
        open();
        auto options = optionsWhereThePowerIs(c.fakeState);
        // Hides the fixture's `log`, which stays with the bed's own backend, so just the lines of
        // the backend under test land here. It is declared before that backend because the sink
        // points into it, and is therefore destroyed after it.
        LogLines log;
        options.log = log.sink();
        auto backend = startedBackend(options);
        std::vector<std::string> expected;
        for (const auto cause : c.logged) {
            expected.push_back(platform::BluezBackend::unusableLine(cause));
            // An empty text for a cause would otherwise match an empty logged line and pass.
            EXPECT_NE(expected.back(), "");
        }
        // Compares the whole list, so a second line for the same cause fails as well as a missing
        // one.
        EXPECT_EQ(log.lines, expected);
    }
}

// While Bluetooth stays unusable for one cause nothing more is logged; each
// new cause gets its line, also after a time when it could be used.
TEST_F(BluezBackendTest, EachNewCauseIsLoggedOnce) {
    LogLines log;
    platform::BluezBackend::Options options;
    options.log = log.sink();
    // Here the bed's own backend is the one under test, so the sink has to be in the options
    // before it is created.
    open(options);
    EXPECT_TRUE(log.lines.empty());

    bed->fake().setPower("unauthorized");
    bed->drain();
    // The same cause a second time, with no usable state in between, must stay silent.
    bed->fake().setPower("unauthorized");
    bed->drain();
    EXPECT_EQ(log.lines, log.of({Unusable::refused}));

    bed->fake().setPower("poweredOn");
    bed->drain();
    // The rest makes sense only if Bluetooth was really usable again, since that is what allows
    // the same cause to be logged a second time.
    ASSERT_EQ(central->state(), BleManagerState::poweredOn);
    bed->fake().setPower("poweredOff");  // off is not a cause: the user may turn it on
    bed->drain();
    bed->fake().setPower("unauthorized");
    bed->drain();
    // Two lines for the two periods without permission. The powered-off state between them added
    // none.
    EXPECT_EQ(log.lines, log.of({Unusable::refused, Unusable::refused}));

    bed->fake().setPower("poweredOn");
    bed->drain();
    bed->fake().stopBluetoothd();
    // The backend learns of the vanished service through the bus, so the test flushes and drains
    // until the state changes, for at most 100 rounds.
    for (int i = 0; i < 100 && central->state() == BleManagerState::poweredOn; ++i) {
        bed->bluez().flush(std::chrono::milliseconds(1000));
        bed->runtime().drain();
    }
    EXPECT_EQ(central->state(), BleManagerState::unsupported);
    // A different cause gets its own line, after the two earlier ones.
    EXPECT_EQ(log.lines, log.of({Unusable::refused, Unusable::refused, Unusable::noBluetoothd}));

    // A backend made on a bus without bluetoothd says so once, too.
    LogLines fresh;
    platform::BluezBackend::Options again;
    again.busAddress = bed->fake().address();
    again.log = fresh.sink();
    // This backend never saw bluetoothd at all, so the cause must be found at the start and not
    // from a change. It has a sink of its own, which keeps its line apart from those above.
    auto backend = startedBackend(again);
    EXPECT_EQ(backend->state(), BleManagerState::unsupported);
    EXPECT_EQ(fresh.lines, fresh.of({Unusable::noBluetoothd}));
}

// The runtime's choice: the system bus is asked once whether bluetoothd is on
// it; without it the platform is unsupported and one system-log line says why.
TEST_F(BluezBackendTest, TheRuntimeSaysWhyItHasNoBluetoothdToUse) {
    // One bed serves all the cases, so their order matters: the last one stops bluetoothd for good
    // and has to stay behind the case that needs it running.
    open();
    struct Case {
        std::string label;
        // A function and not a text, because the fake's address is known only at run time and one
        // case has to stop bluetoothd just before it is used.
        std::function<std::string()> address;  // DBUS_SYSTEM_BUS_ADDRESS
        Unusable probed;
    };
    const std::vector<Case> cases = {
        {"bluetoothd on the bus", [&] { return bed->fake().address(); }, Unusable::none},
        {"no bus", [] { return std::string("unix:path=/nonexistent/quellarion-bus"); },
         Unusable::noBus},
        {"no bluetoothd on the bus",
         [&] {
             bed->fake().stopBluetoothd();
             return bed->fake().address();
         },
         Unusable::noBluetoothd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Called once for each case, since the call may have the side effect of stopping
        // bluetoothd.
        const std::string address = c.address();
        // Points the system bus at the fake for this round of the loop, so that the probe and the
        // runtime's default backend both ask the test's bus and not the machine's.
        ScopedEnv env("DBUS_SYSTEM_BUS_ADDRESS", address.c_str());
        EXPECT_EQ(platform::BluezBackend::probeSystemBus(std::chrono::milliseconds(2000)),
                  c.probed);
        if (c.probed == Unusable::none) {
            continue;  // the real backend's lines are the tests above
        }
        platform::Runtime::Options options;
        options.clock = std::make_shared<platform::ManualClock>();
        options.startKitThread = false;
        platform::Runtime rt(options);
        auto log = std::make_shared<platform::CapturingSystemLog>();
        // Must come before makeDefault, which writes its line while it chooses the backend; set
        // later, the capturing log would miss it.
        rt.setLayer<platform::SystemLog>(log);
        auto backend = platform::BleBackend::makeDefault(rt);
        // Read without draining anything: the fallback is unsupported from the start and does not
        // pass through the unknown state.
        EXPECT_EQ(backend->centralManager()->state(), BleManagerState::unsupported);
        const auto lines = log->lines();
        // Exactly one line, although both the probe above and makeDefault have looked at the bus.
        // The probe on its own logs nothing here.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, platform::BluezBackend::unusableLine(c.probed));
    }
}

TEST_F(BluezBackendTest, IdentifiersAreStableNameBasedUuidsOfBothAddresses) {
    const auto a = platform::bluezIdentifier("00:1A:7D:DA:71:13", "C0:FF:EE:00:00:01");
    EXPECT_TRUE(platform::isUuidText(a));
    // The identifier already has the normalized form, so it can be compared as text with one that
    // was stored earlier.
    EXPECT_EQ(a, platform::normalizedUuid(a));
    // In the form 8-4-4-4-12, position 14 is the first digit of the third group, which holds the
    // version, and position 19 is the first digit of the fourth group, which holds the variant.
    EXPECT_EQ(a[14], '3') << "a version 3 (name-based) UUID";
    EXPECT_NE(std::string("89AB").find(a[19]), std::string::npos) << "the standard variant";
    // The case of the addresses must not matter; otherwise the same device could get two
    // identifiers.
    EXPECT_EQ(a, platform::bluezIdentifier("00:1a:7d:da:71:13", "c0:ff:ee:00:00:01"));
    // A change of one digit in either address gives another identifier, so the same device seen
    // through another adapter counts as a different one.
    EXPECT_NE(a, platform::bluezIdentifier("00:1A:7D:DA:71:14", "C0:FF:EE:00:00:01"));
    EXPECT_NE(a, platform::bluezIdentifier("00:1A:7D:DA:71:13", "C0:FF:EE:00:00:02"));

    struct PathCase {
        std::string path;
        std::optional<std::string> address;
    };
    // Accepts just a path that ends in a complete device name, and gives the address in upper case
    // with colons: dev_c0_ff_ee_00_00_0a becomes C0:FF:EE:00:00:0A. A path below a device, wrong
    // separators, digits that are not hexadecimal and the adapter's own path give no address.
    for (const auto& c : std::vector<PathCase>{
             {"/org/bluez/hci0/dev_C0_FF_EE_00_00_01", "C0:FF:EE:00:00:01"},
             {"/org/bluez/hci0/dev_c0_ff_ee_00_00_0a", "C0:FF:EE:00:00:0A"},
             {"/org/bluez/hci0/dev_C0_FF_EE_00_00_01/service0010", std::nullopt},
             {"/org/bluez/hci0/dev_C0-FF-EE-00-00-01", std::nullopt},
             {"/org/bluez/hci0/dev_ZZ_FF_EE_00_00_01", std::nullopt},
             {"/org/bluez/hci0", std::nullopt},
         }) {
        EXPECT_EQ(platform::addressInDevicePath(c.path), c.address) << c.path;
    }

    // The identifier the kit stored yesterday finds the device today.
    open();
    auto device = bed->fake().addDevice(robot());
    bed->drain();
    auto p = peripheralOf(device);
    ASSERT_TRUE(p);
    // The central uses the same function with the adapter's address first and the device's second.
    // Swapping them would change the identifiers of known devices.
    EXPECT_EQ(p->identifier(),
              platform::bluezIdentifier(FakeBluez::adapterAddress(), device.address));
}

// `state` is the central's state after the signals were handled, and `discoveries` the exact
// number of reports from the scan that is running when they arrive.
struct UnreadableCase {
    std::string name;
    std::function<void(BluezBackendTest&)> send;
    BleManagerState state;  // afterwards
    int discoveries;        // of the scan that runs meanwhile
};

TEST_F(BluezBackendTest, UnreadableSignalsGiveAStateNeverACrash) {
    using V = sdbus::Variant;
    // The fake was never given this device, so all the backend knows of it comes from the signals
    // sent below. Its address appears in the path alone.
    const std::string strange = "/org/bluez/hci0/dev_00_11_22_33_44_55";
    const std::vector<UnreadableCase> cases = {
        {"misshapen signals",
         [](BluezBackendTest& t) {
             // Covers the three signals through which objects and their properties appear, vanish
             // and change. They must be dropped without touching the state, which stays powered
             // on.
             for (const auto* m : {"InterfacesAdded", "InterfacesRemoved", "PropertiesChanged"}) {
                 t.bed->fake().emitMisshapen(m);
             }
         },
         BleManagerState::poweredOn, 0},
        {"the adapter's power as text",
         [](BluezBackendTest& t) {
             // A power value of the wrong type says neither on nor off, so the state becomes
             // unknown instead of keeping the old value or guessing.
             t.bed->fake().emitChanged("/org/bluez/hci0", "org.bluez.Adapter1",
                                       {{"Powered", V(std::string("yes"))}});
         },
         BleManagerState::unknown, 0},
        {"a device with a signal strength as text and no address",
         [strange](BluezBackendTest& t) {
             // Each property has a type the backend does not expect, and without a readable signal
             // strength the device is not reported. The bad values must not affect the adapter's
             // state.
             t.bed->fake().emitAdded(strange,
                                     {{"org.bluez.Device1",
                                       {{"Adapter", V(sdbus::ObjectPath("/org/bluez/hci0"))},
                                        {"RSSI", V(std::string("-40"))},
                                        {"UUIDs", V(std::uint32_t(5))}}}});
         },
         BleManagerState::poweredOn, 0},
        {"that device's strength as a number, then",
         [strange](BluezBackendTest& t) {
             t.bed->fake().emitAdded(strange,
                                     {{"org.bluez.Device1",
                                       {{"Adapter", V(sdbus::ObjectPath("/org/bluez/hci0"))},
                                        {"RSSI", V(std::string("-40"))}}}});
             // The unreadable strength did not spoil the device: once a number arrives, it is
             // discovered. The signals carry no address property, so the expected identifier has
             // to come from the address in the path.
             t.bed->fake().emitChanged(strange, "org.bluez.Device1",
                                       {{"RSSI", V(std::int16_t(-40))}});
         },
         BleManagerState::poweredOn, 1},
        {"a property change of an object nobody announced",
         [](BluezBackendTest& t) {
             // Nothing announced this path before, so the change has no device to belong to and is
             // dropped, even though its value is readable.
             t.bed->fake().emitChanged("/org/bluez/hci0/dev_66_77_88_99_AA_BB", "org.bluez.Device1",
                                       {{"RSSI", V(std::int16_t(-40))}});
         },
         BleManagerState::poweredOn, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log = std::make_shared<Log>();
        open();
        // Duplicates are allowed, so a signal that caused more than one report would show in the
        // count.
        central->scanForPeripherals(std::nullopt, {true});
        bed->drain();
        c.send(*this);
        bed->drain();
        EXPECT_EQ(central->state(), c.state);
        EXPECT_EQ(static_cast<int>(log->discovered.size()), c.discoveries);
        // Guards the access to the first element in the cases that expect no discovery.
        if (c.discoveries > 0) {
            EXPECT_EQ(log->discovered[0],
                      platform::bluezIdentifier(FakeBluez::adapterAddress(), "00:11:22:33:44:55"));
        }
    }
}

TEST_F(BluezBackendTest, ADeviceVanishingMidLinkEndsTheLink) {
    open();
    auto device = bed->fake().addDevice(robot());
    bed->drain();
    auto p = peripheralOf(device);
    ASSERT_TRUE(p);
    // Link reports come through the central's delegates, but the answers to requests on the
    // peripheral go to its own delegate, so the log has to be registered in both places.
    p->setDelegate(log);
    central->connect(p, {});
    bed->drain();
    // No disconnect is sent first: bluetoothd simply withdraws the object. This has to count as a
    // lost link, or the peripheral would stay connected forever.
    bed->fake().removeDevice(device);
    bed->drain();
    // The peripheral object outlives the device, and a request on it must still be answered, here
    // with notConnected.
    p->discoverServices(std::nullopt);
    bed->drain();
    EXPECT_EQ(log->entries, (std::vector<std::string>{"connected", "disconnected:lost",
                                                      "services:notConnected"}));
    EXPECT_EQ(p->state(), BlePeripheral::ConnectionState::disconnected);
}

TEST_F(BluezBackendTest, EncryptedSubscriptionsAreAskedForOnlyWhenChosen) {
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        log = std::make_shared<Log>();
        open();
        auto gatt = bed->backend().makePeripheralManager();
        gatt->setDelegate(log);
        auto service = phoneService();
        if (encrypted) {
            // Added to the notify property, not put in its place, which is why the fake then sees
            // both flags. The service is a local copy, so the plain round is not affected.
            service.characteristics[0].properties |= BleCharacteristic::notifyEncryptionRequired;
        }
        gatt->addService(service);
        bed->drain();
        // Either way the service is accepted with a single report and no error.
        EXPECT_EQ(log->entries, std::vector<std::string>{"added"});
        EXPECT_EQ(bed->fake().phoneFlags(kPhoneChar),
                  encrypted ? (std::vector<std::string>{"notify", "encrypt-notify"})
                            : std::vector<std::string>{"notify"});
        // Withdrawing the services must also unregister them at bluetoothd; the fake then knows no
        // flags for the characteristic.
        gatt->removeAllServices();
        bed->drain();
        EXPECT_TRUE(bed->fake().phoneFlags(kPhoneChar).empty()) << "unregistered";
    }
}

}  // namespace
}  // namespace quellarion::testing
