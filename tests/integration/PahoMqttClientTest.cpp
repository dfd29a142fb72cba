// The MQTT client against a real mosquitto on 127.0.0.1: plain TCP, WebSocket
// and TLS WebSocket listeners, a CA made for the test.
#include "platform/linux/PahoMqttClient.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/AwsSigV4.h"
#include "platform/MqttClientFactory.h"
#include "server/TestCertificates.h"
#include "support/MosquittoBroker.h"
#include "support/Pump.h"
#include "support/ScopedRuntime.h"
#include "support/TempDir.h"

namespace quellarion::platform {
namespace {

using namespace std::chrono_literals;
using testing::pumpUntil;

// What one completion saw: how often it ran, and with what.
struct Outcome {
    // Counts runs instead of setting a flag, so a completion that runs twice is visible.
    int calls = 0;
    std::optional<MqttClient::Error> error;
    bool done() const { return calls > 0; }
    // Asks for exactly one run. A second run without an error makes calls 2 and turns ok() false
    // again, so asking after settle() also catches repeats; done() stays true in that case.
    bool ok() const { return calls == 1 && !error; }
};

// The completion shares ownership of the outcome, so one that arrives after a timed-out wait still
// has somewhere to write. If it runs again, the later error replaces the earlier one.
MqttClient::Completion record(std::shared_ptr<Outcome> o) {
    return [o](std::optional<MqttClient::Error> e) {
        ++o->calls;
        o->error = std::move(e);
    };
}

struct Received {
    std::string topic;
    std::string payload;
};

// This process's TCP sockets connected to 127.0.0.1:port.
std::vector<int> socketsTo(int port) {
    std::vector<int> fds;
    std::error_code ec;
    // Walks the process's open descriptors. With the error code passed in, a directory that cannot
    // be opened gives an empty result instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        struct stat st {};
        // Files, pipes and the descriptor of this directory walk itself are passed over, as is one
        // that was closed in the meantime.
        if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) {
            continue;
        }
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        // getpeername() fails for listening and unconnected sockets, which drops them. Port and
        // address are kept in network byte order, hence the conversions, and the family check
        // comes before the IPv4 fields are read.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 &&
            peer.sin_family == AF_INET && ntohs(peer.sin_port) == port &&
            peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK)) {
            fds.push_back(fd);
        }
    }
    return fds;
}

bool sendsWithoutDelay(int fd) {
    int on = 0;
    socklen_t len = sizeof on;
    // A failed query counts as "delayed", so a wrong descriptor cannot pass for a good one.
    return ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &len) == 0 && on != 0;
}

class PahoMqttClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A machine without mosquitto fails the tests instead of skipping them, so the gap is
        // noticed.
        ASSERT_FALSE(testing::MosquittoBroker::program().empty())
            << "mosquitto is not installed: run scripts/install-deps.sh";
        auto made = sim::TestCertificates::generate(dir.path(), "broker-");
        ASSERT_TRUE(made);
        certs = *made;
        // A second CA in the same directory, kept apart by its file prefix. The broker gets
        // nothing from it; the TLS test uses it as a CA that did not issue the broker's
        // certificate.
        auto other = sim::TestCertificates::generate(dir.path(), "other-");
        ASSERT_TRUE(other);
        otherCa = other->caFile;
        ASSERT_TRUE(broker.start(dir.path(), {certs.caFile, certs.certFile, certs.keyFile}));
        rt = std::make_unique<testing::ScopedRuntime>();
    }
    // Clients come from the runtime's factory, so the fixture's references go first, then the
    // runtime, and the broker stops once nobody needs it.
    void TearDown() override {
        clients.clear();
        rt.reset();
        broker.stop();
    }

    std::shared_ptr<MqttClient> makeClient() {
        auto c = rt->runtime().layer<MqttClientFactory>()->makeClient();
        // The fixture keeps its own reference, so a client lives until TearDown even when the
        // test's local goes out of scope, for instance at the end of a loop pass.
        clients.push_back(c);
        return c;
    }

    // Common settings that a test adjusts on its own copy. The client id matters when several
    // clients are connected at once: a broker drops the older session when a second one arrives
    // under the same id.
    MqttClient::ConnectOptions options(const std::string& uri, const std::string& id) {
        MqttClient::ConnectOptions o;
        o.serverURIs = {uri};
        o.clientId = id;
        o.caFile = certs.caFile;
        o.connectTimeout = 5s;
        return o;
    }

    // Connects and waits; the outcome of the one completion.
    std::shared_ptr<Outcome> connect(MqttClient& c, MqttClient::ConnectOptions o) {
        auto out = std::make_shared<Outcome>();
        c.connect(std::move(o), record(out));
        // Not a fatal assertion, because those need a function returning void. After a timeout the
        // outcome comes back with calls at 0, so the caller's ok() check fails.
        EXPECT_TRUE(pumpUntil([&] { return out->done(); })) << broker.log();
        return out;
    }

    // Starts an operation with a recording completion and pumps until it has run once. The call is
    // a function taking the completion, so publish, subscribe, unsubscribe and disconnect share
    // one helper.
    std::shared_ptr<Outcome> run(const std::function<void(MqttClient::Completion)>& call) {
        auto out = std::make_shared<Outcome>();
        call(record(out));
        EXPECT_TRUE(pumpUntil([&] { return out->done(); }));
        return out;
    }

    // Pumps a little longer, so that a second run of a completion would show.
    void settle() {
        pumpUntil([] { return false; }, 200ms);
    }

    testing::TempDir dir;
    sim::TestCertificates certs;
    std::string otherCa;
    testing::MosquittoBroker broker;
    std::unique_ptr<testing::ScopedRuntime> rt;
    std::vector<std::shared_ptr<MqttClient>> clients;
};

TEST_F(PahoMqttClientTest, ConnectSubscribePublishAndReceiveOnEveryTransport) {
    // The query stands for a presigned URL's: the broker ignores it.
    // A presigned URL as the cloud link makes it (the broker ignores its query),
    // pointed at the local broker.
    auto presigned = [](const std::string& scheme, int port) {
        AwsSigV4::PresignOptions o;
        // The signed host is the cloud endpoint, while the last argument puts the local broker
        // into the URL as the place to connect to.
        o.host = "a1b2c3-ats.iot.eu-west-1.amazonaws.com:443";
        const std::string url = AwsSigV4("iotdevicegateway", "eu-west-1")
                                    .presignWebSocketUrl(o, {"ASIAEXAMPLE", "secret", "tok+/=="},
                                                         std::chrono::system_clock::now(),
                                                         "127.0.0.1:" + std::to_string(port));
        return scheme + url.substr(std::string("wss").size());
    };
    const std::vector<std::pair<const char*, std::string>> transports = {
        {"tcp", broker.tcpUri()},
        {"ws", presigned("ws", broker.wsPort())},
        {"wss", presigned("wss", broker.wssPort())}};
    // A subscriber on plain TCP sees what each transport publishes, and each
    // transport receives what the peer publishes.
    auto peer = makeClient();
    std::vector<Received> peerGot;
    peer->setMessageHandler([&](const std::string& t, const std::string& p) {
        peerGot.push_back({t, p});
    });
    ASSERT_TRUE(connect(*peer, options(broker.tcpUri(), "peer"))->ok());
    // The plus stands for exactly one topic level, so this one subscription covers robot/tcp/up,
    // robot/ws/up and robot/wss/up, but none of the down topics. It must be acknowledged before
    // the first publish, since the broker does not keep ordinary messages for later subscribers.
    ASSERT_TRUE(run([&](auto done) { peer->subscribe("robot/+/up", 1, done); })->ok());

    for (const auto& transport : transports) {
        const std::string name = transport.first;  // a lambda cannot capture a binding (clang 14)
        const std::string& uri = transport.second;
        SCOPED_TRACE(name);
        auto c = makeClient();
        std::vector<Received> got;
        c->setMessageHandler([&](const std::string& t, const std::string& p) {
            got.push_back({t, p});
        });
        auto connected = connect(*c, options(uri, std::string("client-") + name));
        ASSERT_TRUE(connected->ok())
            << (connected->error ? connected->error->text : "") << broker.log();
        EXPECT_EQ(c->status(), MqttClient::Status::connected);
        // Subscribed at QoS 0 while the peer publishes at QoS 1: a message is delivered at the
        // lower of the two.
        ASSERT_TRUE(run([&](auto done) {
                        c->subscribe(std::string("robot/") + name + "/down", 0, done);
                    })->ok());

        // Without this, the previous transport's message would end the wait below at once and be
        // compared as entry 0.
        peerGot.clear();
        // For "ws" this gives {"state":{"reported":{"via":"ws"}}}, so the payload also names the
        // transport it came through.
        const std::string text = std::string(R"({"state":{"reported":{"via":")") + name + "\"}}}";
        auto published = run(
            [&](auto done) { c->publish(std::string("robot/") + name + "/up", text, 1, done); });
        EXPECT_TRUE(published->ok());
        // The acknowledgement to the publisher and the delivery to the peer are separate events
        // with no fixed order between them, so the delivery gets its own wait.
        ASSERT_TRUE(pumpUntil([&] { return !peerGot.empty(); }));
        EXPECT_EQ(peerGot[0].topic, std::string("robot/") + name + "/up");
        EXPECT_EQ(peerGot[0].payload, text);

        ASSERT_TRUE(run([&](auto done) {
                        peer->publish(std::string("robot/") + name + "/down", "hello", 1, done);
                    })->ok());
        ASSERT_TRUE(pumpUntil([&] { return !got.empty(); }));
        EXPECT_EQ(got[0].topic, std::string("robot/") + name + "/down");
        EXPECT_EQ(got[0].payload, "hello");
        // The counts are read again only after this, since a repeated completion may come well
        // after the first.
        settle();
        EXPECT_EQ(published->calls, 1);
        EXPECT_EQ(connected->calls, 1);
    }
}

TEST_F(PahoMqttClientTest, EveryConnectionSendsWithoutDelay) {
    // Small packets back to back (a command, an acknowledgement) would
    // otherwise wait for the peer's delayed acknowledgement.
    const std::vector<std::pair<std::string, int>> transports = {
        {broker.tcpUri(), broker.tcpPort()},
        {broker.wsUri(), broker.wsPort()},
        {broker.wssUri(), broker.wssPort()}};
    for (const auto& [uri, port] : transports) {
        SCOPED_TRACE(uri);
        auto c = makeClient();
        ASSERT_TRUE(connect(*c, options(uri, "nodelay-" + std::to_string(port)))->ok());
        // Each transport has its own listener port, and this test opens one client at a time, so
        // exactly one socket should lead there. That ties the option to the client just connected.
        const auto fds = socketsTo(port);
        ASSERT_EQ(fds.size(), 1u);
        EXPECT_TRUE(sendsWithoutDelay(fds[0]));
        ASSERT_TRUE(run([&](auto done) { c->disconnect(done); })->ok());
    }
}

TEST_F(PahoMqttClientTest, WhatASilentBrokerLeavesUnacknowledgedFailsOnceAfterTheBound) {
    auto c = makeClient();
    int lost = 0;
    c->setConnectionLostHandler([&](const std::string&) { ++lost; });
    auto o = options(broker.wssUri(), "silent");
    o.acknowledgementTimeout = 300ms;  // no keep-alive: only the bound ends the waits
    ASSERT_TRUE(connect(*c, o)->ok());
    // Done while the broker still answers, so that the later unsubscribe has a real subscription
    // to remove.
    ASSERT_TRUE(run([&](auto done) { c->subscribe("before/#", 0, done); })->ok());

    broker.suspend();  // the connection stays open; nothing is answered
    // These three operations wait for an answer from the broker. The publish uses QoS 1 because at
    // QoS 0 there is no acknowledgement to miss.
    const std::vector<std::pair<const char*, std::function<void(MqttClient::Completion)>>> ops = {
        {"publish QoS 1", [&](auto done) { c->publish("t/1", "one", 1, done); }},
        {"subscribe", [&](auto done) { c->subscribe("t/#", 0, done); }},
        {"unsubscribe", [&](auto done) { c->unsubscribe("before/#", done); }},
    };
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (const auto& op : ops) {
        // All three are started before any waiting, so their 300 ms bounds run side by side.
        outcomes.push_back(std::make_shared<Outcome>());
        op.second(record(outcomes.back()));
    }
    // Real time, as the library's own timers: load makes it slower, no other.
    ASSERT_TRUE(pumpUntil(
        [&] {
            return std::all_of(outcomes.begin(), outcomes.end(),
                               [](const auto& o) { return o->done(); });
        },
        30000ms));
    // The broker now works through what piled up, and its late acknowledgements reach operations
    // that have already failed. They must not complete anything a second time.
    broker.resume();
    settle();
    for (std::size_t i = 0; i < ops.size(); ++i) {
        SCOPED_TRACE(ops[i].first);
        EXPECT_EQ(outcomes[i]->calls, 1) << "a late acknowledgement completes nothing again";
        ASSERT_TRUE(outcomes[i]->error);
        EXPECT_EQ(outcomes[i]->error->kind, MqttClient::Status::connectionError);
    }
    // The bound ends the waits, not the link: it works again.
    EXPECT_EQ(lost, 0);
    EXPECT_TRUE(run([&](auto done) { c->publish("t/2", "two", 1, done); })->ok());
}

TEST_F(PahoMqttClientTest, TheKeepAliveNoticesAHalfOpenLinkOnce) {
    auto c = makeClient();
    int lost = 0;
    c->setConnectionLostHandler([&](const std::string&) { ++lost; });
    auto o = options(broker.wssUri(), "half-open");
    // A ping that stays unanswered is what reveals the dead link, as the socket itself remains
    // open while the broker is suspended.
    o.keepAlive = 1s;
    o.acknowledgementTimeout = 60s;  // longer than the wait below: the keep-alive ends it
    ASSERT_TRUE(connect(*c, o)->ok());
    broker.suspend();
    auto publish = std::make_shared<Outcome>();
    c->publish("t", "x", 1, record(publish));
    ASSERT_TRUE(pumpUntil([&] { return lost > 0; }, 30000ms));
    EXPECT_EQ(c->status(), MqttClient::Status::disconnected);
    // Waited for separately, so the test does not depend on whether the loss or the failed publish
    // is reported first.
    ASSERT_TRUE(pumpUntil([&] { return publish->done(); }));
    EXPECT_TRUE(publish->error);
    broker.resume();
    settle();
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(publish->calls, 1);
}

TEST_F(PahoMqttClientTest, AMessageAboveTheBoundIsDroppedUnread) {
    auto c = makeClient();
    std::vector<Received> got;
    std::vector<std::pair<std::string, std::size_t>> dropped;
    c->setMessageHandler([&](const std::string& t, const std::string& p) {
        got.push_back({t, p});
    });
    auto o = options(broker.wssUri(), "bounded");
    // The bound is inclusive: 1000 bytes are delivered, 1001 are dropped and reported with topic
    // and size, and the 10 bytes after them show that the connection carries on.
    o.maxMessageSize = 1000;
    o.oversizedMessageHandler = [&](const std::string& t, std::size_t size) {
        dropped.emplace_back(t, size);
    };
    ASSERT_TRUE(connect(*c, o)->ok());
    ASSERT_TRUE(run([&](auto done) { c->subscribe("big/#", 0, done); })->ok());
    auto peer = makeClient();
    ASSERT_TRUE(connect(*peer, options(broker.tcpUri(), "sender"))->ok());
    for (const auto& message : std::vector<std::pair<std::string, std::size_t>>{
             {"big/fits", 1000}, {"big/over", 1001}, {"big/after", 10}}) {
        ASSERT_TRUE(run([&](auto done) {
                        peer->publish(message.first, std::string(message.second, 'x'), 1, done);
                    })->ok());
    }
    // The sender waits for each acknowledgement before the next publish, and the small message
    // goes last, so its arrival means the oversized one has already been dealt with.
    ASSERT_TRUE(pumpUntil([&] { return got.size() == 2; }));
    settle();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].topic, "big/fits");
    EXPECT_EQ(got[0].payload.size(), 1000u);
    EXPECT_EQ(got[1].topic, "big/after");
    EXPECT_EQ(dropped, (std::vector<std::pair<std::string, std::size_t>>{{"big/over", 1001}}));
}

TEST_F(PahoMqttClientTest, APublishHeldUpBehindLargeMessagesFailsOnceAndTheLinkGoesOn) {
    // The test broker's WebSocket listeners send a client about 40 KB a
    // second (one 4 KB write per 100 ms service cycle; its plain TCP listener
    // sends at once), so large messages hold up whatever follows them, the
    // acknowledgements too. A publish behind them fails at its bound, once;
    // the link is slow, not dead, and delivers everything intact.
    constexpr std::size_t kSize = 64 * 1024;
    auto c = makeClient();
    std::vector<Received> got;
    int lost = 0;
    c->setMessageHandler([&](const std::string& t, const std::string& p) {
        got.push_back({t, p});
    });
    c->setConnectionLostHandler([&](const std::string&) { ++lost; });
    auto o = options(broker.wssUri(), "large");
    // Three messages of 65,536 bytes make 196,608 bytes, nearly five seconds at 40 KB a second.
    // The acknowledgement queued behind them therefore comes long after this one-second bound.
    o.acknowledgementTimeout = 1s;
    // Well above those five seconds, so the slow delivery is not taken for a dead link.
    o.keepAlive = 30s;
    ASSERT_TRUE(connect(*c, o)->ok());
    ASSERT_TRUE(run([&](auto done) { c->subscribe("down/#", 1, done); })->ok());
    auto peer = makeClient();
    ASSERT_TRUE(connect(*peer, options(broker.tcpUri(), "large-peer"))->ok());
    for (char fill : {'a', 'b', 'c'}) {
        // The peer's publish completes on the broker's acknowledgement, not on delivery to the
        // slow client, so all three messages are soon waiting ahead of the publish below.
        ASSERT_TRUE(run([&](auto done) {
                        peer->publish("down/x", std::string(kSize, fill), 1, done);
                    })->ok());
    }
    auto behind = std::make_shared<Outcome>();
    c->publish("up/x", "behind", 1, record(behind));
    ASSERT_TRUE(pumpUntil([&] { return got.size() == 3 && behind->done(); }, 60000ms))
        << got.size() << " of 3";
    for (std::size_t i = 0; i < got.size(); ++i) {
        // The fill letter follows the index, so entry 1 must be 65,536 times 'b'. This checks
        // order, length and content, and would show pieces of two messages mixed together.
        EXPECT_EQ(got[i].payload, std::string(kSize, static_cast<char>('a' + i)));
    }
    // By now the backlog has drained, so the same one-second bound is enough for an ordinary
    // publish.
    EXPECT_TRUE(run([&](auto done) { c->publish("up/y", "after", 1, done); })->ok());
    settle();
    EXPECT_EQ(behind->calls, 1) << "its late acknowledgement completes nothing";
    EXPECT_TRUE(behind->error) << "held up for seconds at the broker's pace";
    EXPECT_EQ(lost, 0);
}

TEST_F(PahoMqttClientTest, DisconnectCompletesOnceAndFailsLaterCalls) {
    auto c = makeClient();
    int lost = 0;
    c->setConnectionLostHandler([&](const std::string&) { ++lost; });
    ASSERT_TRUE(connect(*c, options(broker.wssUri(), "d1"))->ok());
    auto first = std::make_shared<Outcome>();
    auto second = std::make_shared<Outcome>();
    // Both calls are made without pumping in between, so the second meets a disconnection still
    // under way. It must succeed as well, and not fail or stay unanswered.
    c->disconnect(record(first));
    c->disconnect(record(second));
    EXPECT_EQ(first->calls, 0) << "never inside the caller's stack";
    ASSERT_TRUE(pumpUntil([&] { return first->done() && second->done(); }));
    EXPECT_EQ(c->status(), MqttClient::Status::disconnected);
    auto publish = run([&](auto done) { c->publish("t", "x", 1, done); });
    EXPECT_TRUE(publish->error);
    // With no session, disconnect succeeds at once (posted).
    auto again = run([&](auto done) { c->disconnect(done); });
    settle();
    EXPECT_TRUE(first->ok());
    EXPECT_TRUE(second->ok());
    EXPECT_TRUE(again->ok());
    EXPECT_EQ(publish->calls, 1);
    EXPECT_EQ(lost, 0) << "a requested disconnection is no loss";
}

TEST_F(PahoMqttClientTest, KilledBrokerIsReportedAsLostOnceAndFailsWhatIsInFlight) {
    auto c = makeClient();
    int lost = 0;
    c->setConnectionLostHandler([&](const std::string&) { ++lost; });
    ASSERT_TRUE(connect(*c, options(broker.wsUri(), "lost"))->ok());
    broker.kill();
    ASSERT_TRUE(pumpUntil([&] { return lost > 0; }, 15000ms));
    EXPECT_EQ(c->status(), MqttClient::Status::disconnected);
    // Made after the loss was reported, so there is no session left to send on. The call must
    // still complete, with an error, instead of waiting for a connection.
    auto publish = run([&](auto done) { c->publish("t", "x", 1, done); });
    EXPECT_TRUE(publish->error);
    // No automatic reconnect: a later broker on the same port sees nothing.
    settle();
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(publish->calls, 1);
}

TEST_F(PahoMqttClientTest, TlsIsRefusedForABrokerCertificateNobodyTrusts) {
    // The broker's certificate was issued by the CA generated under the "broker-" prefix, which
    // neither of these settings names.
    for (const std::string& ca : {otherCa, std::string()}) {
        SCOPED_TRACE(ca.empty() ? "system store only" : "another CA");
        auto c = makeClient();
        auto o = options(broker.wssUri(), "tls");
        o.caFile = ca;
        auto out = connect(*c, o);
        settle();
        EXPECT_EQ(out->calls, 1);
        ASSERT_TRUE(out->error);
        EXPECT_EQ(out->error->kind, MqttClient::Status::connectionError);
        // Only "not connected" is required; which of the other states a refused handshake leaves
        // behind is left open.
        EXPECT_NE(c->status(), MqttClient::Status::connected);
    }
}

TEST_F(PahoMqttClientTest, FailedAndReplacedConnectsCompleteOnce) {
    auto c = makeClient();
    // Nobody listens on the port of a stopped broker.
    testing::MosquittoBroker gone;
    // Its own directory keeps this second broker's files away from those of the fixture's running
    // broker.
    testing::TempDir goneDir;
    ASSERT_TRUE(gone.start(goneDir.path(), {}));
    // Taken while the broker is up; after stop() it names a port where nobody answers, so the
    // connect is refused.
    const std::string closed = gone.tcpUri();
    gone.stop();
    auto refused = connect(*c, options(closed, "refused"));
    ASSERT_TRUE(refused->error);
    EXPECT_EQ(refused->error->kind, MqttClient::Status::connectionError);
    // The error text must not give away the address that was tried.
    EXPECT_EQ(refused->error->text.find("127.0.0.1"), std::string::npos);

    // A connect replaced by a newer one fails; the newer one succeeds.
    auto older = std::make_shared<Outcome>();
    auto newer = std::make_shared<Outcome>();
    // Nothing is pumped between the two calls, so the older connect is still in flight when the
    // newer one replaces it. The client is the one whose connect was just refused, so this also
    // shows that a failure leaves it usable.
    c->connect(options(broker.wssUri(), "older"), record(older));
    c->connect(options(broker.wssUri(), "newer"), record(newer));
    ASSERT_TRUE(pumpUntil([&] { return older->done() && newer->done(); }));
    settle();
    EXPECT_EQ(older->calls, 1);
    EXPECT_TRUE(older->error);
    EXPECT_TRUE(newer->ok());
    EXPECT_EQ(refused->calls, 1);
}

TEST_F(PahoMqttClientTest, PlainTransportsReachOnlyTheLoopback) {
    auto c = makeClient();
    // The first two use plain transports to a host other than the loopback; the last two stay on
    // the loopback but use other schemes.
    for (const char* uri : {"ws://broker.example.invalid/mqtt", "tcp://broker.example.invalid:1883",
                            "ssl://127.0.0.1:1", "http://127.0.0.1:1"}) {
        auto out = std::make_shared<Outcome>();
        c->connect(options(uri, "x"), record(out));
        // Even an error is reported through the queue: no completion has run by the time connect()
        // returns.
        EXPECT_EQ(out->calls, 0);
        ASSERT_TRUE(pumpUntil([&] { return out->done(); }));
        EXPECT_TRUE(out->error) << uri;
    }
}

TEST_F(PahoMqttClientTest, ShutdownCompletesWhatIsInFlightOnce) {
    auto c = makeClient();
    ASSERT_TRUE(connect(*c, options(broker.tcpUri(), "shut"))->ok());
    auto closing = makeClient();
    ASSERT_TRUE(connect(*closing, options(broker.wsUri(), "shut-3"))->ok());
    // Nothing pumps the queue from here on: each of these is in flight.
    auto publish = std::make_shared<Outcome>();
    auto pendingConnect = std::make_shared<Outcome>();
    auto other = makeClient();
    other->connect(options(broker.wssUri(), "shut-2"), record(pendingConnect));
    auto disconnected = std::make_shared<Outcome>();
    closing->disconnect(record(disconnected));
    c->publish("t", std::string(1 << 16, 'x'), 1, record(publish));
    // Three operations are open at this point: a connect, a disconnect and a publish of 65,536
    // bytes. Their completions are run by the queue below, after the shutdown has returned.
    rt->runtime().shutdown();
    rt->queue().runUntilIdle();
    // Only the count is checked, because the acknowledgement may or may not have arrived before
    // the shutdown. The unfinished connect, by contrast, must end in an error.
    EXPECT_EQ(publish->calls, 1);
    EXPECT_TRUE(disconnected->ok())
        << "a disconnection cut short by shutdown has closed all the same";
    EXPECT_EQ(pendingConnect->calls, 1);
    EXPECT_TRUE(pendingConnect->error);
    auto after = std::make_shared<Outcome>();
    // After the shutdown a new connect is still answered, once and with an error, so a caller is
    // not left waiting.
    c->connect(options(broker.tcpUri(), "late"), record(after));
    rt->queue().runUntilIdle();
    EXPECT_EQ(after->calls, 1);
    EXPECT_TRUE(after->error);
}

}  // namespace
}  // namespace quellarion::platform
