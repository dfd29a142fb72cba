/*
 * Plays both Bluetooth roles in one object: as a central it receives answers from the power
 * supply, and as a peripheral it notifies command frames to whoever subscribed to its own
 * characteristic. make() comes first, as it registers the delegates and stores the runtime, then
 * connect(), then send(). The delegate callbacks fill public fields, and answers() works from the
 * raw notifications among them. The runtime is drained after each radio step, before the next step
 * uses its result.
 */
#pragma once

// The phone side of the robot simulator's tests, written on the Bluetooth
// layer alone: it publishes the phone's characteristic, connects to the
// simulated power supply, sends command frames and cuts the notifications
// back into answer frames with a small decoder of its own.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/BleBackend.h"
#include "support/ScopedRuntime.h"

namespace quellarion::testing {

using Bytes = std::vector<std::uint8_t>;

inline std::string hexText(const Bytes& bytes) {
    std::string out;
    char pair[3];
    for (auto b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        out += pair;
    }
    return out;
}

inline std::optional<Bytes> bytesOf(const std::string& hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    Bytes out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned v = 0;
        // sscanf alone would accept " 5" or "5g", because it skips leading blanks and stops at the
        // first bad character. The search from i rejects such a pair; when no bad character is
        // left it gives npos, which is not below i + 2.
        if (std::sscanf(hex.substr(i, 2).c_str(), "%2x", &v) != 1 ||
            hex.find_first_not_of("0123456789abcdefABCDEF", i) < i + 2) {
            return std::nullopt;
        }
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

// The frame checksum: the byte sum in "%2X", "0" before three characters, lower case.
inline std::string frameChecksum(const Bytes& bytes) {
    unsigned long sum = 0;
    for (auto b : bytes) {
        sum += b;
    }
    char text[16];
    // For ab03fffec3000500686f6d65 the sum is 1308, printed as "51C" and returned as "051c". A sum
    // below 0x100 stays at two characters, and below 0x10 the first of them is a blank.
    std::snprintf(text, sizeof text, "%2lX", sum);
    std::string s = text;
    if (s.size() == 3) {
        s = "0" + s;
    }
    for (auto& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

inline std::string commandFrame(const std::string& name, const Bytes& packet) {
    return "Command[" + name + "]:" + hexText(packet) + frameChecksum(packet);
}
inline std::string networkFrame(const Bytes& packet) {
    return "Network:" + hexText(packet) + frameChecksum(packet);
}

// One answer frame as the test reads it.
struct TestAnswer {
    std::string text;
    std::string sop, path;
    std::uint16_t profile = 0;
    std::uint8_t command = 0;
    std::uint16_t length = 0;
    std::uint8_t status = 0;
    Bytes payload;
    bool checksumOk = false;

    // Expects text without colons. In ab03fffec3000500686f6d65051c the 14 header digits give
    // profile fffe, command c3 and length 5; the data 00686f6d65 splits into status 0 and four
    // payload bytes, and 051c is the checksum.
    static std::optional<TestAnswer> read(const std::string& text) {
        if (text.size() < 18) {
            return std::nullopt;
        }
        auto head = bytesOf(text.substr(0, 14));
        if (!head) {
            return std::nullopt;
        }
        TestAnswer a;
        a.text = text;
        a.sop = text.substr(0, 2);
        a.path = text.substr(2, 2);
        a.profile = static_cast<std::uint16_t>(((*head)[2] << 8) | (*head)[3]);
        a.command = (*head)[4];
        a.length = static_cast<std::uint16_t>(((*head)[5] << 8) | (*head)[6]);
        // The length counts the status byte, so zero would leave no (*data)[0] to read. The whole
        // text is 14 header digits, two for each data byte and 4 checksum digits: 28 for length 5.
        if (a.length == 0 || text.size() != 2u * a.length + 18) {
            return std::nullopt;
        }
        auto data = bytesOf(text.substr(14, 2u * a.length));
        if (!data) {
            return std::nullopt;
        }
        a.status = (*data)[0];
        a.payload.assign(data->begin() + 1, data->end());
        Bytes all = *head;
        all.insert(all.end(), data->begin(), data->end());
        // A wrong checksum is recorded and does not refuse the frame, so its fields can still be
        // examined.
        a.checksumOk = frameChecksum(all) == text.substr(text.size() - 4);
        return a;
    }
    // The offset counts from the byte after the status. High byte first: 01 02 reads as 0x0102. A
    // payload that is too short throws std::out_of_range.
    std::uint16_t word(std::size_t at) const {
        return static_cast<std::uint16_t>((payload.at(at) << 8) | payload.at(at + 1));
    }
    std::uint32_t dword(std::size_t at) const {
        return (static_cast<std::uint32_t>(word(at)) << 16) | word(at + 2);
    }
    // Low byte first: 01 02 reads as 0x0201.
    std::uint16_t wordLe(std::size_t at) const {
        return static_cast<std::uint16_t>((payload.at(at + 1) << 8) | payload.at(at));
    }
};

class TestPhone final : public platform::BleCentralDelegate,
                        public platform::BlePeripheralDelegate,
                        public platform::BlePeripheralManagerDelegate,
                        public std::enable_shared_from_this<TestPhone> {
  public:
    static constexpr const char* kService = "FD5ABBA0-3935-11E5-85A6-0002A5D5C51B";
    static constexpr const char* kPhoneChar = "FD5ABBA1-3935-11E5-85A6-0002A5D5C51B";

    static std::shared_ptr<TestPhone> make(ScopedRuntime& rt) {
        // A shared_ptr has to own the phone before it is registered as a delegate, and
        // weak_from_this() in connect() relies on the same ownership.
        auto phone = std::make_shared<TestPhone>();
        phone->m_rt = &rt;
        auto& backend = rt.radio();
        phone->central = backend.centralManager();
        phone->central->events().addDelegate(phone);
        phone->gatt = backend.makePeripheralManager();
        phone->gatt->setDelegate(phone);
        rt.drain();
        // The characteristic offers notify and no write, so a command can go out only once the
        // other side has subscribed.
        phone->gatt->addService(platform::BleService{
            kService,
            true,
            {platform::BleCharacteristic{kPhoneChar, platform::BleCharacteristic::notify,
                                         platform::BleCharacteristic::readable}}});
        rt.drain();
        return phone;
    }

    // Connects, discovers, listens to the first characteristic of the first service.
    void connect(const std::string& identifier) {
        // at(0) here and below throws if the list is empty, which ends the test at the step that
        // failed.
        peripheral = central->retrievePeripherals({identifier}).at(0);
        peripheral->setDelegate(weak_from_this());
        central->connect(peripheral, {});
        m_rt->drain();
        peripheral->discoverServices(std::vector<std::string>{kService});
        m_rt->drain();
        const auto service = peripheral->services().at(0).uuid;
        peripheral->discoverCharacteristics(std::nullopt, service);
        m_rt->drain();
        peripheral->setNotifyValue(true, service,
                                   peripheral->services().at(0).characteristics.at(0).uuid);
        m_rt->drain();
    }

    bool send(const std::string& text) {
        if (!subscriber) {
            return false;
        }
        const Bytes value(text.begin(), text.end());
        // Goes to the stored subscriber alone. The drain comes before the return, so answers
        // delivered by it are already in notifications when the caller continues.
        const bool sent = gatt->updateValue(value, kPhoneChar, {*subscriber});
        m_rt->drain();
        return sent;
    }

    // The answers collected so far, cut by their length field (colons removed).
    std::vector<std::string> answerTexts() const {
        // Rebuilt from all notifications on every call: a frame split over several is joined,
        // several in one are separated, and an incomplete tail is left out until a later call
        // finds the rest.
        std::string buffer;
        for (const auto& n : notifications) {
            for (char c : n) {
                if (c != ':') {
                    buffer.push_back(c);
                }
            }
        }
        std::vector<std::string> out;
        while (buffer.size() >= 14) {
            auto len = bytesOf(buffer.substr(10, 4));
            // Without a readable length the start of the next frame is unknown, so cutting stops
            // and the remainder is not returned.
            if (!len) {
                break;
            }
            const std::size_t need = 2u * (((*len)[0] << 8) | (*len)[1]) + 18;
            if (buffer.size() < need) {
                break;
            }
            out.push_back(buffer.substr(0, need));
            buffer.erase(0, need);
        }
        return out;
    }
    std::vector<TestAnswer> answers() const {
        std::vector<TestAnswer> out;
        for (const auto& t : answerTexts()) {
            auto a = TestAnswer::read(t);
            EXPECT_TRUE(a.has_value()) << t;
            if (a) {
                out.push_back(*a);
            }
        }
        return out;
    }
    // Leaves the counters, names and subscription as they are. Called in the middle of a frame, it
    // drops the first part and the rest is then cut at the wrong place.
    void clear() { notifications.clear(); }

    std::shared_ptr<platform::BleCentralManager> central;
    std::shared_ptr<platform::BlePeripheralManager> gatt;
    std::shared_ptr<platform::BlePeripheral> peripheral;
    // The central that subscribed last, empty again after an unsubscription; send() returns false
    // while it is empty.
    std::optional<platform::BleCentral> subscriber;
    std::vector<std::string> notifications;
    std::vector<std::string> discoveredNames;
    int connects = 0, disconnects = 0;

  private:
    void centralManagerDidConnect(const std::shared_ptr<platform::BlePeripheral>&) override {
        ++connects;
    }
    void centralManagerDidDisconnect(const std::shared_ptr<platform::BlePeripheral>&,
                                     const std::optional<platform::BleError>&) override {
        ++disconnects;
    }
    void centralManagerDidDiscover(const std::shared_ptr<platform::BlePeripheral>& p,
                                   const platform::BleAdvertisement& ad, int) override {
        discoveredNames.push_back(ad.localName.value_or("") + "|" + p->name().value_or(""));
    }
    void peripheralDidUpdateValue(platform::BlePeripheral&, const std::string&,
                                  const std::optional<Bytes>& value,
                                  const std::optional<platform::BleError>&) override {
        if (value) {
            notifications.emplace_back(value->begin(), value->end());
        }
    }
    void peripheralManagerDidSubscribe(const platform::BleCentral& c, const std::string&) override {
        subscriber = c;
    }
    void peripheralManagerDidUnsubscribe(const platform::BleCentral&, const std::string&) override {
        subscriber.reset();
    }

    // Borrowed, not owned: the runtime must outlive the last connect() or send().
    ScopedRuntime* m_rt = nullptr;
};

}  // namespace quellarion::testing
