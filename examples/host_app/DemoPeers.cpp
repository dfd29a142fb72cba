/*
 * Runs a maker server that knows one account and one robot, and puts a simulated robot on a
 * simulated radio in the same process. start() makes the certificate, starts and fills the server,
 * then replaces the runtime's reachability layer and, unless the host's own adapter is asked for,
 * its Bluetooth layer. The server and the robot live in m_state until stop() drops them; the
 * getters that read them return an empty string or 0 when they are absent.
 */
#include "DemoPeers.h"

#include "platform/BleBackend.h"
#include "platform/Reachability.h"
#include "platform/Runtime.h"
#include "platform/sim/SimulatedRadio.h"
#include "platform/sim/SimulatedReachability.h"
#include "robot/RobotSimulator.h"
#include "server/MakerServerSimulator.h"
#include "server/TestCertificates.h"

namespace demo {

namespace {

// The robot's features on the demo server: cleaning modes, the delayed start,
// the weekly timer and the water temperature.
constexpr const char* kFeaturesJson = R"({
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
    {"id": "30", "description": "Temperature", "mode": "both", "toPurchase": false,
     "info1": "", "info2": "",
     "subFeatures": [{"id": "301", "description": "Temperature", "mode": "both"}]}
  ]})";

}  // namespace

struct DemoPeers::State {
    std::unique_ptr<quellarion::sim::MakerServerSimulator> server;
    std::shared_ptr<quellarion::sim::RobotSimulator> robot;
};

DemoPeers::~DemoPeers() {
    stop();
}

bool DemoPeers::start(const Options& options, std::string& error) {
    using namespace quellarion;
    auto certs = sim::TestCertificates::generate(options.runDirectory);
    if (!certs) {
        error = "cannot make the simulator's certificate";
        return false;
    }
    m_caFile = certs->caFile;
    // From here on a failed start still leaves a state behind, which stop() or the destructor
    // clears.
    m_state = std::make_shared<State>();
    m_state->server = std::make_unique<sim::MakerServerSimulator>(
        sim::MakerServerSimulator::Options{certs->certFile, certs->keyFile, 0});
    if (!m_state->server->start()) {
        error = "cannot start the maker-server simulator";
        return false;
    }
    sim::SimAccount account;
    // Email and password come from m_account, so a sign-in with that account matches what the
    // server holds.
    account.email = m_account.email;
    account.password = m_account.password;
    account.firstName = "Demo";
    account.lastName = "User";
    m_state->server->addAccount(account);
    sim::SimRobot robot;
    robot.serialNumber = "SN-DEMO-1";
    // robotName() returns the same text as its own literal, so the two must be changed together.
    // The owner's email below ties this robot to the account just added.
    robot.motorUnit = "K7351PVN";
    robot.ownerEmail = m_account.email;
    robot.featuresJson = kFeaturesJson;
    m_state->server->addRobot(robot);

    // The host device's Bluetooth is the simulated radio, and the network is
    // taken as reachable: every peer of the demo is in this process.
    auto& rt = platform::Runtime::current();
    auto& queue = rt.mainQueue();
    // The lambda holds the main queue by reference, so the queue must outlive this layer. Tasks
    // are posted to it instead of running on the caller's thread.
    rt.setLayer<platform::Reachability>(std::make_shared<platform::SimulatedReachability>(
        [&queue](std::function<void()> task) { queue.post(std::move(task)); }));
    if (options.useAdapter) {
        return true;  // the runtime's own Bluetooth layer: bluetoothd when it runs
    }
    auto radio = platform::SimulatedRadio::create(queue);
    rt.setLayer<platform::BleBackend>(radio);
    sim::RobotSimulator::Config config;
    config.latency = options.linkLatency;
    // The robot is created on the main queue, and sync() returns it to the caller; the locals
    // captured by reference therefore outlive the lambda's run.
    m_state->robot = queue.sync([&] { return sim::RobotSimulator::create(*radio, config); });
    return true;
}

void DemoPeers::stop() {
    if (!m_state) {
        return;
    }
    if (m_state->server) {
        m_state->server->stop();
    }
    m_state.reset();
}

std::string DemoPeers::restHost() const {
    return m_state && m_state->server ? m_state->server->hostAndPort() : std::string();
}

std::string DemoPeers::robotIdentifier() const {
    return m_state && m_state->robot ? m_state->robot->identifier() : std::string();
}

std::string DemoPeers::robotName() const {
    return "K7351PVN";
}

std::size_t DemoPeers::robotCommandCount() const {
    if (!m_state || !m_state->robot) {
        return 0;
    }
    // The count is read on the queue the robot was created on, and the copied pointer keeps the
    // robot alive for that task.
    auto robot = m_state->robot;
    return quellarion::platform::Runtime::current().mainQueue().sync(
        [robot] { return robot->commands().size(); });
}

}  // namespace demo
