/*
 * Decodes the internal-parameter answers of the power supply and of the robot, plus the counts and
 * blocks of the history upload. The instruction table picks a parser by the answer's two-character
 * key, and the parser hands its findings to report(). Each of the two records is read at fixed
 * byte positions into a holder that lives as long as this object, so a field that is skipped keeps
 * what the holder already had. The power supply's steps depend on their order: weekly and delay
 * models must exist before the cycle times are written into them. Failure statuses go through a
 * second table and are reported as internal-parameter errors.
 */
#include "protocol/answers/ReadInternalParamsResponse.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <vector>

#include "foundation/HexConversions.h"
#include "foundation/SDKLogger.h"
#include "model/holders/CleaningModeInfoModel.h"
#include "model/session/SessionReader.h"
#include "model/time/RobotDate.h"
#include "model/time/RobotTimeZoneStore.h"
#include "protocol/answers/WeeklySlotReader.h"

namespace quellarion {

namespace {

constexpr ProfileNames kProfile = ProfileNames::ReadInternalsParams;
const char* const kResponseType = "Read Internal params Response";

// Power-supply record.
constexpr std::size_t kVersionMajor = 39;
constexpr std::size_t kVersionMinor = 40;
constexpr std::size_t kTimeZone = 63;
constexpr std::size_t kFeatureByte = 65;
constexpr std::size_t kRepeatFlag = 72;
constexpr std::size_t kWeeklySlots = 73;
constexpr std::size_t kDelay = 108;
constexpr std::size_t kWifiName = 118;
constexpr std::size_t kWifiNameBytes = 32;
constexpr std::size_t kWeeklyTrigger = 213;
constexpr std::size_t kCycleTimes = 217;
constexpr std::size_t kCycleTimeGroups = 10;
constexpr std::size_t kMinimumCycleTimes = 9;

// Robot record.
constexpr std::size_t kRobotType = 132;
constexpr std::size_t kModeCycleTime = 138;
constexpr std::size_t kTurnOnCount = 146;
constexpr std::size_t kRobotVersionMajor = 152;
constexpr std::size_t kRobotVersionMinor = 153;
constexpr std::size_t kLedByte = 157;
constexpr std::size_t kCurrentMode = 167;
constexpr std::size_t kOtherRobotVersion = 168;

// Pads each part to at least two digits and never cuts a longer one: 2 and 15 give "02.15", 2 and
// 300 give "02.300". Two 64-bit numbers need at most 41 characters and the terminator, so the
// buffer of 48 holds any input.
std::string twoDigits(std::uint64_t major, std::uint64_t minor) {
    char text[48];
    std::snprintf(text, sizeof text, "%02llu.%02llu", static_cast<unsigned long long>(major),
                  static_cast<unsigned long long>(minor));
    return text;
}

}  // namespace

void ReadInternalParamsResponse::buildIstructionDictionary() {
    std::map<std::string, ParsingMethodTypes> table;
    table.emplace("02", ParsingMethodTypes::withArgs(
                            [this](const std::string& d) { pwsInternalParamsParseFrom(d); }));
    table.emplace("01", ParsingMethodTypes::withArgs(
                            [this](const std::string& d) { robotInternalParamsParseFrom(d); }));
    table.emplace("05", ParsingMethodTypes::withArgs([this](const std::string& d) {
                      syncDataAmount(d, CommandCase::syncDataAmount);
                  }));
    table.emplace("03", ParsingMethodTypes::withArgs([this](const std::string& d) {
                      syncDataAmount(d, CommandCase::numberOfCycleToUpload);
                  }));
    table.emplace("04",
                  ParsingMethodTypes::withArgs([this](const std::string& d) { getSystemData(d); }));
    setInstructions(std::move(table));
}

void ReadInternalParamsResponse::setErrorHandlers() {
    struct Row {
        std::uint8_t status;
        StatusCode code;
        const char* logLine;
    };
    // Status 3 has no row, so no handler is set for it here.
    const std::vector<Row> rows{
        {1, StatusCode::rcCRCError(kResponseType), "RC CRC ERROR"},
        {2, StatusCode(StatusCode::Case::uartRobotSentError), "UART Robot SEND ERROR"},
        {4, StatusCode::invalidCMDError(kResponseType), "Invalid CMD"},
        {5, StatusCode::robotACKTimeout(kResponseType), "Robot ACK TIMEOUT"},
        {6, StatusCode::robotAckBadCSM2CRCError(kResponseType), "Robot Bad CSM"},
    };
    std::map<std::uint8_t, ErrorHandler> table;
    for (const auto& row : rows) {
        // The handler outlives this method and its rows, so it takes a copy of the status code.
        // The log line can stay a plain pointer because it points at a string literal.
        table.emplace(row.status, [this, code = row.code, line = row.logLine] {
            KIT_LOG(line);
            report(Response::error(Errors::readInternalParametersError(code)));
        });
    }
    ResponseProfile::setErrorHandlers(std::move(table));
}

// ------------------------------------------------------------ power supply

void ReadInternalParamsResponse::pwsInternalParamsParseFrom(const std::string& data) {
    const detail::AnswerRecord record(data);
    // Passing this check proves no more than the time zone at bytes 63-64. The fields behind it,
    // up to the cycle times at 217, may still be absent, which is why each parser below tests its
    // own bytes.
    if (!record.holds(kTimeZone, 2)) {
        // Without its time zone the record is cut short: reporting it would
        // replace the known settings with empty ones.
        return;
    }
    const ApplicationCommand command(CommandCase::readInternalParamsPWS);
    parseTimeZone(record);
    parseFeatureEn(record);
    parsePwsVersion(record);
    // Up to three reports leave under this one command, told apart by their value: false here, the
    // cycle-time map from parseCycleTimes when it is readable, and the filled holder at the end.
    report(Response::success(kProfile, command, false));
    // Weekly and delay come before parseCycleTimes, which fills the cycle times into the modes
    // these two create. Run later, they would put models without cycle times into the holder.
    parseWeekly(record);
    parseDelay(record);
    parseCycleTimes(record);
    parseWifiSSID(record);
    report(Response::success(kProfile, command, m_internalPwsData));
}

void ReadInternalParamsResponse::parseTimeZone(const detail::AnswerRecord& record) {
    // The bytes FE D4 read as 65236; narrowing that to a signed 16-bit number gives -300, five
    // hours west of GMT.
    const auto raw = record.number(kTimeZone, 2);
    if (!raw) {
        return;
    }
    // The power supply keeps the zone as the kit writes it: minutes east of
    // GMT as a signed 16-bit number (GMT-5 is FE D4).
    const auto minutes = static_cast<std::int16_t>(static_cast<std::uint16_t>(*raw));
    // The holder takes the zone once the store has accepted it. A refused value leaves the
    // holder's zone as it was, and the rest of the record is still read.
    if (!RobotTimeZoneStore::store(minutes)) {
        return;  // not a zone any place on earth has
    }
    m_internalPwsData->robotTimeZone = minutes;
}

void ReadInternalParamsResponse::parseFeatureEn(const detail::AnswerRecord& record) {
    const auto byte = record.byte(kFeatureByte);
    // An unreadable byte still creates a model, from nothing instead of from bits.
    m_internalPwsData->createModel(byte ? std::optional(bits(*byte)) : std::nullopt);
}

void ReadInternalParamsResponse::parsePwsVersion(const detail::AnswerRecord& record) {
    const auto major = record.byte(kVersionMajor);
    // The minor part is two bytes wide, 40-41, next to a one-byte major part at 39. If either is
    // unreadable, the version in the holder stays untouched.
    const auto minor = record.number(kVersionMinor, 2);
    if (major && minor) {
        m_internalPwsData->pwsSWVersion = twoDigits(*major, *minor);
    }
}

void ReadInternalParamsResponse::parseWeekly(const detail::AnswerRecord& record) {
    // The flag is inverted: 0 means repeat. Any other value, and a missing byte as well, gives
    // false, because an empty optional does not equal one that holds 0.
    const bool repeat = record.byte(kRepeatFlag) == std::optional<std::uint8_t>(0);
    // The slots are read without cycle times here; parseCycleTimes hands them the map afterwards.
    auto slots = detail::WeeklySlotReader::slots(record, kWeeklySlots,
                                                 detail::WeeklySlotReader::CycleTime::none);
    // A record that ends before byte 213 gets trigger 0, and the weekly model is replaced all the
    // same.
    const int trigger = record.byte(kWeeklyTrigger).value_or(0);
    m_internalPwsData->weeklyModel =
        std::make_shared<WeeklyModel>(std::move(slots), repeat, trigger);
}

void ReadInternalParamsResponse::parseDelay(const detail::AnswerRecord& record) {
    const auto trigger = record.byte(kDelay);
    const auto enabled = record.byte(kDelay + 2);
    const auto hour = record.byte(kDelay + 3);
    const auto minute = record.byte(kDelay + 4);
    const auto mode = record.byte(kDelay + 5);
    // The delay block spans bytes 108-113. Byte 109 is not used, yet it counts towards the six
    // that must be present. An incomplete block leaves the delay model as it was, so later steps
    // have to allow for there being none.
    if (!record.holds(kDelay, 6) || !trigger || !enabled || !hour || !minute || !mode) {
        return;
    }
    // An hour and minute that give no start do not drop the block: the date is then made from
    // nothing, and the model still carries mode, trigger and enabled flag.
    const auto start = RobotDate::makeDelayStart(*hour, *minute);
    const auto date = RobotDate::make(start ? start->value() : std::nullopt);
    // Exactly 1 enables the delay; a value such as 2 counts as disabled.
    auto operation = std::make_shared<TaskOperation>(
        CleaningModeInfoModel(CleaningModeModel::byByte(*mode)), date, *enabled == 1);
    m_internalPwsData->delayModel = DelayModel(std::move(operation), *trigger);
}

void ReadInternalParamsResponse::parseCycleTimes(const detail::AnswerRecord& record) {
    // Ten groups of two bytes fill bytes 217-236. A record that ends earlier yields no map at all,
    // even if several groups could be read.
    if (!record.holds(kCycleTimes, 2 * kCycleTimeGroups)) {
        return;
    }
    std::array<std::optional<std::uint64_t>, kCycleTimeGroups> groups;
    std::size_t readable = 0;
    for (std::size_t g = 0; g < kCycleTimeGroups; ++g) {
        // Group g starts at byte 217 + 2g, so group 3, floorOnly, is bytes 223-224. The bytes 00
        // 78 there give 120.
        groups[g] = record.number(kCycleTimes + 2 * g, 2);
        readable += groups[g] ? 1 : 0;
    }
    // One unreadable group out of ten is tolerated; with two, the whole map is dropped.
    if (readable < kMinimumCycleTimes) {
        return;
    }
    using M = CleaningModeModel;
    const bool smart = SessionReader::current()->isSmartRobot();
    // The order of the keys is the order of the groups in the record, so moving an entry would
    // assign times to the wrong mode. Just the first one depends on the robot: allSurfaces for a
    // smart one, regular otherwise.
    const std::array<M, kCycleTimeGroups> keys{smart ? M(M::allSurfaces) : M(M::regular),
                                               M::short_,
                                               M::cove,
                                               M::floorOnly,
                                               M::waterLine,
                                               M::ultraClean,
                                               M::spot,
                                               M::wallOnly,
                                               M::ticTac,
                                               M::custom};
    CleaningModeCycleTimes map;
    // An unreadable group leaves out its own mode; no later value moves.
    for (std::size_t g = 0; g < kCycleTimeGroups; ++g) {
        if (groups[g]) {
            map[keys[g]] = static_cast<int>(*groups[g]);
        }
    }
    report(
        Response::success(kProfile, ApplicationCommand(CommandCase::readInternalParamsPWS), map));
    // parseDelay may have left no model, so each link down to the mode is tested before use.
    if (m_internalPwsData->delayModel && m_internalPwsData->delayModel->operation &&
        m_internalPwsData->delayModel->operation->cleaningMode) {
        m_internalPwsData->delayModel->operation->cleaningMode->setCycleTime(map);
    }
    if (m_internalPwsData->weeklyModel && m_internalPwsData->weeklyModel->operations) {
        for (const auto& slot : *m_internalPwsData->weeklyModel->operations) {
            // A slot may be empty or have no mode; it is passed over and the others still get the
            // map.
            if (slot && slot->cleaningMode) {
                slot->cleaningMode->setCycleTime(map);
            }
        }
    }
}

void ReadInternalParamsResponse::parseWifiSSID(const detail::AnswerRecord& record) {
    const auto lengthText = record.field(kWifiName, 1);
    if (!lengthText) {
        return;
    }
    std::string lower = *lengthText;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const auto length = record.byte(kWifiName);
    // This test has to precede the length check. The marker reads as 255 and would otherwise count
    // as too long, which clears the name, whereas an unset name leaves the holder unchanged.
    if (lower == undefinedValue || !length) {
        return;
    }
    // The name field has room for 32 bytes. A greater length cannot be a real one, so the name
    // becomes an empty string instead of running into the data behind it.
    if (*length > kWifiNameBytes) {
        m_internalPwsData->robotCurrentWifiNetwork = std::string();
        return;
    }
    // The name follows its length byte: a length of 5 takes bytes 119-123, which are then turned
    // from hexadecimal into characters.
    const auto name = record.field(kWifiName + 1, *length);
    if (!name) {
        return;  // the record ends inside the name
    }
    m_internalPwsData->robotCurrentWifiNetwork = hex2Ascii(*name);
}

// ------------------------------------------------------------ robot

void ReadInternalParamsResponse::robotInternalParamsParseFrom(const std::string& data) {
    const detail::AnswerRecord record(data);
    if (!record.holds(kTurnOnCount, 2)) {
        // Without its turn-on count the record is cut short: reporting it would
        // reset the count that numbers the robot's cleaning cycles.
        return;
    }
    parseLedParams(record);
    parseTurnOnCount(record);
    // The type is stored low byte first: 20 03 is 800 and BC 02 is 700. These two types keep their
    // version at bytes 152-154; any other type, or an unreadable one, is read from 168-169.
    const auto type = record.littleEndian(kRobotType, 2);
    if (type && (*type == 800 || *type == 700)) {
        parseRobotVersion(record);
    } else {
        parseVorKRobotsVersion(record);
    }
    // This step reports the current mode by itself and stores nothing in the holder, so the mode
    // goes out before the holder does.
    parseCleaningMode(record);
    report(Response::success(kProfile, ApplicationCommand(CommandCase::readInternalsParams),
                             m_internalRobotData));
}

void ReadInternalParamsResponse::parseLedParams(const detail::AnswerRecord& record) {
    const auto byte = record.byte(kLedByte);
    if (!byte) {
        return;
    }
    // The upper five bits hold the number that is scaled below. Under 8 they are all zero, and the
    // light is reported as off with neither mode nor number.
    if (*byte < 8) {
        m_internalRobotData->ledModel = LedModel(std::nullopt, std::nullopt, false);
        return;
    }
    std::string mode = "1";
    // Bit 0 wins over bits 1 and 2. For example, 0x51 is 81: bit 0 is set, so the mode is "3", and
    // 81 / 8 = 10 gives 50. For 0x42, or 66, the mode is "2" and the number 8 * 5 = 40.
    if (*byte & 0x01) {
        mode = "3";
    } else if (*byte & 0x06) {
        mode = "2";
    }
    m_internalRobotData->ledModel = LedModel(mode, (*byte / 8) * 5, true);
}

void ReadInternalParamsResponse::parseTurnOnCount(const detail::AnswerRecord& record) {
    // Low byte first, unlike the power supply's numbers: 2C 01 is 300.
    if (const auto count = record.littleEndian(kTurnOnCount, 2)) {
        m_internalRobotData->robotTurnOnCount = static_cast<std::int64_t>(*count);
    }
}

void ReadInternalParamsResponse::parseRobotVersion(const detail::AnswerRecord& record) {
    const auto major = record.byte(kRobotVersionMajor);
    // Bytes 02 0F 00 give "02.15"; the minor part has its low byte first.
    const auto minor = record.littleEndian(kRobotVersionMinor, 2);
    if (major && minor) {
        m_internalRobotData->robotSWVersion = twoDigits(*major, *minor);
    }
}

void ReadInternalParamsResponse::parseVorKRobotsVersion(const detail::AnswerRecord& record) {
    // The two bytes are kept as text in flipped order, not formatted as numbers. A missing field
    // clears the version, whereas parseRobotVersion would leave the old one.
    const auto field = record.field(kOtherRobotVersion, 2);
    m_internalRobotData->robotSWVersion = field ? detail::flipBytes(*field) : std::string();
}

void ReadInternalParamsResponse::parseCleaningMode(const detail::AnswerRecord& record) {
    const auto byte = record.byte(kCurrentMode);
    if (!byte) {
        return;
    }
    // The cycle time is optional: without it the mode is still reported, with an empty time.
    std::optional<int> cycle;
    if (const auto minutes = record.littleEndian(kModeCycleTime, 2)) {
        cycle = static_cast<int>(*minutes);
    }
    report(Response::success(kProfile, ApplicationCommand(CommandCase::readInternalsParams),
                             CleaningModeInfoModel(CleaningModeModel::byByte(*byte), cycle)));
}

// ------------------------------------------------------------ history upload

void ReadInternalParamsResponse::syncDataAmount(const std::string& data, CommandCase command) {
    // Hexadecimal digits only: a sign is no part of a count.
    for (char c : data) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return;
        }
    }
    // The text 012C gives a count of 300. Text that cannot be converted reports nothing.
    const auto count = hex2Decimal(data);
    if (!count) {
        return;
    }
    report(Response::success(kProfile, ApplicationCommand(command), *count));
}

void ReadInternalParamsResponse::getSystemData(const std::string& data) {
    // The block is not decoded or checked here, and it is labelled BankA whatever it contains.
    report(
        Response::success(kProfile, ApplicationCommand::getSystemData(DataBankType::BankA), data));
}

}  // namespace quellarion
