/*
 * Parses the answers of the CommandsToPWS profile and reports its findings as Response objects. A
 * table leads from the command to a handler: shutdown and start-up are merely acknowledged, while
 * the status and temperature handlers decode a record by fixed byte positions. The status handler
 * fills the shared m_pwsData through small parse methods and reports it at the end. One of them
 * sets m_isSmart, which a later one reads, so the order of the calls matters.
 */
#include "protocol/answers/CommandsToPWSResponse.h"

#include <array>
#include <chrono>

#include "model/session/SessionReader.h"
#include "model/state/TempAndIOWaterObject.h"

namespace quellarion {

namespace {

constexpr ProfileNames kProfile = ProfileNames::CommandsToPWS;

// Bytes the status record must hold before anything of it is read.
constexpr std::size_t kStatusRecordBytes = 18;
constexpr std::size_t kFaultBlockFirst = 18;
constexpr std::size_t kFaultBlockBytes = 12;
// The blocks follow each other: the faults take bytes 18 to 29, and the cycle times, 11 words of
// two bytes, take 30 to 51. A complete status record therefore has at least 52 bytes.
constexpr std::size_t kCycleTimesFirst = 30;
constexpr std::size_t kCycleTimeWords = 11;
// Bytes the temperature record must hold before anything of it is read.
constexpr std::size_t kTemperatureRecordBytes = 5;

// The cast to a signed number cannot overflow for the callers here, which pass values read from
// four bytes.
Instant secondsSince1970(std::uint64_t seconds) {
    return Instant(std::chrono::seconds(static_cast<std::int64_t>(seconds)));
}

// Code 2 has no text of its own and ends as "unknown", like the codes above 4.
std::string inWaterText(std::uint8_t code) {
    switch (code) {
        case 0:
            return "false";
        case 1:
            return "true";
        case 3:
            return "error";
        case 4:
            return "noPBaro";
        default:
            return "unknown";
    }
}

}  // namespace

CommandsToPWSResponse::CommandsToPWSResponse(ConstructionKey key,
                                             std::weak_ptr<BLEQueueManagerProtocol> queueManager,
                                             std::weak_ptr<BleResponseProtocol> delegate)
    : ResponseProfile(key, std::move(queueManager), std::move(delegate)) {}

// The flag read from the record wins; the session's state is used only while no flag has been
// read.
bool CommandsToPWSResponse::isSmart() const {
    // The live state is asked only when needed: most answers never are.
    return m_isSmart ? *m_isSmart : SessionReader::current()->isSmartRobot();
}

void CommandsToPWSResponse::buildIstructionDictionary() {
    // Static, because a parser is made anew for each answer: the table is built once and then
    // reused.
    static const SharedInstructions kInstructions{
        {"05", &handler<&CommandsToPWSResponse::shutdownAcknowledgement>},
        {"06", &handler<&CommandsToPWSResponse::startUpAcknowledgement>},
        {"07", &handler<&CommandsToPWSResponse::readSystemState>},
        {"09", &handler<&CommandsToPWSResponse::readInWaterTemperature>},
    };
    setSharedInstructions(kInstructions);
}

void CommandsToPWSResponse::shutdownAcknowledgement() {
    report(Response::success(kProfile, ApplicationCommand(CommandCase::shutdownBrisken)));
}

void CommandsToPWSResponse::startUpAcknowledgement() {
    report(Response::success(kProfile, ApplicationCommand(CommandCase::startUpBrisken)));
}

void CommandsToPWSResponse::readSystemState(const std::string& data) {
    // Has to exist before the first parse method runs, since they dereference it without a test.
    if (!m_pwsData) {
        m_pwsData = std::make_shared<SystemDataFromPWS>();
    }
    // An odd number of characters cannot be whole bytes. The record is dropped without any report,
    // as is one that is too short.
    if (data.size() % 2 != 0) {
        return;
    }
    const detail::AnswerRecord record(data);
    if (!record.holds(0, kStatusRecordBytes)) {
        return;  // too short for the fields every status record carries
    }
    parseFilterState(record.byte(2));
    parseCleaningMode(record.byte(3));
    parseCycleInfo(record);
    // Must stay ahead of parseCleaningCodesCycleTime, which needs the flag to choose the mode of
    // its first word.
    parseIsSmart(record.byte(14));
    parseNextCycleInfo(record);
    parseRobotState(record.byte(0));
    parsePwsState(record.byte(1));
    if (record.byteCount() > kFaultBlockFirst) {
        parseFaultCode(record);
    }
    // A record of exactly 30 bytes ends before the cycle times and sets no map. From 31 bytes on a
    // map is set, but it stays empty unless the whole block up to byte 51 is there.
    if (record.byteCount() > kCycleTimesFirst) {
        parseCleaningCodesCycleTime(record);
    }
    report(Response::success(kProfile, ApplicationCommand(CommandCase::systemStatus07), m_pwsData));
}

// This and the following parse methods each pass setDataFromPWS a type of their own, and that type
// is what tells the values apart. For an unreadable byte the call is left out, so the field is not
// touched.
void CommandsToPWSResponse::parseRobotState(std::optional<std::uint8_t> byte) {
    if (byte) {
        m_pwsData->setDataFromPWS(robotStateFromBluetoothCode(*byte));
    }
}

void CommandsToPWSResponse::parsePwsState(std::optional<std::uint8_t> byte) {
    if (byte) {
        m_pwsData->setDataFromPWS(pwsStateFromBluetoothCode(*byte));
    }
}

void CommandsToPWSResponse::parseFilterState(std::optional<std::uint8_t> byte) {
    if (byte) {
        m_pwsData->setDataFromPWS(FilterState(static_cast<double>(*byte)));
    }
}

void CommandsToPWSResponse::parseCleaningMode(std::optional<std::uint8_t> byte) {
    if (byte) {
        m_pwsData->setDataFromPWS(
            CleaningModeInfoModel(CleaningModeModel::byByte(*byte), std::nullopt));
    }
}

void CommandsToPWSResponse::parseCycleInfo(const detail::AnswerRecord& record) {
    // Bytes 4-5 hold the cycle time, 6-9 the start and 10-13 the UTC start, most significant byte
    // first; "003c" in bytes 4-5 reads as 60. The three go into one model, so a single unreadable
    // field leaves out all of them.
    const auto cycleTime = record.number(4, 2);
    const auto start = record.number(6, 4);
    const auto startUTC = record.number(10, 4);
    if (!cycleTime || !start || !startUTC) {
        return;
    }
    m_pwsData->setDataFromPWS(CurrentCycleInfoModel(static_cast<std::int64_t>(*cycleTime),
                                                    secondsSince1970(*start),
                                                    secondsSince1970(*startUTC)));
}

void CommandsToPWSResponse::parseIsSmart(std::optional<std::uint8_t> byte) {
    if (!byte) {
        return;
    }
    // Only the value 1 means smart; any other readable byte counts as not smart. The result is
    // kept twice, for isSmart here and in the reported data.
    m_isSmart = *byte == 1;
    m_pwsData->setDataFromPWS(*m_isSmart);
}

void CommandsToPWSResponse::parseNextCycleInfo(const detail::AnswerRecord& record) {
    // Bytes 15 to 17 are the last of the 18 that readSystemState insists on, so only an unreadable
    // digit can make these reads fail.
    const auto mode = record.byte(15);
    const auto duration = record.number(16, 2);
    if (!mode || !duration) {
        return;
    }
    const NextCycleInfoModel model(CleaningModeModel::byByte(*mode),
                                   static_cast<std::int64_t>(*duration));
    // The next cycle is a finding of its own under another command, so the delegate receives it
    // before the complete status, which contains the same model again.
    report(Response::success(kProfile, ApplicationCommand(CommandCase::readPSState), model));
    m_pwsData->setDataFromPWS(model);
}

void CommandsToPWSResponse::parseFaultCode(const detail::AnswerRecord& record) {
    // The fault block is applied to nothing, so its text is not even taken
    // out; an incomplete block is simply not there.
    (void)record.holds(kFaultBlockFirst, kFaultBlockBytes);
}

void CommandsToPWSResponse::parseCleaningCodesCycleTime(const detail::AnswerRecord& record) {
    // The order is that of the words in the record: entry 0 belongs to the second word, because
    // the key of the first one depends on isSmart.
    static const std::array<CleaningModeModel, kCycleTimeWords - 1> kLaterWords{
        CleaningModeModel::short_,    CleaningModeModel::cove,       CleaningModeModel::floorOnly,
        CleaningModeModel::waterLine, CleaningModeModel::ultraClean, CleaningModeModel::spot,
        CleaningModeModel::wallOnly,  CleaningModeModel::ticTac,     CleaningModeModel::custom,
        CleaningModeModel::pickup,
    };
    CleaningModeCycleTimes map;
    // A record that stops inside the block carries no word at all.
    if (record.holds(kCycleTimesFirst, 2 * kCycleTimeWords)) {
        const CleaningModeModel firstKey =
            isSmart() ? CleaningModeModel::allSurfaces : CleaningModeModel::regular;
        for (std::size_t word = 0; word < kCycleTimeWords; ++word) {
            // Word 3, for example, lies at 30 + 2 * 3 = 36, takes bytes 36 and 37 and belongs to
            // kLaterWords[2], which is floorOnly.
            const auto minutes = record.number(kCycleTimesFirst + 2 * word, 2);
            if (!minutes) {
                continue;  // an unreadable word leaves its own mode out, no other
            }
            const CleaningModeModel key = word == 0 ? firstKey : kLaterWords[word - 1];
            map[key] = static_cast<int>(*minutes);
        }
    }
    m_pwsData->setDataFromPWS(map);
}

// Bytes 0 to 4 are required: the in-water code, two bytes of temperature, the stamp flag and the
// measuring flag. A four-byte time stamp may follow in bytes 5 to 8. Unlike the status handler,
// this one builds a new object for each call.
void CommandsToPWSResponse::readInWaterTemperature(const std::string& data) {
    if (data.size() % 2 != 0) {
        return;
    }
    const detail::AnswerRecord record(data);
    if (!record.holds(0, kTemperatureRecordBytes)) {
        return;  // too short for the fields every temperature record carries
    }
    const auto inWater = record.byte(0);
    const auto temperature = record.number(1, 2);
    const auto stampFlag = record.byte(3);
    const auto measuringFlag = record.byte(4);
    auto object = TempAndIOWaterObject::fromDictionary(ValueMap{});
    // An unreadable byte gives the same text as a code that inWaterText does not list.
    object->inWaterStatus = inWater ? inWaterText(*inWater) : std::string("unknown");
    if (temperature) {
        object->temperature = NumberValue(static_cast<std::int64_t>(*temperature));
    }
    // Comparing the optionals covers the unreadable byte as well: an empty one never equals 1, so
    // measuring becomes false.
    object->measuring = measuringFlag == std::optional<std::uint8_t>(1);
    std::optional<NumberValue> raw;
    if (stampFlag == std::optional<std::uint8_t>(1)) {
        // The stamp lies beyond the five required bytes. If the flag announces it but the record
        // ends early, number gives nothing and raw stays empty.
        if (const auto stamp = record.number(5, 4)) {
            raw = NumberValue(static_cast<std::int64_t>(*stamp));
        }
    }
    // Called in either case: without a stamp it receives an empty optional and determines what the
    // object gets.
    object->timeStamp = TempAndIOWaterObject::shiftTimeStamp(raw);
    report(Response::success(kProfile, ApplicationCommand(CommandCase::temperature), object));
}

}  // namespace quellarion
