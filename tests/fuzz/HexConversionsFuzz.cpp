// Feeds arbitrary text to the hexadecimal helpers: none may read outside the
// text, and their results must agree with each other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/HexConversions.h"

using namespace quellarion;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const int groupBytes = static_cast<int>(data[0] % 10) - 1;  // -1 .. 8
    const long a = static_cast<long>(data[0]) - 16;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    const auto bytes = hexa2Bytes(text);
    if (bytes && bytes->size() > text.size() / 2) {
        std::abort();
    }
    if (const auto full = dataFromHexString(text)) {
        // Where every group parses, the two byte readers agree.
        if (text.size() % 2 == 0 && (!bytes || *bytes != *full)) {
            std::abort();
        }
        if (toHexString(*full).size() != full->size() * 2) {
            std::abort();
        }
    }
    (void)hex2Decimal(text);
    (void)hex2Ascii(text);
    (void)hexToDecimal(text, groupBytes);
    (void)substring(text, a, static_cast<long>(text.size()) - a);
    (void)characterAt(text, a);
    const auto bitList = BinaryBit::getBitsFrom(text);
    if (BinaryBit::bitsToBytes(bitList).size() != (bitList.size() + 7) / 8) {
        std::abort();
    }
    if (const auto n = hex2Decimal(text)) {
        const auto seq = BinaryBit::getBitsSequence(*n);
        if (seq.size() < 16 || seq.size() > 64) {
            std::abort();
        }
        (void)toByteArray(*n);
    }
    return 0;
}
