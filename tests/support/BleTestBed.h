#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/BleBackend.h"

namespace quellarion::testing {

// A remote device for the Bluetooth contract tests, as a backend's test peer
// offers it (the simulated radio's device; for a real stack, a fake device on
// its private bus).
struct BlePeerSpec {
    std::string identifier;
    std::optional<std::string> gapName;
    std::optional<std::string> localName;
    std::vector<std::string> advertisedServices;
    std::vector<platform::BleService> services;
    int rssi = -60;
    std::size_t mtu = 185;
    bool acceptsConnections = true;
};

class BlePeer {
  public:
    virtual ~BlePeer() = default;
    virtual std::string identifier() const = 0;
    virtual bool isConnected() const = 0;
    virtual bool notify(const std::string& characteristic, const std::vector<std::uint8_t>& v) = 0;
    virtual bool subscribeToPhone(const std::string& characteristic) = 0;
    virtual void disconnect() = 0;
    virtual void setAdvertising(bool advertising) = 0;
    // What the device heard: the phone's notifications and its link events.
    virtual std::vector<std::vector<std::uint8_t>> received() const = 0;
    virtual int linkUps() const = 0;
    virtual int linkDowns() const = 0;
};

// One backend under test with its peers, on the test's main queue.
class BleTestBed {
  public:
    virtual ~BleTestBed() = default;
    // False when the backend's test peer could not be started.
    virtual bool ready() const { return true; }
    virtual std::string failure() const { return {}; }
    virtual platform::BleBackend& backend() = 0;
    virtual std::unique_ptr<BlePeer> addPeer(const BlePeerSpec& spec) = 0;
    virtual void setPower(platform::BleManagerState state) = 0;
    virtual void setTransmitQueueCapacity(std::size_t capacity) = 0;
    // Runs what is ready (no time passes).
    virtual void drain() = 0;
    // Lets `d` pass, running what falls due.
    virtual void settle(std::chrono::milliseconds d) = 0;
};

struct BleBackendFactory {
    std::string name;
    std::function<std::unique_ptr<BleTestBed>()> make;
};

}  // namespace quellarion::testing
