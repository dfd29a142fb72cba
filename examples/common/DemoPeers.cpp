/*
 * Runs the peers an example talks to and points the kit's settings at them. start() brings up the
 * HTTPS server, then on request the cloud peers, and last the simulated radio with its robot. It
 * replaces layers of the runtime on the way, so it has to run before the kit uses them. applyTo()
 * then copies the resulting hosts and paths into the settings. The running peers live in m_state
 * until stop() drops it, and the getters that read it return an empty string or 0 without it.
 */
#include "DemoPeers.h"

#include <quellarion/QuellarionSettings.h>

#include "DemoCloudPeers.h"
#include "platform/BleBackend.h"
#include "platform/Reachability.h"
#include "platform/Runtime.h"
#include "platform/sim/SimulatedRadio.h"
#include "platform/sim/SimulatedReachability.h"
#include "robot/RobotSimulator.h"
#include "server/DemoData.h"
#include "server/MakerServerSimulator.h"
#include "server/TestCertificates.h"

namespace demo {

struct DemoPeers::State {
    std::string runDirectory;
    std::unique_ptr<quellarion::sim::MakerServerSimulator> server;
    std::shared_ptr<quellarion::sim::RobotSimulator> robot;
    std::unique_ptr<DemoCloudPeers> cloud;
};

DemoPeers::DemoPeers()
    : m_account{quellarion::sim::DemoData::kEmail, quellarion::sim::DemoData::kPassword} {}

DemoPeers::~DemoPeers() {
    stop();
}

// When this returns false after m_state is made, the peers already started stay up until stop() or
// the destructor; a certificate failure returns before m_state is touched.
bool DemoPeers::start(const Options& options, std::string& error) {
    using namespace quellarion;
    auto certs = sim::TestCertificates::generate(options.runDirectory);
    if (!certs) {
        error = "cannot make the simulator's certificate";
        return false;
    }
    m_caFile = certs->caFile;
    m_state = std::make_shared<State>();
    m_state->runDirectory = options.runDirectory;
    m_state->server = std::make_unique<sim::MakerServerSimulator>(
        sim::MakerServerSimulator::Options{certs->certFile, certs->keyFile, 0});
    if (!m_state->server->start()) {
        error = "cannot start the maker-server simulator";
        return false;
    }
    sim::DemoData::addTo(*m_state->server);

    // The host device's Bluetooth is the simulated radio, and the network is
    // taken as reachable: every peer of the demo is in this process.
    auto& rt = platform::Runtime::current();
    auto& queue = rt.mainQueue();
    rt.setLayer<platform::Reachability>(std::make_shared<platform::SimulatedReachability>(
        [&queue](std::function<void()> task) { queue.post(std::move(task)); }));
    // The history flag alone is enough to get the broker and the power supply, because
    // DemoCloudPeers::start() adds the table on top of them.
    if (options.cloud || options.history) {
        m_state->cloud =
            DemoCloudPeers::start({options.runDirectory, certs->caFile, certs->certFile,
                                   certs->keyFile, sim::DemoData::kMotorUnit, options.history},
                                  error);
        if (!m_state->cloud) {
            return false;
        }
    }
    // No robot is made in this case, so robotIdentifier() stays empty and robotCommandCount()
    // stays 0; cloud peers started above keep running.
    if (options.useAdapter) {
        return true;  // the runtime's own Bluetooth layer: bluetoothd when it runs
    }
    auto radio = platform::SimulatedRadio::create(queue);
    rt.setLayer<platform::BleBackend>(radio);
    sim::RobotSimulator::Config config;
    config.latency = options.linkLatency;
    config.advertisedName = sim::DemoData::kMotorUnit;
    const bool cloudReachable = options.cloud || options.history;
    m_state->robot = queue.sync([&] {
        auto robot = sim::RobotSimulator::create(*radio, config);
        if (cloudReachable) {
            // The power supply is on its home network and reaches the broker.
            robot->state().joinedNetwork = "home";
            robot->setCloudReachable(true);
        }
        return robot;
    });
    return true;
}

// A second call finds m_state null and returns, so an explicit stop() before the destructor does
// no harm. The layers that start() set in the runtime are not put back.
void DemoPeers::stop() {
    if (!m_state) {
        return;
    }
    m_state->cloud.reset();
    if (m_state->server) {
        m_state->server->stop();
    }
    m_state.reset();
}

std::string DemoPeers::restHost() const {
    return m_state && m_state->server ? m_state->server->hostAndPort() : std::string();
}

void DemoPeers::applyTo(quellarion::QuellarionSettings& settings) const {
    settings.test.restHost = restHost();
    settings.caFile = m_caFile;
    if (m_state) {
        // A run directory "/tmp/run" gives "/tmp/run/data"; without m_state the setting keeps the
        // value it came with.
        settings.dataDirectory = m_state->runDirectory + "/data";
        if (m_state->cloud) {
            m_state->cloud->applyTo(settings);
        }
    }
}

std::string DemoPeers::robotIdentifier() const {
    return m_state && m_state->robot ? m_state->robot->identifier() : std::string();
}

std::string DemoPeers::robotName() const {
    return quellarion::sim::DemoData::kMotorUnit;
}

std::size_t DemoPeers::robotCommandCount() const {
    if (!m_state || !m_state->robot) {
        return 0;
    }
    auto robot = m_state->robot;
    return quellarion::platform::Runtime::current().mainQueue().sync(
        [robot] { return robot->commands().size(); });
}

}  // namespace demo
