#pragma once

// The cloud side of the examples' peers: a mosquitto broker on 127.0.0.1 (TLS
// WebSocket for the kit, plain TCP for the simulated power supply), the power
// supply's cloud side on it, and on request a cleaning-history table (a
// dynalite on 127.0.0.1) filled with a few finished cycles of the robot. They
// use the test suite's peer helpers, so they are built with the tests only.

#include <cstdint>
#include <memory>
#include <string>

namespace quellarion {
struct QuellarionSettings;
}

namespace demo {

// One finished cleaning cycle of the demo's history table, by its turn-on
// count (1 to kCycles; the 5th is a pickup, which the history leaves out).
struct DemoCycle {
    std::int64_t startUtc = 0;  // seconds since 1970
    std::string mode;           // the mode's name, as the history reports it
    std::int64_t minutes = 0;
};
inline constexpr int kCycles = 8;
inline DemoCycle demoCycle(int turnOnCount) {
    static const char* const kModes[] = {"floor", "cove", "water", "short"};
    DemoCycle cycle;
    // One cycle a day at 09:00 UTC, from 14 November 2023 on.
    cycle.startUtc = 1699952400 + std::int64_t{86400} * turnOnCount;
    cycle.mode = kModes[turnOnCount % 4];
    cycle.minutes = 60 + 30 * (turnOnCount % 3);
    return cycle;
}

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
