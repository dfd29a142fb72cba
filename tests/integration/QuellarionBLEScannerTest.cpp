// The robot scanner on the simulated radio and the manual clock, with the robot
// simulator advertising under each naming rule and the maker-server simulator
// answering the robot lookups over HTTPS on 127.0.0.1.
#include "quellarion/QuellarionBLEScanner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "account/LoginManagerInternal.h"
#include "ble/BLEScannerManagerLink.h"
#include "ble/QuellarionBLEManager.h"
#include "integration/SimulatedServerKit.h"
#include "model/session/TransportChoice.h"
#include "platform/BleBackend.h"
#include "robot/PwsNames.h"
#include "robot/RobotSimulator.h"
#include "server/MakerServerSimulator.h"
#include "server/TestCertificates.h"
#include "support/Pump.h"
#include "support/ScopedRuntime.h"
#include "support/TempDir.h"
#include "unit/account/AccountTestSupport.h"

namespace quellarion {
namespace {

using namespace std::chrono_literals;
using sim::MakerServerSimulator;
using sim::PwsNames;
using sim::RobotSimulator;
using sim::ScriptedReply;
namespace endpoint = sim::endpoint;

// Gives the dictionary form in which a status reaches the host, so expectations compare the whole
// code-and-text entry and not just the enum case.
StatusDictionary dictOf(StatusCode::Case c) {
    return StatusCode(c).dictionary();
}

// What the host hears.
class RecordingScanDelegate final : public BLEScanDataDelegate {
  public:
    // Keeps every report and not only the newest, so a test can check how the list grew from one
    // report to the next.
    void newDevicesFound(const std::vector<ValueMap>& data) override { lists.push_back(data); }
    void BLEStatus(const std::optional<StatusDictionary>& status) override {
        // A report without a status is stored as an empty dictionary, so the call still counts in
        // statuses.size() and equals no real status.
        statuses.push_back(status.value_or(StatusDictionary{}));
    }
    // The latest list's robot of this name.
    std::optional<ValueMap> robot(const std::string& name) const {
        // back() on an empty vector is undefined, so a test may ask for a robot before anything
        // was reported and gets nullopt.
        if (lists.empty()) {
            return std::nullopt;
        }
        // Searching the last report alone is enough because each report carries the whole list
        // again, not just the newcomer.
        for (const auto& r : lists.back()) {
            // A missing name or one that is not text is skipped rather than dereferenced, so a
            // malformed entry shows up as a robot not found.
            if (const Value* v = r.find("name"); v && v->text() && *v->text() == name) {
                return r;
            }
        }
        return std::nullopt;
    }
    // Counts exact matches of the whole dictionary. Timer tests use it because other reports, such
    // as the ready report, land in the same vector and would spoil a check on its size.
    std::size_t count(const StatusDictionary& status) const {
        return static_cast<std::size_t>(std::count(statuses.begin(), statuses.end(), status));
    }
    std::vector<std::vector<ValueMap>> lists;
    std::vector<StatusDictionary> statuses;
};

// Another user of the central (the connection's delegate stands here).
class OtherCentralUser final : public platform::BleCentralDelegate {
  public:
    void centralManagerDidUpdateState(platform::BleManagerState) override { ++states; }
    void centralManagerDidDiscover(const std::shared_ptr<platform::BlePeripheral>&,
                                   const platform::BleAdvertisement&, int) override {
        ++discoveries;
    }
    void centralManagerDidDisconnect(const std::shared_ptr<platform::BlePeripheral>&,
                                     const std::optional<platform::BleError>&) override {
        ++disconnections;
    }
    int states = 0;
    int discoveries = 0;
    int disconnections = 0;
};

// The kit's HTTP client, counting the replies it has handed back, so that a
// test can wait for every lookup's answer instead of a fixed time.
class CountingHttpClient final : public platform::HttpClient {
  public:
    // The inner client must not be null: the other calls forward to it unchecked.
    explicit CountingHttpClient(std::shared_ptr<platform::HttpClient> inner)
        : m_inner(std::move(inner)) {}
    void send(platform::HttpRequest request, Completion completion) override {
        // sent rises before the request is passed on and done only after the completion has
        // returned. A request started inside a completion is therefore counted in sent before its
        // parent is counted in done, and the two are equal only when nothing is pending.
        sent.fetch_add(1);
        // The callback holds a raw this, so the wrapper must outlive every pending reply. The
        // fixture's http member keeps it alive past the reset of the runtime in TearDown.
        m_inner->send(std::move(request), [this, completion](platform::HttpResult result) {
            completion(std::move(result));
            done.fetch_add(1);
        });
    }
    void setCaFile(std::string path) override { m_inner->setCaFile(std::move(path)); }
    void shutdown() override { m_inner->shutdown(); }
    // Atomic so that completions may run on another thread than the one that sends or reads the
    // counts.
    std::atomic<int> sent{0};
    std::atomic<int> done{0};

  private:
    std::shared_ptr<platform::HttpClient> m_inner;
};

// Collects one QR lookup's result. calls exists to catch a second completion, which would
// otherwise just overwrite the first, and an unset status with zero calls means that no answer has
// come yet.
struct QrAnswer {
    int calls = 0;
    std::optional<ValueMap> robot;
    std::optional<StatusDictionary> status;
};

// Each test starts with a signed-in user, a running server and no scanner. Creating the scanner is
// left to the test, because radio state, stored defaults or server records often have to be in
// place first. Time moves only when a test advances the runtime's clock, while server traffic is
// waited for by pumping.
class QuellarionBLEScannerTest : public ::testing::Test {
  protected:
    // The order matters: the server must run before the account can be added to it, the account
    // supplies the tokens for the sign-in, and the kit is pointed at the server before its HTTP
    // client is wrapped.
    void SetUp() override {
        server = testing::startHttpsServer(dir, certs);
        ASSERT_TRUE(server);
        account = testing::addAccount(*server, "ann@example.com", "secret");

        rt = std::make_unique<testing::ScopedRuntime>();
        // The doubles go in ahead of the sign-in, so whatever that step reaches through these
        // layers is already the test's own object.
        rt->runtime().setLayer<platform::SecureStore>(secure);
        rt->runtime().setLayer<AccountControllerLink>(link);
        // A signed-in user: the robot lookups carry its token.
        testing::signInUser(account.email, account.token, account.refreshToken);
        testing::configureKitAgainst(*rt, dir, *server, certs);
        // Reads the client that is current after the configuration and puts the wrapper in its
        // place, so requests sent from here on are counted and still reach the configured client.
        http = std::make_shared<CountingHttpClient>(rt->runtime().layer<platform::HttpClient>());
        rt->runtime().setLayer<platform::HttpClient>(http);
        rt->drain();
    }
    // The scanner goes first, while the runtime still exists, because its release can leave work
    // on the queue, such as the completion of an open QR lookup. The drain runs that work before
    // the runtime is destroyed, and the server stops last, when no client is left to call it.
    void TearDown() override {
        scanner.reset();
        robots.clear();
        if (rt) {
            rt->drain();
        }
        rt.reset();
        server->stop();
    }

    // Ties a robot serial to a motor unit on the server. Scan lookups ask by motor unit and QR
    // lookups by robot serial, so both must match what a test advertises or scans. Another owner
    // than ann makes the server refuse her lookup with -5.
    void addRobot(const std::string& serial, const std::string& motorUnit,
                  std::string owner = "ann@example.com") {
        testing::addOwnedRobot(*server, serial, motorUnit, owner);
    }
    // Puts a device on the simulated radio, before or during a scan. The simulator is also kept in
    // robots, so a caller may ignore the result and the device stays for the rest of the test.
    std::shared_ptr<RobotSimulator> advertise(const std::string& name,
                                              std::optional<std::string> gapName = std::nullopt,
                                              int rssi = -58) {
        RobotSimulator::Config config;
        config.advertisedName = name;
        config.gapName = std::move(gapName);
        config.rssi = rssi;
        auto robot = RobotSimulator::create(rt->radio(), config);
        robots.push_back(robot);
        return robot;
    }
    // The drain runs what the constructor queued but does not move the clock, so the two-second
    // ready report is still ahead when this returns.
    void makeScanner() {
        scanner = std::make_unique<QuellarionBLEScanner>(delegate);
        rt->drain();
    }
    // Lets the lookups reach the server and every answer come back (with what
    // the answers start, a token renewal and the calls sent again after it).
    void settleLookups(std::size_t requests,
                       const std::string& path = endpoint::kRobotDetailsByMusn) {
        ASSERT_TRUE(testing::pumpUntil([&] { return server->count(path) >= requests; }, 5000ms));
        pumpAWhile();
    }
    // Until nothing asked of the server is unanswered: no late report can follow.
    void pumpAWhile() { rt->settlePeers(); }
    // Needs a scanner. The callback shares ownership of the answer, so a completion that arrives
    // late, even after the scanner is gone, still writes to live memory.
    std::shared_ptr<QrAnswer> fetchQr(const std::string& qr) {
        auto answer = std::make_shared<QrAnswer>();
        scanner->fetchRobotViaQrCode(qr, [answer](const std::optional<ValueMap>& robot,
                                                  const std::optional<StatusDictionary>& status) {
            ++answer->calls;
            answer->robot = robot;
            answer->status = status;
        });
        return answer;
    }
    // The marker distinguishes a choice that was never stored from any real value.
    std::string storedChoice() {
        return rt->defaults().string(TransportChoice::kConnectionTypeKey).value_or("<none>");
    }
    // Asks the shared central and not the scanner, so a scan started by another user of the
    // central counts too.
    bool centralScanning() {
        return rt->runtime().layer<platform::BleBackend>()->centralManager()->isScanning();
    }
    static std::string text(const ValueMap& m, const char* key) {
        const Value* v = m.find(key);
        return v && v->text() ? *v->text() : std::string("<none>");
    }
    // A missing or wrongly typed status becomes an empty map, which makes the comparison with a
    // real status fail instead of crashing on a null pointer.
    static ValueMap statusOf(const ValueMap& robot) {
        const Value* v = robot.find("status");
        return v && v->map() ? *v->map() : ValueMap{};
    }
    // Absent details and empty details both read as an empty map, which is how a new power supply
    // is recognised below.
    static ValueMap detailsOf(const ValueMap& robot) {
        const Value* v = robot.find("robotDetails");
        return v && v->map() ? *v->map() : ValueMap{};
    }
    // The status sits inside a robot's map as a ValueMap, a different type from StatusDictionary,
    // so the expected value is converted before the two are compared.
    static ValueMap mapOf(const StatusDictionary& d) {
        ValueMap out;
        for (const auto& [k, v] : d) {
            out.set(k, v);
        }
        return out;
    }

    // Declared first, so the directory and the certificates are destroyed after the server and the
    // runtime that were set up with them.
    testing::TempDir dir;
    sim::TestCertificates certs;
    std::unique_ptr<MakerServerSimulator> server;
    sim::SimAccount account;
    std::unique_ptr<testing::ScopedRuntime> rt;
    std::shared_ptr<CountingHttpClient> http;
    std::shared_ptr<testing::MemorySecureStore> secure =
        std::make_shared<testing::MemorySecureStore>();
    // Kept as a member so a test can switch reachable off in mid-run and have the next scan, QR
    // lookup or switch see no network.
    std::shared_ptr<testing::RecordingControllerLink> link =
        std::make_shared<testing::RecordingControllerLink>();
    std::shared_ptr<RecordingScanDelegate> delegate = std::make_shared<RecordingScanDelegate>();
    std::vector<std::shared_ptr<RobotSimulator>> robots;
    std::unique_ptr<QuellarionBLEScanner> scanner;
};

// ------------------------------------------------------------- listing rules

// One power supply per naming rule: what reaches the server and what is listed.
TEST_F(QuellarionBLEScannerTest, EachNamingRuleIsListedAsItsRuleSays) {
    // advertised is what the radio shows and lookedUpAs what the server must receive. The two
    // differ for the encoded name, where the serial is decoded before it is sent.
    struct Row {
        std::string advertised;
        std::optional<std::string> lookedUpAs;  // SERNUM sent, none: no lookup
        std::string pwsType;
        StatusCode::Case status;
        bool listed;
    };
    const std::string encoded = *PwsNames::encodedSerial("D3457RJW");
    // Six devices: three cause a lookup, which is the 3 waited for below, and all but the
    // headphones are listed, which gives the 5 expected at the end.
    const std::vector<Row> rows = {
        {PwsNames::iotPws(), std::nullopt, "", StatusCode::Case::newIOTPWS, true},
        {PwsNames::newBlePws("Pool"), std::nullopt, "", StatusCode::Case::newBLEPWS, true},
        {PwsNames::plainSerial("K7351PVN"), "K7351PVN", "IOT", StatusCode::Case::Success, true},
        {encoded, "D3457RJW", "BLE", StatusCode::Case::Success, true},
        {PwsNames::legacyPws(), PwsNames::legacyPws(), "IOT", StatusCode::Case::Success, true},
        {"Headphones", std::nullopt, "", StatusCode::Case::Success, false},
    };
    addRobot("R-K7351PVN", "K7351PVN");
    addRobot("R-D3457RJW", "D3457RJW");
    addRobot("R-LEGACY", PwsNames::legacyPws());
    for (const auto& row : rows) {
        advertise(row.advertised);
    }
    makeScanner();
    scanner->startScanning();
    // Only rows with lookedUpAs reach the server. The new power supplies are listed from their
    // name alone.
    settleLookups(3);

    // Checked after everything has settled, so an extra lookup, for example one for the
    // headphones, would show up as a fourth request.
    EXPECT_EQ(server->count(endpoint::kRobotDetailsByMusn), 3u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.advertised);
        if (row.lookedUpAs) {
            // Lookups may reach the server in any order, so the request is searched for by serial
            // and not by position.
            bool sent = false;
            for (const auto& r : server->requests(endpoint::kRobotDetailsByMusn)) {
                if (r.field("SERNUM") == row.lookedUpAs) {
                    sent = true;
                    EXPECT_EQ(r.field("PWS_Type"), row.pwsType);
                }
            }
            EXPECT_TRUE(sent);
        }
        // The list keeps the advertised name even where another serial was looked up: the encoded
        // device is found under its encoded name, while its details carry D3457RJW.
        auto robot = delegate->robot(row.advertised);
        // An ASSERT, because the checks that follow dereference the robot when the row expects
        // one.
        ASSERT_EQ(robot.has_value(), row.listed);
        if (!robot) {
            continue;
        }
        EXPECT_EQ(statusOf(*robot), mapOf(dictOf(row.status)));
        // Among listed rows, having no lookup means a new power supply. The iotPws row gives true
        // here and so must have empty details, while the K7351PVN row gives false and must name
        // its motor unit.
        const bool newPws = !row.lookedUpAs;
        EXPECT_EQ(detailsOf(*robot).empty(), newPws);
        if (!newPws) {
            EXPECT_EQ(text(detailsOf(*robot), "motorUnitSn"), *row.lookedUpAs);
        }
        // -58 is the default signal strength of advertise(), so the value has passed from the
        // radio into the list unchanged.
        EXPECT_EQ(robot->find("rssi")->integerValue(), std::optional<std::int64_t>(-58));
        // A UUID in text form has 32 hex digits and 4 hyphens, 36 characters.
        EXPECT_EQ(robot->find("peripheralStringUUID")->text()->size(), 36u);
    }
    ASSERT_FALSE(delegate->lists.empty());
    EXPECT_EQ(delegate->lists.back().size(), 5u);
    // Every newly listed robot reports the whole list again.
    for (std::size_t i = 0; i < delegate->lists.size(); ++i) {
        EXPECT_EQ(delegate->lists[i].size(), i + 1);
    }
}

TEST_F(QuellarionBLEScannerTest, ANameIsHandledOncePerScanAndTheLocalNameWins) {
    addRobot("R1", "K7351PVN");
    // Three devices but two names to handle. The first two share K7351PVN. The third has that as
    // its GAP name but advertises K1234PVX: if the GAP name won, it would be taken for a repeat
    // and only one lookup would be sent.
    advertise("K7351PVN");
    advertise("K7351PVN");              // a second device under the same name
    advertise("K1234PVX", "K7351PVN");  // local name differs from its GAP name
    addRobot("R2", "K1234PVX");
    makeScanner();
    scanner->startScanning();
    settleLookups(2);
    // Moves the clock so the same devices are heard again. The count must stay at 2, because a
    // name already handled in this scan is skipped.
    rt->advance(3s);  // repeated advertisements
    pumpAWhile();

    EXPECT_EQ(server->count(endpoint::kRobotDetailsByMusn), 2u);
    ASSERT_FALSE(delegate->lists.empty());
    EXPECT_EQ(delegate->lists.back().size(), 2u);
    EXPECT_TRUE(delegate->robot("K1234PVX"));

    // A new scan starts with empty lists and handles every name again.
    scanner->startScanning();
    settleLookups(4);
    EXPECT_EQ(server->count(endpoint::kRobotDetailsByMusn), 4u);
}

// A lookup refused for an old token is sent again by the REST client once the
// token is renewed: the scanner hears one answer and lists the robot once.
TEST_F(QuellarionBLEScannerTest, ALookupSentAgainAfterATokenRenewalListsTheRobotOnce) {
    addRobot("R1", "K7351PVN");
    advertise("K7351PVN");
    // Signs in again with a token the server does not accept but a valid refresh token, so the
    // first lookup is refused and the renewal can succeed.
    testing::signInUser(account.email, "stale", account.refreshToken);
    makeScanner();
    scanner->startScanning();
    // Two requests for one robot: the refused lookup and the one sent again after the renewal.
    settleLookups(2);
    rt->advance(3s);  // repeated advertisements
    pumpAWhile();

    const auto lookups = server->requests(endpoint::kRobotDetailsByMusn);
    ASSERT_EQ(lookups.size(), 2u);
    EXPECT_EQ(lookups[0].header("token"), "stale");
    // The expected token is read from the server now, after the renewal, and not from the account
    // copy taken in SetUp.
    EXPECT_EQ(lookups[1].header("token"), server->account(account.email)->token);
    EXPECT_EQ(lookups[1].field("SERNUM"), "K7351PVN");
    EXPECT_EQ(server->count(endpoint::kRefreshToken), 1u);
    // A single report shows that the refusal was not passed on as an answer of its own and that
    // the repeated advertisements added nothing.
    ASSERT_EQ(delegate->lists.size(), 1u);
    EXPECT_EQ(delegate->lists[0].size(), 1u);
}

TEST_F(QuellarionBLEScannerTest, ServerAnswersDecideWhatIsListed) {
    // An empty motor unit lists nothing.
    server->script(endpoint::kRobotDetailsByMusn,
                   ScriptedReply::withStatus("1", std::nullopt, R"({"SERNUM":"S1","eSERNUM":""})"));
    advertise("A1111PVN");
    makeScanner();
    scanner->startScanning();
    settleLookups(1);
    EXPECT_TRUE(delegate->lists.empty());

    // A refusal with details whose serial is empty: listed with the device name
    // as serial and the refusal's status.
    server->script(endpoint::kRobotDetailsByMusn,
                   ScriptedReply::withStatus("-5", std::string("Robot Not Authorized"),
                                             R"({"SERNUM":"","eSERNUM":"B2222PVN"})"));
    advertise("B2222PVN");
    settleLookups(2);
    auto refused = delegate->robot("B2222PVN");
    ASSERT_TRUE(refused);
    EXPECT_EQ(text(detailsOf(*refused), "robotSn"), "B2222PVN");
    // Expects the status that the kit itself maps from the server's code -5, so the refusal must
    // reach the host instead of a plain success.
    EXPECT_EQ(statusOf(*refused), mapOf(StatusCode::getStatus("-5").dictionary()));

    // Unknown motor unit (refused without details), a transport failure: nothing,
    // and the name is not tried again in this scan.
    advertise("C3333PVN");
    settleLookups(3);
    server->script(endpoint::kRobotDetailsByMusn, ScriptedReply::http(500));
    advertise("D4444PVN");
    settleLookups(4);
    // All four devices advertise again during these seconds. Four lookups in total and a list that
    // still holds only B2222PVN show that a name which failed or was refused is not retried.
    rt->advance(3s);
    pumpAWhile();
    EXPECT_EQ(delegate->lists.back().size(), 1u);
    EXPECT_EQ(server->count(endpoint::kRobotDetailsByMusn), 4u);
}

// Advertised names are outside input: a name with form characters reaches
// the server whole, as one field.
TEST_F(QuellarionBLEScannerTest, AdvertisedNamesArePercentEncoded) {
    // Sent raw, SERNUM=K7&a=PVN would be read as two fields, SERNUM=K7 and a=PVN, and the form
    // would hold three fields with PWS_Type. Encoded, it holds two and the name arrives whole.
    const std::string name = "K7&a=PVN";
    addRobot("R1", name);
    advertise(name);
    makeScanner();
    scanner->startScanning();
    settleLookups(1);
    auto requests = server->requests(endpoint::kRobotDetailsByMusn);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].field("SERNUM"), name);
    EXPECT_EQ(requests[0].form.size(), 2u);
    EXPECT_TRUE(delegate->robot(name));
}

// ------------------------------------------------------------------- timers

TEST_F(QuellarionBLEScannerTest, ReadyReportComesTwoSecondsAfterCreation) {
    makeScanner();
    // Stops one millisecond short of the two seconds, so the pair of steps fixes the moment
    // exactly: nothing at 1999 ms, the report at 2000 ms.
    rt->advance(1999ms);
    EXPECT_TRUE(delegate->statuses.empty());
    rt->advance(1ms);
    EXPECT_EQ(delegate->statuses, std::vector<StatusDictionary>{dictOf(StatusCode::Case::Success)});
}

TEST_F(QuellarionBLEScannerTest, BluetoothStatesReachTheHost) {
    // Switched off before the scanner exists, so the ready timer finds the radio off when it ends
    // and stays silent.
    rt->radio().setPowerState(platform::BleManagerState::poweredOff);
    rt->drain();
    makeScanner();
    rt->advance(5s);
    EXPECT_TRUE(delegate->statuses.empty());  // no ready report while off

    scanner->startScanning();
    rt->drain();
    // The refusal carries the numeric state of the radio as text, and 4 is the code for powered
    // off.
    EXPECT_EQ(delegate->statuses.back(), StatusCode::bleisNotReady("4").dictionary());
    EXPECT_EQ(delegate->statuses.back().begin()->second,
              "StatusCode: -86 - BLE Component is not ready, robot state code - 4");
    // 30 s is longer than the 25 s scan timer, so a refused start that had still set the timer
    // would add a second status here.
    rt->advance(30s);
    EXPECT_EQ(delegate->statuses.size(), 1u);  // no scan, no timer

    // From here on the scanner is not called at all. The statuses come from the radio's state
    // changes alone.
    rt->radio().setPowerState(platform::BleManagerState::poweredOn);
    rt->drain();
    EXPECT_EQ(delegate->statuses.back(), dictOf(StatusCode::Case::Success));
    rt->radio().setPowerState(platform::BleManagerState::unauthorized);
    rt->drain();
    EXPECT_EQ(delegate->statuses.back(),
              StatusCode::generalError("central.state is .unauthorized").dictionary());
}

TEST_F(QuellarionBLEScannerTest, NoNetworkRefusesTheScan) {
    link->reachable = false;
    // A start that goes ahead stores "ble", so a different value is planted here to show whether
    // the refused start wrote anything.
    rt->defaults().set(TransportChoice::kConnectionTypeKey, Value(std::string("wifi")));
    makeScanner();
    scanner->startScanning();
    rt->drain();
    EXPECT_EQ(delegate->statuses.back(), dictOf(StatusCode::Case::NoInternetConnection));
    EXPECT_FALSE(centralScanning());
    EXPECT_EQ(storedChoice(), "wifi");  // the transport choice is left alone
}

TEST_F(QuellarionBLEScannerTest, ScanTimerEndsOnlyAScanThatFoundNothing) {
    rt->defaults().set(TransportChoice::kConnectionTypeKey, Value(std::string("wifi")));
    makeScanner();
    scanner->startScanning();
    rt->drain();
    EXPECT_EQ(storedChoice(), "ble");
    EXPECT_TRUE(centralScanning());
    // One millisecond before the 25 s timer ends, so the next step must fire it and also stop the
    // central.
    rt->advance(24999ms);
    EXPECT_EQ(delegate->count(dictOf(StatusCode::Case::noCompatibleRobotsFound)), 0u);
    rt->advance(1ms);
    EXPECT_EQ(delegate->count(dictOf(StatusCode::Case::noCompatibleRobotsFound)), 1u);
    EXPECT_FALSE(centralScanning());

    // Once a robot is listed the timer is gone and the scan runs on.
    scanner->startScanning();
    rt->drain();
    // This kind of device needs no server lookup, so it is listed within the one second that
    // follows.
    advertise(PwsNames::iotPws());
    rt->advance(1s);
    ASSERT_FALSE(delegate->lists.empty());
    // Well past 25 s. The count of 1 below is still the report of the first scan, so the second
    // scan's timer did not fire.
    rt->advance(60s);
    EXPECT_EQ(delegate->count(dictOf(StatusCode::Case::noCompatibleRobotsFound)), 1u);
    EXPECT_EQ(delegate->count(dictOf(StatusCode::Case::noNewCompatibleRobotsFound)), 0u);
    EXPECT_TRUE(centralScanning());
    scanner->stopScanning();
    rt->drain();
    EXPECT_FALSE(centralScanning());
}

// A timer scheduled earlier never outlives its replacement: a restarted scan,
// or the last-peripheral timer, replaces the running scan timer.
TEST_F(QuellarionBLEScannerTest, AReplacedTimerNeverFires) {
    makeScanner();
    scanner->startScanning();
    rt->drain();
    // The first scan's timer was due at 25 s. Restarting at 20 s must cancel it and count afresh.
    rt->advance(20s);
    scanner->startScanning();  // its own 25 s, to 45 s
    rt->drain();
    // Now at 44 s, beyond the first timer's 25 s and one second short of the new one's 45 s.
    rt->advance(24s);
    EXPECT_EQ(delegate->count(dictOf(StatusCode::Case::noCompatibleRobotsFound)), 0u);
    rt->advance(1s);
    EXPECT_EQ(delegate->count(dictOf(StatusCode::Case::noCompatibleRobotsFound)), 1u);

    scanner->startScanning();
    rt->drain();
    rt->advance(10s);
    // A well-formed identifier that belongs to no device, so nothing gets listed and the timer set
    // by this call runs to its end. The scan began at 45 s and was due at 70 s; this call comes at
    // 55 s.
    scanner->tryToFetchLastConnectedPeripherl(std::string("00000000-0000-0000-0000-000000000001"));
    rt->drain();
    rt->advance(15s);  // the scan's first timer would have fired here
    EXPECT_EQ(delegate->count(dictOf(StatusCode::Case::noCompatibleRobotsFound)), 1u);
    // Reaches 81 s, which is 55 + 1 + 25, so the second report comes from the last-peripheral
    // timer.
    rt->advance(11s);  // 1 s delay + 25 s
    EXPECT_EQ(delegate->count(dictOf(StatusCode::Case::noCompatibleRobotsFound)), 2u);
    // Another minute with no further report shows that the timer fires once and that the replaced
    // one is not still waiting.
    rt->advance(60s);
    EXPECT_EQ(delegate->count(dictOf(StatusCode::Case::noCompatibleRobotsFound)), 2u);
}

// ------------------------------------------------------ sharing the central

TEST_F(QuellarionBLEScannerTest, OtherUsersOfTheCentralKeepTheirEvents) {
    auto other = std::make_shared<OtherCentralUser>();
    auto central = rt->runtime().layer<platform::BleBackend>()->centralManager();
    // Registered next to the scanner's own delegate, so the test can tell whether the scanner
    // takes the central's events away from others.
    central->events().addDelegate(other);
    makeScanner();
    scanner->startScanning();
    advertise(PwsNames::iotPws());
    rt->advance(1s);
    EXPECT_GT(other->discoveries, 0);
    ASSERT_FALSE(delegate->lists.empty());

    auto robot = robots.back();
    // Connects through the central directly, as a user other than the scanner would, to have a
    // link whose loss can be observed.
    auto peripherals = central->retrievePeripherals({robot->identifier()});
    ASSERT_EQ(peripherals.size(), 1u);
    central->connect(peripherals[0], {});
    rt->advance(1s);
    // The device drops the link itself, so the event has to come from the radio through the
    // central to its delegates.
    robot->device().disconnect();
    rt->advance(1s);
    EXPECT_EQ(other->disconnections, 1);
    rt->radio().setPowerState(platform::BleManagerState::poweredOff);
    rt->drain();
    // The single state change reaches the other delegate, and the check below shows that the
    // scanner heard the same change.
    EXPECT_EQ(other->states, 1);
    EXPECT_EQ(delegate->statuses.back(),
              StatusCode::generalError("central.state is .poweredOff").dictionary());
}

// A connection attempt takes the central: the scanner lets go and leaves the
// attempt's scan running; its timer does not stop the attempt's search later.
TEST_F(QuellarionBLEScannerTest, AConnectionAttemptTakesTheCentral) {
    makeScanner();
    scanner->startScanning();
    rt->drain();
    auto central = rt->runtime().layer<platform::BleBackend>()->centralManager();
    // The attempt starts its own filtered scan on the shared central first, and only then is the
    // scanner told. From that point the running scan belongs to the attempt.
    central->scanForPeripherals(std::vector<std::string>{RobotSimulator::kServiceUuid},
                                platform::BleCentralManager::ScanOptions{true});
    BLEScannerManagerLink::current()->centralTakenByConnection();
    // A device the scanner would list at once if it were still listening, so the empty list below
    // proves that it has let go.
    advertise(PwsNames::iotPws());
    // Longer than the scanner's 25 s timer. Had the timer survived the handover, it would have
    // stopped the attempt's scan and reported that nothing was found.
    rt->advance(30s);
    EXPECT_TRUE(central->isScanning());
    EXPECT_TRUE(delegate->lists.empty());
    EXPECT_EQ(delegate->count(dictOf(StatusCode::Case::noCompatibleRobotsFound)), 0u);
    // Even an explicit stop must leave the central scanning, because the scanner no longer owns
    // that scan.
    scanner->stopScanning();
    rt->drain();
    EXPECT_TRUE(central->isScanning());
}

TEST_F(QuellarionBLEScannerTest, TheLatestScannersDelegateHearsEveryScan) {
    makeScanner();
    auto second = std::make_shared<RecordingScanDelegate>();
    // Created after the fixture's scanner, so its delegate replaces the earlier one. The scan
    // below is started through the older object on purpose.
    QuellarionBLEScanner other(second);
    rt->drain();
    scanner->startScanning();
    advertise(PwsNames::iotPws());
    rt->advance(1s);
    EXPECT_TRUE(delegate->lists.empty());
    EXPECT_EQ(second->lists.size(), 1u);
    // The list is reached through the link and not through either scanner object, so the
    // connection side sees the robot whichever scanner found it.
    auto shared = BLEScannerManagerLink::current()->peripheralScannedArray();
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0]->name, PwsNames::iotPws());
}

// The connection takes the chosen robot's model from the scanner's list.
TEST_F(QuellarionBLEScannerTest, AConnectionTakesTheListedRobotsModel) {
    addRobot("R1", "K7351PVN");
    auto robot = advertise("K7351PVN");
    makeScanner();
    scanner->startScanning();
    settleLookups(1);
    ASSERT_TRUE(delegate->robot("K7351PVN"));

    // The callback below captures these locals by reference, so the connection has to be finished
    // before the test returns. That is why it ends with stopConnection and a further second.
    int calls = 0;
    std::shared_ptr<BLEScannedRobotModel> connected;
    QuellarionBLEManager::shared()->startConnectionProcess(
        robot->identifier(), [&](bool success, std::optional<StatusDictionary>,
                                 std::shared_ptr<BLEScannedRobotModel> model) {
            ++calls;
            EXPECT_TRUE(success);
            connected = model;
        });
    rt->advance(2s);
    pumpAWhile();
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(connected);
    // Equal content shows that the model handed over carries what the scan listed, lookup details
    // included, and not just the identifier the connection was started with.
    EXPECT_EQ(connected->toDict(), *delegate->robot("K7351PVN"));
    EXPECT_TRUE(QuellarionBLEManager::shared()->connectFromScanner());
    QuellarionBLEManager::shared()->stopConnection(nullptr);
    rt->advance(1s);
}

// -------------------------------------------------------------------- QR code

TEST_F(QuellarionBLEScannerTest, QrCodeFindsTheListedRobot) {
    // The motor unit links the two lookups: the QR serial leads the server to K7351PVN, and that
    // name leads to the robot already in the list.
    addRobot("T4460MXK21", "K7351PVN");
    advertise("K7351PVN");
    makeScanner();
    scanner->startScanning();
    settleLookups(1);
    ASSERT_TRUE(delegate->robot("K7351PVN"));

    // The serial is taken from the end of the link, after the "=", as the field checked at the end
    // of the test confirms.
    auto answer = fetchQr("https://example.invalid/robot?sn=T4460MXK21");
    // This path has its own count, so the scan's earlier lookup does not satisfy the wait.
    settleLookups(1, endpoint::kRobotDetailsBySN);
    ASSERT_EQ(answer->calls, 1);
    EXPECT_EQ(answer->status, dictOf(StatusCode::Case::Success));
    ASSERT_TRUE(answer->robot);
    EXPECT_EQ(*answer->robot, *delegate->robot("K7351PVN"));
    // The scan was started above and never stopped by the test, so the QR lookup itself ended it.
    EXPECT_FALSE(centralScanning());
    EXPECT_EQ(server->requests(endpoint::kRobotDetailsBySN)[0].field("SERNUM"), "T4460MXK21");
}

TEST_F(QuellarionBLEScannerTest, QrCodeFailuresCompleteOnce) {
    // Known to the server, but no device advertises its unit, so the lookup succeeds and the
    // search in the list fails.
    addRobot("T4460MXK21", "NOTLISTED");
    // Owned by bob while ann is signed in, so the server refuses the lookup.
    addRobot("U4460MXK21", "OTHER", "bob@example.com");
    makeScanner();
    // script runs just before its row's lookup and prepares one reply. An empty status means that
    // the exact code is not fixed and one of two is accepted.
    struct Row {
        const char* name;
        std::string qr;
        std::function<void()> script;
        StatusDictionary status;
        bool sent;
    };
    // The invalid serial differs from the valid one only in its seventh character, a digit where
    // the others have a letter, and must be rejected before any request is sent.
    const std::vector<Row> rows = {
        {"invalid", "sn=T4460M1K21", [] {}, dictOf(StatusCode::Case::qrCodeNotValid), false},
        {"not listed", "T4460MXK21", [] {}, dictOf(StatusCode::Case::robotNotFoundByBLE), true},
        {"refused", "U4460MXK21", [] {}, StatusCode::getStatus("-5").dictionary(), true},
        {"no details", "T4460MXK21",
         [this] { server->script(endpoint::kRobotDetailsBySN, ScriptedReply::withStatus("1")); },
         dictOf(StatusCode::Case::unknownStatus), true},
        {"not json",
         "T4460MXK21",
         [this] { server->script(endpoint::kRobotDetailsBySN, ScriptedReply::notJson()); },
         {},
         true},
    };
    // Running total of the requests expected. The invalid row adds none, so it goes 0, 1, 2, 3, 4,
    // and the check in the loop catches a request sent for that row.
    std::size_t sent = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.script();
        auto answer = fetchQr(row.qr);
        if (row.sent) {
            settleLookups(++sent, endpoint::kRobotDetailsBySN);
        } else {
            rt->drain();
            pumpAWhile();
        }
        EXPECT_EQ(server->count(endpoint::kRobotDetailsBySN), sent);
        ASSERT_EQ(answer->calls, 1);
        EXPECT_FALSE(answer->robot);
        ASSERT_TRUE(answer->status);
        if (!row.status.empty()) {
            EXPECT_EQ(*answer->status, row.status);
        } else {
            // Passes when at least one of the two codes is a key of the status, since count gives
            // 0 or 1 for each.
            EXPECT_NE(answer->status->count("-1000") + answer->status->count("-101"), 0u);
        }
    }

    // The network is reported as gone while the server still runs, so the answer must come from
    // the scanner's own check.
    link->reachable = false;
    auto offline = fetchQr("T4460MXK21");
    rt->drain();
    EXPECT_EQ(offline->calls, 1);
    EXPECT_EQ(offline->status, dictOf(StatusCode::Case::NoInternetConnection));
}

TEST_F(QuellarionBLEScannerTest, QrTextIsPercentEncoded) {
    makeScanner();
    auto answer = fetchQr("x=T4&=0MXK21");  // last part "0MXK21" is not a serial
    rt->drain();
    EXPECT_EQ(answer->status, dictOf(StatusCode::Case::qrCodeNotValid));
    // Without "=" the whole text is the serial, and the "&" inside passes the serial check. Sent
    // raw it would be split into SERNUM=T44 and a second field, whereas the form must hold exactly
    // one.
    answer = fetchQr("T44&0MXK21");
    settleLookups(1, endpoint::kRobotDetailsBySN);
    auto requests = server->requests(endpoint::kRobotDetailsBySN);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].field("SERNUM"), "T44&0MXK21");
    EXPECT_EQ(requests[0].form.size(), 1u);
    EXPECT_EQ(answer->calls, 1);
}

TEST_F(QuellarionBLEScannerTest, AReleasedScannerCompletesItsQrLookupOnce) {
    addRobot("T4460MXK21", "K7351PVN");
    // Holding the reply keeps the lookup open while the scanner is destroyed. An ordinary answer
    // could arrive first and leave nothing to test.
    server->script(endpoint::kRobotDetailsBySN, ScriptedReply::heldUntilReleased());
    makeScanner();
    auto answer = fetchQr("T4460MXK21");
    // Waits until the request is really at the server, so the release happens in mid-lookup and
    // not before sending.
    ASSERT_TRUE(testing::pumpUntil([&] { return server->count(endpoint::kRobotDetailsBySN) >= 1; },
                                   5000ms));
    scanner.reset();
    rt->drain();
    EXPECT_EQ(answer->calls, 1);
    EXPECT_EQ(answer->status, StatusCode::generalError("Scanner was released").dictionary());
    // Lets the held reply go after the completion has already run with the release error. The late
    // answer must not complete the lookup a second time.
    server->release();
    pumpAWhile();
    EXPECT_EQ(answer->calls, 1);
    EXPECT_TRUE(delegate->statuses.empty());  // the released scanner reports nothing
}

// ------------------------------------------------------ last connected robot

TEST_F(QuellarionBLEScannerTest, LastConnectedPeripheralIsLookedUpAfterOneSecond) {
    addRobot("R1", "K7351PVN");
    auto robot = advertise("K7351PVN");
    makeScanner();
    // Neither a missing nor a malformed identifier may start a lookup or a timer. The 30 s below
    // cover the 1 s delay plus the 25 s timer that a valid one would get.
    scanner->tryToFetchLastConnectedPeripherl(std::nullopt);
    scanner->tryToFetchLastConnectedPeripherl(std::string("not-a-uuid"));
    rt->advance(30s);
    EXPECT_EQ(server->count(endpoint::kRobotDetailsByMusn), 0u);
    EXPECT_EQ(delegate->count(dictOf(StatusCode::Case::noCompatibleRobotsFound)), 0u);

    scanner->tryToFetchLastConnectedPeripherl(robot->identifier());
    // One millisecond before the delay ends, so the lookup is tied to exactly one second after the
    // call.
    rt->advance(999ms);
    EXPECT_EQ(server->count(endpoint::kRobotDetailsByMusn), 0u);
    rt->advance(1ms);
    settleLookups(1);
    auto listed = delegate->robot("K7351PVN");
    ASSERT_TRUE(listed);
    // The robot comes from its identifier and not from an advertisement, so the list shows 1 and
    // not the -58 that the device advertises.
    EXPECT_EQ(listed->find("rssi")->integerValue(), std::optional<std::int64_t>(1));
    rt->advance(30s);  // listing cancelled the timer
    EXPECT_EQ(delegate->count(dictOf(StatusCode::Case::noCompatibleRobotsFound)), 0u);
}

// ------------------------------------------------------------ motor-unit switch

class RecordingSwitchLink final : public BLEScannerManagerLink {
  public:
    void switchMUProccess(const std::string& robotSerial, const std::string& motorUnitSerial,
                          SwitchCompletion completion) override {
        calls.push_back(robotSerial + "/" + motorUnitSerial);
        // Answers through the main queue, so the completion runs after switchMU has returned.
        // succeed and model are read at that later moment, and the raw this requires the link to
        // live until the queue is drained.
        platform::Runtime::current().mainQueue().post([this, completion] {
            completion(succeed, model, StatusCode(StatusCode::Case::Success).dictionary());
        });
    }
    std::vector<std::string> calls;
    bool succeed = true;
    std::shared_ptr<BLEScannedRobotModel> model;
};

// Counts calls for the same reason as QrAnswer: a repeated completion would otherwise go
// unnoticed.
struct SwitchAnswer {
    int calls = 0;
    bool success = false;
    std::optional<ValueMap> robot;
    std::optional<StatusDictionary> status;
};

// Makes a completion that shares ownership of the answer, so it may run at any later time without
// a dangling reference.
QuellarionBLEScanner::SwitchMUCompletion into(const std::shared_ptr<SwitchAnswer>& a) {
    return [a](bool success, const std::optional<ValueMap>& robot,
               const std::optional<StatusDictionary>& status) {
        ++a->calls;
        a->success = success;
        a->robot = robot;
        a->status = status;
    };
}

// The connection manager's switch against the maker-server simulator: the
// fresh details go to the listed robot of that motor unit.
TEST_F(QuellarionBLEScannerTest, SwitchRunsTheConnectionManagersSwitch) {
    addRobot("R1", "K7351PVN");
    // R2 starts on a unit that nobody advertises, so its entry in the list can only come about
    // through a switch.
    addRobot("R2", "OLDUNIT");
    advertise("K7351PVN");
    makeScanner();
    scanner->startScanning();
    settleLookups(1);
    ASSERT_TRUE(delegate->robot("K7351PVN"));

    auto answer = std::make_shared<SwitchAnswer>();
    // Switches to a unit that is not on the radio. The switch itself succeeds, which is why
    // success is true while the robot is missing and the status says that the fetch failed.
    scanner->switchMU("R2", "NEWUNIT", into(answer));
    ASSERT_TRUE(testing::pumpUntil([&] { return answer->calls > 0; }, 5000ms));
    pumpAWhile();
    EXPECT_EQ(answer->calls, 1);
    EXPECT_TRUE(answer->success);  // switched, but no listed robot has that unit
    EXPECT_FALSE(answer->robot);
    EXPECT_EQ(
        answer->status,
        StatusCode::switchMUSucceedFetchRobotFail("Fetch updated robot data failed").dictionary());
    auto sent = server->requests(endpoint::kSwitchMU);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].field("sernum"), "R2");
    EXPECT_EQ(sent[0].field("esernum"), "NEWUNIT");

    auto listed = std::make_shared<SwitchAnswer>();
    // This unit is advertised and listed, so the details fetched after the switch have a list
    // entry to go to and the robot is returned.
    scanner->switchMU("R2", "K7351PVN", into(listed));
    ASSERT_TRUE(testing::pumpUntil([&] { return listed->calls > 0; }, 5000ms));
    pumpAWhile();
    EXPECT_EQ(listed->calls, 1);
    EXPECT_TRUE(listed->success);
    EXPECT_EQ(listed->status, dictOf(StatusCode::Case::Success));
    ASSERT_TRUE(listed->robot);
    EXPECT_EQ(text(*listed->robot, "name"), "K7351PVN");
    // The same peripheral identifier shows that the existing entry was updated and its link to the
    // device kept.
    EXPECT_EQ(text(*listed->robot, "peripheralStringUUID"),
              text(*delegate->robot("K7351PVN"), "peripheralStringUUID"));

    auto refused = std::make_shared<SwitchAnswer>();
    // switchMU is static and works without a scanner object. The server does not know this robot,
    // so the switch itself fails and success is false, unlike the first case.
    QuellarionBLEScanner::switchMU("NOSUCH", "K7351PVN", into(refused));
    ASSERT_TRUE(testing::pumpUntil([&] { return refused->calls > 0; }, 5000ms));
    pumpAWhile();
    EXPECT_EQ(refused->calls, 1);
    EXPECT_FALSE(refused->success);
    ASSERT_TRUE(refused->status);
    EXPECT_EQ(refused->status->count("-85"), 1u);
}

TEST_F(QuellarionBLEScannerTest, SwitchCompletesOnceAndNeedsTheNetwork) {
    auto switcher = std::make_shared<RecordingSwitchLink>();
    // The model the link will hand back. Its name MU2 must reappear in the answer, which shows
    // that the scanner converts the given model instead of searching its own list.
    switcher->model = std::make_shared<BLEScannedRobotModel>("MU2", nullptr,
                                                             StatusCode(StatusCode::Case::Success));
    rt->runtime().setLayer<BLEScannerManagerLink>(switcher);
    auto ok = std::make_shared<SwitchAnswer>();
    QuellarionBLEScanner::switchMU("R1", "MU2", into(ok));
    // One drain is enough for the call and for the answer that the link posts during it.
    rt->drain();
    EXPECT_EQ(switcher->calls, std::vector<std::string>{"R1/MU2"});
    EXPECT_EQ(ok->calls, 1);
    EXPECT_TRUE(ok->success);
    ASSERT_TRUE(ok->robot);
    EXPECT_EQ(text(*ok->robot, "name"), "MU2");
    EXPECT_EQ(storedChoice(), "ble");

    link->reachable = false;
    // Set back to another value, since the first switch left "ble" behind and the last check would
    // otherwise prove nothing.
    rt->defaults().set(TransportChoice::kConnectionTypeKey, Value(std::string("wifi")));
    auto offline = std::make_shared<SwitchAnswer>();
    QuellarionBLEScanner::switchMU("R1", "MU3", into(offline));
    rt->drain();
    EXPECT_EQ(offline->calls, 1);
    EXPECT_EQ(offline->status, dictOf(StatusCode::Case::NoInternetConnection));
    // Still the one call from before: the network check ends the second switch before the link is
    // asked.
    EXPECT_EQ(switcher->calls.size(), 1u);
    EXPECT_EQ(storedChoice(), "ble");  // stored before the network check
}

}  // namespace
}  // namespace quellarion

namespace quellarion {
namespace {

// A delegate that the kit thread calls while the test thread reads.
class CountingScanDelegate final : public BLEScanDataDelegate {
  public:
    void newDevicesFound(const std::vector<ValueMap>& data) override {
        lists.fetch_add(1);
        last.store(data.size());
    }
    void BLEStatus(const std::optional<StatusDictionary>&) override { statuses.fetch_add(1); }
    // Atomic because the kit's thread writes the counters while the test thread polls them.
    std::atomic<int> lists{0};
    std::atomic<std::size_t> last{0};
    std::atomic<int> statuses{0};
};

// Calls from the host's own thread while the kit's thread runs the queue.
TEST(QuellarionBLEScannerThreadTest, HostThreadCallsRunOnTheKitThread) {
    testing::ScopedRuntime rt(testing::ScopedRuntime::Options{true, false});
    auto link = std::make_shared<testing::RecordingControllerLink>();
    rt.runtime().setLayer<AccountControllerLink>(link);
    // The device is created on the kit's thread, which owns the queue here, so the radio is not
    // touched from two threads at once.
    auto robot = rt.queue().sync([&] {
        RobotSimulator::Config config;
        config.advertisedName = PwsNames::iotPws();
        return RobotSimulator::create(rt.radio(), config);
    });
    auto delegate = std::make_shared<CountingScanDelegate>();
    {
        // The inner scope destroys the scanner while the runtime and its thread are still running,
        // as its release needs the queue.
        QuellarionBLEScanner scanner(delegate);
        scanner.startScanning();
        // A real-time limit, since the kit's thread works by itself and the test neither pumps the
        // queue nor moves a clock. Without the limit a missing report would hang the test.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (delegate->lists.load() == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(2ms);
        }
        EXPECT_EQ(delegate->lists.load(), 1);
        EXPECT_EQ(delegate->last.load(), 1u);
        scanner.stopScanning();
    }
    // Released on the thread that created it, before the runtime goes out of scope.
    rt.queue().sync([&] { robot.reset(); });
}

}  // namespace
}  // namespace quellarion
