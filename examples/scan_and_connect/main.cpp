// Scan and connect: sign in, scan for robots in Bluetooth range and list them,
// connect to the one found, read its connection status, disconnect.
// Every call goes through the kit's public headers; the demo peers (the
// maker-server simulator and a simulated robot) run in this process. A failed
// step prints its status and the program exits with 1.
#include <quellarion/Quellarion.h>

#include <memory>

#include "DemoPeers.h"
#include "ExampleSupport.h"

using namespace quellarion;
using namespace demo;

int main() {
    Demo demo;
    if (!demo.start()) {
        return 1;
    }
    const DemoAccount& account = demo.peers().account();

    // Scanning needs a signed-in user: the kit asks the server about each robot.
    const StatusDictionary signedIn = signIn(account);
    if (!succeeded(signedIn)) {
        return fail("sign-in", signedIn);
    }
    say("signed in: " + account.email);

    // Scan: the delegate hears every robot found so far, each time one is added
    // or its details arrive; a robot's "status" holds "1" once the server
    // confirmed it belongs to the user.
    auto collector = std::make_shared<ScanCollector>();
    std::optional<std::string> uuid;
    {
        QuellarionBLEScanner scanner(collector);
        scanner.startScanning();
        const auto robots = collector->waitForConfirmedRobot(30s);
        scanner.stopScanning();
        for (const auto& robot : robots) {
            const Value* name = robot.find("name");
            const Value* rssi = robot.find("rssi");
            const Value* id = robot.find("peripheralStringUUID");
            say("listed robot: " + (name ? oneLine(*name) : "?") + ", rssi " +
                (rssi ? oneLine(*rssi) : "?") + ", id " + (id ? oneLine(*id) : "?") +
                (ScanCollector::isConfirmed(robot) ? ", confirmed" : ""));
            if (ScanCollector::isConfirmed(robot) && id && id->text()) {
                uuid = *id->text();
            }
        }
    }
    if (!uuid) {
        say("FAILED scan: no robot of the user was listed");
        return 1;
    }

    // Connect: the completion runs once, on the kit's main queue, with the
    // robot's dictionary on success.
    auto& controller = QuellarionRobotController::shared();
    Pending<Outcome> connected;
    controller.connectToRobot(
        uuid, [done = connected.receiver()](bool ok, const std::optional<StatusDictionary>& status,
                                            const std::optional<ValueMap>& robot) {
            if (robot) {
                const Value* name = robot->find("name");
                say("connected robot: " + (name ? oneLine(*name) : "?"));
            }
            done({ok, status});
        });
    const Outcome connect = connected.wait(40s).value_or(Outcome{});
    if (!connect.success) {
        return fail("connect", connect.status);
    }
    say("connected: " + statusText(connect.status));
    say("connection status: " + rawValue(controller.getConnectionStatus()));

    // Disconnect: success forgets the selected robot.
    Pending<Outcome> disconnected;
    controller.disconnectFromRobot(
        [done = disconnected.receiver()](bool ok, const std::optional<StatusDictionary>& status) {
            done({ok, status});
        });
    const Outcome disconnect = disconnected.wait(20s).value_or(Outcome{});
    if (!disconnect.success) {
        return fail("disconnect", disconnect.status);
    }
    say("disconnected: " + statusText(disconnect.status));
    return signOut();
}
