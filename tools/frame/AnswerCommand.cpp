/*
 * Reads one answer frame given as hexadecimal digits, or with --build makes one from its parts.
 * runAnswerCommand checks the options and the digits first, then installs a PrivateRuntime and
 * puts the pinned calendar, the smart session and the stored zone into it before it dispatches the
 * answer. ToolQueue and Collector are the two objects the dispatch talks to, and the list
 * Collector gathers becomes the printed JSON. The status is 2 for a bad option or argument count,
 * 1 for input that cannot be read or built, and 0 once a result is printed, whatever the outcome
 * was.
 */
#include "AnswerCommand.h"

#include "HexInput.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>
#include <ostream>

#include "foundation/HexConversions.h"
#include "model/session/SessionReader.h"
#include "model/time/RobotTimeZoneStore.h"
#include "platform/DeviceCalendar.h"
#include "platform/Runtime.h"
#include "platform/sim/FakeDeviceCalendar.h"
#include "protocol/answers/AnswerDispatcher.h"
#include "protocol/answers/ResponseDescription.h"

namespace quellarion::tools {

namespace {

// Hands every answer on but those that carry a failure status, which the
// link's queue retries or fails.
class ToolQueue final : public BLEQueueManagerProtocol {
  public:
    bool response(const OperationIdentifier& identifier) override {
        // True means the queue keeps the answer, which ends as droppedByQueue; false lets it go on
        // to its parser.
        return identifier.errorACK.has_value();
    }
};

class Collector final : public BleResponseProtocol {
  public:
    // Keeps a copy of each response in the order of arrival, which is the order of the printed
    // list.
    void finishParsing(const Response& response) override { reports.push_back(response); }
    std::vector<Response> reports;
};

// The live state of a smart robot, for the answers that read the smart flag.
class SmartSession final : public SessionReader {
  public:
    SystemParamValue getSystemParams(SystemDataParams type) const override {
        if (type == SystemDataParams::isSmart) {
            return true;
        }
        // Every other parameter reads as an empty value; this session knows the smart flag alone.
        return {};
    }
    InternalParamValue getInternalParams(InternalDataParams) const override { return {}; }
    std::optional<std::int64_t> getRobotInternalParams(InternalRobotDataParams) const override {
        return std::nullopt;
    }
    std::optional<int> getTimeZone() const override { return std::nullopt; }
};

const char* outcomeName(AnswerDispatcher::Outcome outcome) {
    switch (outcome) {
        case AnswerDispatcher::Outcome::noResponseProfile:
            return "noResponseProfile";
        case AnswerDispatcher::Outcome::droppedByQueue:
            return "droppedByQueue";
        case AnswerDispatcher::Outcome::noHandler:
            return "noHandler";
        case AnswerDispatcher::Outcome::handled:
            return "handled";
    }
    // Reached only by a value outside the enumerators. With no default label, a compiler can warn
    // when a new outcome has no name here.
    return "";
}

std::optional<std::int64_t> wholeNumber(const std::string& text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it cannot use, so ptr has to reach the end: "-60"
    // gives -60, while "60x", "+60" and " 60" give nothing.
    if (ec != std::errc() || ptr != end || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// Restores the previous runtime when the command ends.
class PrivateRuntime {
  public:
    PrivateRuntime() : m_runtime(options()), m_previous(platform::Runtime::install(&m_runtime)) {}
    ~PrivateRuntime() {
        // The previous runtime goes back first, so the private one is no longer the installed one
        // while it shuts down.
        platform::Runtime::install(m_previous);
        m_runtime.shutdown();
    }
    platform::Runtime& runtime() { return m_runtime; }

  private:
    static platform::Runtime::Options options() {
        platform::Runtime::Options o;
        o.mode = platform::Runtime::Mode::Simulated;
        o.startKitThread = false;
        return o;
    }
    // Must stay declared before m_previous: members are initialised in this order, and install
    // needs a finished runtime before it hands back the one it replaces.
    platform::Runtime m_runtime;
    platform::Runtime* m_previous;
};

// AB 03, the profile key, the command byte, the 16-bit data length and the
// data (status byte first), then a 16-bit sum of those bytes as the checksum.
int buildAnswer(const std::vector<std::string>& rest, std::ostream& out, std::ostream& err) {
    // rest still holds --build itself, so three fields make four entries and the loop below reads
    // from rest[1] on.
    if (rest.size() != 4) {
        err << "usage: quellarion-frame answer --build PROFILE COMMAND DATA\n";
        return 2;
    }
    std::string fields[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const auto read = readHexInput(rest[i + 1]);
        if (const auto* bad = std::get_if<HexInputError>(&read)) {
            static constexpr const char* kNames[] = {"--build: PROFILE", "--build: COMMAND",
                                                     "--build: DATA"};
            err << bad->message(kNames[i]) << "\n";
            return 1;
        }
        fields[i] = std::get<HexInput>(read).digits;
    }
    const std::string& profile = fields[0];
    const std::string& command = fields[1];
    const std::string& data = fields[2];
    // The sizes count digits, two to a byte. 65535 data bytes is the most that the four-digit
    // length field can state.
    if (profile.size() != 4 || command.size() != 2 || data.size() % 2 != 0 ||
        data.size() / 2 > 0xFFFF) {
        err << "--build: PROFILE is four hexadecimal digits, COMMAND two, DATA whole bytes\n";
        return 1;
    }
    char length[24];
    std::snprintf(length, sizeof length, "%04zx", data.size() / 2);
    // PROFILE 0102, COMMAND 03 and DATA 00 give ab03 0102 03 0001 00. Its bytes add up to 181, so
    // the checksum printed after it is 00b5.
    const std::string frame = "ab03" + profile + command + length + data;
    unsigned sum = 0;
    if (const auto bytes = hexa2Bytes(frame)) {
        for (std::uint8_t b : *bytes) {
            sum += b;
        }
    }
    char checksum[24];
    // The mask keeps the checksum at four digits: a sum of 0x12345 is written as 2345.
    std::snprintf(checksum, sizeof checksum, "%04x", sum & 0xFFFFu);
    out << frame << checksum << "\n";
    return 0;
}

}  // namespace

std::string answerCommandUsage() {
    return R"(  answer HEX [--smart] [--stored-zone=MINUTES]
      Decodes one complete answer frame of the power supply and prints, as
      JSON, its fields, what became of it ("handled", "noHandler",
      "droppedByQueue" for a failure status, "noResponseProfile") and the
      ordered reports of its parser with the holder fields they set. The
      answer is read in a private simulated runtime; --smart reads it for a
      smart robot, --stored-zone with a stored robot time zone.

  answer --build PROFILE COMMAND DATA
      Prints the answer frame the power supply would send: AB 03, the profile
      key, the command byte, the data length, DATA (status byte first) and a
      16-bit sum of the frame's bytes, in four digits.
)";
}

int runAnswerCommand(const std::vector<std::string>& rest, std::optional<std::int64_t> now,
                     std::optional<std::int64_t> zoneMinutes, std::ostream& out,
                     std::ostream& err) {
    // --build counts only as the first argument; further on, the loop below refuses it as an
    // unknown option.
    if (!rest.empty() && rest.front() == "--build") {
        return buildAnswer(rest, out, err);
    }
    std::optional<std::string> hex;
    bool smart = false;
    std::optional<std::int64_t> storedZone;
    for (const auto& arg : rest) {
        if (arg == "--smart") {
            smart = true;
        } else if (arg.starts_with("--stored-zone=")) {
            // 14 is the length of "--stored-zone=". When the option is repeated, the last value
            // holds.
            storedZone = wholeNumber(arg.substr(14));
            if (!storedZone) {
                err << arg << ": expected a whole number\n";
                return 2;
            }
        } else if (arg.starts_with("--")) {
            err << "unknown option \"" << arg
                << "\" of answer (--smart, --stored-zone=MINUTES, --build)\n";
            return 2;
        } else if (!hex) {
            hex = arg;
        } else {
            err << "usage: quellarion-frame answer HEX [--smart] [--stored-zone=MINUTES]\n";
            return 2;
        }
    }
    if (!hex) {
        err << "usage: quellarion-frame answer HEX [--smart] [--stored-zone=MINUTES]\n";
        return 2;
    }
    const auto read = readHexInput(*hex);
    if (const auto* bad = std::get_if<HexInputError>(&read)) {
        err << bad->message("not an answer") << "\n";
        return 1;
    }
    const auto answer = AnswerDispatcher::createAckArgs(std::get<HexInput>(read).digits);
    if (!answer) {
        err << "not an answer: shorter than its head and length field, or than the data its "
               "length announces\n";
        return 1;
    }

    // Installed only after the input has proved readable, and kept until the function returns, so
    // the stored zone read at the end comes from the same runtime.
    PrivateRuntime scope;
    auto& runtime = scope.runtime();
    // If only one of the two is given, the other stays at the fake calendar's own default.
    if (now || zoneMinutes) {
        auto calendar = std::make_shared<platform::FakeDeviceCalendar>();
        if (now) {
            calendar->setNow(platform::DeviceCalendar::Instant(std::chrono::seconds(*now)));
        }
        if (zoneMinutes) {
            calendar->setZoneOffset(std::chrono::minutes(*zoneMinutes));
        }
        runtime.setLayer<platform::DeviceCalendar>(calendar);
    }
    if (smart) {
        runtime.setLayer<SessionReader>(std::make_shared<SmartSession>());
    }
    // Has to come before the dispatch, so that the zone is already stored when the answer is
    // parsed.
    if (storedZone && !RobotTimeZoneStore::store(*storedZone)) {
        err << "--stored-zone: not a time zone (at most 1440 minutes either side of GMT)\n";
        return 2;
    }

    auto queue = std::make_shared<ToolQueue>();
    auto collector = std::make_shared<Collector>();
    const auto outcome = AnswerDispatcher::dispatch(*answer, queue, collector);

    ValueMap frame;
    frame.set("sop", Value(answer->sop));
    frame.set("path", Value(answer->path));
    frame.set("profile", Value(answer->profile));
    frame.set("command", Value(answer->command));
    frame.set("dataLength", Value(static_cast<std::int64_t>(answer->dataLength)));
    frame.set("data", Value(answer->data));
    frame.set("checkSum", Value(answer->checkSum));
    ValueList reports;
    // Read straight after the dispatch returns: the output holds the reports delivered by then.
    for (const auto& r : collector->reports) {
        reports.push_back(detail::describe(r));
    }
    ValueMap result;
    result.set("frame", Value(std::move(frame)));
    result.set("outcome", Value(outcomeName(outcome)));
    result.set("responses", Value(std::move(reports)));
    // Asked again after the dispatch, so this is what the store holds at the end and not simply
    // the option's value.
    if (const auto zone = RobotTimeZoneStore::storedZone()) {
        result.set("storedZone", Value(*zone));
    }
    out << Value(std::move(result)).json() << "\n";
    return 0;
}

}  // namespace quellarion::tools
