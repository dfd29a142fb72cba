#pragma once

// The cloud side of the examples' peers: a mosquitto broker on 127.0.0.1 (TLS
// WebSocket for the kit, plain TCP for the simulated power supply), the power
// supply's cloud side on it, and on request a cleaning-history table (a
// dynalite on 127.0.0.1) filled with a few finished cycles of the robot. They
// use the test suite's peer helpers, so they are built with the tests only.

#include <memory>
#include <string>

namespace quellarion {
struct QuellarionSettings;
}

namespace demo {

class DemoCloudPeers {
  public:
    struct Options {
        std::string runDirectory;
        std::string caFile;
        std::string certFile;
        std::string keyFile;
        std::string motorUnit;
        bool history = false;
    };
    // Null (with `error` set) when a peer did not start.
    static std::unique_ptr<DemoCloudPeers> start(const Options& options, std::string& error);
    ~DemoCloudPeers();

    // The cloud endpoint and, with a history table, its endpoint and name.
    void applyTo(quellarion::QuellarionSettings& settings) const;

    struct State;

  private:
    explicit DemoCloudPeers(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

}  // namespace demo
