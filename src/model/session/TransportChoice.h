#pragma once

#include <memory>

#include "model/enums/ConectivityType.h"

namespace quellarion {

namespace platform {
class Runtime;
}

// The one place that reads and writes the persisted transport choice: its raw
// text under "kConnectionTypeKey" in the defaults store, re-read at every use;
// an absent or unknown text reads as ble. Every layer that picks a transport
// reads it here, and the scanner, sign-out, the command dispatch, the
// Bluetooth link and the transport switch write it here.
//
// Each read puts the raw text of what it read under "connectivityType" in the
// analytics general metadata. The default layer only stores besides; the
// controller installs one that also tells the host's delegate of each write
// ("ble" or "wifi"). Main queue only.
class TransportChoice {
  public:
    static constexpr const char* kConnectionTypeKey = "kConnectionTypeKey";

    static std::shared_ptr<TransportChoice> makeDefault(platform::Runtime& rt);
    // The choice of the runtime in force.
    static std::shared_ptr<TransportChoice> current();

    virtual ~TransportChoice() = default;

    virtual ConectivityType conectivityType() = 0;
    // Stores the choice; writing the value already stored counts as a write.
    virtual void setConectivityType(ConectivityType type) = 0;
};

// The choice in the defaults store, with nobody to tell.
class StoredTransportChoice : public TransportChoice {
  public:
    ConectivityType conectivityType() override;
    void setConectivityType(ConectivityType type) override;
};

}  // namespace quellarion
