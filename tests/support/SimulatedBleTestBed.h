/*
 * Implements the test bed interface on a simulated radio, so the same contract can run without
 * Bluetooth hardware. addPeer() turns a spec into a simulated device and hands back a peer
 * wrapping it; the device reports to a listener that the peer reads. Power, queue capacity and
 * time go through the one ScopedRuntime the bed owns.
 */
#pragma once

#include <memory>

#include "platform/sim/SimulatedRadio.h"
#include "support/BleTestBed.h"
#include "support/ScopedRuntime.h"

namespace quellarion::testing {

// The contract test bed on the simulated radio of a fresh ScopedRuntime.
class SimulatedBleTestBed final : public BleTestBed {
  public:
    platform::BleBackend& backend() override { return m_rt.radio(); }

    std::unique_ptr<BlePeer> addPeer(const BlePeerSpec& spec) override {
        auto peer = std::make_unique<Peer>();
        platform::SimulatedDevice::Config config;
        config.identifier = spec.identifier;
        config.gapName = spec.gapName;
        config.localName = spec.localName;
        config.advertisedServices = spec.advertisedServices;
        config.services = spec.services;
        config.rssi = spec.rssi;
        config.mtu = spec.mtu;
        config.acceptsConnections = spec.acceptsConnections;
        // Peer and device share this listener: the device reports into it, and the peer's counters
        // and received() read from it. It must exist before addDevice(), which takes it along with
        // the configuration.
        peer->listener = std::make_shared<Listener>();
        peer->device = m_rt.radio().addDevice(config, peer->listener);
        return peer;
    }
    void setPower(platform::BleManagerState state) override { m_rt.radio().setPowerState(state); }
    void setTransmitQueueCapacity(std::size_t capacity) override {
        m_rt.radio().setTransmitQueueCapacity(capacity);
    }
    void drain() override { m_rt.drain(); }
    // The runtime is built with default options, so d is time on the manual clock: settle(500 ms)
    // runs the timers due in that span without sleeping through it.
    void settle(std::chrono::milliseconds d) override { m_rt.advance(d); }

    ScopedRuntime& runtime() { return m_rt; }

  private:
    struct Listener final : platform::SimulatedDeviceListener {
        void deviceDidConnect() override { ++ups; }
        void deviceDidDisconnect() override { ++downs; }
        // The first argument is dropped, so values land in a single list in order of arrival,
        // whatever it named.
        void deviceDidReceive(const std::string&, const std::vector<std::uint8_t>& v) override {
            received.push_back(v);
        }
        int ups = 0;
        int downs = 0;
        std::vector<std::vector<std::uint8_t>> received;
    };
    // Commands and link state go to the device, while history comes from the listener. Both
    // pointers are filled in by addPeer() and must be set before any call.
    struct Peer final : BlePeer {
        std::string identifier() const override { return device->identifier(); }
        bool isConnected() const override { return device->isConnected(); }
        bool notify(const std::string& c, const std::vector<std::uint8_t>& v) override {
            return device->notify(c, v);
        }
        bool subscribeToPhone(const std::string& c) override { return device->subscribeToPhone(c); }
        void disconnect() override { device->disconnect(); }
        void setAdvertising(bool a) override { device->setAdvertising(a); }
        // Returns a copy, so a test's snapshot does not change when more data arrives; call it
        // again to see later values.
        std::vector<std::vector<std::uint8_t>> received() const override {
            return listener->received;
        }
        int linkUps() const override { return listener->ups; }
        int linkDowns() const override { return listener->downs; }
        std::shared_ptr<Listener> listener;
        std::shared_ptr<platform::SimulatedDevice> device;
    };
    // Constructing the bed installs this runtime as the current one, and destroying the bed puts
    // the previous one back.
    ScopedRuntime m_rt;
};

}  // namespace quellarion::testing
