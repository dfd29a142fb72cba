#pragma once

// The demo's own peers, not part of the kit: the maker-server simulator (HTTPS
// on 127.0.0.1 with a certificate made for the run) and a simulated robot on a
// simulated Bluetooth radio inside this process. It is the one part of the
// example that reaches below the kit's public headers: it puts the simulated
// radio in place of the host device's Bluetooth before the kit starts using it.

#include <chrono>
#include <memory>
#include <string>

namespace demo {

struct DemoAccount {
    std::string email = "demo@example.com";
    std::string password = "demo password & more";
};

class DemoPeers {
  public:
    struct Options {
        std::string runDirectory;
        std::chrono::milliseconds linkLatency{30};
        // The host device's own Bluetooth adapter (through bluetoothd) instead
        // of the simulated radio and robot: a real power supply must be in range.
        bool useAdapter = false;
    };
    // Starts the server and puts the robot in range; false (with `error` set) on failure.
    bool start(const Options& options, std::string& error);
    void stop();
    ~DemoPeers();

    const DemoAccount& account() const { return m_account; }
    // For the kit's settings: the server's host and port, the CA to trust.
    std::string restHost() const;
    const std::string& caFile() const { return m_caFile; }
    // The robot's Bluetooth identifier and advertised name.
    std::string robotIdentifier() const;
    std::string robotName() const;
    // Commands the simulated robot received.
    std::size_t robotCommandCount() const;

  private:
    struct State;
    std::shared_ptr<State> m_state;
    DemoAccount m_account;
    std::string m_caFile;
};

}  // namespace demo
