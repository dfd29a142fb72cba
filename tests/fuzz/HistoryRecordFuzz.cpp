// Arbitrary bytes as one cloud history item: the first bytes choose the
// robot's time zone and the turn-on count, the rest is the field list, one
// field per "|"-separated part (any number of fields, also far fewer than a
// full record has).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/holders/HistoryCycleInfoModel.h"
#include "support/FakeSessionReader.h"
#include "support/ScopedRuntime.h"

namespace {

using namespace quellarion;

quellarion::testing::ScopedRuntime* g_runtime = nullptr;
std::shared_ptr<quellarion::testing::FakeSessionReader> g_session;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_runtime = new quellarion::testing::ScopedRuntime();
    g_session = quellarion::testing::FakeSessionReader::install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    // Zone: none, or any 16-bit offset in minutes; smart flag from the low bit.
    const std::int16_t zone = static_cast<std::int16_t>((data[0] << 8) | data[1]);
    g_session->timeZone = (data[2] & 2) ? std::optional<int>(zone) : std::nullopt;
    g_session->setSmart((data[2] & 1) != 0);

    CycleHistoryItem item;
    if (data[2] & 4) {
        item.rTurnOnCount = zone;
    }
    if (!(data[2] & 8)) {
        std::vector<std::string> fields(1);
        for (std::size_t i = 3; i < size; ++i) {
            if (data[i] == '|') {
                fields.emplace_back();
            } else {
                fields.back().push_back(static_cast<char>(data[i]));
            }
        }
        item.SystemData = std::move(fields);
    }
    HistoryCycleInfoModel record(item);
    const ValueMap dict = record.toDict();
    if (dict.size() != 8) {
        std::abort();
    }
    (void)Value(dict).json();
    (void)(record == record);
    return 0;
}
