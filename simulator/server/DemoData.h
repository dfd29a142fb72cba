#pragma once

// The demo's one account and its robot, served by quellarion-server-sim and
// by the examples' demo peers: a host developer signs in with the same
// credentials against either.

#include "server/MakerServerSimulator.h"

namespace quellarion::sim {

struct DemoData {
    static constexpr const char* kEmail = "demo@example.com";
    static constexpr const char* kPassword = "demo-password";
    static constexpr const char* kSerialNumber = "SN-DEMO-1";
    // The motor unit is the name the simulated robot advertises over
    // Bluetooth and the device name of its power supply on the cloud.
    static constexpr const char* kMotorUnit = "K7351PVN";

    // The robot's features: cleaning modes, the delayed start, the water
    // temperature and the cleaning history.
    static constexpr const char* kFeaturesJson = R"({
  "isSmart": false, "PACKAGE_PN": "PN-100",
  "features": [
    {"id": "2", "description": "Cleaning modes", "mode": "both", "toPurchase": false,
     "info1": "", "info2": "",
     "subFeatures": [{"id": "21", "description": "All surfaces", "mode": "both"},
                     {"id": "23", "description": "Floor only", "mode": "both"},
                     {"id": "24", "description": "Water line", "mode": "both"}]},
    {"id": "5", "description": "Delay", "mode": "both", "toPurchase": false,
     "info1": "", "info2": "",
     "subFeatures": [{"id": "52", "description": "Regular delay", "mode": "both"}]},
    {"id": "12", "description": "History", "mode": "both", "toPurchase": false,
     "info1": "", "info2": "",
     "subFeatures": [{"id": "121", "description": "Cycles", "mode": "both"},
                     {"id": "122", "description": "Last cycle", "mode": "both"}]},
    {"id": "30", "description": "Temperature", "mode": "both", "toPurchase": false,
     "info1": "", "info2": "",
     "subFeatures": [{"id": "301", "description": "Temperature", "mode": "both"}]}
  ]})";

    static SimAccount account() {
        SimAccount a;
        a.email = kEmail;
        a.password = kPassword;
        a.firstName = "Demo";
        a.lastName = "User";
        a.sernum = kSerialNumber;
        a.robotName = "Pool robot 100";
        return a;
    }
    static SimRobot robot() {
        SimRobot r;
        r.serialNumber = kSerialNumber;
        r.motorUnit = kMotorUnit;
        r.ownerEmail = kEmail;
        r.featuresJson = kFeaturesJson;
        return r;
    }
    // Puts the account and its robot into the server's table.
    static void addTo(MakerServerSimulator& server) {
        server.addAccount(account());
        server.addRobot(robot());
    }
};

}  // namespace quellarion::sim
