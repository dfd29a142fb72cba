// A cloud command's round trip on a local broker: the kit sends a power
// command and waits until the robot's accepted update has come back and been
// applied and reported to the controller; a bare Paho client (same TLS
// WebSocket listener, same simulated robot) publishes the same shadow update
// and waits for the same reply. The difference is the kit's own cost.

#include <MQTTAsync.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cloud/QuellarionAWSManager.h"
#include "integration/SimulatedServerKit.h"
#include "platform/HttpClient.h"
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
        sim::SimRobot robot;
        robot.serialNumber = "ABC123";
        robot.motorUnit = kMotorUnit;
        robot.ownerEmail = a.email;
        server->addRobot(robot);

        rt = std::make_unique<testing::ScopedRuntime>(testing::ScopedRuntime::Options{true, true});
        auto& queue = rt->queue();
        queue.sync([&] {
            testing::configureKitAgainst(*rt, dir, *server);
            rt->runtime().layer<platform::HttpClient>()->setCaFile(certs.caFile);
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

Setup& setup() {
    static Setup* s = new Setup();
    return *s;
}

void BM_KitCommandToAcknowledgement(benchmark::State& state) {
    Setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("the broker, the server or the robot did not come up");
        return;
    }
    bool on = false;
    for (auto _ : state) {
        std::size_t expected = 0;
        {
            std::lock_guard lock(s.signal->mutex);
            expected = s.signal->changes + 1;
        }
        on = !on;
        const ApplicationCommand command = on ? ApplicationCommand::Case::startUpBrisken
                                              : ApplicationCommand::Case::shutdownBrisken;
        s.rt->queue().post(
            [&s, command] { s.manager->sendCommand(command, std::nullopt, nullptr); });
        if (!s.signal->waitFor(expected, 5s)) {
            state.SkipWithError("no acknowledgement");
            return;
        }
    }
}
BENCHMARK(BM_KitCommandToAcknowledgement)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The bare client: the same update published by hand, the same reply awaited.
struct Bare {
    MQTTAsync client = nullptr;
    std::mutex mutex;
    std::condition_variable cv;
    std::size_t replies = 0;
    bool connected = false;

    static int arrived(void* context, char* topic, int, MQTTAsync_message* message) {
        auto* self = static_cast<Bare*>(context);
        {
            std::lock_guard lock(self->mutex);
            ++self->replies;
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

void BM_BarePahoPublishToReply(benchmark::State& state) {
    Setup& s = setup();
    Bare bare;
    if (!s.ok || !bare.start(s)) {
        state.SkipWithError("the broker, the server or the robot did not come up");
        return;
    }
    const std::string topic = std::string("$aws/things/") + kMotorUnit + "/shadow/update";
    bool on = false;
    for (auto _ : state) {
        std::size_t expected = 0;
        {
            std::lock_guard lock(bare.mutex);
            expected = bare.replies + 1;
        }
        on = !on;
        const std::string payload =
            std::string(R"({"state":{"desired":{"systemState":{"pwsState":")") +
            (on ? "on" : "off") + R"("}}}})";
        MQTTAsync_message message = MQTTAsync_message_initializer;
        message.payload = const_cast<char*>(payload.data());
        message.payloadlen = static_cast<int>(payload.size());
        message.qos = 1;
        MQTTAsync_sendMessage(bare.client, topic.c_str(), &message, nullptr);
        std::unique_lock lock(bare.mutex);
        if (!bare.cv.wait_for(lock, 5s, [&] { return bare.replies >= expected; })) {
            state.SkipWithError("no reply");
            return;
        }
    }
}
BENCHMARK(BM_BarePahoPublishToReply)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
