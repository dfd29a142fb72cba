/*
 * Puts the power supply's text notifications together into hexadecimal frames, checks them, and
 * turns each sound one into changed session data and reports to the delegate.
 * receiveNotification() drives the loop: addData() and examine() fill and cut the buffer, parse()
 * gives a whole frame to AnswerDispatcher, and the findings come in through finishParsing(), which
 * sorts them by profile and command. Most answers are compared with the held data first, so that a
 * repeated value is not reported again. A cloud status can also start the move from Bluetooth to
 * Wi-Fi, whose state is shared with the one kept switch completion.
 */
#include "ble/BLEResponseManager.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "account/RobotServerModel.h"
#include "ble/BLEQueueManager.h"
#include "ble/QuellarionBLEManager.h"
#include "foundation/HexConversions.h"
#include "foundation/SDKLogger.h"
#include "model/holders/WeeklyModel.h"
#include "model/session/TransportChoice.h"
#include "model/state/TempAndIOWaterObject.h"
#include "platform/Runtime.h"
#include "protocol/answers/AnswerDispatcher.h"
#include "protocol/answers/ReadParametersFromPWSResponse.h"
#include "protocol/commands/DataBankType.h"
#include "protocol/session/QuellarionDataProtocol.h"
#include "protocol/session/ResponseManagerProtocol.h"

namespace quellarion {

namespace {

bool isHex(char c) {
    // std::isxdigit is undefined for negative values, and a plain char above 127 may be negative,
    // hence the cast.
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// An empty text counts as hexadecimal, so callers check the length before they cut out the slice
// they pass.
bool allHex(std::string_view text) {
    for (char c : text) {
        if (!isHex(c)) {
            return false;
        }
    }
    return true;
}

// The data length of a frame whose head starts `text`: four hexadecimal
// digits from 1 to 512.
std::optional<std::uint16_t> lengthField(std::string_view text) {
    if (text.size() < BLEResponseManager::k_lengthWithoutData) {
        return std::nullopt;
    }
    // The head is read by position: 0-1 "ab", 2-3 path, 4-7 profile, 8-9 command, 10-13 data
    // length. The size check above must come first, since substr() throws when it starts past the
    // end.
    const auto field = text.substr(10, 4);
    if (!allHex(field)) {
        return std::nullopt;
    }
    const auto value = hex2Decimal(field);
    // The length counts data bytes, not digits: "0200" is 512 and passes, while "0201" (513) and
    // "0000" are refused. The bound keeps a damaged length from making examine() wait for a huge
    // frame, and lets the value fit in 16 bits.
    if (!value || *value < 1 || *value > BLEResponseManager::kMaximumDataLength) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*value);
}

// A notification that opens a frame: "ab", a hexadecimal path, a known
// profile, a hexadecimal command and a usable length.
bool startsWithFrameHeader(std::string_view text) {
    // Decides in addData() whether a notification continues the pending answer or opens a new one.
    // The more head fields have to fit, the less likely a piece of answer data is taken for a new
    // head.
    if (text.size() < BLEResponseManager::k_lengthWithoutData) {
        return false;
    }
    if (std::tolower(static_cast<unsigned char>(text[0])) != 'a' ||
        std::tolower(static_cast<unsigned char>(text[1])) != 'b') {
        return false;
    }
    if (!allHex(text.substr(2, 12))) {
        return false;
    }
    // The profile is looked up in upper case, so the digits may arrive in either case.
    std::string profile(text.substr(4, 4));
    for (char& c : profile) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return ProfileAPI::fromRawValue(profile).has_value() && lengthField(text).has_value();
}

}  // namespace

// Objects are made here because the timeout handler needs a shared_ptr to point at. When the
// running command times out, the half-received answer is dropped, so that its remains are not
// joined to the answer of the next command. The handler holds the manager weakly and the manager
// holds the queue weakly, so neither keeps the other alive. If the queue is already gone, the
// manager is returned without a handler.
std::shared_ptr<BLEResponseManager> BLEResponseManager::make(
    std::weak_ptr<BLEQueueManager> queueManager) {
    auto manager = std::make_shared<BLEResponseManager>(ConstructionKey{}, queueManager);
    if (const auto queue = queueManager.lock()) {
        queue->setRunningCommandTimeoutHandler([weak = std::weak_ptr<BLEResponseManager>(manager)] {
            if (const auto self = weak.lock()) {
                self->resetReassembly();
            }
        });
    }
    return manager;
}

BLEResponseManager::BLEResponseManager(ConstructionKey, std::weak_ptr<BLEQueueManager> queueManager)
    : m_queueManager(std::move(queueManager)),
      m_switchDeadline(platform::Runtime::current().mainQueue()) {}

// Handles everything one notification completes, not just one answer. If it ends answer 1 and
// holds answer 2 whole, the first pass parses answer 1 and leaves the surplus in the buffer,
// examine() cuts out answer 2, and the second pass parses that. The returned status is that of the
// first step; what follows from the surplus shows only in its effects, a parse or a retry.
ReceivingDataStatus BLEResponseManager::receiveNotification(std::string_view text) {
    const ReceivingDataStatus first = addData(text);
    ReceivingDataStatus status = first;
    for (;;) {
        switch (status) {
            case ReceivingDataStatus::complete:
                parse();
                break;
            case ReceivingDataStatus::badLength:
            case ReceivingDataStatus::badChecksum:
                // A damaged answer is not passed on; the queue is asked to retry the running
                // command instead. After a bad checksum only the damaged frame is gone, so the
                // loop still looks at what came behind it.
                retryRunningCommand();
                break;
            case ReceivingDataStatus::incomplete:
                // What is left is the start of a frame and stays in the buffer for the next
                // notification.
                return first;
        }
        if (m_buffer.empty()) {
            return first;
        }
        // The surplus of this notification may hold the next answer whole.
        status = examine();
    }
}

ReceivingDataStatus BLEResponseManager::addData(std::string_view from) {
    if (!m_buffer.empty() && startsWithFrameHeader(from)) {
        // The rest of the pending answer was lost: this notification opens the next.
        resetReassembly();
    }
    // With nothing pending, a text shorter than a head cannot open a frame. It is refused without
    // entering the buffer, where it would spoil the next frame.
    if (m_buffer.empty() && from.size() < k_lengthWithoutData) {
        return ReceivingDataStatus::badLength;
    }
    m_buffer.append(from);
    return examine();
}

// Takes at most one frame off the front of the buffer. It adds nothing itself, so
// receiveNotification() can call it again for the surplus.
ReceivingDataStatus BLEResponseManager::examine() {
    // Zero means that the length of the frame at the front is not known yet. Once read it is kept
    // across notifications, so the head is evaluated once per frame.
    if (m_bufferFullLength == 0) {
        if (m_buffer.size() < k_lengthWithoutData) {
            return ReceivingDataStatus::incomplete;
        }
        const auto length = lengthField(m_buffer);
        if (!length) {
            // Without a usable length the end of the frame cannot be found, so the whole buffer
            // goes, surplus included. This also leaves the buffer empty, which ends the loop in
            // receiveNotification().
            resetReassembly();
            return ReceivingDataStatus::badLength;
        }
        // Each data byte is two digits. A length field of "0010" is 16 bytes, so the frame is 32
        // digits plus the head and the checksum.
        m_bufferFullLength = 2 * std::uint64_t{*length} + k_lengthWithoutData + k_checkSumLength;
    }
    if (m_buffer.size() < m_bufferFullLength) {
        return ReceivingDataStatus::incomplete;
    }
    // This is a view into m_buffer and is invalid after the erase below, so the fields and the
    // checksum are worked out first.
    const std::string_view answer = std::string_view(m_buffer).substr(0, m_bufferFullLength);
    auto fields = AckArgs::fromHexText(answer);
    const bool sound = fields && validateCheckSum(answer, fields->dataLength);
    m_buffer.erase(0, m_bufferFullLength);
    m_bufferFullLength = 0;
    if (!sound) {
        // m_ackArgs may still hold the fields of an earlier answer; the cleared flag is what keeps
        // parse() from dispatching them again.
        m_answerReady = false;
        return ReceivingDataStatus::badChecksum;
    }
    m_ackArgs = std::move(fields);
    m_answerReady = true;
    return ReceivingDataStatus::complete;
}

bool BLEResponseManager::validateCheckSum(std::string_view answer, std::uint16_t dataLength) const {
    // The low 16 bits of the sum of the frame's bytes, in four hexadecimal digits.
    const std::size_t bodyLength = k_lengthWithoutData + 2 * std::size_t{dataLength};
    if (answer.size() < bodyLength + k_checkSumLength) {
        return false;
    }
    // The sum runs over head and data, two digits to a byte, without the checksum itself. It can
    // pass 16 bits: 512 data bytes of FF alone add up to 0x1FE00, of which only FE00 is compared,
    // hence the mask at the end. 32 bits hold the largest frame with ease.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < bodyLength; i += 2) {
        const int high = hexDigit(answer[i]);
        const int low = hexDigit(answer[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        sum += static_cast<std::uint32_t>(high * 16 + low);
    }
    std::uint32_t received = 0;
    for (std::size_t i = 0; i < k_checkSumLength; ++i) {
        // The digits are read most significant first and compared as a number, so upper and lower
        // case checksums are equal.
        const int digit = hexDigit(answer[bodyLength + i]);
        if (digit < 0) {
            return false;
        }
        received = received * 16 + static_cast<std::uint32_t>(digit);
    }
    return received == (sum & 0xFFFFu);
}

void BLEResponseManager::parse() {
    if (!m_answerReady || !m_ackArgs) {
        return;
    }
    // Cleared before the dispatch, so that one answer is dispatched once, even if parse() is
    // entered again meanwhile.
    m_answerReady = false;
    const auto queue = m_queueManager.lock();
    if (!queue) {
        return;  // the connection is gone: nothing decides on the answer
    }
    // Keeps this object alive until the dispatch is over, even if something called from it lets go
    // of the last other owner. The locked queue is held in the same way.
    auto self = shared_from_this();
    // Taken before the dispatch, which is handed the queue and may change what is running.
    // historyBlock() reads it to learn which request the answer belongs to, and it is valid only
    // while the dispatch runs.
    m_answering = queue->runningOperationData();
    const std::weak_ptr<BLEQueueManagerProtocol> weakQueue = queue;
    (void)AnswerDispatcher::dispatch(*m_ackArgs, weakQueue, weak_from_this());
    m_answering.reset();
}

void BLEResponseManager::resetReassembly() {
    // The three fields belong together: a length left over from a dropped frame would be applied
    // to the next one.
    m_buffer.clear();
    m_bufferFullLength = 0;
    m_answerReady = false;
}

// Puts new holders in place rather than clearing the old ones, so anyone still holding a reported
// object keeps its values. Frame reassembly and a running move are not touched.
void BLEResponseManager::resetData() {
    systemData = std::make_shared<SystemDataFromPWS>();
    historyData = std::make_shared<HistoryDataFromRobot>();
    internalPwsData = std::make_shared<InternalPWSParamsData>();
    internalRobotData = std::make_shared<InternalRobotParamsData>();
}

void BLEResponseManager::retryRunningCommand() {
    if (const auto queue = m_queueManager.lock()) {
        queue->topOperationRetryIfNeeded();
    }
}

// ---------------------------------------------------------------------------
// Dispatch of the parsers' findings

void BLEResponseManager::finishParsing(const Response& response) {
    // Entry point for what the parsers found. A success without both profile and command is
    // dropped, since handleSuccess() could not sort it, and a plain success text causes no report.
    switch (response.kind()) {
        case Response::Kind::error:
            if (response.error()) {
                handleError(*response.error());
            }
            return;
        case Response::Kind::successText:
            return;
        case Response::Kind::success:
            if (response.profile() && response.command()) {
                handleSuccess(*response.profile(), *response.command(), response.value());
            }
            return;
    }
}

void BLEResponseManager::report(const ApplicationCommand& command, const ResponseData& data,
                                const StatusCode& status) {
    // The delegate is held weakly; without one the report is dropped, while changes made to the
    // held data stay.
    if (const auto target = delegate.lock()) {
        target->observeDataResponse(command, data, status);
    }
}

void BLEResponseManager::reportSuccess(const ApplicationCommand& command,
                                       const ResponseData& data) {
    report(command, data, StatusCode(StatusCode::Case::Success));
}

void BLEResponseManager::handleError(const Errors& error) {
    using Case = StatusCode::Case;
    // Some Wi-Fi errors are reported as a wifiParams command with empty arguments, the same form
    // that announces success once the parameters took effect.
    const ApplicationCommand noNetworks = ApplicationCommand::wifiParams(CommandArguments{});
    switch (error.kind()) {
        case Errors::Kind::wifiParams:
            // Only this kind leaves the switch; its cases are told apart by the inner Wi-Fi error
            // further down.
            break;
        case Errors::Kind::writeParametersToPwsError:
        case Errors::Kind::readParametersFromPwsError:
        case Errors::Kind::readInternalParametersError:
            if (error.status()) {
                // These errors carry a status but no command to answer, so they are reported under
                // the unknown command, and not at all when the status is missing.
                report(ApplicationCommand(CommandCase::unknown), {}, *error.status());
            }
            return;
        case Errors::Kind::resetFilterIndicator:
            KIT_LOG("Robot Response - Reset Filter Indicator Failed");
            report(ApplicationCommand(CommandCase::resetFilterIndication), {},
                   StatusCode(Case::resetFilterIndicatorError));
            return;
    }
    const auto wifi = error.wifiError();
    if (!wifi) {
        return;
    }
    switch (*wifi) {
        case WifiParamsError::timeZoneError:
            KIT_LOG("PWS_Wifi Response - time zone error");
            report(ApplicationCommand(CommandCase::timeZone), {}, StatusCode(Case::timezoneError));
            return;
        case WifiParamsError::noWifiSignal:
            KIT_LOG("PWS_Wifi Response - no wifi signal");
            report(noNetworks, {}, StatusCode(Case::noWifiSignal));
            return;
        case WifiParamsError::cantConnectToWifi: {
            KIT_LOG("PWS_Wifi Response - cannot connect to wifi");
            // The changed state is reported first, then a kept switch is completed, then the
            // failure itself is reported. The switch ends here even while a move is running; the
            // move's own result then finds no completion left and calls nothing.
            systemData->setDataFromPWS(std::string("NDF"));
            reportSuccess(ApplicationCommand(CommandCase::readPSState), systemData);
            completeSwitch(false, StatusCode(Case::cantConnectToWifi).dictionary());
            report(ApplicationCommand(CommandCase::wifiConnenctionStatus), {},
                   StatusCode(Case::cantConnectToWifi));
            return;
        }
        case WifiParamsError::wrongPassword:
            KIT_LOG("PWS_Wifi Response - Wrong password");
            report(noNetworks, {}, StatusCode(Case::wrongPassword));
            return;
        case WifiParamsError::cantConnectToAWS:
            systemData->setDataFromPWS(std::string("NDF"));
            reportSuccess(ApplicationCommand(CommandCase::readPSState), systemData);
            KIT_LOG("PWS_Wifi Response - cannot connect to aws");
            report(ApplicationCommand(CommandCase::AWSconnectionStatus), {},
                   StatusCode(Case::cantConnectToAWS));
            // No move can follow: a switch waiting for one hears why. A move
            // already under way gives its own result.
            if (!tryConnectTOAWS) {
                completeSwitch(false, StatusCode(Case::cantConnectToAWS).dictionary());
            }
            return;
        case WifiParamsError::PWSiPAddress:
            KIT_LOG("PWS_Wifi Response - pws IP address error");
            report(ApplicationCommand(CommandCase::wifiConnenctionStatus), {},
                   StatusCode(Case::PWSiPAddressError));
            return;
    }
}

void BLEResponseManager::handleSuccess(ProfileNames profile, const ApplicationCommand& command,
                                       const ResponseData& data) {
    // Each profile has its own handler, because the meaning of a command's data depends on the
    // profile. The profiles at the end are accepted and cause no report.
    switch (profile) {
        case ProfileNames::CommandsToRobot:
            robotCommandAnswer(command, data);
            return;
        case ProfileNames::CommandsToPWS:
            pwsCommandAnswer(command, data);
            return;
        case ProfileNames::WriteParametersToPws:
            pwsSettingAnswer(command, data);
            return;
        case ProfileNames::ReadParametersFromPWS:
            pwsReadAnswer(command, data);
            return;
        case ProfileNames::ReadInternalsParams:
            internalAnswer(command, data);
            return;
        case ProfileNames::SendWifParameters:
            networkAnswer(command, data);
            return;
        case ProfileNames::WriteParametersToRobot:
        case ProfileNames::ReadParametersFromRobot:
        case ProfileNames::UploadBurnFirmware:
        case ProfileNames::GetStatusRead:
        case ProfileNames::ProductionTesterTechnicianApp:
            return;
    }
}

void BLEResponseManager::robotCommandAnswer(const ApplicationCommand& command,
                                            const ResponseData& data) {
    switch (command.kind()) {
        case CommandCase::led: {
            const auto* led = std::get_if<LedModel>(&data);
            // An acknowledgement that repeats the held value changes nothing and is not reported.
            if (!led || internalRobotData->ledModel == *led) {
                return;
            }
            internalRobotData->ledModel = *led;
            // Robot data is reported only once the power supply's internal parameters have been
            // read, and the settings of the power supply wait for the robot's in the same way. A
            // change that comes earlier is stored without a report.
            if (internalPwsData->didSet) {
                reportSuccess(ApplicationCommand::led(*led), internalRobotData);
            }
            return;
        }
        case CommandCase::resetFilterIndication:
            KIT_LOG("Robot Confirm - Reset Filter Indicator Success");
            reportSuccess(command);
            return;
        default:
            return;
    }
}

void BLEResponseManager::pwsCommandAnswer(const ApplicationCommand& command,
                                          const ResponseData& data) {
    switch (command.kind()) {
        case CommandCase::shutdownBrisken:
            KIT_LOG("PWS Confirm - Cleaner Stop");
            reportSuccess(command);
            return;
        case CommandCase::startUpBrisken:
            KIT_LOG("PWS Confirm - Cleaner Start");
            reportSuccess(command);
            return;
        case CommandCase::temperature: {
            const auto* reading = std::get_if<std::shared_ptr<TempAndIOWaterObject>>(&data);
            if (!reading || !*reading) {
                return;
            }
            KIT_LOG("Temperature - Data: " + Value((*reading)->toDict()).json());
            // A reading is passed on each time, even when it equals the last one, and is not kept
            // here.
            reportSuccess(command, *reading);
            return;
        }
        case CommandCase::systemStatus07: {
            const auto* state = std::get_if<std::shared_ptr<SystemDataFromPWS>>(&data);
            if (!state || !*state) {
                return;
            }
            KIT_LOG("PWS Send State - Data: " + Value((*state)->toDict()).json());
            // The answer is merged into the live state, and the delegate gets that merged object
            // rather than the answer's own. Nothing is reported when the merge returns false.
            if (systemData->updateWithSystemObject(**state)) {
                reportSuccess(command, systemData);
            }
            return;
        }
        default:
            return;
    }
}

void BLEResponseManager::pwsSettingAnswer(const ApplicationCommand& command,
                                          const ResponseData& data) {
    switch (command.kind()) {
        case CommandCase::weeklyTimerSettings:
        case CommandCase::weeklySingleDay: {
            const auto* weekly = std::get_if<std::shared_ptr<WeeklyModel>>(&data);
            if (!weekly || !*weekly) {
                return;
            }
            // Both the weekly and the single-day acknowledgement are compared as a whole weekly
            // timer; an equal one ends here.
            if (internalPwsData->weeklyModel && internalPwsData->weeklyModel->isEqual(**weekly)) {
                return;
            }
            internalPwsData->weeklyModel = *weekly;
            if (internalRobotData->didSet) {
                // Both acknowledgements report the whole weekly timer.
                reportSuccess(ApplicationCommand::weeklyTimerSettings(*weekly), internalPwsData);
            }
            return;
        }
        case CommandCase::delaySettings: {
            const auto* delay = std::get_if<DelayModel>(&data);
            if (!delay || internalPwsData->delayModel == *delay) {
                return;
            }
            internalPwsData->delayModel = *delay;
            if (internalRobotData->didSet) {
                reportSuccess(ApplicationCommand::delaySettings(*delay), internalPwsData);
            }
            return;
        }
        case CommandCase::featureEnableDisable:
            if (const auto* model = std::get_if<QuickModeFeatureModel>(&data)) {
                quickModeAnswer(*model);
            }
            return;
        default:
            return;
    }
}

// Applies an acknowledged quick mode to the list already read from the power supply. Without a
// list, with an unknown type or with an unchanged flag there is nothing to do.
void BLEResponseManager::quickModeAnswer(const QuickModeFeatureModel& model) {
    auto& list = internalPwsData->quickModesModel;
    if (!list || list->empty()) {
        return;
    }
    const auto match = std::find_if(list->begin(), list->end(),
                                    [&](const auto& entry) { return entry.type == model.type; });
    if (match == list->end() || match->isEnabled == model.isEnabled) {
        return;
    }
    // At most one quick mode is on at a time.
    const auto matchIndex = match - list->begin();
    // The matching entry takes the new flag and all others go off. With the first entry on and the
    // second acknowledged as on, only the second stays on; if that one is then acknowledged as
    // off, the whole list is off.
    for (auto it = list->begin(); it != list->end(); ++it) {
        it->isEnabled = (it - list->begin() == matchIndex) ? model.isEnabled : false;
    }
    if (internalRobotData->didSet) {
        reportSuccess(ApplicationCommand::featureEnableDisable(model), internalPwsData);
    }
}

void BLEResponseManager::pwsReadAnswer(const ApplicationCommand& command,
                                       const ResponseData& data) {
    switch (command.kind()) {
        case CommandCase::readPSState: {
            // The power supply's own state reaches the live state where it has
            // a counterpart there (off, on, programming); hold and bist have none.
            const auto* state = std::get_if<PSState>(&data);
            const auto live =
                state ? ReadParametersFromPWSResponse::pwsState(*state) : std::nullopt;
            // Reported only when the live state really changes. A state without a counterpart
            // leaves the last known one in place.
            if (!live || systemData->pwsState == *live) {
                return;
            }
            systemData->pwsState = *live;
            reportSuccess(command, systemData);
            return;
        }
        case CommandCase::getPWSSupportFeatures:
            if (const auto* features = std::get_if<PWSFeatureSupportList>(&data)) {
                reportSuccess(command, *features);
            }
            return;
        default:
            return;
    }
}

void BLEResponseManager::internalAnswer(const ApplicationCommand& command,
                                        const ResponseData& data) {
    // Changes found by either internal read are reported under this one command, the robot's
    // included; the data object tells the receiver what changed.
    const ApplicationCommand internalRead(CommandCase::readInternalParamsPWS);
    switch (command.kind()) {
        case CommandCase::getSystemData:
            if (const auto* block = std::get_if<std::string>(&data)) {
                historyBlock(*block);
            }
            return;
        case CommandCase::readInternalsParams:
        case CommandCase::readInternalParamsPWS:
            break;
        case CommandCase::syncDataAmount:
            if (const auto* count = std::get_if<std::int64_t>(&data)) {
                // The counts are stored and reported on each answer, without a comparison: a
                // repeated count still answers the request that asked for it.
                historyData->numberOfPendingData = *count;
                reportSuccess(command, historyData);
            }
            return;
        case CommandCase::numberOfCycleToUpload:
            if (const auto* count = std::get_if<std::int64_t>(&data)) {
                historyData->numberOfPendingDataFirstUpload = *count;
                reportSuccess(command, historyData);
            }
            return;
        default:
            return;
    }
    // The two internal reads. The cycle-time table and the current mode are
    // taken from either read: the power supply's read carries the table, the
    // robot's the mode.
    if (const auto* table = std::get_if<CleaningModeCycleTimes>(&data)) {
        if (systemData->cleaningModes != *table) {
            systemData->cleaningModes = *table;
            reportSuccess(internalRead, systemData);
        }
        return;
    }
    if (const auto* mode = std::get_if<CleaningModeInfoModel>(&data)) {
        if (systemData->cleaningMode != *mode) {
            systemData->cleaningMode = *mode;
            reportSuccess(internalRead, systemData);
        }
        return;
    }
    if (const auto* robot = std::get_if<std::shared_ptr<InternalRobotParamsData>>(&data)) {
        // The data type must also fit the command, so that a robot block is accepted only from the
        // robot's read. The comparison runs against the held object before it is replaced.
        if (command.kind() != CommandCase::readInternalsParams || !*robot ||
            !internalRobotData->checkAnyDataChange(**robot)) {
            return;
        }
        internalRobotData = *robot;
        // The new object replaces the old one whole, and the flag lives in the object, so it has
        // to be set again after each replacement. It opens the way for reports of the power
        // supply's settings.
        internalRobotData->didSet = true;
        if (internalPwsData->didSet) {
            reportSuccess(internalRead, internalRobotData);
        }
        return;
    }
    if (const auto* pws = std::get_if<std::shared_ptr<InternalPWSParamsData>>(&data)) {
        if (command.kind() != CommandCase::readInternalParamsPWS || !*pws ||
            !internalPwsData->checkAnyDataChange(**pws)) {
            return;
        }
        internalPwsData = *pws;
        // The counterpart of the robot's flag: from here on LED changes and robot parameters can
        // be reported. Of the two reads, the one that comes second is the first to be reported.
        internalPwsData->didSet = true;
        if (internalRobotData->didSet) {
            reportSuccess(internalRead, internalPwsData);
        }
        return;
    }
    // The power supply's read marks its end with a constant false: it says
    // nothing of the smart flag, which only the status answer carries.
}

void BLEResponseManager::networkAnswer(const ApplicationCommand& command,
                                       const ResponseData& data) {
    switch (command.kind()) {
        case CommandCase::wifiParams:
            // The acknowledgement says only that the parameters arrived. The flag is kept until a
            // cloud status shows that they work; cloudConnected() then makes the report.
            didGetWifiParamsAck = true;
            return;
        case CommandCase::wifiConnenctionStatus:
            reportSuccess(command);
            return;
        case CommandCase::AWSconnectionStatus:
            // The live state and both reports go out before cloudConnected(), which may start the
            // move and change the stored connection type.
            systemData->setDataFromPWS(std::string("DF"));
            reportSuccess(ApplicationCommand(CommandCase::readPSState), systemData);
            reportSuccess(command);
            cloudConnected();
            return;
        case CommandCase::getWifiList:
            if (const auto* text = std::get_if<std::string>(&data)) {
                // Only this one text is reported, without data; other texts are ignored. The
                // networks themselves come as a list and are converted to dictionaries for the
                // delegate.
                if (*text == "c4") {
                    reportSuccess(command);
                }
            } else if (const auto* networks = std::get_if<std::vector<WifiNetworkObject>>(&data)) {
                ValueList list;
                list.reserve(networks->size());
                for (const auto& network : *networks) {
                    list.emplace_back(network.toDict());
                }
                reportSuccess(command, std::move(list));
            }
            return;
        default:
            return;
    }
}

// ---------------------------------------------------------------------------
// The automatic move to the cloud

void BLEResponseManager::cloudConnected() {
    const auto choice = TransportChoice::current();
    const ConectivityType stored = choice->conectivityType();
    // A move starts unless one is already running or the user's stored choice is manualBle.
    // Repeated cloud statuses during a move therefore start no second one.
    if (!tryConnectTOAWS && stored != ConectivityType::manualBle) {
        tryConnectTOAWS = true;
        connectionBlockExectued = false;
        m_switchDeadline.cancel();  // the move's result completes a kept switch
        // Each move gets its own number, which its callback carries. If move 3 answers a second
        // time after move 4 has begun, moveResult() sees 3 against 4 and ignores it. Number and
        // flags are set before the connection is asked for, so even an immediate answer is judged
        // correctly.
        const std::uint64_t move = ++m_move;
        const auto selected = QuellarionBLEManager::getSelectedModelFromLocal();
        choice->setConectivityType(ConectivityType::wifi);
        ControllerLink::current()->connectToRobot(
            selected ? selected->motorUnit() : std::nullopt,
            [weak = weak_from_this(), move](bool success, std::optional<StatusDictionary> status,
                                            std::optional<ValueMap>) {
                if (const auto self = weak.lock()) {
                    self->moveResult(move, success, status);
                }
            });
        return;
    }
    if (didGetWifiParamsAck && stored == ConectivityType::manualBle) {
        // The Wi-Fi parameters took effect.
        didGetWifiParamsAck = false;
        reportSuccess(ApplicationCommand::wifiParams(CommandArguments{}));
    }
}

void BLEResponseManager::moveResult(std::uint64_t move, bool success,
                                    const std::optional<StatusDictionary>& status) {
    // Only the first result of the running move counts.
    if (move != m_move || connectionBlockExectued) {
        return;
    }
    connectionBlockExectued = true;
    if (success) {
        finishMoveSuccessfully();
        return;
    }
    // After a failure the stored type returns to ble and the running flag is cleared, so a later
    // cloud status can start a new move.
    completeSwitch(false, status);
    TransportChoice::current()->setConectivityType(ConectivityType::ble);
    tryConnectTOAWS = false;
}

void BLEResponseManager::finishMoveSuccessfully() {
    const auto choice = TransportChoice::current();
    const auto link = ControllerLink::current();
    // Remembered because the type is set to ble for a moment while the link is closed, and must be
    // put back right after.
    const ConectivityType remembered = choice->conectivityType();
    // The Bluetooth link is closed as a Bluetooth disconnection; the session's
    // data stays.
    choice->setConectivityType(ConectivityType::ble);
    // The callback ignores how the disconnection went and tells the controller "connect": for the
    // app the session goes on, now over Wi-Fi. It looks up the shared manager when it runs, so it
    // depends on no object of this moment.
    link->inSessionDicsonnection(false, [](bool, std::optional<StatusDictionary>) {
        if (const auto manager = QuellarionBLEManager::shared()) {
            if (const auto controller = manager->dataDelegate.lock()) {
                controller->connectionStatusChange(RobotConnectionStatus::connect);
            }
        }
    });
    // manualWifi is kept as the user's choice; any other remembered type, ble included, becomes
    // wifi.
    choice->setConectivityType(remembered == ConectivityType::manualWifi
                                   ? ConectivityType::manualWifi
                                   : ConectivityType::wifi);
    link->setSdkMovedFromBleToWifi(true);
    completeSwitch(true, StatusCode(StatusCode::Case::Success).dictionary());
    reportSuccess(ApplicationCommand::wifiParams(CommandArguments{}));
    if (const auto target = delegate.lock()) {
        target->connectivityChanged();
    }
    // Cleared last: until here a further cloud status, even one caused by the calls above, cannot
    // start another move.
    tryConnectTOAWS = false;
}

// ---------------------------------------------------------------------------
// The kept switch completion

void BLEResponseManager::setSwitchConnectivityBlock(ControllerLink::SwitchCompletion block) {
    // Only one completion is kept. The older one is failed before the new one takes its place, but
    // its call is posted, so it does not run inside this method. An empty block just clears the
    // kept one and its deadline.
    if (m_switchConnectivityBlock) {
        failSwitchLater("a newer switch replaced this one");
    }
    m_switchConnectivityBlock = std::move(block);
    m_switchDeadline.cancel();
    if (!m_switchConnectivityBlock || tryConnectTOAWS) {
        return;  // the running move's result completes it
    }
    // Without a running move a cloud status has to come first, and it may never come, so the wait
    // is limited. The timer holds this object weakly and does nothing once it is gone or a move
    // has begun.
    m_switchDeadline.scheduleOnce(kSwitchAnswerTimeout, [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (self && !self->tryConnectTOAWS) {
            self->completeSwitch(
                false, StatusCode::failToSwitchConnection("no cloud status from the power supply")
                           .dictionary());
        }
    });
}

void BLEResponseManager::endSession() {
    // The check is needed because failSwitchLater() calls the block it takes without testing it.
    if (m_switchConnectivityBlock) {
        failSwitchLater("the Bluetooth connection ended");
    }
}

void BLEResponseManager::completeSwitch(bool success, std::optional<StatusDictionary> status) {
    m_switchDeadline.cancel();
    // The block is taken out before it is called. It therefore runs once at most, and one that
    // sets a new switch from inside its call does not have that new block overwritten. With
    // nothing kept, only the deadline is cancelled.
    if (auto block = std::exchange(m_switchConnectivityBlock, nullptr)) {
        block(success, std::move(status));
    }
}

void BLEResponseManager::failSwitchLater(const std::string& why) {
    m_switchDeadline.cancel();
    auto block = std::exchange(m_switchConnectivityBlock, nullptr);
    // The task owns the block and a copy of the reason, and does not refer to this object. The
    // completion is thus still called when the manager ends before the queue reaches the task.
    platform::Runtime::current().mainQueue().post([block = std::move(block), why] {
        block(false, StatusCode::failToSwitchConnection(why).dictionary());
    });
}

void BLEResponseManager::historyBlock(const std::string& block) {
    // Both halves of a record answer the same key: the request that was
    // running says which half this is.
    DataBankType bank = DataBankType::BankA;
    // The first argument of the running request decides, then the command's own payload. If
    // neither names a bank, the block counts as a first half.
    if (m_answering && m_answering->appCommand.kind() == CommandCase::getSystemData) {
        const auto* raw =
            m_answering->data ? argumentAt<std::int64_t>(*m_answering->data, 0) : nullptr;
        if (const auto fromArgs = raw ? dataBankTypeFromRawValue(*raw) : std::nullopt) {
            bank = *fromArgs;
        } else if (const auto* payload =
                       std::get_if<DataBankType>(&m_answering->appCommand.payload())) {
            bank = *payload;
        }
    }
    // A local owner: if the delegate calls resetData() during the report below, the rest of the
    // method still works on the same record.
    const auto record = historyData;
    if (bank == DataBankType::BankA) {
        // A first half starts a new record: a leftover second half is dropped and the text begins
        // again with this block.
        record->currentDataBlockA = block;
        record->currentDataBlockB.reset();
        record->systemData = block;
        if (const auto queue = m_queueManager.lock()) {
            // The second half is requested as soon as the first is in. The request carries its
            // bank as argument and payload, which is how the answer is recognised above. It has no
            // completion of its own; the report follows when the block arrives.
            queue->add(OperationData{ApplicationCommand::getSystemData(DataBankType::BankB),
                                     CommandArguments{std::int64_t{2}}},
                       nullptr);
        }
        return;
    }
    if (!record->currentDataBlockA || record->currentDataBlockB) {
        return;  // a second half without its first
    }
    record->currentDataBlockB = block;
    // The halves are joined in order: "0102" followed by "0304" gives "01020304". The whole record
    // is reported under the BankA command, which began it.
    record->systemData =
        (record->systemData ? *record->systemData : *record->currentDataBlockA) + block;
    reportSuccess(ApplicationCommand::getSystemData(DataBankType::BankA), record);
    // Handed over: the next record starts from an empty pair.
    record->currentDataBlockA.reset();
    record->currentDataBlockB.reset();
}

}  // namespace quellarion
