/*
 * Plays the power supply on a simulated Bluetooth radio, answering the phone's command frames from
 * a scripted state. Received text is decoded and logged, answersTo updates m_state and builds the
 * replies, send applies injected faults to them, and transmit cuts the text into notifications.
 * Commands that alter the running state also make the device push its system status unasked. The
 * record builders at the end lay out m_state at fixed byte offsets. Instances have to come from
 * create, because m_device is filled in there and the link methods dereference it.
 */
#include "robot/RobotSimulator.h"

#include <algorithm>

namespace quellarion::sim {

namespace {

using platform::BleCharacteristic;
using platform::BleService;

// The put helpers overwrite bytes in place and do not grow the list, so the caller must have sized
// it to cover the offset.
void put16(ByteList& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v >> 8);
    out[at + 1] = static_cast<std::uint8_t>(v & 0xFF);
}
// Low byte first; robotInternalRecord uses this order, while the other records put the high byte
// first.
void put16le(ByteList& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(ByteList& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
}
ByteList be16(std::uint16_t v) {
    return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v & 0xFF)};
}
ByteList text(const std::string& s) {
    return ByteList(s.begin(), s.end());
}
// The index of a cleaning-mode byte in the cycle-time table (1 regular ... 11 pick-up).
std::optional<std::size_t> modeIndex(std::uint8_t mode) {
    // Bytes outside 1 to 11 give nothing, so callers can use the result both as a validity test
    // and as a table index.
    if (mode >= 1 && mode <= 11) {
        return mode - 1;
    }
    return std::nullopt;
}
// Packs both numbers into one switch value: FFF8 with 07 gives 0xFFF807. Being constexpr, it can
// serve as a case label, and a pair listed twice would not compile.
constexpr std::uint32_t key(std::uint16_t profile, std::uint8_t command) {
    return (static_cast<std::uint32_t>(profile) << 8) | command;
}

}  // namespace

std::shared_ptr<RobotSimulator> RobotSimulator::create(platform::SimulatedRadio& radio,
                                                       Config config, SimulatedRobotState state) {
    std::shared_ptr<RobotSimulator> sim(
        new RobotSimulator(radio, std::move(config), std::move(state)));
    platform::SimulatedDevice::Config device;
    device.identifier = sim->m_config.identifier;
    // Without a separate GAP name, the device shows its advertised name in both places.
    device.gapName = sim->m_config.gapName.value_or(sim->m_config.advertisedName);
    device.localName = sim->m_config.advertisedName;
    device.advertisedServices = {kServiceUuid};
    device.services = {
        BleService{kServiceUuid,
                   true,
                   {BleCharacteristic{kAnswerCharacteristicUuid,
                                      BleCharacteristic::notify | BleCharacteristic::read, 0}}}};
    device.rssi = sim->m_config.rssi;
    device.mtu = sim->m_config.mtu;
    device.latency = sim->m_config.latency;
    // The simulator itself is handed to the radio to receive the device's events, and the returned
    // device is what it later notifies and disconnects through.
    sim->m_device = radio.addDevice(device, sim);
    return sim;
}

RobotSimulator::RobotSimulator(platform::SimulatedRadio& radio, Config config,
                               SimulatedRobotState state)
    : m_radio(radio), m_config(std::move(config)), m_state(std::move(state)) {
    // Marks the moment at which the initial clockSeconds holds; now() counts on from here.
    m_clockSetAt = m_radio.queue().clock().now();
}

RobotSimulator::~RobotSimulator() = default;

void RobotSimulator::deviceDidConnect() {
    trySubscribe();
}

void RobotSimulator::deviceDidDisconnect() {
    // A frame held back for joining must not be glued to the first answer of the next connection.
    m_heldForJoin.reset();
}

void RobotSimulator::devicePhoneServicesChanged() {
    // The phone may publish its characteristic after the link is up, so the subscription is tried
    // again here as well as on connecting.
    trySubscribe();
}

void RobotSimulator::trySubscribe() {
    // Both events can lead here, and the check keeps a repeated call from subscribing twice.
    if (m_device->isConnected() && !m_device->isSubscribedToPhone(kPhoneCharacteristicUuid)) {
        m_device->subscribeToPhone(kPhoneCharacteristicUuid);
    }
}

void RobotSimulator::deviceDidReceive(const std::string& characteristicUuid,
                                      const std::vector<std::uint8_t>& value) {
    // The incoming identifier is normalized before the comparison, so a different spelling of the
    // same UUID still matches.
    if (platform::normalizedUuid(characteristicUuid) != kPhoneCharacteristicUuid) {
        return;
    }
    auto frame = DeviceFrames::decodeCommand(std::string(value.begin(), value.end()));
    if (!frame) {
        ++m_refused;  // the device ignores what it cannot read
        return;
    }
    // Logged before it is handled, so a command appears in the list even when a fault swallows its
    // answer.
    m_commands.push_back(*frame);
    handle(*frame);
}

void RobotSimulator::changed() {
    // The push has the same form as the answer to a status request (FFF8/07). It passes through
    // send, so a fault waiting for that command can be used up by the push instead of by a
    // requested answer.
    send(Answer{0xFFF8, 0x07, 0, systemStatus()});
}

void RobotSimulator::setCloudReachable(bool reachable) {
    const bool was = m_state.cloudReachable;
    m_state.cloudReachable = reachable;
    // The connected notice goes out just on the change from unreachable to reachable, and only
    // with a network joined. Losing the cloud sends nothing.
    if (reachable && !was && m_state.joinedNetwork) {
        send(Answer{0xFFFE, 0xDF, 0, {}});
    }
}

void RobotSimulator::inject(AnswerFault fault) {
    m_faults.push_back(std::move(fault));
}

std::uint32_t RobotSimulator::now() const {
    // The clock is not ticked: it is the last set value plus the whole seconds since then. Set to
    // 1000 and read 2.9 seconds later, it gives 1002.
    const auto elapsed = m_radio.queue().clock().now() - m_clockSetAt;
    return m_state.clockSeconds +
           static_cast<std::uint32_t>(
               std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
}

void RobotSimulator::handle(const CommandFrame& frame) {
    bool stateChanged = false;
    // The answers are complete before the first one is sent, and the status push follows them, so
    // the phone gets its reply ahead of the new status.
    for (const auto& answer : answersTo(frame, stateChanged)) {
        send(answer);
    }
    if (stateChanged) {
        changed();
    }
}

// Applies the command to m_state and returns the replies in sending order. Writes with too few
// arguments leave the state alone but are still answered with status 0. stateChanged asks for the
// extra status push and is set just by some of the writes; lights and timers, for instance, do not
// set it.
std::vector<RobotSimulator::Answer> RobotSimulator::answersTo(const CommandFrame& f,
                                                              bool& stateChanged) {
    auto& s = m_state;
    const auto& a = f.arguments;
    const Answer ack{f.profile, f.command, 0, {}};
    auto with = [&f](ByteList payload) {
        return Answer{f.profile, f.command, 0, std::move(payload)};
    };

    switch (key(f.profile, f.command)) {
        // Robot commands.
        case key(0xFFF7, 0x0A):  // reset the filter indicator
            s.filterBag = 0;
            stateChanged = true;
            return {ack};
        case key(0xFFF7, 0x05):  // reset faults
            s.faultCodes.fill(0);
            stateChanged = true;
            return {ack};
        case key(0xFFF7, 0x10):  // lights
            if (a.size() >= 3) {
                s.ledOn = a[0] == 1;
                s.ledIntensity = a[1];
                s.ledMode = a[2];
            }
            // The arguments are echoed as received, even when there were too few to apply.
            return {with(a)};
        case key(0xFFF7, 0x03):  // manual drive
        case key(0xFFF7, 0x04):
        case key(0xFFF7, 0x08):
        case key(0xFFF7, 0x09):
        case key(0xFFF7, 0x0B):
        case key(0xFFF7, 0x0E):
        case key(0xFFF7, 0x0F):
        case key(0xFFF7, 0x12):
            return {ack};

        // Power supply commands.
        case key(0xFFF8, 0x05):  // robot off
            s.pwsState = 0;
            s.robotState = 4;
            stateChanged = true;
            return {ack};
        case key(0xFFF8, 0x06):  // robot on
            s.pwsState = 1;
            s.robotState = 2;
            // Both start times are taken from the simulated clock, so a clock set by the phone
            // shows up in the status record.
            s.cycleStartUtc = now();
            s.cycleStart = s.cycleStartUtc;
            stateChanged = true;
            return {ack};
        case key(0xFFF8, 0x04):
        case key(0xFFF8, 0xC2):
            return {ack};
        case key(0xFFF8, 0x07):
            return {with(systemStatus())};
        case key(0xFFF8, 0x09):
            return {with(temperatureRecord())};

        // Robot settings.
        case key(0xFFE9, 0x01):  // cycle time: 00, minutes
            if (a.size() >= 2) {
                s.cycleTime = a[1];
                // The time is stored for the current mode too, so that returning to this mode
                // later restores it. In mode 1, arguments 00 78 set cycleTime and cycleTimes[0] to
                // 120. Only the second byte is read, which limits the value to 255.
                if (auto i = modeIndex(s.cleaningMode)) {
                    s.cycleTimes[*i] = a[1];
                }
                stateChanged = true;
            }
            return {ack};
        case key(0xFFE9, 0x03):  // cleaning mode
            if (!a.empty() && modeIndex(a[0])) {
                s.cleaningMode = a[0];
                // The running cycle time has to follow the mode; otherwise the status would report
                // the previous mode's minutes.
                s.cycleTime = s.cycleTimes[*modeIndex(a[0])];
                stateChanged = true;
            }
            return {ack};
        case key(0xFFE9, 0x02):
        case key(0xFFE9, 0x21):
            return {ack};

        // Power supply settings.
        case key(0xFFF9, 0x45):  // weekly timer: repeat, trigger, slots Monday ... Sunday
            if (a.size() >= 2) {
                // The repeat byte is inverted, 0 meaning that the timer repeats; weeklyRecord and
                // pwsInternalRecord write it the same way.
                s.weeklyRepeat = a[0] == 0;
                s.weeklyTrigger = a[1];
                // Slots are five bytes long, so a full week takes 2 + 7 * 5 = 37 bytes. An
                // incomplete slot at the end is ignored.
                for (std::size_t at = 2; at + 5 <= a.size(); at += 5) {
                    const auto day = a[at];
                    if (day >= 1 && day <= 7) {
                        // The slot's own day number picks its place, not its position in the
                        // command, so days may come in any order and a repeated day keeps the last
                        // slot.
                        s.weekly[day - 1] = {day, a[at + 1] == 1, a[at + 2], a[at + 3], a[at + 4]};
                    }
                }
            }
            // Answers with the stored table instead of an echo, so days the command left out
            // appear with their old settings.
            return {with(weeklyRecord())};
        case key(0xFFF9, 0x47):  // one day: repeat, trigger, slot
            if (a.size() >= 7 && a[2] >= 1 && a[2] <= 7) {
                s.weeklyRepeat = a[0] == 0;
                s.weeklyTrigger = a[1];
                s.weekly[a[2] - 1] = {a[2], a[3] == 1, a[4], a[5], a[6]};
            }
            return {with(a)};
        case key(0xFFF9, 0x46):  // delay: trigger, FF, enabled, hour, minute, mode
            if (a.size() >= 6) {
                // The second byte is skipped here, and the matching read (FFFA/46) leaves it out,
                // answering five bytes where the write takes six.
                s.delay = {a[0], a[2] == 1, a[3], a[4], a[5]};
            }
            return {with(a)};
        case key(0xFFF9, 0x0B):  // one quick-start button
            if (!a.empty()) {
                s.quickModes = a[0];
            }
            return {with(a)};
        case key(0xFFF9, 0x0E):  // in-water: periodic interval, pre-hold time
            if (a.size() >= 2) {
                s.inWaterPeriodic = a[0];
                s.inWaterPrehold = a[1];
            }
            return {ack};
        case key(0xFFF9, 0x09):  // real-time clock
            if (a.size() >= 4) {
                s.clockSeconds = (static_cast<std::uint32_t>(a[0]) << 24) |
                                 (static_cast<std::uint32_t>(a[1]) << 16) |
                                 (static_cast<std::uint32_t>(a[2]) << 8) | a[3];
                // The reference moment must move together with clockSeconds; otherwise now() would
                // add the time that passed before the clock was set.
                m_clockSetAt = m_radio.queue().clock().now();
            }
            return {ack};
        case key(0xFFF9, 0x06):
        case key(0xFFF9, 0x1F):
        case key(0xFFF9, 0x20):
            return {ack};

        // Robot reads.
        case key(0xFFEA, 0x01):
            return {with(be16(s.cycleTime))};
        case key(0xFFEA, 0x0A): {
            ByteList v{s.robotVersionMajor};
            auto minor = be16(s.robotVersionMinor);
            v.insert(v.end(), minor.begin(), minor.end());
            return {with(v)};
        }
        case key(0xFFEA, 0x0C):
            return {with(text(s.robotSerial))};
        case key(0xFFEA, 0x02):
        case key(0xFFEA, 0x08):
        case key(0xFFEA, 0x0B):
        case key(0xFFEA, 0x1A):
        case key(0xFFEA, 0x1B):
        case key(0xFFEA, 0x1C):
        case key(0xFFEA, 0x21):
            return {with({0x00})};

        // Power supply reads.
        case key(0xFFFA, 0x45):
            return {with(weeklyRecord())};
        case key(0xFFFA, 0x46):
            return {with({s.delay.trigger, static_cast<std::uint8_t>(s.delay.enabled ? 1 : 0),
                          s.delay.hour, s.delay.minute, s.delay.mode})};
        case key(0xFFFA, 0x09): {
            ByteList v(4);
            put32(v, 0, now());
            return {with(v)};
        }
        case key(0xFFFA, 0x0B):
            return {with({s.quickModes})};
        case key(0xFFFA, 0x0D):  // its own state, written so that its text reads as the number
            return {with({0x00, s.psState})};
        case key(0xFFFA, 0x1A):
            return {with({s.pwsFeatures})};
        case key(0xFFFA, 0x2A): {
            ByteList v{s.pwsVersionMajor};
            auto minor = be16(s.pwsVersionMinor);
            v.insert(v.end(), minor.begin(), minor.end());
            return {with(v)};
        }
        case key(0xFFFA, 0x2C):
            return {with(text(s.pwsSerial))};
        case key(0xFFFA, 0x03):
            return {with({s.cleaningMode})};
        case key(0xFFFA, 0x0E):
        case key(0xFFFA, 0x0F):
        case key(0xFFFA, 0x2B):
            return {with({0x00})};

        // Firmware upload and technician commands: acknowledged.
        case key(0xFFFB, 0x01):
        case key(0xFFFB, 0x02):
        case key(0xFFFB, 0x03):
        case key(0xFFFB, 0x04):
        case key(0xFFFF, 0xE0):
        case key(0xFFFF, 0xE1):
        case key(0xFFFF, 0xFC):
            return {ack};

        // Internal parameters and history.
        case key(0xFFFD, 0x01):
            return {with(robotInternalRecord())};
        case key(0xFFFD, 0x02):
            return {with(pwsInternalRecord())};
        case key(0xFFFD, 0x03):
        case key(0xFFFD, 0x05):
            return {with(be16(static_cast<std::uint16_t>(s.history.size())))};
        case key(0xFFFD, 0x04): {
            // A missing bank number becomes 0xFF, which fails the next check and is answered with
            // status 4 like any bank other than 1 or 2.
            const std::uint8_t bank = a.empty() ? 0xFF : a[0];
            if (bank != 1 && bank != 2) {
                return {Answer{f.profile, f.command, 4, {}}};
            }
            if (s.history.empty()) {
                return {ack};
            }
            // Just the first history entry is served, however many the count commands report.
            return {with(bank == 1 ? s.history.front().bankA : s.history.front().bankB)};
        }
        case key(0xFFFD, 0xFF):
            return {ack};

        // Network.
        case key(0xFFFE, 0xCD): {
            // The acknowledgement comes first, then the join result under DE, then the cloud
            // notice under DF if the cloud is reachable. The phone thus sees three frames for a
            // full success.
            std::vector<Answer> out{ack};
            joinNetwork(a);
            if (!s.joinedNetwork) {
                // Tells the two failures apart: status 3 when the requested name is in the network
                // list, 2 when it is not. The size test comes before the name is cut out, so a
                // length byte larger than the data does not read past the end.
                const bool known =
                    std::any_of(s.networks.begin(), s.networks.end(), [&a](const auto& n) {
                        return !a.empty() && a.size() > a[0] &&
                               n.ssid == std::string(a.begin() + 1, a.begin() + 1 + a[0]);
                    });
                out.push_back(Answer{0xFFFE, 0xDE, static_cast<std::uint8_t>(known ? 3 : 2), {}});
            } else {
                out.push_back(Answer{0xFFFE, 0xDE, 0, {}});
                if (s.cloudReachable) {
                    out.push_back(Answer{0xFFFE, 0xDF, 0, {}});
                }
            }
            return out;
        }
        case key(0xFFFE, 0xC2):
            if (a.size() >= 2) {
                s.timeZone = {a[0], a[1]};
            }
            return {ack};
        case key(0xFFFE, 0xDE):
            // Asked for later, a missing network is reported as status 1; the reasons 2 and 3 are
            // given just once, right after the join attempt.
            return {Answer{
                f.profile, f.command, static_cast<std::uint8_t>(s.joinedNetwork ? 0 : 1), {}}};
        case key(0xFFFE, 0xDF):
            return {Answer{f.profile,
                           f.command,
                           static_cast<std::uint8_t>(s.joinedNetwork && s.cloudReachable ? 0 : 4),
                           {}}};
        case key(0xFFFE, 0xC3):
            return {with(text(s.joinedNetwork.value_or("")))};
        case key(0xFFFE, 0xC4):
            // The list travels in a second frame under command C6, not under the C4 that asked for
            // it.
            return {ack, Answer{0xFFFE, 0xC6, 0, networkList()}};
        case key(0xFFFE, 0x0C):
            return {with(text(s.pwsSerial))};
        case key(0xFFFE, 0xCE):
        case key(0xFFFE, 0xDD):
            return {ack};
        case key(0xFFFE, 0x04):
        case key(0xFFFE, 0x06):
        case key(0xFFFE, 0x07):
        case key(0xFFFE, 0x0E):
        case key(0xFFFE, 0x0F):
        case key(0xFFFE, 0x10):
            return {with({0x00})};

        default:
            return {Answer{f.profile, f.command, 4, {}}};  // invalid command
    }
}

void RobotSimulator::joinNetwork(const ByteList& a) {
    auto& s = m_state;
    // The arguments are a length and the name, then a length and the password. At least both
    // length bytes and the name must be there; anything shorter drops the current network. For
    // "home" and "1234" the second length is a[5] and the password starts at a[6].
    if (a.empty() || a.size() < 2u + a[0]) {
        s.joinedNetwork.reset();
        return;
    }
    const std::size_t nameLength = a[0];
    const std::string name(a.begin() + 1, a.begin() + 1 + static_cast<std::ptrdiff_t>(nameLength));
    const std::size_t passLength = a[1 + nameLength];
    std::string password;
    // If the password is cut short it stays empty, and the join can then succeed just on a network
    // with security 1 or an empty stored password.
    if (a.size() >= 2 + nameLength + passLength) {
        auto from = a.begin() + 2 + static_cast<std::ptrdiff_t>(nameLength);
        password.assign(from, from + static_cast<std::ptrdiff_t>(passLength));
    }
    // The old network is given up before the search, so a failed attempt leaves the device without
    // one.
    s.joinedNetwork.reset();
    for (const auto& n : s.networks) {
        if (n.ssid == name && (n.security == 1 || n.password == password)) {
            s.joinedNetwork = name;
        }
    }
}

std::vector<AnswerFault> RobotSimulator::takeFaults(const Answer& answer) {
    std::vector<AnswerFault> taken;
    for (auto it = m_faults.begin(); it != m_faults.end();) {
        // A fault with no profile or no command set matches any value of that field.
        const bool matches = (!it->profile || *it->profile == answer.profile) &&
                             (!it->command || *it->command == answer.command);
        // One fault of a kind is taken per answer. Two injected faults of the same kind therefore
        // hit two successive matching answers, while faults of different kinds combine on one.
        const bool kindTaken = std::any_of(
            taken.begin(), taken.end(), [&it](const AnswerFault& t) { return t.kind == it->kind; });
        if (matches && !kindTaken) {
            taken.push_back(*it);
            it = m_faults.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

void RobotSimulator::send(const Answer& original) {
    Answer answer = original;
    // Matching faults are removed from the queue here, before any is applied, so those taken
    // together with noAnswer are spent as well.
    auto faults = takeFaults(answer);
    auto has = [&faults](AnswerFault::Kind k) -> const AnswerFault* {
        for (const auto& f : faults) {
            if (f.kind == k) {
                return &f;
            }
        }
        return nullptr;
    };
    if (has(AnswerFault::Kind::noAnswer)) {
        return;
    }
    if (const auto* f = has(AnswerFault::Kind::errorStatus)) {
        answer.status = f->status;
        answer.payload.clear();
    }
    auto frame =
        DeviceFrames::answer(answer.profile, answer.command, answer.status, answer.payload);
    // Logs the frame as built, before colons, corruption or joining change it; m_sent holds what
    // really went out.
    m_answers.push_back(frame);
    if (m_config.colonSeparated) {
        std::string spaced;
        // Inserts a colon between two-character groups: "ab03" becomes "ab:03".
        for (std::size_t i = 0; i < frame.size(); i += 2) {
            if (i > 0) {
                spaced.push_back(':');
            }
            spaced += frame.substr(i, 2);
        }
        frame = spaced;
    }
    if (const auto* f = has(AnswerFault::Kind::corruptByte); f && !frame.empty()) {
        // The index counts characters of the text as sent, colons included, and wraps at its end:
        // 30 in a 20-character frame hits character 10. The replacement differs from the old
        // character whatever that was.
        auto& c = frame[f->index % frame.size()];
        c = c == '0' ? '1' : '0';
    }
    // A held frame goes in front of this one. It is released before the next check, so several
    // joinWithNext faults in a row pile up into one longer text.
    if (m_heldForJoin) {
        frame = *m_heldForJoin + frame;
        m_heldForJoin.reset();
    }
    if (has(AnswerFault::Kind::joinWithNext)) {
        m_heldForJoin = frame;
        return;
    }
    if (const auto* f = has(AnswerFault::Kind::delay); f && f->delay.count() > 0) {
        std::weak_ptr<RobotSimulator> weak = weak_from_this();
        faults.erase(
            std::remove_if(faults.begin(), faults.end(),
                           [](const AnswerFault& x) { return x.kind == AnswerFault::Kind::delay; }),
            faults.end());
        m_radio.queue().postAfter(f->delay, [weak, frame, faults] {
            if (auto self = weak.lock()) {
                self->transmit(frame, faults);
            }
        });
        return;
    }
    transmit(frame, faults);
}

std::vector<std::string> RobotSimulator::chunks(const std::string& text,
                                                const std::vector<std::size_t>& cuts) const {
    std::size_t limit = m_device->maximumValueLength();
    if (m_config.notificationSize > 0) {
        limit = std::min(limit, m_config.notificationSize);
    }
    // A limit of zero would keep the loop below from advancing.
    limit = std::max<std::size_t>(limit, 1);
    std::vector<std::size_t> bounds(cuts.begin(), cuts.end());
    // The end of the text serves as the last cut. After sorting, cuts past the end are clamped and
    // duplicates yield no empty piece. Ten characters with a limit of 4 and a cut at 3 give pieces
    // of 3, 4 and 3.
    bounds.push_back(text.size());
    std::sort(bounds.begin(), bounds.end());
    std::vector<std::string> out;
    std::size_t from = 0;
    for (auto to : bounds) {
        to = std::min(to, text.size());
        while (from < to) {
            const auto n = std::min(limit, to - from);
            out.push_back(text.substr(from, n));
            from += n;
        }
    }
    return out;
}

void RobotSimulator::transmit(std::string frame, const std::vector<AnswerFault>& faults) {
    std::vector<std::size_t> cuts;
    std::optional<std::size_t> drop, disconnectAfter;
    for (const auto& f : faults) {
        if (f.kind == AnswerFault::Kind::split) {
            cuts = f.cuts;
        } else if (f.kind == AnswerFault::Kind::dropNotification) {
            drop = f.index;
        } else if (f.kind == AnswerFault::Kind::disconnectMidway) {
            disconnectAfter = f.index;
        }
    }
    const auto pieces = chunks(frame, cuts);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Indexes count pieces after cutting, from 0. The link drops before the indexed piece is
        // sent, so index 0 sends nothing, and an index beyond the last piece has no effect.
        if (disconnectAfter && i == *disconnectAfter) {
            m_device->disconnect();
            return;
        }
        if (drop && i == *drop) {
            // The pieces after the dropped one still go out, leaving the phone with a gap inside
            // the frame.
            continue;
        }
        // A piece is logged as sent only when the device reports that the notification went
        // through.
        if (m_device->notify(kAnswerCharacteristicUuid, text(pieces[i]))) {
            m_sent.push_back(pieces[i]);
        }
    }
}

ByteList RobotSimulator::systemStatus() const {
    const auto& s = m_state;
    // Fields not written stay zero. Multi-byte numbers have the high byte first.
    ByteList r(52, 0);
    r[0] = s.robotState;
    r[1] = s.pwsState;
    r[2] = s.filterBag;
    r[3] = s.cleaningMode;
    put16(r, 4, s.cycleTime);
    put32(r, 6, s.cycleStart);
    put32(r, 10, s.cycleStartUtc);
    r[14] = s.smart ? 1 : 0;
    r[15] = s.nextMode;
    put16(r, 16, s.nextDuration);
    // The fault codes start at byte 18 and must end before byte 30, where the cycle times begin.
    std::copy(s.faultCodes.begin(), s.faultCodes.end(), r.begin() + 18);
    for (std::size_t i = 0; i < s.cycleTimes.size(); ++i) {
        // Eleven modes at two bytes each fill bytes 30 to 51, exactly the end of the record; a
        // longer table would write past it.
        put16(r, 30 + 2 * i, s.cycleTimes[i]);
    }
    return r;
}

ByteList RobotSimulator::temperatureRecord() const {
    const auto& s = m_state;
    ByteList r(9, 0);
    r[0] = s.inWaterStatus;
    put16(r, 1, s.temperature);
    r[3] = 1;
    r[4] = s.measuring ? 1 : 0;
    // The time stamp is in the supply's local time: its clock plus its zone.
    const auto zone = static_cast<std::int16_t>((s.timeZone[0] << 8) | s.timeZone[1]);
    // The zone is a signed number of minutes: FF C4 is -60 and moves the stamp back 3600 seconds.
    // The sum is made in 64 bits so that a negative zone subtracts properly.
    put32(r, 5, static_cast<std::uint32_t>(static_cast<std::int64_t>(now()) + zone * 60));
    return r;
}

ByteList RobotSimulator::weeklyRecord() const {
    const auto& s = m_state;
    // The layout is the one the weekly write (FFF9/45) reads: repeat, trigger, then five bytes per
    // day.
    ByteList r{static_cast<std::uint8_t>(s.weeklyRepeat ? 0 : 1), s.weeklyTrigger};
    for (const auto& slot : s.weekly) {
        r.insert(r.end(), {slot.day, static_cast<std::uint8_t>(slot.enabled ? 1 : 0), slot.hour,
                           slot.minute, slot.mode});
    }
    return r;
}

ByteList RobotSimulator::robotInternalRecord() const {
    const auto& s = m_state;
    ByteList r(170, 0);
    put16le(r, 132, s.robotTypeCode);
    put16le(r, 138, s.cycleTime);
    put16le(r, 146, s.turnOnCount);
    r[152] = s.robotVersionMajor;
    put16le(r, 153, s.robotVersionMinor);
    // Lights: intensity in steps of 5 in bits 3-7, bit 0 disco, bit 1 constant.
    std::uint8_t led = 0;
    if (s.ledOn) {
        // Intensity 100 is 20 steps, shifted to 0xA0; with mode 2 the byte becomes 0xA2. Five bits
        // hold up to 31 steps, so intensities up to 159 fit. With the lights off the byte stays 0.
        led = static_cast<std::uint8_t>((s.ledIntensity / 5) << 3);
        led |= s.ledMode == 3 ? 0x01 : s.ledMode == 2 ? 0x02 : 0x00;
    }
    r[157] = led;
    r[167] = s.cleaningMode;
    put16le(r, 168, s.robotVersionOther);
    return r;
}

ByteList RobotSimulator::pwsInternalRecord() const {
    const auto& s = m_state;
    ByteList r(237, 0);
    r[39] = s.pwsVersionMajor;
    put16(r, 40, s.pwsVersionMinor);
    r[63] = s.timeZone[0];
    r[64] = s.timeZone[1];
    r[65] = s.quickModes;
    r[72] = s.weeklyRepeat ? 0 : 1;
    for (std::size_t i = 0; i < 7; ++i) {
        const auto& slot = s.weekly[i];
        // The seven slots take bytes 73 to 107, right up to the delay settings at 108. The weekly
        // trigger is not next to them but at byte 213.
        const std::size_t at = 73 + 5 * i;
        r[at] = slot.day;
        r[at + 1] = slot.enabled ? 1 : 0;
        r[at + 2] = slot.hour;
        r[at + 3] = slot.minute;
        r[at + 4] = slot.mode;
    }
    r[108] = s.delay.trigger;
    r[109] = 0xFF;
    r[110] = s.delay.enabled ? 1 : 0;
    r[111] = s.delay.hour;
    r[112] = s.delay.minute;
    r[113] = s.delay.mode;
    if (s.joinedNetwork) {
        // The name is limited to 32 bytes, so it ends at byte 150 at the latest. The length byte
        // is 0xFF when no network is joined, which keeps that apart from an empty name.
        const auto n = std::min<std::size_t>(s.joinedNetwork->size(), 32);
        r[118] = static_cast<std::uint8_t>(n);
        std::copy_n(s.joinedNetwork->begin(), n, r.begin() + 119);
    } else {
        r[118] = 0xFF;
    }
    r[213] = s.weeklyTrigger;
    // Ten cycle times reach byte 236, the last of the record, so the eleventh mode's time is not
    // included here.
    for (std::size_t i = 0; i < 10; ++i) {
        put16(r, 217 + 2 * i, s.cycleTimes[i]);
    }
    return r;
}

ByteList RobotSimulator::networkList() const {
    ByteList r;
    for (const auto& n : m_state.networks) {
        // Entries follow one another without a count, so a reader has to step by the length byte;
        // it is therefore taken from the shortened name.
        const auto name = n.ssid.substr(0, 32);
        r.push_back(static_cast<std::uint8_t>(name.size()));
        r.insert(r.end(), name.begin(), name.end());
        // The signal strength is sent as a signed byte: -60 becomes C4.
        r.push_back(static_cast<std::uint8_t>(n.rssi));
        r.push_back(n.security);
        // With no network joined the comparison is false, so the flag is 0 for the whole list. The
        // full name is compared, not the shortened one.
        r.push_back(m_state.joinedNetwork == n.ssid ? 1 : 0);
    }
    return r;
}

}  // namespace quellarion::sim
