// Timings of the protocol's hot paths: the text notification of every command
// and the decoding of one full system-data record.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "model/holders/SystemDataParser.h"
#include "protocol/commands/ApplicationCommand.h"
#include "protocol/frames/TextFrame.h"
#include "support/ScopedRuntime.h"

namespace {

using namespace quellarion;

// Builds each command in the table from its enumerator alone, then appends four built with
// explicit arguments, so that frames with payloads are timed too.
std::vector<ApplicationCommand> everyCommand() {
    std::vector<ApplicationCommand> commands;
    for (const auto& entry : kCommandTable) {
        commands.emplace_back(entry.command);
    }
    commands.push_back(ApplicationCommand::joystick(JoystickDirection::left, SpeedLevel::slow));
    commands.push_back(ApplicationCommand::led(LedModel("disco", 40, true)));
    commands.push_back(ApplicationCommand::navigateMethodCleanMode("spot"));
    // The leading 4 and 6 equal the lengths of the letter runs after them, "home" and "secret";
    // change them together.
    commands.push_back(
        ApplicationCommand::wifiParams({std::int64_t{4}, std::int64_t{6}, "h", "o", "m", "e", "s",
                                        "e", "c", "r", "e", "t", std::uint8_t{2}}));
    return commands;
}

void BM_EncodeEveryCommand(benchmark::State& state) {
    testing::ScopedRuntime runtime;
    // Built before the timed loop, so constructing the commands is not measured, while
    // getExtraArgs() is.
    const auto commands = everyCommand();
    for (auto _ : state) {
        for (const auto& command : commands) {
            auto text = TextFrame::make(command, command.getExtraArgs());
            benchmark::DoNotOptimize(text);
        }
    }
    // Counts one item per command, so the reported rate is commands per second, not passes over
    // the list.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(commands.size()));
}
BENCHMARK(BM_EncodeEveryCommand);

void BM_ParseSystemDataRecord(benchmark::State& state) {
    std::string record;
    // Each step appends two hex digits, 690 characters in all: i = 0 gives "04", i = 1 "77", i = 2
    // "ea".
    for (int i = 0; i < 345; ++i) {
        static constexpr char kHex[] = "0123456789abcdef";
        record += kHex[(i * 7) % 16];
        record += kHex[(i * 3 + 4) % 16];
    }
    const SystemDataParser parser;
    for (auto _ : state) {
        auto fields = parser.parseData(record);
        benchmark::DoNotOptimize(fields);
    }
    // Throughput counts the 690 text characters, not the 345 bytes they spell.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(record.size()));
}
BENCHMARK(BM_ParseSystemDataRecord);

}  // namespace
