// A cloud command's round trip on a local broker: the kit sends a power
// command and waits until the robot's accepted update has come back and been
// applied and reported to the controller; a bare Paho client (same TLS
// WebSocket listener, same simulated robot) publishes a shadow update of its
// own and waits for its reply. The difference is the kit's own cost:
// BM_KitOverBarePaho takes both in turn and reports kit_over_bare, the ratio
// of their mean round trips in one repetition; read its median.
//
// The peers (broker, server simulator, robot) start with the first benchmark
// and stop when the program ends, also after a failed or filtered run.

#include <MQTTAsync.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cloud/QuellarionAWSManager.h"
#include "integration/SimulatedServerKit.h"
#include "platform/HttpClient.h"
#include "protocol/session/QuellarionDataProtocol.h"
#include "quellarion/QuellarionApp.h"
#include "quellarion/QuellarionLoginManager.h"
#include "robot/CloudRobotSimulator.h"
#include "support/MosquittoBroker.h"

namespace {

using namespace quellarion;
using namespace std::chrono_literals;

constexpr const char* kMotorUnit = "MU4242";

// Counts the controller's live-state reports and wakes a waiter.
class Signal final : public QuellarionDataProtocol {
  public:
    void systemChangeData(const ResponseData&) override {
        std::lock_guard lock(mutex);
        ++changes;
        cv.notify_all();
    }
    void pwsFeaturesSupport(const PWSFeatureSupportList&) override {}
    void observeCommandsAcknolageWithData(AppCommand, const ResponseData&,
                                          const StatusDictionary&) override {}
    void syncBLEHistoryDataToServer(const std::shared_ptr<HistoryDataFromRobot>&) override {}
    void connectionStatusChange(RobotConnectionStatus) override {}
    void NotifyHistoryDataIsReady() override {}
    bool waitFor(std::size_t count, std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, bound, [&] { return changes >= count; });
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::size_t changes = 0;
};

// Broker, maker-server simulator, a signed-in kit on its own thread, the
// robot on the broker and the kit connected to it.
struct Setup {
    testing::TempDir dir;
    sim::TestCertificates certs;
    std::unique_ptr<sim::MakerServerSimulator> server;
    testing::MosquittoBroker broker;
    std::unique_ptr<testing::ScopedRuntime> rt;
    std::shared_ptr<sim::CloudRobotSimulator> device;
    std::shared_ptr<QuellarionAWSManager> manager;
    std::shared_ptr<Signal> signal = std::make_shared<Signal>();
    bool ok = false;

    Setup() {
        server = testing::startHttpsServer(dir, certs);
        if (!server || !broker.start(dir.path(), {certs.caFile, certs.certFile, certs.keyFile})) {
            return;
        }
        sim::SimAccount a;
        a.email = "bench@example.com";
        a.password = "pw";
        a.id = "bench-1";
        server->addAccount(a);
        testing::addOwnedRobot(*server, "ABC123", kMotorUnit, a.email);

        rt = std::make_unique<testing::ScopedRuntime>(testing::ScopedRuntime::Options{true, true});
        auto& queue = rt->queue();
        queue.sync([&] {
            testing::configureKitAgainst(*rt, dir, *server, certs);
            auto settings = QuellarionApp::settings();
            settings.test.cloudEndpoint = "https://127.0.0.1:" + std::to_string(broker.wssPort());
            settings.caFile = certs.caFile;
            QuellarionApp::setSettings(settings);
        });
        std::promise<void> signedIn;
        QuellarionLoginManager::login(
            a.email, a.password,
            [&](const StatusDictionary&, const Value&) { signedIn.set_value(); });
        if (signedIn.get_future().wait_for(10s) != std::future_status::ready) {
            return;
        }
        std::promise<bool> ready;
        queue.post([&] {
            sim::CloudRobotSimulator::Config config;
            config.brokerUri = broker.tcpUri();
            config.motorUnit = kMotorUnit;
            device = sim::CloudRobotSimulator::create(config);
            device->start([&](bool started) {
                if (!started) {
                    ready.set_value(false);
                    return;
                }
                manager = QuellarionAWSManager::shared();
                manager->dataDelegate = signal;
                manager->startConnectionProcess(
                    kMotorUnit, [&](bool connected, auto, auto) { ready.set_value(connected); });
            });
        });
        auto f = ready.get_future();
        ok = f.wait_for(15s) == std::future_status::ready && f.get();
        // Let the delayed shadow request and its answer pass.
        ok = ok && signal->waitFor(1, 10s);
    }
    ~Setup() {
        if (rt) {
            rt->queue().sync([&] {
                if (device) {
                    device->stop();
                }
                device.reset();
                manager.reset();
            });
        }
        rt.reset();
        broker.stop();
        if (server) {
            server->stop();
        }
    }
};

std::unique_ptr<Setup> g_setup;

Setup& setup() {
    if (!g_setup) {
        g_setup = std::make_unique<Setup>();
    }
    return *g_setup;
}

// One command through the kit until its accepted update has been reported.
bool kitRoundTrip(Setup& s, bool on) {
    std::size_t expected = 0;
    {
        std::lock_guard lock(s.signal->mutex);
        expected = s.signal->changes + 1;
    }
    const ApplicationCommand command =
        on ? ApplicationCommand::Case::startUpBrisken : ApplicationCommand::Case::shutdownBrisken;
    s.rt->queue().post([&s, command] { s.manager->sendCommand(command, std::nullopt, nullptr); });
    return s.signal->waitFor(expected, 5s);
}

void BM_KitCommandToAcknowledgement(benchmark::State& state) {
    Setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("the broker, the server or the robot did not come up");
        return;
    }
    bool on = false;
    for (auto _ : state) {
        on = !on;
        if (!kitRoundTrip(s, on)) {
            state.SkipWithError("no acknowledgement");
            return;
        }
    }
}
BENCHMARK(BM_KitCommandToAcknowledgement)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The bare client: the same update published by hand, the same reply awaited.
// It updates a key of its own ("benchBare", which the kit reads past), so that
// neither the kit nor the bare client mistakes the other's reply for its own.
struct Bare {
    MQTTAsync client = nullptr;
    std::mutex mutex;
    std::condition_variable cv;
    std::int64_t sent = 0;
    std::int64_t answered = 0;  // the highest sequence number seen in a reply
    bool connected = false;

    static int arrived(void* context, char* topic, int, MQTTAsync_message* message) {
        auto* self = static_cast<Bare*>(context);
        const std::string text(static_cast<const char*>(message->payload),
                               static_cast<std::size_t>(std::max(0, message->payloadlen)));
        static const std::string kMark = R"("benchBare":{"n":)";
        if (const auto at = text.find(kMark); at != std::string::npos) {
            const std::int64_t n = std::strtoll(text.c_str() + at + kMark.size(), nullptr, 10);
            std::lock_guard lock(self->mutex);
            self->answered = std::max(self->answered, n);
        }
        self->cv.notify_all();
        MQTTAsync_freeMessage(&message);
        MQTTAsync_free(topic);
        return 1;
    }
    static void onConnect(void* context, MQTTAsync_successData*) {
        auto* self = static_cast<Bare*>(context);
        std::lock_guard lock(self->mutex);
        self->connected = true;
        self->cv.notify_all();
    }

    bool start(const Setup& s) {
        const std::string uri = "wss://127.0.0.1:" + std::to_string(s.broker.wssPort()) + "/mqtt";
        MQTTAsync_createOptions create = MQTTAsync_createOptions_initializer;
        create.MQTTVersion = MQTTVERSION_3_1_1;
        if (MQTTAsync_createWithOptions(&client, uri.c_str(), "bare-bench",
                                        MQTTCLIENT_PERSISTENCE_NONE, nullptr,
                                        &create) != MQTTASYNC_SUCCESS) {
            return false;
        }
        MQTTAsync_setCallbacks(client, this, nullptr, &arrived, nullptr);
        MQTTAsync_SSLOptions ssl = MQTTAsync_SSLOptions_initializer;
        ssl.trustStore = s.certs.caFile.c_str();
        ssl.enableServerCertAuth = 1;
        ssl.verify = 1;
        MQTTAsync_connectOptions options = MQTTAsync_connectOptions_initializer;
        options.cleansession = 1;
        options.keepAliveInterval = 0;
        options.ssl = &ssl;
        options.context = this;
        options.onSuccess = &onConnect;
        if (MQTTAsync_connect(client, &options) != MQTTASYNC_SUCCESS) {
            return false;
        }
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, 10s, [&] { return connected; })) {
            return false;
        }
        lock.unlock();
        const std::string accepted =
            std::string("$aws/things/") + kMotorUnit + "/shadow/update/accepted";
        MQTTAsync_subscribe(client, accepted.c_str(), 0, nullptr);
        std::this_thread::sleep_for(200ms);
        return true;
    }
    ~Bare() {
        if (client) {
            MQTTAsync_disconnect(client, nullptr);
            std::this_thread::sleep_for(100ms);
            MQTTAsync_destroy(&client);
        }
    }
};

// The same update by hand until the same reply arrives.
bool bareRoundTrip(Bare& bare) {
    const std::int64_t n = ++bare.sent;
    const std::string topic = std::string("$aws/things/") + kMotorUnit + "/shadow/update";
    const std::string payload =
        R"({"state":{"desired":{"benchBare":{"n":)" + std::to_string(n) + "}}}}";
    MQTTAsync_message message = MQTTAsync_message_initializer;
    message.payload = const_cast<char*>(payload.data());
    message.payloadlen = static_cast<int>(payload.size());
    message.qos = 1;
    MQTTAsync_sendMessage(bare.client, topic.c_str(), &message, nullptr);
    std::unique_lock lock(bare.mutex);
    return bare.cv.wait_for(lock, 5s, [&] { return bare.answered >= n; });
}

// The bare client of the run, connected once (after the kit: it shares the robot).
std::unique_ptr<Bare> g_bare;
bool g_bareTried = false;

Bare* bareClient(Setup& s) {
    if (!g_bareTried) {
        g_bareTried = true;
        auto b = std::make_unique<Bare>();
        if (s.ok && b->start(s)) {
            g_bare = std::move(b);
        }
    }
    return g_bare.get();
}

void shutDownPeers() {
    g_bare.reset();
    g_setup.reset();
}

// The bare client with the peers up, or none (the benchmark is skipped).
Bare* bareOrSkip(benchmark::State& state) {
    Setup& s = setup();
    Bare* bare = bareClient(s);
    if (!s.ok || !bare) {
        state.SkipWithError("the broker, the server or the robot did not come up");
        return nullptr;
    }
    return bare;
}

void BM_BarePahoPublishToReply(benchmark::State& state) {
    Bare* bare = bareOrSkip(state);
    if (!bare) {
        return;
    }
    for (auto _ : state) {
        if (!bareRoundTrip(*bare)) {
            state.SkipWithError("no reply");
            return;
        }
    }
}
BENCHMARK(BM_BarePahoPublishToReply)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Both in turn, so that both see the same machine: the ratio of the kit's
// mean round trip to the bare client's, per repetition.
void BM_KitOverBarePaho(benchmark::State& state) {
    Bare* bare = bareOrSkip(state);
    if (!bare) {
        return;
    }
    Setup& s = setup();
    using Clock = std::chrono::steady_clock;
    Clock::duration kit{}, plain{};
    bool on = false;
    for (auto _ : state) {
        on = !on;
        const auto t0 = Clock::now();
        const bool kitOk = kitRoundTrip(s, on);
        const auto t1 = Clock::now();
        const bool bareOk = bareRoundTrip(*bare);
        const auto t2 = Clock::now();
        if (!kitOk || !bareOk) {
            state.SkipWithError("no reply");
            return;
        }
        kit += t1 - t0;
        plain += t2 - t1;
    }
    const double n = static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    const double kitUs = std::chrono::duration<double, std::micro>(kit).count() / n;
    const double bareUs = std::chrono::duration<double, std::micro>(plain).count() / n;
    state.counters["kit_us"] = kitUs;
    state.counters["bare_us"] = bareUs;
    state.counters["kit_over_bare"] = bareUs > 0 ? kitUs / bareUs : 0;
}
BENCHMARK(BM_KitOverBarePaho)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(200)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The bare client and the peers stop here: nothing outlives the run.
    shutDownPeers();
    return 0;
}
