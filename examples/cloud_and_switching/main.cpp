// The cloud transport and switching: connect to the robot over Bluetooth,
// move to the cloud (the power supply tells the kit over Bluetooth that it
// reaches the cloud; the kit then opens its cloud session), read the water
// temperature over the cloud, switch back to Bluetooth and disconnect. The
// delegate hears each change of transport ("ble" or "wifi"). A failed step
// prints its status and the program exits with 1.
#include <quellarion/Quellarion.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "DemoPeers.h"
#include "ExampleSupport.h"

using namespace quellarion;
using namespace demo;

namespace {

// The host's delegate: the transport in use and what the robot reports.
class TransportWatcher final : public QuellarionRobotControllerProtocol {
  public:
    void connectivityType(const std::string& type) override {
        std::lock_guard lock(m_mutex);
        if (type != m_transport) {
            say("transport: " + type);
            m_transport = type;
        }
    }
    void connectionStatus(RobotConnectionStatus status) override {
        say("connection: " + rawValue(status));
    }
    void observeCommandsAcknolage(AppCommand command, const std::optional<Value>& data,
                                  const StatusDictionary& status) override {
        std::lock_guard lock(m_mutex);
        if (command == AppCommand::temperature) {
            say("temperature: " + statusText(status) + (data ? ", " + oneLine(*data) : ""));
            ++m_temperatures;
            m_changed.notify_all();
        }
    }
    bool waitForTemperature(int before, std::chrono::milliseconds bound) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, bound, [&] { return m_temperatures > before; });
    }
    int temperatures() {
        std::lock_guard lock(m_mutex);
        return m_temperatures;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_transport;
    int m_temperatures = 0;
};

// Switches the transport and waits for the switch to finish.
Outcome switchTo(RobotConnectivityType type) {
    Pending<Outcome> switched;
    QuellarionRobotController::switchConnectivity(
        type, [done = switched.receiver()](bool ok, const std::optional<StatusDictionary>& s) {
            done({ok, s});
        });
    return switched.wait(60s).value_or(Outcome{});
}

}  // namespace

int main() {
    Demo demo;
    // The cloud side of the demo: a broker on 127.0.0.1 with the power supply on it.
    DemoPeers::Options options;
    options.cloud = true;
    if (!demo.start(options)) {
        return 1;
    }
    const StatusDictionary signedIn = signIn(demo.peers().account());
    if (!succeeded(signedIn)) {
        return fail("sign-in", signedIn);
    }
    say("signed in: " + demo.peers().account().email + "; scanning for the robot");
    const auto uuid = findRobot();
    if (!uuid) {
        say("FAILED scan: no robot of the user was listed");
        return 1;
    }
    auto watcher = std::make_shared<TransportWatcher>();
    auto& controller = QuellarionRobotController::shared();
    controller.setDelegate(watcher);
    const Outcome connect = connectRobot(*uuid);
    if (!connect.success) {
        return fail("connect over Bluetooth", connect.status);
    }
    say("connected over Bluetooth: " + statusText(connect.status));

    // To the cloud: completes once the kit's cloud session is up.
    say("switching to the cloud: waiting for the power supply to say over Bluetooth that it "
        "reaches the cloud, then for the kit's cloud session to the broker (a few seconds)");
    const Outcome toCloud = switchTo(RobotConnectivityType::wifi);
    if (!toCloud.success) {
        return fail("switch to the cloud", toCloud.status);
    }
    say("on the cloud: " + statusText(toCloud.status) + ", connection status " +
        rawValue(controller.getConnectionStatus()));

    // A command over the cloud: the power supply answers on its topic.
    say("reading the water temperature over the cloud: waiting for the power supply's answer");
    const int before = watcher->temperatures();
    Pending<std::optional<StatusDictionary>> sent;
    controller.sendCommand(AppCommand::temperature, std::nullopt, sent.receiver());
    const auto sendStatus = sent.wait(20s).value_or(std::nullopt);
    if (!succeeded(sendStatus)) {
        return fail("read the temperature over the cloud", sendStatus);
    }
    if (!watcher->waitForTemperature(before, 20s)) {
        say("FAILED read the temperature over the cloud: no answer");
        return 1;
    }

    // Back to Bluetooth: connects over Bluetooth, then closes the cloud session.
    say("switching back to Bluetooth: waiting for the link, then for the cloud session to close");
    const Outcome toBluetooth = switchTo(RobotConnectivityType::ble);
    if (!toBluetooth.success) {
        return fail("switch to Bluetooth", toBluetooth.status);
    }
    say("on Bluetooth: " + statusText(toBluetooth.status));

    const Outcome disconnect = disconnectRobot();
    if (!disconnect.success) {
        return fail("disconnect", disconnect.status);
    }
    say("disconnected: " + statusText(disconnect.status));
    return signOut();
}
