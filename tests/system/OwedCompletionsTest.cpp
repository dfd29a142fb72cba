// What the kit owes a host when it ends. Every completion and status callback
// of a call still on its way when the host calls QuellarionRuntime::shutdown(),
// or when the kit's runtime is torn down, runs once with "-101" "Quellarion SDK
// is shut down" before that returns, and never again, whatever the peers answer
// afterwards. Each row brings the kit, through its public calls, into a state
// where it owes one completion against real peers: the maker-server simulator
// holding a reply, the robot simulator not answering on the simulated radio,
// mosquitto with the robot's cloud side.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "account/QuellarionApiManager.h"
#include "cloud/CloudLayers.h"
#include "model/session/TransportChoice.h"
#include "quellarion/QuellarionApp.h"
#include "quellarion/QuellarionBLEScanner.h"
#include "quellarion/QuellarionLoginManager.h"
#include "quellarion/QuellarionRuntime.h"
#include "robot/CloudRobotSimulator.h"
#include "server/DemoData.h"
#include "support/MosquittoBroker.h"
#include "system/ControllerTestBed.h"

namespace quellarion::testing {
namespace {

using Controller = QuellarionRobotController;

const StatusDictionary kShutDown{{"-101", "StatusCode: -101 - Quellarion SDK is shut down"}};

// Every status one host completion heard, and the thread it heard it on.
struct Heard {
    std::vector<StatusDictionary> statuses;
    std::vector<std::thread::id> threads;
    void add(const std::optional<StatusDictionary>& status) {
        statuses.push_back(status.value_or(StatusDictionary{}));
        threads.push_back(std::this_thread::get_id());
    }
};
using HeardPtr = std::shared_ptr<Heard>;

Controller::ConnectCompletion connectInto(HeardPtr h) {
    return [h](bool, const std::optional<StatusDictionary>& s, const std::optional<ValueMap>&) {
        h->add(s);
    };
}
Controller::DisconnectCompletion doneInto(HeardPtr h) {
    return [h](bool, const std::optional<StatusDictionary>& s) { h->add(s); };
}
Controller::StatusCallback statusInto(HeardPtr h) {
    return [h](const std::optional<StatusDictionary>& s) { h->add(s); };
}
QuellarionLoginManager::AccountCompletion accountInto(HeardPtr h) {
    return [h](const StatusDictionary& s, const Value&) { h->add(s); };
}
QuellarionLoginManager::EmailCheckCompletion emailInto(HeardPtr h) {
    return [h](const StatusDictionary& s) { h->add(s); };
}
QuellarionBLEScanner::QrCodeCompletion qrInto(HeardPtr h) {
    return [h](const std::optional<ValueMap>&, const std::optional<StatusDictionary>& s) {
        h->add(s);
    };
}
QuellarionBLEScanner::SwitchMUCompletion switchMUInto(HeardPtr h) {
    return [h](bool, const std::optional<ValueMap>&, const std::optional<StatusDictionary>& s) {
        h->add(s);
    };
}
Controller::HistoryCompletion pageInto(HeardPtr h) {
    return [h](const std::optional<std::vector<ValueMap>>&,
               const std::optional<StatusDictionary>& s) { h->add(s); };
}
Controller::LastHistoryCompletion lastInto(HeardPtr h) {
    return [h](const std::optional<ValueMap>&, const std::optional<StatusDictionary>& s) {
        h->add(s);
    };
}

// The controller's bed (server, runtime, robot simulator on the radio; the
// user signed in) with the robot 30 ms away on the radio, the cloud link, the
// history service and a scanner on request.
class Bed {
  public:
    static constexpr const char* kHistoryPath = "/history";
    static constexpr const char* kQrCode = "T4460MXK21";

    Bed() : bed(options()) {
        if (!bed.ready()) {
            return;
        }
        installCloudLayers(bed.rt->runtime());
        auto settings = QuellarionApp::settings();
        settings.historyEndpoint = bed.server->origin() + kHistoryPath;
        QuellarionApp::setSettings(settings);
        bed.storeSelection();
    }
    ~Bed() {
        tearDownRuntime();
        broker.stop();
    }
    // What uses the runtime goes first (the robot's cloud side is a client of
    // its own on the runtime's queue), then the runtime.
    void tearDownRuntime() {
        scanner.reset();
        if (device) {
            device->stop();
        }
        device.reset();
        bed.robot.reset();
        bed.rt.reset();
    }

    static ControllerTestBed::Options options() {
        ControllerTestBed::Options o;
        // Cycles and the last cycle of the history, beside the modes.
        o.featuresJson = sim::DemoData::kFeaturesJson;
        o.robot.latency = std::chrono::milliseconds(30);
        return o;
    }

    // Connected over Bluetooth, the status burst answered.
    void connectBluetooth() {
        TransportChoice::current()->setConectivityType(ConectivityType::ble);
        ASSERT_EQ(bed.connect().codes(), std::vector<std::string>{"1"});
        bed.settle();
    }

    // The cloud: the broker, the robot's cloud side on it (announcing no
    // dynamic topic, so that a temperature read stays held), the cloud chosen.
    void startCloud() {
        ASSERT_FALSE(MosquittoBroker::program().empty());
        ASSERT_TRUE(broker.start(bed.dir.path(),
                                 {bed.certs.caFile, bed.certs.certFile, bed.certs.keyFile}));
        auto settings = QuellarionApp::settings();
        settings.test.cloudEndpoint = "https://127.0.0.1:" + std::to_string(broker.wssPort());
        settings.caFile = bed.certs.caFile;
        QuellarionApp::setSettings(settings);
        sim::CloudRobotSimulator::Config config;
        config.brokerUri = broker.tcpUri();
        config.motorUnit = kMotorUnit;
        config.announceDynamicTopic = false;
        device = sim::CloudRobotSimulator::create(config);
        std::optional<bool> started;
        device->start([&](bool ok) { started = ok; });
        ASSERT_TRUE(bed.runUntil([&] { return started.has_value(); }));
        ASSERT_TRUE(*started);
        TransportChoice::current()->setConectivityType(ConectivityType::wifi);
    }
    // Connected over the cloud.
    void connectCloud() {
        startCloud();
        auto h = std::make_shared<Heard>();
        Controller::shared().connectToRobot(std::nullopt, connectInto(h));
        ASSERT_TRUE(bed.runUntil([&] { return !h->statuses.empty(); }));
        ASSERT_EQ(h->statuses.size(), 1u);
        ASSERT_TRUE(h->statuses[0].count("1")) << h->statuses[0].begin()->first;
    }
    // Connected over the cloud, the robot's shadow read: the history can be fetched.
    void historyReady() {
        connectCloud();
        ASSERT_TRUE(bed.runUntil([] { return Controller::historyDataReady(); }));
    }

    // The server holds the next reply for `path` while `call` sends it.
    void heldAt(const std::string& path, const std::function<void()>& call) {
        bed.server->script(path, sim::ScriptedReply::heldUntilReleased());
        const auto before = bed.server->count(path);
        call();
        ASSERT_TRUE(bed.runUntil([&] { return bed.server->count(path) > before; },
                                 std::chrono::milliseconds(5000), std::chrono::milliseconds(10)));
    }
    QuellarionBLEScanner& scan() {
        if (!scanner) {
            scanner =
                std::make_unique<QuellarionBLEScanner>(std::make_shared<BLEScanDataDelegate>());
            bed.rt->drain();
        }
        return *scanner;
    }

    ControllerTestBed bed;
    MosquittoBroker broker;
    std::shared_ptr<sim::CloudRobotSimulator> device;
    std::unique_ptr<QuellarionBLEScanner> scanner;
};

enum class Ending { shutdown, teardown };

struct Row {
    const char* kind;
    // Brings the kit into the state where it owes one completion, which hears `h`.
    std::function<void(Bed&, HeardPtr)> owe;
    Ending ending = Ending::shutdown;
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.kind;
}

// A command queued behind one the robot never answers.
void queuedBehindAnUnansweredOne(Bed& b, HeardPtr h) {
    b.connectBluetooth();
    b.bed.robot->inject(sim::AnswerFault::noAnswerAtAll().only(0xFFF8, 0x09));
    Controller::shared().sendCommand(AppCommand::temperature, std::nullopt, nullptr);
    Controller::shared().sendCommand(AppCommand::setCleaningMode, ValueList{Value("floor")},
                                     statusInto(h));
    b.bed.rt->advance(std::chrono::seconds(1));
}

// A temperature read over the cloud, held until the robot names its dynamic topic.
void heldCloudRead(Bed& b, HeardPtr h) {
    b.connectCloud();
    Controller::shared().sendCommand(AppCommand::temperature, std::nullopt, statusInto(h));
    b.bed.rt->drain();
}

// A sign-in the server holds.
void heldSignIn(Bed& b, HeardPtr h) {
    b.heldAt(sim::endpoint::kLogin, [&] {
        QuellarionLoginManager::login(b.bed.account.email, b.bed.account.password, accountInto(h));
    });
}

const std::vector<Row>& rows() {
    static const std::vector<Row> all{
        {"Bluetooth command queued behind an unanswered one", queuedBehindAnUnansweredOne},
        {"Bluetooth command queued behind an unanswered one, runtime torn down",
         queuedBehindAnUnansweredOne, Ending::teardown},
        {"Bluetooth command running, its frame not taken by the radio yet",
         [](Bed& b, HeardPtr h) {
             b.connectBluetooth();
             b.bed.rt->radio().setTransmitQueueCapacity(0);
             Controller::shared().sendCommand(AppCommand::temperature, std::nullopt, statusInto(h));
             b.bed.rt->advance(std::chrono::milliseconds(500));
         }},
        {"command called, not yet taken up by the main queue",
         [](Bed&, HeardPtr h) {
             Controller::shared().sendCommand(AppCommand::temperature, std::nullopt, statusInto(h));
         }},
        {"one-time Bluetooth command called, not yet taken up",
         [](Bed&, HeardPtr h) {
             Controller::shared().sendOneTimeBLECommand(AppCommand::temperature, std::nullopt,
                                                        statusInto(h));
         }},
        {"Bluetooth connect waiting for the robot's features",
         [](Bed& b, HeardPtr h) {
             b.heldAt(sim::endpoint::kGetFeatures, [&] {
                 Controller::shared().connectToRobot(b.bed.robot->identifier(), connectInto(h));
             });
             b.bed.rt->advance(std::chrono::seconds(1));
         }},
        {"Bluetooth disconnect waiting for the link to end",
         [](Bed& b, HeardPtr h) {
             b.connectBluetooth();
             Controller::shared().disconnectFromRobot(doneInto(h));
             b.bed.rt->drain();
         }},
        {"switch to the cloud waiting for the power supply's cloud status",
         [](Bed& b, HeardPtr h) {
             b.connectBluetooth();
             b.bed.robot->state().joinedNetwork = "home";
             for (int i = 0; i < 3; ++i) {
                 b.bed.robot->inject(sim::AnswerFault::noAnswerAtAll().only(0xFFFE, 0xDF));
             }
             Controller::switchConnectivity(RobotConnectivityType::wifi, doneInto(h));
             b.bed.rt->advance(std::chrono::seconds(10));
         }},
        {"sign-in waiting for the server", heldSignIn},
        {"sign-in waiting for the server, runtime torn down", heldSignIn, Ending::teardown},
        {"social sign-in waiting for the server",
         [](Bed& b, HeardPtr h) {
             b.heldAt(sim::endpoint::kConnectWithSocial, [&] {
                 QuellarionLoginManager::connectWithSocial(b.bed.account.email, "google", "Ann",
                                                           "Lee", "social-token", accountInto(h));
             });
         }},
        {"e-mail check waiting for the server",
         [](Bed& b, HeardPtr h) {
             b.heldAt(sim::endpoint::kIsEmailExists, [&] {
                 QuellarionLoginManager::isEmailExists("bob@example.com", emailInto(h));
             });
         }},
        {"password reset waiting for the server",
         [](Bed& b, HeardPtr h) {
             b.heldAt(sim::endpoint::kForgotPassword, [&] {
                 QuellarionLoginManager::forgotPassword(b.bed.account.email, accountInto(h));
             });
         }},
        {"QR lookup waiting for the server",
         [](Bed& b, HeardPtr h) {
             auto& scanner = b.scan();
             b.heldAt(sim::endpoint::kRobotDetailsBySN,
                      [&] { scanner.fetchRobotViaQrCode(Bed::kQrCode, qrInto(h)); });
         }},
        {"QR lookup refused for its token, parked until the token refresh",
         [](Bed& b, HeardPtr h) {
             auto& scanner = b.scan();
             b.bed.server->script(sim::endpoint::kRobotDetailsBySN, sim::ScriptedReply::http(401));
             b.heldAt(sim::endpoint::kRefreshToken,
                      [&] { scanner.fetchRobotViaQrCode(Bed::kQrCode, qrInto(h)); });
             ASSERT_TRUE(
                 pumpUntil([] { return QuellarionApiManager::pendingAPICallCount() == 1; }));
         }},
        {"motor-unit switch waiting for the server",
         [](Bed& b, HeardPtr h) {
             b.heldAt(sim::endpoint::kSwitchMU, [&] {
                 QuellarionBLEScanner::switchMU(kSerial, "NEWUNIT1", switchMUInto(h));
             });
         }},
        {"cloud connect waiting for the IoT credentials",
         [](Bed& b, HeardPtr h) {
             b.startCloud();
             b.heldAt(sim::endpoint::kGetIotToken,
                      [&] { Controller::shared().connectToRobot(std::nullopt, connectInto(h)); });
         }},
        {"cloud command held until the robot names its dynamic topic", heldCloudRead},
        {"cloud command held until the robot names its dynamic topic, runtime torn down",
         heldCloudRead, Ending::teardown},
        {"cloud disconnect waiting for the broker",
         [](Bed& b, HeardPtr h) {
             b.connectCloud();
             b.bed.rt->settlePeers();
             Controller::shared().disconnectFromRobot(doneInto(h));
             // The call's own task only: the broker's answers stay unread.
             b.bed.rt->queue().runUntilIdle(1);
             ASSERT_GT(b.bed.rt->peers().outstanding(), 0u) << "the unsubscriptions are out";
         }},
        {"one-time Bluetooth command from the cloud, the switch to Bluetooth under way",
         [](Bed& b, HeardPtr h) {
             b.connectCloud();
             Controller::shared().sendOneTimeBLECommand(AppCommand::temperature, std::nullopt,
                                                        statusInto(h));
             b.bed.rt->drain();
         }},
        {"history page waiting for the history service",
         [](Bed& b, HeardPtr h) {
             b.historyReady();
             b.heldAt(Bed::kHistoryPath, [&] {
                 Controller::shared().fetchHistoryData(std::nullopt, std::nullopt, pageInto(h));
             });
         }},
        {"last history record waiting for the history service",
         [](Bed& b, HeardPtr h) {
             b.historyReady();
             b.heldAt(Bed::kHistoryPath,
                      [&] { Controller::shared().fetchLastHistoryRecord(lastInto(h)); });
         }},
    };
    return all;
}

// One row: owed, then paid once by the end, then never again.
class OwedCompletionsAtTheEnd : public ::testing::TestWithParam<Row> {};

TEST_P(OwedCompletionsAtTheEnd, ArePaidOnceWithTheShutDownStatusBeforeItReturns) {
    const Row& row = GetParam();
    auto bed = std::make_unique<Bed>();
    ASSERT_TRUE(bed->bed.ready());
    auto heard = std::make_shared<Heard>();
    row.owe(*bed, heard);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(heard->statuses.empty()) << "owed before the end";

    if (row.ending == Ending::shutdown) {
        EXPECT_TRUE(QuellarionRuntime::shutdown());
    } else {
        bed->tearDownRuntime();
    }
    ASSERT_EQ(heard->statuses.size(), 1u) << "paid before the end returned";
    EXPECT_EQ(heard->statuses[0], kShutDown);

    // Nothing runs for the host any more, and what comes late (the held
    // replies; each layer failing what it still held as it ends) pays nothing
    // again.
    bed->bed.server->release();
    if (bed->bed.rt) {
        EXPECT_EQ(QuellarionRuntime::runUntilIdle(), 0u);
        EXPECT_EQ(QuellarionRuntime::runFor(std::chrono::seconds(70)), 0u);
    }
    bed.reset();
    EXPECT_EQ(heard->statuses.size(), 1u) << "and never again";
}

INSTANTIATE_TEST_SUITE_P(EveryKind, OwedCompletionsAtTheEnd, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             std::string name;
                             for (const char* c = info.param.kind; *c; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c))) {
                                     name += *c;
                                 } else if (*c == ' ' && c[1]) {
                                     name += '_';
                                 }
                             }
                             return name;
                         });

// With the kit's own thread running the queue, the completions still owed are
// paid on that thread while shutdown() waits, and a call made afterwards is
// answered at once on the caller's thread.
TEST(OwedCompletions, TheKitsThreadPaysThemBeforeShutdownReturns) {
    TempDir dir;
    sim::TestCertificates certs;
    auto server = startHttpsServer(dir, certs);
    ASSERT_TRUE(server);
    const auto account = addAccount(*server, "ann@example.com", "pw");
    auto heard = std::make_shared<Heard>();
    auto email = std::make_shared<Heard>();
    {
        ScopedRuntime rt(ScopedRuntime::Options{.startKitThread = true, .realClock = true});
        installControllerLayers(rt.runtime());
        configureKitAgainst(rt, dir, *server, certs);
        server->script(sim::endpoint::kLogin, sim::ScriptedReply::heldUntilReleased());
        server->script(sim::endpoint::kIsEmailExists, sim::ScriptedReply::heldUntilReleased());
        QuellarionLoginManager::login(account.email, account.password, accountInto(heard));
        QuellarionLoginManager::isEmailExists("bob@example.com", emailInto(email));
        ASSERT_TRUE(server->waitForRequests(sim::endpoint::kLogin, 1));
        ASSERT_TRUE(server->waitForRequests(sim::endpoint::kIsEmailExists, 1));
        EXPECT_TRUE(heard->statuses.empty());

        EXPECT_TRUE(QuellarionRuntime::shutdown());
        for (const auto& h : {heard, email}) {
            ASSERT_EQ(h->statuses.size(), 1u);
            EXPECT_EQ(h->statuses[0], kShutDown);
            EXPECT_NE(h->threads[0], std::this_thread::get_id()) << "on the kit's thread";
        }
        auto after = std::make_shared<Heard>();
        QuellarionLoginManager::login(account.email, account.password, accountInto(after));
        ASSERT_EQ(after->statuses.size(), 1u);
        EXPECT_EQ(after->statuses[0], kShutDown);
        EXPECT_EQ(after->threads[0], std::this_thread::get_id()) << "at once, on the caller's";
        server->release();
    }
    EXPECT_EQ(heard->statuses.size(), 1u);
    EXPECT_EQ(email->statuses.size(), 1u);
    server->stop();
}

// After shutdown the scanner's delegate hears nothing: a robot lookup that was
// on its way when the kit shut down ends without a report.
class ScanRecorder final : public BLEScanDataDelegate {
  public:
    void newDevicesFound(const std::vector<ValueMap>& data) override {
        lists.push_back(data.size());
    }
    void BLEStatus(const std::optional<StatusDictionary>& status) override {
        statuses.push_back(status.value_or(StatusDictionary{}));
    }
    std::vector<std::size_t> lists;
    std::vector<StatusDictionary> statuses;
};

TEST(OwedCompletions, NoDelegateHearsTheKitAfterShutdown) {
    Bed b;
    ASSERT_TRUE(b.bed.ready());
    auto recorder = std::make_shared<ScanRecorder>();
    auto scanner = std::make_unique<QuellarionBLEScanner>(recorder);
    b.bed.rt->advance(std::chrono::seconds(3));
    b.heldAt(sim::endpoint::kRobotDetailsByMusn, [&] { scanner->startScanning(); });
    const auto lists = recorder->lists.size();
    const auto statuses = recorder->statuses.size();

    EXPECT_TRUE(QuellarionRuntime::shutdown());
    b.bed.server->release();
    b.bed.rt->settlePeers();
    b.bed.rt->advance(std::chrono::seconds(30));
    scanner.reset();
    EXPECT_EQ(recorder->lists.size(), lists);
    EXPECT_EQ(recorder->statuses.size(), statuses);
}

}  // namespace
}  // namespace quellarion::testing
