#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/BleService.h"
#include "platform/Clock.h"

namespace quellarion::platform {

class SimulatedRadio;

// What a device on the simulated radio hears of the phone. Every call runs on
// the main queue, posted by the radio after the link's latency.
class SimulatedDeviceListener {
  public:
    virtual ~SimulatedDeviceListener() = default;
    virtual void deviceDidConnect() {}
    // The link ended, whoever ended it (the phone, the device, the radio).
    virtual void deviceDidDisconnect() {}
    // The phone enabled or disabled notifications of one of the device's characteristics.
    virtual void deviceNotificationsChanged(const std::string& /*characteristicUuid*/,
                                            bool /*enabled*/) {}
    // The connected phone published or withdrew services of its own; a
    // subscription to a withdrawn characteristic has ended.
    virtual void devicePhoneServicesChanged() {}
    // A notification that the phone sent on a characteristic the device subscribed to.
    virtual void deviceDidReceive(const std::string& /*characteristicUuid*/,
                                  const std::vector<std::uint8_t>& /*value*/) {}
};

// A remote device in range of the simulated radio, as the device itself (the
// robot simulator, a test) drives it. Made by SimulatedRadio::addDevice(); the
// device leaves the radio's range when this handle is destroyed (an open link
// is then lost). Use on the main queue.
class SimulatedDevice {
  public:
    struct Config {
        std::string identifier;  // UUID text; a fresh one when empty
        std::optional<std::string> gapName;
        std::optional<std::string> localName;  // in the advertisement
        std::vector<std::string> advertisedServices;
        std::vector<BleService> services;  // the device's GATT database
        int rssi = -60;
        std::size_t mtu = 185;      // ATT MTU of its links; 3 bytes are header
        Clock::duration latency{};  // of every report of its links
        bool advertising = true;
        bool advertisesWhileConnected = false;
        bool acceptsConnections = true;
    };

    SimulatedDevice(std::weak_ptr<SimulatedRadio> radio, std::string identifier);
    ~SimulatedDevice();
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    const std::string& identifier() const { return m_identifier; }
    bool isConnected() const;
    // The largest value one notification of this device's links can carry.
    std::size_t maximumValueLength() const;

    void setAdvertising(bool advertising);
    void setLocalName(std::optional<std::string> name);
    void setGapName(std::optional<std::string> name);
    void setRssi(int rssi);
    void setMtu(std::size_t mtu);
    void setLatency(Clock::duration latency);
    // false: the next connection attempts fail with connectionFailed.
    void setAcceptsConnections(bool accepts);

    // Sends one notification of the device's characteristic to the phone.
    // False (nothing sent) when not connected, when the phone has not enabled
    // notifications of it, or when the value is longer than maximumValueLength().
    bool notify(const std::string& characteristicUuid, const std::vector<std::uint8_t>& value);
    bool phoneIsNotifying(const std::string& characteristicUuid) const;

    // Subscribes to a characteristic of the phone's own service (the newest
    // peripheral manager that publishes it). False when not connected or when
    // the phone publishes no such notifying characteristic.
    bool subscribeToPhone(const std::string& characteristicUuid);
    void unsubscribeFromPhone(const std::string& characteristicUuid);
    bool isSubscribedToPhone(const std::string& characteristicUuid) const;

    // The device ends the link: the phone hears disconnected with connectionLost.
    void disconnect();

  private:
    std::weak_ptr<SimulatedRadio> m_radio;
    std::string m_identifier;
};

}  // namespace quellarion::platform
