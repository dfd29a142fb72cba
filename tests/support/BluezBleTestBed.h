#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/linux/bluez/BluezBackend.h"
#include "platform/linux/bluez/BluezIdentifier.h"
#include "support/BleTestBed.h"
#include "support/FakeBluez.h"
#include "support/ScopedRuntime.h"

namespace quellarion::testing {

// The contract test bed on the BlueZ backend of a fresh ScopedRuntime (made
// its Bluetooth layer), talking to the fake bluetoothd on a private bus. The
// manual clock drives the kit; the fake's virtual clock moves with it.
class BluezBleTestBed final : public BleTestBed {
  public:
    explicit BluezBleTestBed(platform::BluezBackend::Options options = {}) {
        std::string why;
        if (!FakeBluez::available(&why)) {
            m_failure = why;
            return;
        }
        if (!m_fake.start()) {
            m_failure = "the fake bluetoothd did not start:\n" + m_fake.log();
            return;
        }
        options.busAddress = m_fake.address();
        options.callTimeout = std::chrono::milliseconds(5000);
        m_backend = platform::BluezBackend::create(m_rt.queue(), options);
        m_rt.runtime().setLayer<platform::BleBackend>(m_backend);
        drain();
    }
    ~BluezBleTestBed() override {
        m_rt.runtime().setLayer<platform::BleBackend>(nullptr);
        m_backend.reset();
        m_fake.stop();
    }

    // Empty when the bed runs; else why it does not.
    std::string failure() const override { return m_failure; }
    bool ready() const override { return m_failure.empty() && m_backend; }

    platform::BleBackend& backend() override { return *m_backend; }
    platform::BluezBackend& bluez() { return *m_backend; }
    FakeBluez& fake() { return m_fake; }
    ScopedRuntime& runtime() { return m_rt; }

    std::unique_ptr<BlePeer> addPeer(const BlePeerSpec& spec) override {
        auto peer = std::make_unique<Peer>(m_fake, m_fake.addDevice(spec));
        drain();  // the central knows the device at once, as on the simulated radio
        return peer;
    }
    void setPower(platform::BleManagerState state) override {
        m_fake.setPower(platform::stateName(state));
    }
    void setTransmitQueueCapacity(std::size_t capacity) override {
        m_backend->setTransmitQueueCapacity(capacity);
    }

    // Until the fake, the bus and the main queue are all quiet (bounded).
    void drain() override {
        if (!ready()) {
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            m_fake.sync();
            m_backend->flush(std::chrono::milliseconds(2000));
            const auto ran = m_rt.drain();
            if (ran == 0 && m_backend->pendingCalls() == 0) {
                return;
            }
            if (ran == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        ADD_FAILURE() << "the Bluetooth test bed did not settle";
    }
    void settle(std::chrono::milliseconds d) override {
        const std::chrono::milliseconds step(100);
        while (d.count() > 0) {
            const auto now = std::min(d, step);
            m_fake.advance(now);
            drain();
            m_rt.advance(now);
            drain();
            d -= now;
        }
    }

    // The identifier the backend gives a device of the fake.
    static std::string identifierOf(const FakeBluez::Device& d) {
        return platform::bluezIdentifier(FakeBluez::adapterAddress(), d.address);
    }

    struct Peer final : BlePeer {
        Peer(FakeBluez& fake, FakeBluez::Device device) : fake(fake), device(std::move(device)) {}
        std::string identifier() const override { return identifierOf(device); }
        bool isConnected() const override { return fake.peer(device).connected; }
        bool notify(const std::string& c, const std::vector<std::uint8_t>& v) override {
            return fake.notify(device, c, v);
        }
        bool subscribeToPhone(const std::string& c) override {
            return fake.subscribeToPhone(device, c);
        }
        void disconnect() override { fake.disconnect(device); }
        void setAdvertising(bool a) override { fake.setAdvertising(device, a); }
        std::vector<std::vector<std::uint8_t>> received() const override {
            return fake.peer(device).received;
        }
        int linkUps() const override { return fake.peer(device).ups; }
        int linkDowns() const override { return fake.peer(device).downs; }
        FakeBluez& fake;
        FakeBluez::Device device;
    };

  private:
    ScopedRuntime m_rt;
    FakeBluez m_fake;
    std::shared_ptr<platform::BluezBackend> m_backend;
    std::string m_failure;
};

}  // namespace quellarion::testing
