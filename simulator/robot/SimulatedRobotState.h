#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quellarion::sim {

// The live state of the simulated power supply and its robot, in the device's
// own units (the bytes of its answer records). Tests edit it directly and then
// call RobotSimulator::changed() to have the device push its status.
struct SimulatedRobotState {
    struct WeeklySlot {
        std::uint8_t day = 1;  // 1 Sunday ... 7 Saturday
        bool enabled = false;
        std::uint8_t hour = 8;
        std::uint8_t minute = 0;
        std::uint8_t mode = 1;  // cleaning-mode byte
    };
    struct Delay {
        std::uint8_t trigger = 1;
        bool enabled = false;
        std::uint8_t hour = 0;
        std::uint8_t minute = 0;
        std::uint8_t mode = 1;
    };
    struct Network {
        std::string ssid;
        std::int8_t rssi = -60;
        std::uint8_t security = 2;  // 0 invalid, 1 open, 2 WPA/WPA2 personal, 3 WEP, 4 enterprise
        std::string password;
    };
    // One cleaning-history record: the two blocks of its system-data record.
    struct HistoryRecord {
        std::vector<std::uint8_t> bankA;
        std::vector<std::uint8_t> bankB;
    };

    // System status.
    std::uint8_t robotState =
        4;                      // 0 initial, 1 mapping, 2 scanning, 3 recovery, 4 finished, 5 fault
    std::uint8_t pwsState = 0;  // 0 off, 1 on, 2 hold weekly, 3 hold delay, 4 programming
    std::uint8_t filterBag = 0;
    std::uint8_t cleaningMode = 1;
    std::uint16_t cycleTime = 120;
    std::uint32_t cycleStart = 0;     // seconds, the power supply's local time
    std::uint32_t cycleStartUtc = 0;  // seconds, UTC
    bool smart = false;
    std::uint8_t nextMode = 1;
    std::uint16_t nextDuration = 120;
    std::array<std::uint8_t, 12> faultCodes{};
    // Minutes per cleaning mode: regular/all surfaces, short, cove, floor only,
    // water line, ultra clean, spot, wall only, tic-tac, custom, pick-up.
    std::array<std::uint16_t, 11> cycleTimes{120, 60, 90, 90, 60, 150, 30, 60, 120, 100, 15};
    std::uint8_t psState = 1;  // the supply's own state: 0 off, 1 on, 3 hold, 4 programming, 5 bist

    // Settings.
    bool weeklyRepeat = true;
    std::uint8_t weeklyTrigger = 1;
    std::array<WeeklySlot, 7> weekly{WeeklySlot{1}, WeeklySlot{2}, WeeklySlot{3}, WeeklySlot{4},
                                     WeeklySlot{5}, WeeklySlot{6}, WeeklySlot{7}};
    Delay delay;
    std::uint8_t quickModes = 0;  // quick-start bits
    std::uint8_t inWaterPeriodic = 0;
    std::uint8_t inWaterPrehold = 0;
    bool ledOn = true;
    std::uint8_t ledIntensity = 50;
    std::uint8_t ledMode = 2;

    // Temperature and in-water reading.
    std::uint8_t inWaterStatus = 1;  // 0 false, 1 true, 2 unknown, 3 error, 4 no barometer
    std::uint16_t temperature = 27;
    bool measuring = false;

    // Wi-Fi and cloud.
    std::vector<Network> networks{{"home", -48, 2, "secret-pass"}, {"guest", -75, 1, ""}};
    std::optional<std::string> joinedNetwork;
    bool cloudReachable = false;

    // Internal parameters and identity.
    std::uint8_t pwsVersionMajor = 3;
    std::uint16_t pwsVersionMinor = 12;
    std::uint16_t robotTypeCode = 800;
    std::uint8_t robotVersionMajor = 2;
    std::uint16_t robotVersionMinor = 5;
    std::uint16_t robotVersionOther = 0x1234;  // the version field of other robot types
    std::uint16_t turnOnCount = 300;
    std::uint8_t pwsFeatures = 0x1F;
    std::string robotSerial = "T4460MXK21";
    std::string pwsSerial = "K7351PVN";
    std::array<std::uint8_t, 2> timeZone{0x00, 0x00};  // as the phone last wrote it
    std::uint32_t clockSeconds = 1704067200;           // the real-time clock, UTC

    std::vector<HistoryRecord> history;
};

}  // namespace quellarion::sim
