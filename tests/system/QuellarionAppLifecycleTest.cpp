// What each public call does on a kit that the host has not configured yet:
// the calls that reach the server or the robot stop the process with the
// configure message, the others answer. The whole kit as a host gets it, with
// the maker-server simulator and the robot simulator in range.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/session/TransportChoice.h"
#include "platform/Fatal.h"
#include "platform/Reachability.h"
#include "platform/sim/SimulatedReachability.h"
#include "quellarion/QuellarionBLEScanner.h"
#include "quellarion/QuellarionLoginManager.h"
#include "quellarion/QuellarionRobotController.h"
#include "quellarion/QuellarionRuntime.h"
#include "robot/PwsNames.h"
#include "system/ControllerTestBed.h"

namespace quellarion::testing {
namespace {

using Bed = ControllerTestBed;

// The two literals join into one message, the space at the end of the first included. Stopping
// rows compare it whole, so one changed character in the kit's text fails them all.
constexpr const char* kNotConfigured =
    "Quellarion SDK is not configure properly please run 'QuellarionApp.configure()' in "
    "AppDelegate";

// The kit's stop, recorded: the handler throws, so the task that stopped ends
// there (the main queue catches it) and the test goes on.
struct Stopped {};
// Stands in for the process-wide stop only while it lives. The loop declares it after the bed, so
// it goes first and the bed is torn down under the handler that was set before.
class StopRecorder {
  public:
    // The handler holds `this`, so the recorder has to stay at one address until the destructor
    // puts the previous handler back.
    StopRecorder() {
        m_previous = platform::setFatalHandler([this](const std::string& message) {
            // Stored before the throw, so the message outlives the unwinding of the task that
            // stopped.
            messages.push_back(message);
            throw Stopped{};
        });
    }
    ~StopRecorder() { platform::setFatalHandler(m_previous); }
    // A copy would put the previous handler back when it ended, while the first recorder still
    // counted on its own.
    StopRecorder(const StopRecorder&) = delete;
    StopRecorder& operator=(const StopRecorder&) = delete;

    std::vector<std::string> messages;

  private:
    platform::FatalHandler m_previous;
};

class ScanListener final : public BLEScanDataDelegate {
  public:
    // Keeps the size of the latest list and does not add up: two reports of one device leave 1,
    // not 2.
    void newDevicesFound(const std::vector<ValueMap>& data) override { listed = data.size(); }
    std::size_t listed = 0;
};

// What a row's call left behind: its answer, and what must stay alive meanwhile.
struct Probe {
    // Ends the row's wait. It is kept apart from `answer` because an empty answer is a valid one,
    // as in the stopScanning row.
    bool answered = false;
    std::string answer;  // the first status code, or what the call returned
    std::shared_ptr<ScanListener> listener = std::make_shared<ScanListener>();
    // Held here because a row's call returns before the queue has run the scanner's work; a
    // scanner local to the lambda would be gone by then.
    std::unique_ptr<QuellarionBLEScanner> scanner;

    // Reduces a status to its first key, so {"-100", "..."} becomes "-100". A missing or empty
    // status still counts as answered, with "". A later status overwrites an earlier one.
    void heard(const std::optional<StatusDictionary>& status) {
        answered = true;
        answer = status && !status->empty() ? status->begin()->first : "";
    }
    // The completions made here and below point back at this probe, so they may run only while it
    // lives.
    QuellarionLoginManager::AccountCompletion account() {
        return [this](const StatusDictionary& s, const Value&) { heard(s); };
    }
    QuellarionRobotController::StatusCallback status() {
        return [this](const std::optional<StatusDictionary>& s) { heard(s); };
    }
    QuellarionRobotController::SwitchCompletion switched() {
        return [this](bool, const std::optional<StatusDictionary>& s) { heard(s); };
    }
    void scan() {
        scanner = std::make_unique<QuellarionBLEScanner>(listener);
        scanner->startScanning();
    }
};

struct Row {
    const char* label;
    std::function<void(Bed&, Probe&)> call;
    // Picks the checks: true asks for exactly one configure message and no server request, false
    // for no message and an answer equal to `answer`.
    bool stops;
    std::string answer;  // for a call that answers: what it answers
    // Rows that leave this out get the simulator's default name and so appear as a robot; the
    // power supply row overrides it to be found as something else.
    std::string advertised = sim::RobotSimulator::Config{}.advertisedName;
};

TEST(QuellarionAppLifecycleTest, CallsBeforeConfigureStopWhereTheyReachTheServerOrTheRobot) {
    const std::vector<Row> rows = {
        // The account: every server flow stops once its own checks pass.
        {"login", [](Bed&, Probe& p) { QuellarionLoginManager::login("a@b.c", "pw", p.account()); },
         true, ""},
        {"registerUser",
         [](Bed&, Probe& p) {
             QuellarionLoginManager::registerUser("A", "B", "a@b.c", "pw", false, "en",
                                                  p.account());
         },
         true, ""},
        {"connectWithOrvelan",
         [](Bed&, Probe& p) {
             QuellarionLoginManager::connectWithOrvelan("a@b.c", "s", "k", "x", p.account());
         },
         true, ""},
        {"connectWithSocial",
         [](Bed&, Probe& p) {
             QuellarionLoginManager::connectWithSocial("a@b.c", "gplus", "A", "B", "t",
                                                       p.account());
         },
         true, ""},
        {"connectWithApple",
         [](Bed&, Probe& p) {
             QuellarionLoginManager::connectWithApple("a@b.c", "a", "A", "B", "t", p.account());
         },
         true, ""},
        {"forgotPassword",
         [](Bed&, Probe& p) { QuellarionLoginManager::forgotPassword("a@b.c", p.account()); }, true,
         ""},
        {"isEmailExists",
         [](Bed&, Probe& p) {
             // This completion takes the status alone, without a value, so `account()` does not
             // fit and the row brings its own lambda.
             QuellarionLoginManager::isEmailExists("a@b.c",
                                                   [&p](const StatusDictionary& s) { p.heard(s); });
         },
         true, ""},
        {"login while offline",
         [](Bed& bed, Probe& p) {
             std::dynamic_pointer_cast<platform::SimulatedReachability>(
                 bed.rt->runtime().layer<platform::Reachability>())
                 ->setReachable(false);
             // Lets the kit take up the lost network before the login. The row then expects -100
             // and no stop, which pins the offline check ahead of the configuration check.
             bed.settle();
             QuellarionLoginManager::login("a@b.c", "pw", p.account());
         },
         false, "-100"},
        {"isLoggedIn",
         [](Bed&, Probe& p) {
             // The result comes back directly, with no completion to call `heard`, so the row
             // fills in the probe by hand.
             p.answered = true;
             p.answer = QuellarionLoginManager::isLoggedIn() ? "true" : "false";
         },
         false, "false"},
        {"logout",
         [](Bed&, Probe& p) {
             p.answered = true;
             // Expected to be true even though nobody is signed in, as the row before shows.
             p.answer = QuellarionLoginManager::logout() ? "true" : "false";
         },
         false, "true"},
        // The scanner: a scan runs; the server lookup of what it finds stops.
        {"scan finding a robot", [](Bed&, Probe& p) { p.scan(); }, true, ""},
        {"scan finding a new power supply",
         [](Bed&, Probe& p) {
             p.scan();
             // Set ahead of the result, so it proves nothing by itself: the settle after the wait
             // gives the scan its time, and the listener's count is the real check.
             p.answered = true;  // the list is checked below
             p.answer = "listed";
         },
         false, "listed", sim::PwsNames::iotPws()},
        {"stopScanning",
         [](Bed&, Probe& p) {
             p.scan();
             // The same robot as in "scan finding a robot" is in range, so a lookup that still got
             // through would record a stop and fail this row.
             p.scanner->stopScanning();
             p.answered = true;
         },
         false, ""},
        {"QR code",
         [](Bed&, Probe& p) {
             p.scanner = std::make_unique<QuellarionBLEScanner>(p.listener);
             p.scanner->fetchRobotViaQrCode("T4460MXK21",
                                            [&p](const auto&, const auto& s) { p.heard(s); });
         },
         true, ""},
        {"invalid QR code",
         [](Bed&, Probe& p) {
             p.scanner = std::make_unique<QuellarionBLEScanner>(p.listener);
             // Answered with -97 and no stop, unlike the code in the row above: the form of the
             // code is checked before the server is needed.
             p.scanner->fetchRobotViaQrCode("K7351PVN",
                                            [&p](const auto&, const auto& s) { p.heard(s); });
         },
         false, "-97"},
        {"tryToFetchLastConnectedPeripherl",
         [](Bed& bed, Probe& p) {
             p.scanner = std::make_unique<QuellarionBLEScanner>(p.listener);
             // There is no completion to hear, so only the recorded message can end this row's
             // wait before its time limit.
             p.scanner->tryToFetchLastConnectedPeripherl(bed.robot->identifier());
         },
         true, ""},
        {"switchMU",
         [](Bed&, Probe& p) {
             QuellarionBLEScanner::switchMU(kSerial, kMotorUnit,
                                            [&p](bool, const auto&, const auto& s) { p.heard(s); });
         },
         true, ""},
        // The controller: what needs the connection gate stops.
        {"connectToRobot",
         [](Bed& bed, Probe& p) {
             Bed::controller().connectToRobot(
                 bed.robot->identifier(), [&p](bool, const auto& s, const auto&) { p.heard(s); });
         },
         true, ""},
        {"disconnectFromRobot",
         [](Bed&, Probe& p) {
             // Nothing has been connected here, yet the row expects the stop and not a status
             // about the missing link.
             Bed::controller().disconnectFromRobot([&p](bool, const auto& s) { p.heard(s); });
         },
         true, ""},
        {"sendCommand",
         [](Bed&, Probe& p) {
             Bed::controller().sendCommand(AppCommand::temperature, std::nullopt, p.status());
         },
         true, ""},
        {"sendOneTimeBLECommand",
         [](Bed&, Probe& p) {
             Bed::controller().sendOneTimeBLECommand(AppCommand::temperature, std::nullopt,
                                                     p.status());
         },
         true, ""},
        {"getRobotInternalData",
         [](Bed&, Probe& p) {
             Bed::controller().getRobotInternalData();
             // Only ends the wait. The checks of a stopping row do not read it, and a stop thrown
             // out of the call skips this line but leaves its message.
             p.answered = true;
         },
         true, ""},
        {"fetchHistoryData",
         [](Bed&, Probe& p) {
             Bed::controller().fetchHistoryData(std::nullopt, std::nullopt,
                                                [&p](const auto&, const auto& s) { p.heard(s); });
         },
         true, ""},
        {"fetchLastHistoryRecord",
         [](Bed&, Probe& p) {
             // The history is not ready in such a bed, as the historyDataReady row shows, yet the
             // expected outcome is the stop and not a status saying so.
             Bed::controller().fetchLastHistoryRecord(
                 [&p](const auto&, const auto& s) { p.heard(s); });
         },
         true, ""},
        {"switchConnectivity to Bluetooth from the cloud",
         [](Bed& bed, Probe& p) {
             // Run through the queue and waited for, so the cloud is the current choice before the
             // switch is asked for. Bluetooth is then a real change, and that path stops.
             bed.rt->queue().sync(
                 [] { TransportChoice::current()->setConectivityType(ConectivityType::wifi); });
             QuellarionRobotController::switchConnectivity(RobotConnectivityType::ble,
                                                           p.switched());
         },
         true, ""},
        {"switchConnectivity auto",
         [](Bed&, Probe& p) {
             QuellarionRobotController::switchConnectivity(RobotConnectivityType::auto_,
                                                           p.switched());
         },
         false, "1"},
        {"switchConnectivity to the cloud without a link",
         [](Bed&, Probe& p) {
             QuellarionRobotController::switchConnectivity(RobotConnectivityType::wifi,
                                                           p.switched());
         },
         false, "-82"},
        {"setDelegate and delegate",
         [](Bed& bed, Probe& p) {
             auto host = std::make_shared<RecordingHost>();
             Bed::controller().setDelegate(host);
             // Setting the delegate already brings the host an event. It has to arrive here, since
             // `host` is local and its events are read before the lambda ends.
             bed.settle();
             p.answered = Bed::controller().delegate() == host;
             // The guard keeps `front()` off an empty list; a missing event then shows up as ""
             // against the expected "user:-93".
             p.answer = host->events.empty() ? "" : host->events.front();
         },
         false, "user:-93"},
        {"getConnectionStatus and historyDataReady",
         [](Bed&, Probe& p) {
             p.answered = true;
             // Joins both results so that one comparison checks them: "disconnect" and " not
             // ready" give "disconnect not ready".
             p.answer = rawValue(Bed::controller().getConnectionStatus()) +
                        (QuellarionRobotController::historyDataReady() ? " ready" : " not ready");
         },
         false, "disconnect not ready"},
        {"applicationWillEnterForeground",
         [](Bed&, Probe& p) {
             QuellarionRuntime::applicationWillEnterForeground();
             p.answered = true;
         },
         false, ""},
    };
    // Each row gets its own bed, recorder and probe, so a message or an answer cannot count for
    // the next row.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        sim::RobotSimulator::Config robot;
        robot.advertisedName = row.advertised;
        Bed bed(Bed::Options{.configure = false, .robot = robot});
        // Leaves the whole test, so the rows after it do not run; the checks further down only
        // note a failure and go on.
        ASSERT_TRUE(bed.ready());
        StopRecorder stops;
        Probe probe;
        try {
            row.call(bed, probe);
        } catch (const Stopped&) {
            // stopped inside the host's own call (a call that answers at once)
        }
        // Most calls finish on the queue after they return, so this pumps until a stop or an
        // answer, for 5 seconds at the longest.
        bed.runUntil([&] { return !stops.messages.empty() || probe.answered; }, 5000ms);
        // Runs what is still queued, so a stop that follows an answer, or a second stop, is
        // recorded before the checks.
        bed.settle();
        if (row.stops) {
            // Comparing the whole list also fails a row that stops twice.
            EXPECT_EQ(stops.messages, std::vector<std::string>{kNotConfigured});
            EXPECT_EQ(bed.server->requests().size(), 0u) << "nothing reached the server";
        } else {
            EXPECT_TRUE(stops.messages.empty());
            EXPECT_TRUE(probe.answered);
            EXPECT_EQ(probe.answer, row.answer);
        }
        if (row.answer == "listed") {
            EXPECT_EQ(probe.listener->listed, 1u);
        }
        // Ends the scanner while the runtime and the recorder are still in place, and the settle
        // then runs whatever its end left on the queue.
        probe.scanner.reset();
        bed.settle();
    }
}

}  // namespace
}  // namespace quellarion::testing
