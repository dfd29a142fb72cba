// Property lists come from the host's bundle: arbitrary bytes must read as a
// value or as nothing, never crash, and what reads back must write again.
#include <cstddef>
#include <cstdint>

#include "platform/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quellarion::platform::Bytes bytes(data, data + size);
    if (auto value = quellarion::platform::readPropertyList(bytes)) {
        (void)value->json();
        if (auto written = quellarion::platform::writeBinaryPropertyList(*value)) {
            (void)quellarion::platform::readPropertyList(*written);
        }
    }
    return 0;
}
