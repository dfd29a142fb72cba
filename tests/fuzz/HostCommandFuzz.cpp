// Arbitrary host argument trees (any kind, NaN and infinite numbers, text that
// is not UTF-8) for every host command, against a random feature tree, live
// state, robot zone and clock; every accepted command is then framed.

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzValue.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "model/enums/PwsState.h"
#include "model/enums/RobotState.h"
#include "model/features/QuickModeFeatureModel.h"
#include "model/features/RobotFeatures.h"
#include "model/holders/CleaningModeInfoModel.h"
#include "model/holders/NextCycleInfoModel.h"
#include "model/holders/TaskOperation.h"
#include "model/holders/WeeklyModel.h"
#include "platform/sim/FakeDeviceCalendar.h"
#include "protocol/commands/AppCommandMapping.h"
#include "protocol/frames/Convertors.h"
#include "protocol/session/SessionWriter.h"
#include "support/FakeSessionReader.h"
#include "support/FakeSessionWriter.h"
#include "support/ScopedRuntime.h"

namespace {

using namespace quellarion;

// These are the only keys the argument maps can have. A member that a command newly reads must be
// added here, or the fuzzer will only ever show it as missing.
const char* const kKeys[] = {
    "delayTime",    "isEnabled", "mode",      "frequency", "repeatMode",  "hours",
    "minutes",      "day",       "dayIndex",  "type",      "networkName", "networkPassword",
    "securityByte", "intensity", "direction", "speed",     "preHoldTime", "periodicInterval"};

// The braces fill FuzzValueShape in member order: the keys, a depth limit of 3, text of up to 300
// bytes and lists of up to 3 entries.
Value makeValue(FuzzedDataProvider& in, int depth) {
    return testing::makeFuzzValue(in, {kKeys, 3, 300, 3}, depth);
}

// A tree of random top-level features, each with random sub-features.
std::shared_ptr<RobotFeatures> makeFeatures(FuzzedDataProvider& in) {
    // Ids are drawn as numbers but stored as text, and nothing keeps them distinct, so one feature
    // may appear several times in the tree.
    ValueList features;
    const int n = in.ConsumeIntegralInRange<int>(0, 12);
    for (int i = 0; i < n; ++i) {
        ValueMap feature{{"id", Value(std::to_string(in.ConsumeIntegralInRange<int>(1, 40)))},
                         {"mode", Value("both")}};
        // "values" may be absent, present but empty, or hold up to three random texts, so a reader
        // meets all three forms.
        if (in.ConsumeBool()) {
            ValueList values;
            for (int k = in.ConsumeIntegralInRange<int>(0, 3); k > 0; --k) {
                values.emplace_back(in.ConsumeRandomLengthString(6));
            }
            feature.set("values", Value(std::move(values)));
        }
        ValueList subs;
        for (int k = in.ConsumeIntegralInRange<int>(0, 6); k > 0; --k) {
            // The range starts at -2, so sub-feature ids can be negative or zero as well as
            // positive.
            subs.emplace_back(
                ValueMap{{"id", Value(std::to_string(in.ConsumeIntegralInRange<int>(-2, 160)))},
                         {"mode", Value("both")}});
        }
        feature.set("subFeatures", Value(std::move(subs)));
        features.emplace_back(std::move(feature));
    }
    // This isSmart is drawn apart from the session's smart flag, so the feature tree and the
    // session may disagree.
    return std::make_shared<RobotFeatures>(
        ValueMap{{"isSmart", Value(in.ConsumeBool())}, {"features", Value(std::move(features))}},
        "SN");
}

testing::ScopedRuntime* g_runtime = nullptr;
// Both fakes are set up once and shared by all inputs; the target rewrites their state at the
// start of each run.
std::shared_ptr<testing::FakeSessionReader> g_session;
std::shared_ptr<platform::FakeDeviceCalendar> g_device;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The runtime has to exist before the fake calendar can be set as one of its layers below.
    g_runtime = new testing::ScopedRuntime();
    g_session = testing::FakeSessionReader::install();
    testing::FakeSessionWriter::install();
    g_device = std::make_shared<platform::FakeDeviceCalendar>();
    g_runtime->runtime().setLayer<platform::DeviceCalendar>(g_device);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // The fake session outlives a run. Clearing it first means that a parameter whose draw below
    // is skipped is absent, not left over from the previous input.
    g_session->systemParams.clear();
    g_session->internalParams.clear();
    g_session->setSmart(in.ConsumeBool());
    if (in.ConsumeBool()) {
        // Any int may come up, far beyond real offsets. The other branch resets the zone because
        // the two clears above do not cover it.
        g_session->timeZone = in.ConsumeIntegral<int>();
    } else {
        g_session->timeZone.reset();
    }
    // The range is about 285 years either side of the epoch. A signed 64-bit count of nanoseconds
    // reaches about 9.22 billion seconds, so these instants fit even at that resolution.
    g_device->setNow(platform::DeviceCalendar::Instant(std::chrono::seconds(
        in.ConsumeIntegralInRange<std::int64_t>(-9'000'000'000, 9'000'000'000))));
    if (in.ConsumeBool()) {
        g_session->setSystemParam(SystemDataParams::pwsState,
                                  static_cast<PwsState>(in.ConsumeIntegralInRange<int>(0, 5)));
    }
    if (in.ConsumeBool()) {
        g_session->setSystemParam(SystemDataParams::robotState,
                                  static_cast<RobotState>(in.ConsumeIntegralInRange<int>(0, 3)));
    }
    // Draws anew on each call, so the current mode and the next cycle's mode are independent.
    const auto randomMode = [&in] {
        return CleaningModeModel(
            static_cast<CleaningModeModel::Case>(in.ConsumeIntegralInRange<int>(0, 12)));
    };
    if (in.ConsumeBool()) {
        g_session->setSystemParam(SystemDataParams::cleaningMode,
                                  CleaningModeInfoModel(randomMode(), std::nullopt));
    }
    if (in.ConsumeBool()) {
        g_session->setSystemParam(SystemDataParams::nextCycle,
                                  NextCycleInfoModel(randomMode(), 60));
    }
    if (in.ConsumeBool()) {
        WeeklyModel::Operations ops;
        // The list holds 0 to 3 entries and any of them may be null, so readers of the weekly
        // model meet gaps as well as a short list.
        for (int k = in.ConsumeIntegralInRange<int>(0, 3); k > 0; --k) {
            ops.push_back(in.ConsumeBool() ? nullptr
                                           : std::make_shared<TaskOperation>(std::nullopt, nullptr,
                                                                             in.ConsumeBool()));
        }
        g_session->setInternalParam(InternalDataParams::weeklyModel,
                                    std::make_shared<WeeklyModel>(std::move(ops), false, 1));
    }
    if (in.ConsumeBool()) {
        std::vector<QuickModeFeatureModel> modes;
        // One type may be drawn more than once, even with different flags.
        for (int k = in.ConsumeIntegralInRange<int>(0, 4); k > 0; --k) {
            modes.emplace_back(static_cast<QuickModeType>(in.ConsumeIntegralInRange<int>(0, 7)),
                               in.ConsumeBool());
        }
        g_session->setInternalParam(InternalDataParams::quickModesModel, std::move(modes));
    }
    // Input is consumed in the order of these draws, so adding or moving one changes what saved
    // inputs mean.
    const auto features = in.ConsumeBool() ? makeFeatures(in) : nullptr;
    std::optional<ValueList> args;
    if (in.ConsumeBool()) {
        // When present, the arguments are exactly two trees; otherwise the commands get no list at
        // all.
        args = ValueList{makeValue(in, 0), makeValue(in, 0)};
    }
    // Every command sees the same arguments, features and session state, so one input exercises
    // them all.
    for (AppCommand command : kAllAppCommands) {
        const auto result = getCommand(command, args, features);
        const std::string name = result.command.getCommandName();
        // This stands before the Success test, so the name of a refused command is checked too.
        if (name.find_first_of("[]:\r\n") != std::string::npos) {
            std::abort();  // host text reached the frame header
        }
        (void)convertAppCommand(result.command);
        (void)result.status.dictionary();
        // A refused command must still convert and describe its status, but it is not framed.
        if (!result.status.is(StatusCode::Case::Success)) {
            continue;
        }
        // A command without a factory is passed over; where there is one, createPacket must return
        // a frame.
        if (auto factory = Convertors::getFactory(result.command)) {
            const auto frame = factory->createPacket(
                result.command, result.command.getCommandByte(), result.command.getExtraArgs());
            // A command the host heard Success for always fits its frame.
            if (!frame) {
                std::abort();
            }
        }
    }
    return 0;
}
