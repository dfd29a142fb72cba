#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Timer.h"
#include "platform/sim/SimulatedRadio.h"
#include "robot/DeviceFrames.h"
#include "robot/SimulatedRobotState.h"

namespace quellarion::sim {

// A fault the simulated power supply applies to the answers it sends. Each
// fault is used once, by the first answer it matches (any answer when neither
// profile nor command is given).
struct AnswerFault {
    enum class Kind {
        dropNotification,  // `index`: the notification of the answer left out
        delay,             // `delay`: the answer goes out that much later
        corruptByte,       // `index`: one character of the answer text changed
        split,             // `cuts`: the answer cut at these character offsets
        joinWithNext,  // this answer and the next one in one text (one notification if they fit)
        disconnectMidway,  // `index`: notifications sent before the device ends the link
        noAnswer,          // the command is never answered
        errorStatus,       // `status`: the answer carries this status byte and no payload
    };
    Kind kind;
    std::optional<std::uint16_t> profile;
    std::optional<std::uint8_t> command;
    std::size_t index = 0;
    std::chrono::milliseconds delay{0};
    std::vector<std::size_t> cuts;
    std::uint8_t status = 0;

    static AnswerFault dropNotificationAt(std::size_t index) {
        return make(Kind::dropNotification, [index](AnswerFault& f) { f.index = index; });
    }
    static AnswerFault delayedBy(std::chrono::milliseconds d) {
        return make(Kind::delay, [d](AnswerFault& f) { f.delay = d; });
    }
    static AnswerFault corruptAt(std::size_t index) {
        return make(Kind::corruptByte, [index](AnswerFault& f) { f.index = index; });
    }
    static AnswerFault splitAt(std::vector<std::size_t> cuts) {
        return make(Kind::split, [&cuts](AnswerFault& f) { f.cuts = std::move(cuts); });
    }
    static AnswerFault joinedWithNext() {
        return make(Kind::joinWithNext, [](AnswerFault&) {});
    }
    static AnswerFault disconnectAfter(std::size_t notifications) {
        return make(Kind::disconnectMidway,
                    [notifications](AnswerFault& f) { f.index = notifications; });
    }
    static AnswerFault noAnswerAtAll() {
        return make(Kind::noAnswer, [](AnswerFault&) {});
    }
    static AnswerFault withStatus(std::uint8_t status) {
        return make(Kind::errorStatus, [status](AnswerFault& f) { f.status = status; });
    }
    // Only the answer of this profile (and command, when given).
    AnswerFault& only(std::uint16_t p, std::optional<std::uint8_t> c = std::nullopt) {
        profile = p;
        command = c;
        return *this;
    }

  private:
    template <class F>
    static AnswerFault make(Kind kind, F&& set) {
        AnswerFault f{kind, std::nullopt, std::nullopt, 0, {}, {}, 0};
        set(f);
        return f;
    }
};

// The robot's power supply (PWS) with its robot, as a device on the simulated
// radio: it advertises under a configurable name, accepts the phone's
// connection, offers the PWS service with its answer characteristic, subscribes
// to the phone's own characteristic, reads every command text frame the phone
// sends there, keeps a live state and answers with the device's answer frames,
// split into notifications that fit the link. It pushes a status answer by
// itself when its state changes. Frames with a bad prefix, hexadecimal text or
// checksum get no answer, as on the device.
//
// Everything runs on the main queue (the radio's reports, the delayed answers);
// call it there too.
class RobotSimulator final : public platform::SimulatedDeviceListener,
                             public std::enable_shared_from_this<RobotSimulator> {
  public:
    static constexpr const char* kServiceUuid = "FD5ABBA0-3935-11E5-85A6-0002A5D5C51B";
    static constexpr const char* kPhoneCharacteristicUuid = "FD5ABBA1-3935-11E5-85A6-0002A5D5C51B";
    static constexpr const char* kAnswerCharacteristicUuid = "FD5ABBA2-3935-11E5-85A6-0002A5D5C51B";

    struct Config {
        std::string identifier;  // UUID text; the radio picks one when empty
        std::string advertisedName = "K7351PVN";
        std::optional<std::string> gapName;  // the advertised name when absent
        int rssi = -58;
        std::size_t mtu = 185;
        std::chrono::milliseconds latency{0};
        // The largest notification the device sends (0: what the link allows).
        std::size_t notificationSize = 0;
        // Colons between the hexadecimal pairs of every notification.
        bool colonSeparated = false;
    };

    static std::shared_ptr<RobotSimulator> create(platform::SimulatedRadio& radio, Config config,
                                                  SimulatedRobotState state = {});
    ~RobotSimulator() override;

    platform::SimulatedDevice& device() { return *m_device; }
    const std::string& identifier() const { return m_device->identifier(); }
    SimulatedRobotState& state() { return m_state; }

    // The state was edited: push the status answer (when the phone listens).
    void changed();
    // Scripts the cloud link; reachable while on a network pushes the cloud status.
    void setCloudReachable(bool reachable);
    void inject(AnswerFault fault);
    std::size_t pendingFaults() const { return m_faults.size(); }

    // What happened, for tests.
    const std::vector<CommandFrame>& commands() const { return m_commands; }
    std::size_t refusedFrames() const { return m_refused; }
    const std::vector<std::string>& answers() const { return m_answers; }  // whole frames
    const std::vector<std::string>& notifications() const { return m_sent; }

    // SimulatedDeviceListener
    void deviceDidConnect() override;
    void deviceDidDisconnect() override;
    void devicePhoneServicesChanged() override;
    void deviceDidReceive(const std::string& characteristicUuid,
                          const std::vector<std::uint8_t>& value) override;

  private:
    struct Answer {
        std::uint16_t profile;
        std::uint8_t command;
        std::uint8_t status;
        ByteList payload;
    };
    RobotSimulator(platform::SimulatedRadio& radio, Config config, SimulatedRobotState state);

    void handle(const CommandFrame& frame);
    std::vector<Answer> answersTo(const CommandFrame& frame, bool& stateChanged);
    void send(const Answer& answer);
    void transmit(std::string text, const std::vector<AnswerFault>& faults);
    std::vector<AnswerFault> takeFaults(const Answer& answer);
    std::vector<std::string> chunks(const std::string& text,
                                    const std::vector<std::size_t>& cuts) const;
    void trySubscribe();
    std::uint32_t now() const;

    // The device's records.
    ByteList systemStatus() const;
    ByteList temperatureRecord() const;
    ByteList weeklyRecord() const;
    ByteList robotInternalRecord() const;
    ByteList pwsInternalRecord() const;
    ByteList networkList() const;
    void joinNetwork(const ByteList& arguments);

    platform::SimulatedRadio& m_radio;
    Config m_config;
    SimulatedRobotState m_state;
    std::shared_ptr<platform::SimulatedDevice> m_device;
    platform::Clock::time_point m_clockSetAt{};
    std::vector<AnswerFault> m_faults;
    std::optional<std::string> m_heldForJoin;
    std::vector<CommandFrame> m_commands;
    std::vector<std::string> m_answers;
    std::vector<std::string> m_sent;
    std::size_t m_refused = 0;
};

}  // namespace quellarion::sim
