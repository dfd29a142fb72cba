// Routing netlink messages come from the kernel, but their parser must hold
// for any bytes: apply() never reads past a record, and the verdict is defined.
#include <cstddef>
#include <cstdint>

#include "platform/linux/NetworkState.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quellarion::platform::NetworkState state;
    (void)state.apply(data, size);
    (void)state.reachable();
    // A second batch on the same state (deletions of what the first added).
    (void)state.apply(data, size / 2);
    (void)state.reachable();
    return 0;
}
