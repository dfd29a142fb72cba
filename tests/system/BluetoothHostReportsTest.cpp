// What the host's delegate hears over Bluetooth, end to end against the robot
// simulator: one acknowledgement for each command whose answer is one, and a
// host whose delegate throws changes nothing the kit keeps or does.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/session/TransportChoice.h"
#include "support/ThrowingHost.h"
#include "system/ControllerTestBed.h"

namespace quellarion::testing {
namespace {

using Bed = ControllerTestBed;

std::string ackOf(AppCommand command, const std::string& code = "1") {
    return "ack:" + std::to_string(static_cast<int>(command)) + ":" + code;
}

// Each command once, on a connected session: the robot answers it, and the
// host hears the acknowledgements the answer gives, once each; a setting is
// answered by the settings the kit keeps (internal data), a mode by the new
// state.
TEST(BluetoothHostReportsTest, EachCommandIsAcknowledgedOnceAsItsAnswerGives) {
    Bed bed;
    ASSERT_TRUE(bed.ready());
    auto host = std::make_shared<RecordingHost>();
    Bed::controller().setDelegate(host);
    bed.storeSelection();
    ASSERT_EQ(bed.connect().codes(), std::vector<std::string>{"1"});
    // The status burst's own read was answered once.
    EXPECT_EQ(host->temperatureAcks, 1);
    EXPECT_EQ(bed.robotReceived(CommandCase::temperature), 1u);

    ValueMap delay;
    delay.set("delayTime", Value(std::int64_t{60}));
    delay.set("isEnabled", Value(true));
    delay.set("mode", Value("floor"));
    struct Row {
        const char* label;
        AppCommand command;
        std::optional<ValueList> args;
        std::vector<std::string> acks;  // what the host hears of this command
        const char* alsoHeard;          // another report it gives, or nullptr
    };
    const std::vector<Row> rows{
        {"a temperature read",
         AppCommand::temperature,
         std::nullopt,
         {ackOf(AppCommand::temperature)},
         nullptr},
        {"start",
         AppCommand::startUpCleaner,
         std::nullopt,
         {ackOf(AppCommand::startUpCleaner)},
         nullptr},
        {"stop",
         AppCommand::shutdownCleaner,
         std::nullopt,
         {ackOf(AppCommand::shutdownCleaner)},
         nullptr},
        {"the cloud status, not reached",
         AppCommand::cloudConnectionStatus,
         std::nullopt,
         {ackOf(AppCommand::cloudConnectionStatus, "-147")},
         "observeSystemState"},
        {"a cleaning mode",
         AppCommand::setCleaningMode,
         ValueList{Value("floor")},
         {},
         "observeSystemState"},
        {"a delayed start",
         AppCommand::setDelayTime,
         ValueList{Value(delay)},
         {},
         "internalDataIsReady"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        host->events.clear();
        const auto framesBefore = bed.robot->commands().size();
        Completions handed;
        Bed::controller().sendCommand(row.command, row.args, handed.status());
        ASSERT_TRUE(bed.runUntil([&] { return !handed.calls.empty(); }));
        ASSERT_EQ(handed.codes(), std::vector<std::string>{"1"});
        ASSERT_TRUE(bed.runUntil([&] { return bed.robot->commands().size() > framesBefore; }));
        bed.settle();
        std::vector<std::string> acks;
        for (const auto& e : host->events) {
            if (e.rfind("ack:", 0) == 0) {
                acks.push_back(e);
            }
        }
        EXPECT_EQ(acks, row.acks);
        if (row.alsoHeard) {
            EXPECT_GE(host->count(row.alsoHeard), 1u);
        }
        EXPECT_EQ(handed.calls.size(), 1u);
    }
    // Every read the robot answered was acknowledged once.
    EXPECT_EQ(static_cast<std::size_t>(host->temperatureAcks),
              bed.robotReceived(CommandCase::temperature));
}

// A host whose every delegate call throws: each throw stays in the guard, so
// the answers it interrupted are still applied in full. The power supply's
// "cloud reached" answer, acknowledged to the host first, still moves the
// session to the cloud, and the link goes on answering.
TEST(BluetoothHostReportsTest, AThrowingHostLeavesTheSessionWholeAndWorking) {
    Bed bed;
    ASSERT_TRUE(bed.ready());
    auto cloud = bed.rt->install<ScriptedCloudTransport>();
    auto host = std::make_shared<ThrowingHost>();
    Bed::controller().setDelegate(host);
    bed.storeSelection();
    ASSERT_EQ(bed.connect().codes(), std::vector<std::string>{"1"});

    EXPECT_TRUE(host->saw("connectionStatus:connect"));
    EXPECT_TRUE(host->saw("observeSystemState"));
    EXPECT_TRUE(host->saw("internalDataIsReady"));
    EXPECT_TRUE(host->saw(ackOf(AppCommand::temperature)));
    const ValueMap internal = Bed::controller().getRobotInternalData();
    EXPECT_TRUE(internal.find("RobotInternalParameters"));
    EXPECT_TRUE(internal.find("PWSInternalParameters"));
    bed.rt->advance(6s);
    EXPECT_TRUE(host->saw("observeBLERssi"));

    // Still answering.
    Completions read;
    Bed::controller().sendCommand(AppCommand::temperature, std::nullopt, read.status());
    ASSERT_TRUE(bed.runUntil([&] { return host->count(ackOf(AppCommand::temperature)) == 2; }));
    EXPECT_EQ(read.codes(), std::vector<std::string>{"1"});

    // The power supply on the pool's network reaches the cloud and says so:
    // acknowledged to the (throwing) host, then the kit moves there by itself.
    bed.rt->queue().sync([&] { bed.robot->state().joinedNetwork = "PoolNet"; });
    bed.robot->setCloudReachable(true);
    ASSERT_TRUE(bed.runUntil([&] { return !cloud->connects.empty(); }))
        << "the move to the cloud did not start";
    EXPECT_TRUE(host->saw(ackOf(AppCommand::cloudConnectionStatus)));
    EXPECT_EQ(cloud->connects, std::vector<std::optional<std::string>>{std::string(kMotorUnit)});
    EXPECT_EQ(bed.rt->queue().sync([] { return TransportChoice::current()->conectivityType(); }),
              ConectivityType::wifi);
}

}  // namespace
}  // namespace quellarion::testing
