// The tests' manual clock against real peers: it moves only while nothing
// asked of the maker-server simulator or of a mosquitto broker is unanswered,
// except a reply the server holds for release().
#include "support/PeerActivity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "integration/SimulatedServerKit.h"
#include "platform/HttpClient.h"
#include "platform/MqttClientFactory.h"
#include "server/MakerServerSimulator.h"
#include "support/MosquittoBroker.h"
#include "support/Pump.h"
#include "support/ScopedRuntime.h"
#include "support/TempDir.h"

namespace quellarion::testing {
namespace {

using namespace std::chrono_literals;
using sim::ScriptedReply;
namespace endpoint = sim::endpoint;

// Checks the topic filter matcher against a table, then drives an HTTPS server and an MQTT broker
// in real time while the test moves the clock by hand. Reply handlers, the message handler and a
// 10 ms timer append to the fixture's `order`, so its sequence shows whether the clock waited for
// a peer. Between steps the counters of peers() tell what is still awaited. Callbacks show up in
// `order` during advance() or settlePeers(), so a test calls one of them before it compares.
TEST(PeerActivityTopicTest, FiltersTakeTheTopicsOfTheirLevels) {
    // "+" stands for exactly one level, even an empty one, so "+/b" takes "/b". "#" also takes its
    // parent level, so "a/#" takes "a". Neither wildcard at the first level takes a topic that
    // begins with "$"; such a filter has to spell that level out.
    const struct {
        const char* filter;
        const char* topic;
        bool matches;
    } rows[] = {
        {"a/b", "a/b", true},
        {"a/b", "a/b/c", false},
        {"a/b/c", "a/b", false},
        {"a/+", "a/b", true},
        {"a/+", "a/b/c", false},
        {"a/+/c", "a/b/c", true},
        {"a/#", "a", true},
        {"a/#", "a/b/c", true},
        {"#", "a/b", true},
        {"+/b", "/b", true},
        {"#", "$aws/things/MU/shadow/get", false},
        {"+/things/MU", "$aws/things/MU", false},
        {"$aws/things/+/shadow/get", "$aws/things/MU/shadow/get", true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(topicMatches(row.filter, row.topic), row.matches)
            << row.filter << " on " << row.topic;
    }
}

class PeerActivityTest : public ::testing::Test {
  protected:
    // A timer 10 ms on, recorded when it runs.
    void timerIn10ms() {
        rt->queue().postAfter(10ms, [this] { order.push_back("timer"); });
    }

    TempDir dir;
    // Held by pointer so that the MQTT test can end the runtime before it stops the broker.
    std::unique_ptr<ScopedRuntime> rt = std::make_unique<ScopedRuntime>();
    std::vector<std::string> order;
};

TEST_F(PeerActivityTest, TheClockWaitsForAnHttpReplyButNotForAHeldOne) {
    sim::TestCertificates certs;
    auto server = startHttpsServer(dir, certs);
    ASSERT_TRUE(server);
    configureKitAgainst(*rt, dir, *server, certs);
    auto http = rt->runtime().layer<platform::HttpClient>();
    auto send = [&](const char* label) {
        platform::HttpRequest request;
        request.url = server->origin() + endpoint::kGetLanguages;
        http->send(request, [this, label](platform::HttpResult) { order.push_back(label); });
    };

    // A reply that takes real time comes before a timer due at once.
    server->script(endpoint::kGetLanguages, ScriptedReply::slow(300ms));
    send("slow reply");
    // The request counts as soon as send() returns, before the clock has moved at all.
    EXPECT_EQ(rt->peers().outstanding(), 1u);
    timerIn10ms();
    // The reply needs 300 ms of real time and the timer 10 ms of virtual time. Were the clock not
    // to wait, "timer" would come first.
    rt->advance(1s);
    EXPECT_EQ(order, (std::vector<std::string>{"slow reply", "timer"}));
    EXPECT_TRUE(rt->peers().quiet());

    // A reply the server holds does not hold the clock.
    order.clear();
    server->script(endpoint::kGetLanguages, ScriptedReply::heldUntilReleased());
    send("held reply");
    timerIn10ms();
    rt->advance(1s);
    EXPECT_EQ(order, std::vector<std::string>{"timer"});
    // A held reply is counted apart from the ones the clock waits for, which is why the timer
    // could run before it.
    EXPECT_EQ(rt->peers().held(), 1u);
    server->release();
    rt->settlePeers();
    EXPECT_EQ(order, (std::vector<std::string>{"timer", "held reply"}));
    EXPECT_EQ(rt->peers().outstanding(), 0u);
    server->stop();
}

TEST_F(PeerActivityTest, TheClockWaitsForMqttOperationsAndForMessagesBetweenClients) {
    ASSERT_FALSE(MosquittoBroker::program().empty())
        << "mosquitto is not installed: run scripts/install-deps.sh";
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start(dir.path(), {})) << broker.log();
    auto factory = rt->runtime().layer<platform::MqttClientFactory>();
    auto listener = factory->makeClient();
    auto talker = factory->makeClient();
    listener->setMessageHandler([this](const std::string& topic, const std::string&) {
        order.push_back("message on " + topic);
    });
    // Counts successes only: two connects and one subscribe make 3, and a failed operation adds 0.
    int ready = 0;
    auto connect = [&](platform::MqttClient& client, const char* id) {
        platform::MqttClient::ConnectOptions options;
        options.serverURIs = {broker.tcpUri()};
        options.clientId = id;
        client.connect(options, [&ready](auto error) { ready += error ? 0 : 1; });
    };
    connect(*listener, "listener");
    connect(*talker, "talker");
    EXPECT_EQ(rt->peers().outstanding(), 2u);
    // One virtual millisecond is enough, because the clock does not move until both connects are
    // answered.
    rt->advance(1ms);
    ASSERT_EQ(ready, 2) << broker.log();
    listener->subscribe("room/+", 1, [&ready](auto error) { ready += error ? 0 : 1; });
    rt->advance(1ms);
    ASSERT_EQ(ready, 3);

    // A message to a subscriber comes before a timer due at once.
    talker->publish("room/1", "hello", 1, [](auto) {});
    timerIn10ms();
    rt->advance(1s);
    EXPECT_EQ(order, (std::vector<std::string>{"message on room/1", "timer"}));

    // A message nobody here listens to is awaited by nobody.
    bool published = false;
    talker->publish("hall/1", "hello", 1, [&published](auto error) { published = !error; });
    rt->advance(1ms);
    EXPECT_TRUE(published);
    EXPECT_EQ(rt->peers().outstanding(), 0u);

    // Nor is one to a subscriber that has gone.
    listener->disconnect([](auto) {});
    // The disconnect has to be finished before the next publish, or the listener might still count
    // as a subscriber.
    rt->advance(1ms);
    talker->publish("room/2", "hello", 1, [](auto) {});
    rt->advance(1ms);
    EXPECT_EQ(rt->peers().outstanding(), 0u);
    // The last entry is still the timer, so neither "hall/1" nor "room/2" reached the handler.
    EXPECT_EQ(order.back(), "timer");
    talker->disconnect([](auto) {});
    rt->settlePeers();
    // Clients go first, then the runtime, and the broker last, so it is still running while its
    // users are torn down.
    listener.reset();
    talker.reset();
    rt.reset();
    broker.stop();
}

}  // namespace
}  // namespace quellarion::testing
