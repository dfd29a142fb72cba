#pragma once

#include <cstdint>
#include <string>

namespace quellarion::platform {

// One GATT characteristic: its UUID (upper-case text), its properties and, for
// a characteristic the phone publishes itself, its permissions.
struct BleCharacteristic {
    enum Property : std::uint32_t {
        read = 0x02,
        writeWithoutResponse = 0x04,
        write = 0x08,
        notify = 0x10,
        indicate = 0x20,
        // A device must be on an encrypted link to subscribe (with notify or
        // indicate). The simulated radio has no pairing and takes no notice.
        notifyEncryptionRequired = 0x100,
        indicateEncryptionRequired = 0x200,
    };
    enum Permission : std::uint32_t {
        readable = 0x01,
        writeable = 0x02,
    };
    std::string uuid;
    std::uint32_t properties = 0;
    std::uint32_t permissions = 0;

    bool has(Property p) const { return (properties & p) != 0; }
    bool operator==(const BleCharacteristic&) const = default;
};

}  // namespace quellarion::platform
