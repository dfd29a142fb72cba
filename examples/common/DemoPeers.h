#pragma once

// The examples' own peers, not part of the kit: the maker-server simulator
// (HTTPS on 127.0.0.1 with a certificate made for the run) and a simulated
// robot on a simulated Bluetooth radio inside this process; on request the
// cloud side too (a mosquitto broker on 127.0.0.1 and the robot's power supply
// on it) and a cleaning-history table (a dynalite on 127.0.0.1, filled with a
// few finished cycles). It is the one part of the examples that reaches below
// the kit's public headers: it puts the simulated radio in place of the host
// device's Bluetooth before the kit starts using it.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace quellarion {
struct QuellarionSettings;
}

namespace demo {

// The demo account: the one quellarion-server-sim serves too.
struct DemoAccount {
    std::string email;
    std::string password;
};

class DemoPeers {
  public:
    struct Options {
        std::string runDirectory;
        std::chrono::milliseconds linkLatency{30};
        // The host device's own Bluetooth adapter (through bluetoothd) instead
        // of the simulated radio and robot: a real power supply must be in range.
        bool useAdapter = false;
        // The cloud side: a broker and the power supply on it.
        bool cloud = false;
        // A cleaning-history table with a few finished cycles (needs the cloud).
        bool history = false;
    };
    DemoPeers();
    ~DemoPeers();
    DemoPeers(const DemoPeers&) = delete;
    DemoPeers& operator=(const DemoPeers&) = delete;

    // Starts the server and puts the robot in range; false (with `error` set) on failure.
    bool start(const Options& options, std::string& error);
    void stop();

    const DemoAccount& account() const { return m_account; }
    // For the kit's settings: the server's host and port, the CA to trust.
    std::string restHost() const;
    const std::string& caFile() const { return m_caFile; }
    // Points the kit's settings of the test environment (the one the examples'
    // bundle names) at these peers and keeps the kit's data in the run's
    // directory. A real host keeps the default hosts and authorities.
    void applyTo(quellarion::QuellarionSettings& settings) const;
    // The robot's Bluetooth identifier and advertised name.
    std::string robotIdentifier() const;
    std::string robotName() const;
    // Commands the simulated robot received over Bluetooth.
    std::size_t robotCommandCount() const;

  private:
    struct State;
    std::shared_ptr<State> m_state;
    DemoAccount m_account;
    std::string m_caFile;
};

}  // namespace demo
