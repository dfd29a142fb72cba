// Timings of the answers the power supply sends most: the system status, the
// temperature and the internal parameters, from the received text to the
// reports of their parser.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "protocol/answers/AnswerDispatcher.h"
#include "support/ScopedRuntime.h"

namespace {

using namespace quellarion;

// Stands in as the delegate that the parsers report to. Each benchmark below builds one hex text
// up front and hands it to runAnswer, which decodes and dispatches it on every iteration with a
// single Count, so the total can be divided into reports per answer.
class Count final : public BleResponseProtocol {
  public:
    void finishParsing(const Response& response) override {
        benchmark::DoNotOptimize(&response);
        ++reports;
    }
    std::size_t reports = 0;
};

// Two hex digits stand for one byte, so zeros(12) is 24 characters.
std::string zeros(std::size_t bytes) {
    return std::string(2 * bytes, '0');
}

// A received text: frame head, data (status byte first) and a checksum.
std::string answerText(const char* profile, const char* command, const std::string& data) {
    char length[24];
    // The length field counts bytes, not characters, and includes the status byte: the temperature
    // data below has 20 digits, so 10 bytes, written as "000a".
    std::snprintf(length, sizeof length, "%04zx", data.size() / 2);
    return std::string("ab03") + profile + command + length + data + "0000";
}

void runAnswer(benchmark::State& state, const std::string& text) {
    testing::ScopedRuntime runtime;
    auto delegate = std::make_shared<Count>();
    for (auto _ : state) {
        const auto answer = AnswerDispatcher::createAckArgs(text);
        // Decoding sits inside the timed loop with the dispatch, while the text and the runtime
        // are made once outside it.
        if (!answer) {
            state.SkipWithError("not an answer");
            return;
        }
        benchmark::DoNotOptimize(AnswerDispatcher::dispatch(*answer, {}, delegate));
    }
    // An average over the iterations; a text that fails to decode returns earlier and leaves no
    // counter.
    state.counters["reports"] =
        static_cast<double>(delegate->reports) / static_cast<double>(state.iterations());
}

void BM_SystemStatusAnswer(benchmark::State& state) {
    runAnswer(state, answerText("fff8", "07",
                                "00"
                                "0201000300780000"
                                "0e1000000708"
                                "0105005a" +
                                    zeros(12) + "005a000100020003000400050006000700080009ffff"));
}
BENCHMARK(BM_SystemStatusAnswer);

void BM_TemperatureAnswer(benchmark::State& state) {
    runAnswer(state, answerText("fff8", "09", "0001001c010100015180"));
}
BENCHMARK(BM_TemperatureAnswer);

void BM_PwsInternalParamsAnswer(benchmark::State& state) {
    std::string record = zeros(237);
    // Offsets are bytes into the record without its status byte, doubled for hex digits. Each
    // replacement is as long as what it covers, so the record stays 237 bytes; the last one fills
    // bytes 217 to 236.
    record.replace(2 * 39, 6, "03000c");
    record.replace(2 * 63, 6, "fed481");
    record.replace(2 * 72, 2, "00");
    record.replace(2 * 118, 10, "04686f6d65");
    record.replace(2 * 217, 40, "0078005a003c0028003200640014001e00500046");
    runAnswer(state, answerText("fffd", "02", "00" + record));
}
BENCHMARK(BM_PwsInternalParamsAnswer);

void BM_RobotInternalParamsAnswer(benchmark::State& state) {
    std::string record = zeros(170);
    record.replace(2 * 132, 4, "2003");
    record.replace(2 * 146, 4, "2c01");
    record.replace(2 * 157, 2, "a1");
    record.replace(2 * 167, 2, "05");
    // The status byte goes in front only here, making 171 bytes, length "00ab".
    runAnswer(state, answerText("fffd", "01", "00" + record));
}
BENCHMARK(BM_RobotInternalParamsAnswer);

}  // namespace
