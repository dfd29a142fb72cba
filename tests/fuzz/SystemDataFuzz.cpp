// The system-data record parser on arbitrary text: always 126 fields, every
// number field decimal digits only, no crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/holders/SystemDataParser.h"

namespace {

// The fields that decode as numbers (texts are 0, 11-14, 16, 100, 107-110, 113-115).
bool isNumberField(std::size_t i) {
    switch (i) {
        case 0:
        case 11:
        case 12:
        case 13:
        case 14:
        case 16:
        case 100:
        case 107:
        case 108:
        case 109:
        case 110:
        case 113:
        case 114:
        case 115:
            return false;
        default:
            return true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto fields = quellarion::SystemDataParser().parseData(text);
    if (fields.size() != quellarion::SystemDataParser::kFieldCount) {
        std::abort();
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!isNumberField(i)) {
            continue;
        }
        if (fields[i].empty() || fields[i].size() > 10) {
            std::abort();
        }
        for (char c : fields[i]) {
            if (c < '0' || c > '9') {
                std::abort();
            }
        }
    }
    return 0;
}
