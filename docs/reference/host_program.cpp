// A host program on the public interface alone: settings, configure, sign in,
// scan, connect, one command, shutdown. It needs "QuellarionSDK-Info.plist"
// beside the executable, the user's account and a robot in Bluetooth range.
#include <quellarion/Quellarion.h>

#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace quellarion;
using namespace std::chrono_literals;

namespace {

// The first entry of a status dictionary ("1" for success).
std::string codeOf(const std::optional<StatusDictionary>& status) {
    return status && !status->empty() ? status->begin()->first : "(none)";
}

// The scanner's listener: it hands over the identifier of the first robot
// that the server confirmed as the user's, or nothing when the scan ended.
class RobotFinder final : public BLEScanDataDelegate {
  public:
    void newDevicesFound(const std::vector<ValueMap>& robots) override {
        for (const auto& robot : robots) {
            const Value* status = robot.find("status");
            const Value* id = robot.find("peripheralStringUUID");
            if (status && status->map() && status->map()->find("1") && id && id->text()) {
                finish(*id->text());
            }
        }
    }
    void BLEStatus(const std::optional<StatusDictionary>& status) override {
        const std::string code = codeOf(status);
        if (code == "-96" || code == "-79" || code == "-86" || code == "-100") {
            finish(std::nullopt);  // no robot in 25 s, Bluetooth not ready, offline
        }
    }
    std::future<std::optional<std::string>> result() { return m_result.get_future(); }

  private:
    void finish(std::optional<std::string> id) {
        std::call_once(m_once, [&] { m_result.set_value(std::move(id)); });
    }
    std::once_flag m_once;
    std::promise<std::optional<std::string>> m_result;
};

// The controller's delegate: the robot's answers, on the kit's queue.
class RobotListener final : public QuellarionRobotControllerProtocol {
  public:
    void observeCommandsAcknolage(AppCommand command, const std::optional<Value>& data,
                                  const StatusDictionary& status) override {
        std::cout << "the robot answered " << caseName(command) << ": " << codeOf(status)
                  << (data ? " " + data->json() : "") << std::endl;
    }
    void connectionStatus(RobotConnectionStatus status) override {
        std::cout << "link: " << rawValue(status) << std::endl;
    }
};

}  // namespace

int main() {
    // 1. Settings (optional), before configure(): only the fields to change.
    QuellarionSettings settings = QuellarionApp::settings();
    settings.requestTimeout = 20s;
    QuellarionApp::setSettings(settings);

    // 2. Configure: reads QuellarionSDK-Info.plist ("AppKey", "Environment").
    QuellarionApp::configure();

    // 3. Sign in. Completions run on the kit's queue, exactly once: a promise
    // hands the result to this thread.
    auto signedIn = std::make_shared<std::promise<StatusDictionary>>();
    auto signInResult = signedIn->get_future();
    QuellarionLoginManager::login(
        "user@example.com", "password",
        [signedIn](const StatusDictionary& status, const Value&) { signedIn->set_value(status); });
    const StatusDictionary status = signInResult.get();
    if (status.count("1") == 0) {
        std::cerr << "sign-in failed: " << codeOf(status) << std::endl;  // "-1000": no server
        QuellarionRuntime::shutdown();
        return 1;
    }

    // 4. Scan until the user's robot is listed (the scan ends by itself after
    // 25 s without one).
    std::optional<std::string> robotId;
    {
        auto finder = std::make_shared<RobotFinder>();  // held weakly by the kit
        auto found = finder->result();
        QuellarionBLEScanner scanner(finder);
        scanner.startScanning();
        robotId = found.get();
        scanner.stopScanning();
    }
    if (!robotId) {
        std::cerr << "no robot found" << std::endl;
        QuellarionRuntime::shutdown();
        return 1;
    }

    // 5. Connect, with the delegate set first so that it hears the link.
    auto& controller = QuellarionRobotController::shared();
    auto listener = std::make_shared<RobotListener>();
    controller.setDelegate(listener);
    auto connected = std::make_shared<std::promise<bool>>();
    auto connectResult = connected->get_future();
    controller.connectToRobot(
        robotId, [connected](bool ok, const auto&, const auto&) { connected->set_value(ok); });
    if (!connectResult.get()) {
        std::cerr << "connect failed" << std::endl;
        QuellarionRuntime::shutdown();
        return 1;
    }

    // 6. A command. Its callback says how it was handed over; the robot's
    // answer reaches the delegate (observeCommandsAcknolage).
    auto handedOver = std::make_shared<std::promise<std::string>>();
    auto handOverResult = handedOver->get_future();
    controller.sendCommand(AppCommand::setCleaningMode, ValueList{Value("floor")},
                           [handedOver](const std::optional<StatusDictionary>& s) {
                               handedOver->set_value(codeOf(s));
                           });
    std::cout << "setCleaningMode handed over: " << handOverResult.get() << std::endl;
    std::this_thread::sleep_for(5s);  // time for the robot's answer

    // 7. Disconnect and shut down: the kit's thread and workers stop.
    auto disconnected = std::make_shared<std::promise<void>>();
    auto disconnectResult = disconnected->get_future();
    controller.disconnectFromRobot(
        [disconnected](bool, const auto&) { disconnected->set_value(); });
    disconnectResult.wait();
    QuellarionRuntime::shutdown();
    return 0;
}
