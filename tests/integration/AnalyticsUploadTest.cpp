// The analytics upload end to end: the IoT token from the maker-server
// simulator over HTTPS, a presigned WebSocket connection over TLS to a real
// mosquitto, and a subscriber of the test's own that sees every chunk.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "account/AccountControllerLink.h"
#include "account/LoginManagerInternal.h"
#include "cloud/analytics/AWSAnalyticsService.h"
#include "cloud/analytics/AnalyticsRecord.h"
#include "foundation/SDKAnalyticsManager.h"
#include "foundation/vocabulary/JsonValue.h"
#include "integration/SimulatedServerKit.h"
#include "platform/MqttClientFactory.h"
#include "quellarion/QuellarionApp.h"
#include "quellarion/QuellarionLoginManager.h"
#include "server/MakerServerSimulator.h"
#include "server/TestCertificates.h"
#include "support/MosquittoBroker.h"
#include "support/Pump.h"
#include "support/ScopedRuntime.h"
#include "support/TempDir.h"
#include "unit/account/AccountTestSupport.h"

namespace quellarion {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;
namespace endpoint = sim::endpoint;

// The controller's account side as far as the upload reads it: the selected robot.
class SelectedRobotLink final : public AccountControllerLink {
  public:
    std::shared_ptr<RobotServerModel> selectedRobotServerModel() override { return robot; }
    // Null stands for no selected robot. The tests swap this pointer between runs, and the getter
    // hands out whatever is current.
    std::shared_ptr<RobotServerModel> robot;
};

// The padding sets a record's size, so a test can choose how many records fit in one chunk. The
// JSON around it adds only a few dozen bytes.
ValueMap record(const std::string& name, std::size_t padding) {
    return ValueMap{{"event_name", Value(name)},
                    {"meta_data", Value(ValueMap{{"pad", Value(std::string(padding, 'x'))}})}};
}

// Takes both a published payload and the stored defaults text, as both are JSON objects with a
// "data" list. Text of another shape gives an empty list, while an item without a textual
// event_name gives "?", so a malformed record shows up as a mismatch instead of vanishing from the
// comparison.
Names namesIn(const std::string& text) {
    Names out;
    const auto value = parseJsonValue(text);
    if (!value || !value->map() || !value->map()->find("data") ||
        !value->map()->find("data")->list()) {
        return out;
    }
    for (const auto& item : *value->map()->find("data")->list()) {
        const Value* name = item.map() ? item.map()->find("event_name") : nullptr;
        out.push_back(name && name->text() ? *name->text() : "?");
    }
    return out;
}

// The maker-server simulator answers the token request, the broker takes the chunks, and the
// subscriber collects them in `received`. A test seeds the defaults with storeEarlier(), builds
// the kit's side with newRun(), tracks an event and then compares what arrived with what is still
// stored. The seeding has to come before newRun(), since it stands for what an earlier run left
// behind.
class AnalyticsUploadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(testing::MosquittoBroker::program().empty())
            << "mosquitto is not installed: run scripts/install-deps.sh";
        server = testing::startHttpsServer(dir, certs);
        ASSERT_TRUE(server);
        sim::SimAccount a;
        // The capital, the plus signs and the slash in the email and the id need care in URLs and
        // form bodies. The first test checks that the id reaches the server unchanged.
        a.email = "Ann+pool@example.com";
        a.password = "pw";
        a.id = "user/42+a";
        account = server->addAccount(a);
        testing::addOwnedRobot(*server, "ABC123", "MU4242", a.email);
        ASSERT_TRUE(startBroker());

        rt = std::make_unique<testing::ScopedRuntime>();
        rt->runtime().setLayer<platform::SecureStore>(secure);
        rt->runtime().setLayer<AccountControllerLink>(link);
        // The same motor unit as the robot registered for this account above, so the server grants
        // the token. A unit it does not know for the user is refused.
        link->robot = std::make_shared<RobotServerModel>(
            ValueMap{{RobotServerModel::rawValue(RobotServerModel::Keys::motorUnit), "MU4242"}});
        pointAtBroker();
        testing::configureKitAgainst(*rt, dir, *server);
        QuellarionApp::setIsDebugEnabled(true);  // so that any log line would show
        signIn();
        subscribe();
    }
    void TearDown() override {
        // The subscriber was made by a factory in the runtime, so it goes before the runtime, and
        // both go before the broker they talk to.
        subscriber.reset();
        rt.reset();
        broker.reset();
        server->stop();
    }
    bool startBroker() {
        // Each call puts a new broker in place of the old one, so pointAtBroker() has to run again
        // afterwards to pick up the port of the new one.
        broker = std::make_unique<testing::MosquittoBroker>();
        return broker->start(dir.path(), {certs.caFile, certs.certFile, certs.keyFile});
    }
    // The test environment's cloud endpoint is the broker's TLS WebSocket listener.
    void pointAtBroker() {
        // Changes a copy of the current settings and writes it back, so the fields not named here
        // keep their values.
        auto settings = QuellarionApp::settings();
        settings.test.cloudEndpoint = "https://127.0.0.1:" + std::to_string(broker->wssPort());
        settings.caFile = certs.caFile;
        QuellarionApp::setSettings(settings);
    }
    void signIn() { ASSERT_TRUE(testing::logInAs(account)); }
    void subscribe() {
        // Returns once the broker has confirmed the subscription. It has to be finished before an
        // upload starts, or the first chunks could be published with nobody listening. A second
        // call replaces the old client, which is needed after the broker was restarted.
        subscriber = rt->runtime().layer<platform::MqttClientFactory>()->makeClient();
        subscriber->setMessageHandler([this](const std::string& topic, const std::string& payload) {
            EXPECT_EQ(topic, "Quellarion/logsanalytics/mobsdk");
            received.push_back(payload);
            if (onMessage) {
                onMessage();
            }
        });
        platform::MqttClient::ConnectOptions o;
        o.serverURIs = {broker->tcpUri()};
        o.clientId = "analytics-subscriber";
        // The callbacks write to these locals by reference, so each request is pumped to its end
        // before the function goes on.
        int done = 0;
        bool ok = false;
        subscriber->connect(o, [&](auto error) {
            ++done;
            ok = !error;
        });
        ASSERT_TRUE(testing::pumpUntil([&] { return done > 0; }));
        ASSERT_TRUE(ok) << broker->log();
        done = 0;
        subscriber->subscribe("Quellarion/logsanalytics/mobsdk", 1, [&](auto error) {
            ++done;
            ok = !error;
        });
        ASSERT_TRUE(testing::pumpUntil([&] { return done > 0; }));
        ASSERT_TRUE(ok);
    }
    // What an earlier run left in the store.
    Names storeEarlier(int count, std::size_t padding) {
        // Writes the defaults entry directly instead of going through AnalyticsRecord. The names
        // count up from "old0", so the returned list also gives the order in which the records
        // should be published.
        ValueList list;
        Names names;
        for (int i = 0; i < count; ++i) {
            names.push_back("old" + std::to_string(i));
            list.emplace_back(record(names.back(), padding));
        }
        const std::string text = Value(ValueMap{{"data", Value(std::move(list))}}).json();
        rt->defaults().setData(AnalyticsRecord::kDefaultsKey,
                               platform::Bytes(text.begin(), text.end()));
        return names;
    }
    Names storedNames() {
        const auto bytes = rt->defaults().data(AnalyticsRecord::kDefaultsKey);
        return bytes ? namesIn(std::string(bytes->begin(), bytes->end())) : Names{};
    }
    // A new run: its store, with the upload connection of the kit.
    std::shared_ptr<AnalyticsRecord> newRun() {
        // The service is kept in the fixture so that a test can watch its connection come and go.
        // The new store replaces the previous one in the runtime, so events tracked after this
        // call land in it.
        service = std::make_shared<AWSAnalyticsService>();
        auto store = std::make_shared<AnalyticsRecord>(rt->runtime(), service);
        rt->runtime().setLayer<AnalyticsRecordStore>(store);
        return store;
    }
    Names receivedNames() {
        // Joins the chunks in order of arrival, so comparing with the seeded names checks order
        // and duplicates as well as completeness.
        Names out;
        for (const auto& payload : received) {
            const Names chunk = namesIn(payload);
            out.insert(out.end(), chunk.begin(), chunk.end());
        }
        return out;
    }
    void settle() {
        // The condition never holds, so this pumps for the full 300 ms. Checks that something did
        // not happen, or happened only once, need this time for a surplus message or callback to
        // show.
        testing::pumpUntil([] { return false; }, 300ms);
    }

    testing::TempDir dir;
    sim::TestCertificates certs;
    std::unique_ptr<sim::MakerServerSimulator> server;
    std::unique_ptr<testing::MosquittoBroker> broker;
    sim::SimAccount account;
    std::unique_ptr<testing::ScopedRuntime> rt;
    std::shared_ptr<testing::MemorySecureStore> secure =
        std::make_shared<testing::MemorySecureStore>();
    std::shared_ptr<SelectedRobotLink> link = std::make_shared<SelectedRobotLink>();
    std::shared_ptr<platform::MqttClient> subscriber;
    std::shared_ptr<AWSAnalyticsService> service;
    std::vector<std::string> received;
    // Run by the subscriber's handler after the payload has been added to `received`; nothing is
    // run while it is empty.
    std::function<void()> onMessage;
};

TEST_F(AnalyticsUploadTest, EveryChunkReachesTheBrokerOnceAndThenLeavesTheStore) {
    // Four chunks fit three records to a chunk: 3 + 3 + 3 + 1.
    const Names earlier = storeEarlier(10, 29'900);  // four chunks
    auto store = newRun();
    SDKAnalyticsManager::trackEvent(AnalyticsEventName::fetchHistory(),
                                    AnalyticsEventAction::invoke, "from_turn_on_count_3");
    ASSERT_TRUE(testing::pumpUntil([&] { return store->unpublishedRecords().empty(); }, 20s))
        << broker->log();
    // The store empties on the upload's own confirmations, while the subscriber gets its copies
    // over another connection, so the last chunk may still be on its way here.
    ASSERT_TRUE(testing::pumpUntil([&] { return received.size() >= 4; }, 10s));
    settle();
    ASSERT_EQ(received.size(), 4u) << "each chunk once";
    EXPECT_EQ(receivedNames(), earlier) << "in order";
    for (const auto& payload : received) {
        EXPECT_LE(payload.size(), 125'000u);
    }
    // The event tracked in this run is not part of its upload. It stays stored and goes out with
    // the next run.
    EXPECT_EQ(storedNames(), Names{"fetch_history"});
    EXPECT_FALSE(service->ioTDataManager()) << "disconnected once done";

    // The token request named the user and carried the serial the server could read.
    const auto sent = server->requests(endpoint::kGetIotToken);
    // One token serves the whole upload, not one per chunk.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].field("id"), account.id);
    EXPECT_EQ(server->iotSerials(), Names{"MU4242"});
    for (const auto& line : rt->systemLog().lines()) {
        // Searched as substrings, so a value inside a logged URL or JSON text is found too.
        for (const char* secret : {"MU4242", "sim-secret", "sim-iot-session", "SIMACCESSKEY",
                                   "X-Amz-Signature", "app-key-1"}) {
            EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
        }
    }
}

TEST_F(AnalyticsUploadTest, WithoutARobotOrWithRefusedCredentialsEverythingStaysForTheNextRun) {
    const Names earlier = storeEarlier(3, 100);
    struct Row {
        const char* name;
        std::function<void()> arrange;
        // How many token requests the run should add: 0 when the upload has to give up before
        // asking the server.
        std::size_t tokenRequests;
    };
    const std::vector<Row> rows = {
        {"no robot selected", [&] { link->robot = nullptr; }, 0},
        {"a robot without a motor unit",
         [&] { link->robot = std::make_shared<RobotServerModel>(); }, 0},
        {"credentials refused (robot of another user)",
         [&] {
             // No robot with this motor unit was registered for the account, so the token request
             // is made and then refused.
             link->robot = std::make_shared<RobotServerModel>(ValueMap{
                 {RobotServerModel::rawValue(RobotServerModel::Keys::motorUnit), "MU0000"}});
         },
         1},
    };
    // Grows over the rows, as they share one defaults store. With the 3 seeded records the store
    // holds 4 names after the first row, 5 after the second and 7 after the third, which adds both
    // its event and a server_error.
    Names mine;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.arrange();
        // The server's count runs on across rows, so each row is measured from its own start.
        const std::size_t before = server->count(endpoint::kGetIotToken);
        auto store = newRun();
        SDKAnalyticsManager::trackEvent(AnalyticsEventName::scanForRobots(),
                                        AnalyticsEventAction::invoke, "start_ble_scanning");
        mine.push_back("scan_for_robots");
        // For a row that expects no request the condition below is true at once, so an unwanted
        // request needs this time to appear. The second settle lets the refusal come back and be
        // recorded.
        settle();
        ASSERT_TRUE(testing::pumpUntil(
            [&] { return server->count(endpoint::kGetIotToken) == before + row.tokenRequests; }));
        settle();
        EXPECT_TRUE(received.empty());
        if (row.tokenRequests) {
            mine.push_back("server_error");  // the REST client's record of the refusal
        }
        Names expected = earlier;
        expected.insert(expected.end(), mine.begin(), mine.end());
        EXPECT_EQ(storedNames(), expected);
        // Each run keeps what the earlier ones left, its own records included.
        EXPECT_EQ(store->unpublishedRecords().size() + store->records().size(), expected.size());
    }
}

TEST_F(AnalyticsUploadTest, ABrokerThatDropsMidUploadLosesNothingAndTheNextRunSendsTheRest) {
    const Names earlier = storeEarlier(30, 29'900);  // ten chunks, within the store's bound
    onMessage = [this] {
        onMessage = nullptr;
        broker->kill();
    };
    auto store = newRun();
    SDKAnalyticsManager::trackEvent(AnalyticsEventName::login(), AnalyticsEventAction::invoke,
                                    "start");
    ASSERT_TRUE(testing::pumpUntil([&] { return !received.empty(); }, 20s));
    // A chunk has already arrived by now, so a missing manager means the connection has ended, not
    // that it is still to be made.
    ASSERT_TRUE(testing::pumpUntil([&] { return !service->ioTDataManager(); }, 20s))
        << "the upload ends when the connection drops";
    settle();
    const Names firstReceived = receivedNames();
    const Names left = storedNames();
    // One of the names left is this run's own "login", so more than one means that seeded records
    // are still waiting.
    ASSERT_GT(left.size(), 1u) << "the broker went away before the last chunk";

    // Nothing left the store that the broker had not taken.
    const std::set<std::string> stillStored(left.begin(), left.end());
    // A name may be in both sets: the broker can pass a chunk on and die before its confirmation
    // gets back, and the chunk then stays stored and is sent again. Only a name in neither set is
    // lost.
    const std::set<std::string> got(firstReceived.begin(), firstReceived.end());
    for (const auto& name : earlier) {
        EXPECT_TRUE(stillStored.count(name) || got.count(name)) << name << " was lost";
    }

    // The next run, with the broker back, publishes what is left.
    ASSERT_TRUE(startBroker());
    pointAtBroker();
    // Cleared so that receivedNames() covers the second run alone.
    received.clear();
    subscribe();
    auto next = newRun();
    SDKAnalyticsManager::trackEvent(AnalyticsEventName::login(), AnalyticsEventAction::response,
                                    "success");
    ASSERT_TRUE(testing::pumpUntil([&] { return next->unpublishedRecords().empty(); }, 20s))
        << broker->log();
    settle();
    // Holds the unsent seeded records and the first run's "login", all of which now go out in
    // stored order. The "login" still stored at the end is the one tracked in this second run.
    Names expectedNow(left.begin(), left.end());
    EXPECT_EQ(receivedNames(), expectedNow);
    for (const auto& name : earlier) {
        EXPECT_TRUE(got.count(name) || std::count(expectedNow.begin(), expectedNow.end(), name))
            << name;
    }
    EXPECT_EQ(storedNames(), Names{"login"});
}

// Each connection callback and publish completion of the upload connection
// runs exactly once, whatever ends it.
TEST_F(AnalyticsUploadTest, TheConnectionReportsEachOutcomeOnce) {
    struct Outcome {
        int calls = 0;
        bool up = false;
    };
    auto connect = [](AWSAnalyticsService& s) {
        // Shared with the callback, so a late report still has a valid place to be counted.
        auto out = std::make_shared<Outcome>();
        s.getConenctionDataFromServer([out](bool up) {
            ++out->calls;
            out->up = up;
        });
        EXPECT_EQ(out->calls, 0) << "never inside the caller's stack";
        return out;
    };
    // Kept to undo a row's endpoint change at the end of each pass. The sign-out is not undone
    // there, so that row comes last and signIn() follows the loop.
    auto settings = QuellarionApp::settings();
    struct Row {
        const char* name;
        std::function<void()> arrange;
        bool up;
    };
    const std::vector<Row> rows = {
        {"connected", [] {}, true},
        {"no endpoint for the environment",
         [&] {
             auto s = settings;
             s.test.cloudEndpoint.clear();
             QuellarionApp::setSettings(s);
         },
         false},
        {"nobody listening at the endpoint",
         [&] {
             auto s = settings;
             s.test.cloudEndpoint = "https://127.0.0.1:1";
             QuellarionApp::setSettings(s);
         },
         false},
        {"nobody signed in", [] { detail::LoginManagerInternal::setQuellarionUser(std::nullopt); },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.arrange();
        auto s = std::make_shared<AWSAnalyticsService>();
        auto out = connect(*s);
        ASSERT_TRUE(testing::pumpUntil([&] { return out->calls > 0; }, 20s));
        settle();
        EXPECT_EQ(out->calls, 1);
        EXPECT_EQ(out->up, row.up);
        // Also called for the rows that never connected, where it must not produce a second report
        // either.
        s->disconnectIoTManager();
        settle();
        EXPECT_EQ(out->calls, 1) << "disconnecting afterwards reports nothing more";
        QuellarionApp::setSettings(settings);
    }
    signIn();

    // A newer connection replaces an unfinished one; disconnecting ends one.
    auto s = std::make_shared<AWSAnalyticsService>();
    // Nothing is pumped between the two calls, so the first is still unfinished when the second
    // replaces it. It has to report false once instead of staying silent.
    auto first = connect(*s);
    auto second = connect(*s);
    ASSERT_TRUE(testing::pumpUntil([&] { return second->calls > 0; }, 20s));
    settle();
    EXPECT_EQ(first->calls, 1);
    EXPECT_FALSE(first->up);
    EXPECT_EQ(second->calls, 1);
    EXPECT_TRUE(second->up);
    // Starts on a service that is already connected, and is cut off before any pumping could
    // complete it.
    auto third = connect(*s);
    s->disconnectIoTManager();
    ASSERT_TRUE(testing::pumpUntil([&] { return third->calls > 0; }));
    settle();
    EXPECT_EQ(third->calls, 1);
    EXPECT_FALSE(third->up);

    // Publishing without a connection, and while the broker goes away.
    int refused = 0;
    // A refusal adds 1 and a success 100, so a final value of exactly 1 proves a single call with
    // false: two refusals would give 2, and one success 100.
    s->publishDataString("{}", "t", [&](bool ok) { refused += ok ? 100 : 1; });
    auto up = connect(*s);
    ASSERT_TRUE(testing::pumpUntil([&] { return up->calls > 0; }, 20s));
    ASSERT_TRUE(up->up);
    broker->kill();
    int lost = 0;
    // Published right after the kill with no pumping between, so the client has had no turn to
    // handle the drop. The completion still has to come, once and with false.
    s->publishDataString(std::string(200'000, 'x'), "t", [&](bool ok) { lost += ok ? 100 : 1; });
    ASSERT_TRUE(testing::pumpUntil([&] { return lost > 0; }, 20s));
    settle();
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(lost, 1);
}

}  // namespace
}  // namespace quellarion
