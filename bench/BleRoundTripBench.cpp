// The kit's CPU time for one command round trip over Bluetooth on the
// simulated radio with zero latency: the command queue, the text frame, the
// GATT server's notification, the answer's reassembly, its parser, the state
// holders and the reports to the controller and the host. The robot
// simulator's own share (reading the frame, building and sending its answer)
// is measured on a replay of the same frame and taken off, so the figure is
// the kit's alone. Thread CPU time, so other load on the machine does not
// move it; the median of the repetitions is the figure to read.
//
// Beside it, in the same run, the cost of framing the command and parsing its
// answer alone (as the frame and answer benchmarks do): "kitOverFrameAndParse"
// is the round trip's kit CPU over that sum, what the link itself adds.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "account/RobotServerModel.h"
#include "ble/BLERequestManager.h"
#include "ble/QuellarionBLEManager.h"
#include "cloud/analytics/AWSAnalyticsService.h"
#include "cloud/analytics/AnalyticsRecord.h"
#include "foundation/HexConversions.h"
#include "foundation/SDKAnalyticsManager.h"
#include "foundation/vocabulary/JsonValue.h"
#include "model/features/RobotFeatures.h"
#include "platform/DefaultsStore.h"
#include "protocol/answers/AnswerDispatcher.h"
#include "protocol/frames/TextFrame.h"
#include "protocol/session/QuellarionDataProtocol.h"
#include "quellarion/QuellarionRobotController.h"
#include "robot/RobotSimulator.h"
#include "sdk/KitWiring.h"
#include "support/CpuTime.h"
#include "support/FakeControllerLink.h"
#include "support/KitSetUp.h"
#include "support/ScopedRuntime.h"
#include "support/TempDir.h"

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

// A parser's delegate that only counts its findings.
class CountingParse final : public BleResponseProtocol {
  public:
    void finishParsing(const Response& response) override {
        benchmark::DoNotOptimize(&response);
        ++findings;
    }
    std::size_t findings = 0;
};

// The thread CPU seconds of framing the command and parsing its answers once,
// each on its own (the mean of a few runs, so the clock's own cost is small).
double frameAndParseSeconds(const ApplicationCommand& command,
                            const std::optional<CommandArguments>& args,
                            const std::vector<std::string>& answers,
                            const std::shared_ptr<CountingParse>& delegate) {
    constexpr int kRuns = 8;
    const double start = testing::threadCpuSeconds();
    for (int run = 0; run < kRuns; ++run) {
        auto frame = TextFrame::make(command, args);
        benchmark::DoNotOptimize(frame);
        for (const auto& text : answers) {
            const auto answer = AnswerDispatcher::createAckArgs(text);
            if (answer) {
                benchmark::DoNotOptimize(AnswerDispatcher::dispatch(*answer, {}, delegate));
            }
        }
    }
    return (testing::threadCpuSeconds() - start) / kRuns;
}

// The robot the host selected, as the server describes it.
void storeSelectedRobot(testing::ScopedRuntime& rt) {
    ValueMap selection;
    selection.set("SERNUM", "SN-100");
    selection.set("eSERNUM", "K7351PVN");
    const auto json = RobotServerModel(selection).encode();
    rt.defaults().setData(QuellarionBLEManager::kSelectedServerModel,
                          Bytes(json.begin(), json.end()));
}

// The robot simulator's share of a round trip, measured on a replay of the
// same frame: it is taken off the kit's figure.
double simulatorSeconds(sim::RobotSimulator& robot, const std::vector<std::uint8_t>& frameBytes) {
    const double start = testing::threadCpuSeconds();
    robot.deviceDidReceive(sim::RobotSimulator::kPhoneCharacteristicUuid, frameBytes);
    return testing::threadCpuSeconds() - start;
}

void roundTrip(benchmark::State& state, const ApplicationCommand& command) {
    testing::ScopedRuntime rt;
    const auto link = rt.install<testing::FakeControllerLink>();
    const auto host = std::make_shared<CountingHost>();
    link->delegate = host;
    const auto controller = std::make_shared<CountingController>();
    const auto robot = sim::RobotSimulator::create(rt.radio(), {});

    storeSelectedRobot(rt);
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
    const auto parse = std::make_shared<CountingParse>();
    std::vector<std::string> answers;  // those of the first round trip
    double kitSeconds = 0;
    double aloneSeconds = 0;
    for (auto _ : state) {
        const std::size_t before = controller->reports + host->reports;
        const std::size_t answersBefore = robot->answers().size();
        const double start = testing::threadCpuSeconds();
        manager->sendCommand(command, args, nullptr);
        rt.drain();
        const double done = testing::threadCpuSeconds();
        if (answers.empty()) {
            answers.assign(robot->answers().begin() + static_cast<std::ptrdiff_t>(answersBefore),
                           robot->answers().end());
        }
        reports += controller->reports + host->reports - before;
        if (queue->count() != 0) {
            state.SkipWithError("the command was not answered");
            return;
        }
        const double kit = (done - start) - simulatorSeconds(*robot, frameBytes);
        state.SetIterationTime(kit);
        state.PauseTiming();
        rt.drain();  // the replayed answer reaches the kit with nothing waiting for it
        kitSeconds += kit;
        aloneSeconds += frameAndParseSeconds(command, args, answers, parse);
        state.ResumeTiming();
    }
    state.counters["reports"] = static_cast<double>(reports) /
                                static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    if (aloneSeconds > 0) {
        state.counters["kitOverFrameAndParse"] = kitSeconds / aloneSeconds;
        state.counters["frameAndParse_us"] =
            1e6 * aloneSeconds / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    }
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

// From the host's public QuellarionRobotController::sendCommand, with the kit
// wired as a host gets it: the analytics store on the kit's SQLite defaults
// file in a temporary directory (its rows written behind), the controller's
// gate and transport choice, the command's analytics event, the same round
// trip as above and the host's status callback. Arg 0: the analytics store
// nearly empty (each repetition starts a new one); 1: at its bound, with an
// earlier run's 1 MB of records, so that each command's event drops the
// oldest. The ratio of the two medians is the figure: the command path costs
// the same whatever is stored. Thread CPU time of the host's
// thread pumping the main queue, the robot simulator's share taken off as
// above; the write-behind thread's commits are not on the command path
// (AnalyticsBench counts them).
void BM_PublicTemperatureRoundTrip(benchmark::State& state) {
    const bool fullStore = state.range(0) != 0;
    testing::TempDir dir;
    testing::ScopedRuntime rt;
    rt.runtime().setLayer<platform::DefaultsStore>(std::shared_ptr<platform::DefaultsStore>(
        platform::SqliteDefaultsStore::open(dir.file("defaults.sqlite"))));
    if (fullStore) {
        auto earlier = std::make_shared<AnalyticsRecord>(rt.runtime(),
                                                         std::make_shared<AWSAnalyticsService>());
        for (int i = 0; i < 4000; ++i) {
            earlier->saveToLocal("send_command", SDKAnalyticsManager::makeRecord(
                                                     AnalyticsEventName::sendCommand("Temperature"),
                                                     AnalyticsEventAction::invoke, "ble", {}));
        }
        earlier->flush();
    }
    installKitLayers(rt.runtime());
    testing::configureKitFor(rt, dir, "127.0.0.1:9");
    testing::signInUser("bench@example.com", "token");
    const auto robot = sim::RobotSimulator::create(rt.radio(), {});
    storeSelectedRobot(rt);
    rt.defaults().set(QuellarionBLEManager::kSelectedUUID, Value(robot->identifier()));
    const auto features = parseJsonValue(
        R"({"isSmart": false, "PACKAGE_PN": "PN-100", "features": [{"id": "30",
            "description": "Temperature", "mode": "both", "toPurchase": false,
            "info1": "", "info2": ""}]})");
    rt.defaults().set(RobotFeatures::kDefaultsKey,
                      Value(RobotFeatures(*features->map(), "SN-100").toDict()));

    auto& controller = QuellarionRobotController::shared();
    const auto host = std::make_shared<CountingHost>();
    controller.setDelegate(host);
    bool connected = false;
    controller.connectToRobot(robot->identifier(),
                              [&connected](bool ok, const auto&, const auto&) { connected = ok; });
    rt.advance(5s);
    if (!connected) {
        state.SkipWithError("no connection to the robot simulator");
        return;
    }
    const ApplicationCommand command(CommandCase::temperature);
    const auto frame = TextFrame::make(command, command.getExtraArgs());
    const std::vector<std::uint8_t> frameBytes(frame->begin(), frame->end());

    std::size_t statuses = 0;
    for (auto _ : state) {
        const std::size_t before = statuses;
        const double start = testing::threadCpuSeconds();
        controller.sendCommand(AppCommand::temperature, std::nullopt,
                               [&statuses](const std::optional<StatusDictionary>&) { ++statuses; });
        rt.drain();
        const double done = testing::threadCpuSeconds();
        if (statuses != before + 1) {
            state.SkipWithError("the command was not answered");
            return;
        }
        state.SetIterationTime((done - start) - simulatorSeconds(*robot, frameBytes));
        state.PauseTiming();
        rt.drain();
        state.ResumeTiming();
    }
    const auto store =
        std::dynamic_pointer_cast<AnalyticsRecord>(rt.runtime().layer<AnalyticsRecordStore>());
    state.counters["stored_records"] = static_cast<double>(
        store ? store->records().size() + store->unpublishedRecords().size() : 0);
    controller.disconnectFromRobot(nullptr);
    rt.advance(1s);
}
BENCHMARK(BM_PublicTemperatureRoundTrip)
    ->ArgName("full_analytics_store")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1000)  // so that the empty store stays far below its bound
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

}  // namespace
