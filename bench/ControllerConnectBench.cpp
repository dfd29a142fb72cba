// From the host's connectToRobot to the first observeSystemState, through the
// public controller, on the simulated radio with a 30 ms link latency (each way)
// and the robot simulator as the power supply. Measured on the manual clock:
// the figure is the simulated time the kit needs, not the host's CPU time.
//
// Counters: "to_state_ms" from connectToRobot to the first observeSystemState
// (the power supply's answers report the live state from the fourth read on);
// "to_connected_ms" to the host's connect completion (the power supply has
// subscribed to the phone's service by then); "after_connect_ms" from the
// connect completion to the first state, "reads_floor_ms" the protocol floor of
// that: four serial round trips of the link (4 x 60 ms), and "over_floor" their
// ratio; "burst_ms" from the burst's first read leaving the phone to the answer
// of its sixth read, the system status, arriving; "burst_floor_ms" the protocol
// floor of that: six serial round trips of the link (6 x 60 ms).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "account/LoginManagerInternal.h"
#include "account/QuellarionUser.h"
#include "account/RobotServerModel.h"
#include "ble/QuellarionBLEManager.h"
#include "controller/ControllerLayers.h"
#include "foundation/AppConfiguration.h"
#include "foundation/vocabulary/JsonValue.h"
#include "model/features/RobotFeatures.h"
#include "quellarion/QuellarionRobotController.h"
#include "robot/RobotSimulator.h"
#include "support/KitSetUp.h"
#include "support/ScopedRuntime.h"
#include "support/TempDir.h"

namespace {

using namespace quellarion;
using namespace std::chrono_literals;

constexpr auto kLatency = 30ms;
constexpr int kBurstRoundTrips = 6;
constexpr int kReadsToState = 4;

constexpr const char* kFeatures = R"({"isSmart": false, "PACKAGE_PN": "PN-100", "features": [
  {"id": "30", "description": "Temperature", "mode": "both", "toPurchase": false,
   "info1": "", "info2": ""}]})";

class FirstState final : public QuellarionRobotControllerProtocol {
  public:
    explicit FirstState(platform::Clock& clock) : m_clock(clock) {}
    void observeSystemState(const ValueMap&) override {
        if (!at) {
            at = m_clock.now();
        }
    }
    std::optional<platform::Clock::time_point> at;

  private:
    platform::Clock& m_clock;
};

// A configured kit with a signed-in user, the robot selected and its
// features cached (no server is asked before the host hears the connection).
void prepare(testing::ScopedRuntime& rt, const testing::TempDir& dir,
             const sim::RobotSimulator& robot) {
    installControllerLayers(rt.runtime());
    testing::configureKitFor(rt, dir, "127.0.0.1:9");
    testing::signInUser("bench@example.com", "token");

    ValueMap selection;
    selection.set("SERNUM", "SN-100");
    selection.set("eSERNUM", "K7351PVN");
    const auto json = RobotServerModel(selection).encode();
    rt.defaults().setData(QuellarionBLEManager::kSelectedServerModel,
                          platform::Bytes(json.begin(), json.end()));
    rt.defaults().set(QuellarionBLEManager::kSelectedUUID, Value(robot.identifier()));
    const auto parsed = parseJsonValue(kFeatures);
    rt.defaults().set(RobotFeatures::kDefaultsKey,
                      Value(RobotFeatures(*parsed->map(), "SN-100").toDict()));
}

void BM_ConnectToFirstSystemState(benchmark::State& state) {
    double connectedMs = 0;
    double stateMs = 0;
    double burstMs = 0;
    for (auto _ : state) {
        testing::TempDir dir;
        testing::ScopedRuntime rt;
        sim::RobotSimulator::Config config;
        config.latency = kLatency;
        auto robot = sim::RobotSimulator::create(rt.radio(), config);
        prepare(rt, dir, *robot);
        auto& clock = rt.runtime().clock();
        auto host = std::make_shared<FirstState>(clock);
        auto& controller = QuellarionRobotController::shared();
        controller.setDelegate(host);
        rt.drain();

        const auto start = clock.now();
        std::optional<platform::Clock::time_point> connectedAt;
        controller.connectToRobot(
            robot->identifier(),
            [&](bool ok, const std::optional<StatusDictionary>&, const std::optional<ValueMap>&) {
                if (ok) {
                    connectedAt = clock.now();
                }
            });
        // Also when the robot received the burst's first read and its status read.
        std::optional<platform::Clock::time_point> firstRead;
        std::optional<platform::Clock::time_point> statusRead;
        for (int ms = 0; ms < 60000 && (!host->at || !statusRead); ++ms) {
            rt.advance(1ms);
            const auto& frames = robot->commands();
            if (!firstRead && !frames.empty()) {
                firstRead = clock.now();
            }
            if (!statusRead && frames.size() >= kBurstRoundTrips &&
                frames[kBurstRoundTrips - 1].profile == 0xFFF8 &&
                frames[kBurstRoundTrips - 1].command == 0x07) {
                statusRead = clock.now();
            }
        }
        if (!host->at || !connectedAt || !firstRead || !statusRead) {
            state.SkipWithError("no system state within 60 s");
            return;
        }
        const auto toMs = [](platform::Clock::duration d) {
            return std::chrono::duration<double, std::milli>(d).count();
        };
        connectedMs = toMs(*connectedAt - start);
        stateMs = toMs(*host->at - start);
        // From the first read leaving the phone to the status answer arriving.
        burstMs = toMs(*statusRead - *firstRead) + 2 * toMs(kLatency);
        state.SetIterationTime(stateMs / 1000.0);
        robot.reset();
    }
    const double rttMs = 2 * std::chrono::duration<double, std::milli>(kLatency).count();
    state.counters["to_state_ms"] = stateMs;
    state.counters["to_connected_ms"] = connectedMs;
    state.counters["after_connect_ms"] = stateMs - connectedMs;
    state.counters["reads_floor_ms"] = kReadsToState * rttMs;
    state.counters["over_floor"] = (stateMs - connectedMs) / (kReadsToState * rttMs);
    state.counters["burst_ms"] = burstMs;
    state.counters["burst_floor_ms"] = kBurstRoundTrips * rttMs;
    state.counters["rtt_ms"] = rttMs;
}
BENCHMARK(BM_ConnectToFirstSystemState)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
