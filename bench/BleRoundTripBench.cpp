// The kit's CPU time for one command round trip over Bluetooth on the
// simulated radio with zero latency: the command queue, the text frame, the
// GATT server's notification, the answer's reassembly, its parser, the state
// holders and the reports to the controller and the host. The robot
// simulator's own share (reading the frame, building and sending its answer)
// is measured on a replay of the same frame and taken off, so the figure is
// the kit's alone. Thread CPU time, so other load on the machine does not
// move it; the median of the repetitions is the figure to read.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "account/RobotServerModel.h"
#include "ble/BLERequestManager.h"
#include "ble/QuellarionBLEManager.h"
#include "foundation/HexConversions.h"
#include "protocol/frames/TextFrame.h"
#include "protocol/session/QuellarionDataProtocol.h"
#include "robot/RobotSimulator.h"
#include "support/CpuTime.h"
#include "support/FakeControllerLink.h"
#include "support/ScopedRuntime.h"

namespace {

using namespace quellarion;
using namespace std::chrono_literals;

// A controller and a host that only count what reaches them.
class CountingController final : public QuellarionDataProtocol {
  public:
    void systemChangeData(const ResponseData&) override { ++reports; }
    void pwsFeaturesSupport(const PWSFeatureSupportList&) override { ++reports; }
    void observeCommandsAcknolageWithData(AppCommand, const ResponseData&,
                                          const StatusDictionary&) override {
        ++reports;
    }
    void syncBLEHistoryDataToServer(const std::shared_ptr<HistoryDataFromRobot>&) override {}
    void connectionStatusChange(RobotConnectionStatus) override {}
    void NotifyHistoryDataIsReady() override {}
    std::size_t reports = 0;
};

class CountingHost final : public QuellarionRobotControllerProtocol {
  public:
    void observeCommandsAcknolage(AppCommand, const std::optional<Value>&,
                                  const StatusDictionary&) override {
        ++reports;
    }
    std::size_t reports = 0;
};

void roundTrip(benchmark::State& state, const ApplicationCommand& command) {
    testing::ScopedRuntime rt;
    const auto link = rt.install<testing::FakeControllerLink>();
    const auto host = std::make_shared<CountingHost>();
    link->delegate = host;
    const auto controller = std::make_shared<CountingController>();
    const auto robot = sim::RobotSimulator::create(rt.radio(), {});

    ValueMap selection;
    selection.set("SERNUM", "SN-100");
    selection.set("eSERNUM", "K7351PVN");
    const auto json = RobotServerModel(selection).encode();
    rt.defaults().setData(QuellarionBLEManager::kSelectedServerModel,
                          Bytes(json.begin(), json.end()));
    const auto manager = QuellarionBLEManager::shared();
    manager->dataDelegate = controller;
    bool connected = false;
    manager->startConnectionProcess(robot->identifier(),
                                    [&connected](bool ok, auto, auto) { connected = ok; });
    rt.advance(2s);
    if (!connected || !manager->requestManager()->isRemoteCentralSubscribedToOurCharecteristic()) {
        state.SkipWithError("no connection to the robot simulator");
        return;
    }
    const auto args = command.getExtraArgs();
    const auto frame = TextFrame::make(command, args);
    if (!frame) {
        state.SkipWithError("no frame for the command");
        return;
    }
    const std::vector<std::uint8_t> frameBytes(frame->begin(), frame->end());
    const auto queue = manager->requestManager()->operationQueueManager();

    std::size_t reports = 0;
    for (auto _ : state) {
        const std::size_t before = controller->reports + host->reports;
        const double start = testing::threadCpuSeconds();
        manager->sendCommand(command, args, nullptr);
        rt.drain();
        const double done = testing::threadCpuSeconds();
        reports += controller->reports + host->reports - before;
        if (queue->count() != 0) {
            state.SkipWithError("the command was not answered");
            return;
        }
        // The simulator's share, on a replay of the same frame.
        const double simStart = testing::threadCpuSeconds();
        robot->deviceDidReceive(sim::RobotSimulator::kPhoneCharacteristicUuid, frameBytes);
        const double simDone = testing::threadCpuSeconds();
        state.SetIterationTime((done - start) - (simDone - simStart));
        state.PauseTiming();
        rt.drain();  // the replayed answer reaches the kit with nothing waiting for it
        state.ResumeTiming();
    }
    state.counters["reports"] = static_cast<double>(reports) /
                                static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    manager->stopConnection(nullptr);
    rt.advance(1s);
}

// The temperature read: a short answer parsed into a reading that the
// controller hears with its data.
void BM_TemperatureRoundTrip(benchmark::State& state) {
    roundTrip(state, ApplicationCommand(CommandCase::temperature));
}
BENCHMARK(BM_TemperatureRoundTrip)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

// The status read: the longest common answer, merged into the live state
// (unchanged after the first, so nothing is reported).
void BM_SystemStatusRoundTrip(benchmark::State& state) {
    roundTrip(state, ApplicationCommand(CommandCase::systemStatus07));
}
BENCHMARK(BM_SystemStatusRoundTrip)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

}  // namespace
