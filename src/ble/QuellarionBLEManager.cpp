/*
 * Runs the phone's side of one Bluetooth link: it searches for a chosen power supply, works out
 * the robot model it belongs to, connects, waits until it subscribes to the phone's service, and
 * carries commands and answers. startConnectionProcess leads through checkRobotState,
 * centralManagerDidDiscover, connectStep and centralManagerDidConnect to awaitSubscription, and an
 * attempt's outcome goes out through finishAttempt. Attempts are numbered in m_attempt, which late
 * callbacks compare before acting. Commands leave through m_requestManager and notifications enter
 * through m_responseManager, both made new by initilizeManagers. The motor-unit switch on the
 * server runs beside the connection or ahead of it, depending on how the robot was found.
 */
#include "ble/QuellarionBLEManager.h"

#include <algorithm>
#include <utility>

#include "account/ApiService.h"
#include "account/QuellarionApiManager.h"
#include "account/RobotServerModel.h"
#include "ble/BLERequestManager.h"
#include "ble/BLEResponseManager.h"
#include "ble/BLERobotPeripheral.h"
#include "ble/BLEScannerManagerLink.h"
#include "foundation/Analytics.h"
#include "foundation/HexConversions.h"
#include "foundation/QueryEncoding.h"
#include "foundation/SDKLogger.h"
#include "model/holders/BLEScannedRobotModel.h"
#include "model/session/TransportChoice.h"
#include "platform/BleBackend.h"
#include "platform/BleCentralManager.h"
#include "platform/BleService.h"
#include "platform/DefaultsStore.h"
#include "platform/Runtime.h"
#include "protocol/commands/AppCommandMapping.h"
#include "protocol/session/ControllerLink.h"
#include "protocol/session/QuellarionDataProtocol.h"
#include "protocol/session/TransportReports.h"
#include "quellarion/QuellarionRobotControllerProtocol.h"

namespace quellarion {

namespace {

using namespace std::chrono_literals;
// Used twice: once for the wait until Bluetooth is powered on, and again, counted afresh, for
// search and connection together. An attempt begun with the radio off can therefore take close to
// 50 seconds before the subscription wait even starts.
constexpr auto kSearchTimeout = 25s;
constexpr auto kRssiInterval = 5s;

// Built once: every answer that carries data reports it.
const StatusDictionary& success() {
    static const StatusDictionary kSuccess = StatusCode(StatusCode::Case::Success).dictionary();
    return kSuccess;
}
StatusDictionary notFound() {
    return StatusCode(StatusCode::Case::robotNotFoundByBLE).dictionary();
}
StatusDictionary failToDisconnect() {
    return StatusCode::failToDisconnectFromRobot("ble").dictionary();
}

// Null when the model carries no server model or one of another type, so callers test the result
// before they read from it.
std::shared_ptr<RobotServerModel> serverDetails(const BLEScannedRobotModel& model) {
    return std::dynamic_pointer_cast<RobotServerModel>(model.serverModel);
}

// "BLE" when the serial is the name of a Bluetooth power supply, else "IOT".
std::string powerSupplyKind(const std::string& motorUnitSerial) {
    const auto nameAndType = BLEScannerUtiles::getNameAndType(motorUnitSerial);
    return std::string(rawValue(nameAndType ? nameAndType->powerSupplyType : PowerSupplyType::IOT));
}

// The form of one POST call, every value percent-encoded; none when a value
// cannot be encoded (it is never sent in another form).
std::optional<ValueMap> form(std::initializer_list<std::pair<const char*, std::string>> values) {
    ValueMap params;
    for (const auto& [key, value] : values) {
        auto encoded = percentEncodeQueryValue(value);
        if (!encoded) {
            return std::nullopt;
        }
        params.set(key, *encoded);
    }
    return params;
}

// The status of a refusal, when the server gave one.
std::optional<StatusCode> refusal(const QuellarionResponse<ValueMap>& response) {
    if (const auto* refused = response.asFailWithObject()) {
        return refused->status;
    }
    // A status given by the server can also arrive wrapped in a networking error. Other failures
    // carry none, and callers then fall back to networkFailure().
    if (const auto* failed = response.asFail()) {
        if (const auto* status =
                std::get_if<NetworkingErrors::StatusCodeFromServer>(&failed->error.value())) {
            return status->status;
        }
    }
    return std::nullopt;
}

StatusDictionary networkFailure(const QuellarionResponse<ValueMap>& response) {
    if (const auto* failed = response.asFail()) {
        return failed->error.statusDictionary();
    }
    return StatusCode::generalError("Network Error").dictionary();
}

}  // namespace

std::shared_ptr<QuellarionBLEManager> QuellarionBLEManager::makeDefault(platform::Runtime& rt) {
    auto manager = std::make_shared<QuellarionBLEManager>(ConstructionKey{});
    // Registration happens here and not in the constructor because it needs the shared_ptr, which
    // does not exist until make_shared returns.
    manager->m_centralManager->events().addDelegate(manager);
    // The same object also serves as the runtime's BLELinkState layer, so code that asks for the
    // link state sees this manager's live connection.
    rt.setLayer<BLELinkState>(manager);
    return manager;
}

std::shared_ptr<QuellarionBLEManager> QuellarionBLEManager::shared() {
    return platform::Runtime::current().layer<QuellarionBLEManager>();
}

// Members are initialised in the order of their declaration, so m_queue must stay declared before
// the timers that are built from it.
QuellarionBLEManager::QuellarionBLEManager(ConstructionKey)
    : m_queue(platform::Runtime::current().mainQueue()),
      m_centralManager(
          platform::Runtime::current().layer<platform::BleBackend>()->centralManager()),
      m_searchTimeOut(m_queue),
      m_bleInitializationTimer(m_queue),
      m_rssiTimer(m_queue),
      m_subscriptionWait(m_queue) {}

QuellarionBLEManager::~QuellarionBLEManager() {
    m_centralManager->events().removeDelegate(this);
    // Whoever waits to send hears it once, after this object is gone.
    releaseListeners();
}

// ---------------------------------------------------------------------------
// Connection

void QuellarionBLEManager::initilizeManagers() {
    // The old response manager may keep the completion of a switch to the cloud; ending its
    // session lets that caller hear a failure before the manager is replaced.
    if (m_responseManager) {
        m_responseManager->endSession();
    }
    m_requestManager = BLERequestManager::make();
    // The observer remembers the attempt it was made for. startConnectionProcess raises m_attempt
    // before it calls this method, so a late subscription seen by an earlier request manager no
    // longer matches and is dropped.
    m_requestManager->setSubscriptionObserver([weak = weak_from_this(), attempt = m_attempt] {
        auto self = weak.lock();
        if (self && self->m_attempt == attempt) {
            self->powerSupplySubscribed();
        }
    });
    // Needs the new request manager's queue: answers are matched against the command running
    // there, so the two managers must be replaced together and in this order.
    m_responseManager = BLEResponseManager::make(m_requestManager->operationQueueManager());
    m_responseManager->delegate = weak_from_this();
    m_didFindRobot = false;
}

// Starts a new attempt and gives up the one still running. The completion is called later from the
// main queue, not from inside this call, also when the identifier is unusable.
void QuellarionBLEManager::startConnectionProcess(const std::optional<std::string>& robotId,
                                                  StartConnectionBlock completion) {
    // A scanner that listens to the central leaves it to this attempt, so that
    // its own timer cannot stop the attempt's search scan.
    BLEScannerManagerLink::current()->centralTakenByConnection();
    // Raised before anything else is torn down, so that server replies and subscriptions belonging
    // to the former attempt fail their comparison from here on.
    ++m_attempt;
    // An attempt still running is replaced: its caller hears it once.
    finishAttempt(
        false,
        StatusCode::failToConnectToRobot("replaced by a newer connection attempt").dictionary(),
        nullptr);
    // Without this a discovery or a late server reply could still carry the former search on to
    // connectStep.
    m_isRobotActiveBlock = nullptr;
    m_searchTimeOut.cancel();
    m_subscriptionWait.cancel();
    initilizeManagers();
    if (!robotId || !platform::isUuidText(*robotId)) {
        m_queue.post([completion = std::move(completion)] {
            if (completion) {
                completion(false, notFound(), nullptr);
            }
        });
        return;
    }
    // Stored in normalised form because discovery compares normalised identifiers; a difference in
    // spelling alone would otherwise hide the robot.
    m_selectedBLEUUID = platform::normalizedUuid(*robotId);
    m_startConnectionBlock = std::move(completion);
    m_bleInitializationTimer.cancel();
    // The radio is not ready, so the scan waits: centralManagerDidUpdateState resumes the attempt
    // on poweredOn when it finds m_isTryingToConnect set, or the timer ends it after 25 seconds.
    if (m_centralManager->state() != platform::BleManagerState::poweredOn) {
        m_bleInitializationTimer.scheduleOnce(kSearchTimeout, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->searchTimeOutAction();
            }
        });
        m_isTryingToConnect = true;
        return;
    }
    tryToConnect();
}

// The search and the connection are joined by this callback, which endSearch() runs once the robot
// is found and its model settled.
void QuellarionBLEManager::tryToConnect() {
    checkRobotState(
        [weak = weak_from_this()](bool found, std::shared_ptr<platform::BlePeripheral> peripheral) {
            if (auto self = weak.lock()) {
                self->connectStep(found, std::move(peripheral));
            }
        });
}

// Begins the scan and keeps the callback for its end. The timer is not stopped when the robot is
// found: it goes on through a motor-unit switch and the pending connection until
// centralManagerDidConnect cancels it.
void QuellarionBLEManager::checkRobotState(RobotActiveBlock completion) {
    m_searchTimeOut.scheduleOnce(kSearchTimeout, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->searchTimeOutAction();
        }
    });
    m_isRobotActiveBlock = std::move(completion);
    m_centralManager->scanForPeripherals(std::vector<std::string>{kServiceUuid},
                                         {.allowDuplicates = true});
}

void QuellarionBLEManager::endSearch(bool found,
                                     std::shared_ptr<platform::BlePeripheral> peripheral) {
    // Taken out before it is called, so the block runs at most once, and a call after the search
    // timed out or was replaced finds nothing to do.
    if (auto block = std::exchange(m_isRobotActiveBlock, nullptr)) {
        block(found, std::move(peripheral));
    }
}

// Decides what follows the search. With a peripheral the attempt stays open, since its outcome
// arrives in centralManagerDidConnect or centralManagerDidFailToConnect; without one it ends here
// as not found.
void QuellarionBLEManager::connectStep(bool found,
                                       std::shared_ptr<platform::BlePeripheral> peripheral) {
    m_isTryingToConnect = false;
    m_selectedPeripheral = found ? peripheral : nullptr;
    if (found && peripheral) {
        // Only this power supply may subscribe to the phone's service.
        m_requestManager->setConnectedPeripheral(peripheral->identifier());
        m_centralManager->connect(peripheral,
                                  {.notifyOnDisconnection = false, .showPowerAlert = true});
        return;
    }
    finishAttempt(false, notFound(), nullptr);
}

// Serves both the power-on timer and the search timer, so it must cope with a scan that never
// began as well as with a connection still pending.
void QuellarionBLEManager::searchTimeOutAction() {
    m_isTryingToConnect = false;
    // Dropped first: a server reply that arrives after the timeout then calls endSearch() without
    // effect and cannot start a connection.
    m_isRobotActiveBlock = nullptr;
    // A radio that is switched off gets its own status, so the caller can tell it from a robot out
    // of reach. Other states that are not ready end as not found below.
    if (m_centralManager->state() == platform::BleManagerState::poweredOff) {
        finishAttempt(false, StatusCode::generalError("central.state is .poweredOff").dictionary(),
                      nullptr);
        return;
    }
    m_centralManager->stopScan();
    // A connection still pending is given up with the search.
    if (m_selectedPeripheral && !m_isConnected) {
        // A connection request does not end with the scan, so it is withdrawn explicitly. With the
        // selection cleared, a later report about this peripheral fails isSelectedPeripheral() and
        // is ignored.
        m_centralManager->cancelPeripheralConnection(m_selectedPeripheral);
        m_selectedPeripheral = nullptr;
    }
    connectStep(false, nullptr);
}

// Gives the attempt its single outcome. The first call takes the block and later ones find none,
// so the various failure paths may call this without checking whether the attempt is already over.
void QuellarionBLEManager::finishAttempt(bool succeeded, std::optional<StatusDictionary> status,
                                         std::shared_ptr<BLEScannedRobotModel> model) {
    auto block = std::exchange(m_startConnectionBlock, nullptr);
    if (!block) {
        return;
    }
    // Posted rather than called, so a caller that starts another connection from its completion
    // does not re-enter the method that is just finishing.
    m_queue.post([block = std::move(block), succeeded, status = std::move(status),
                  model = std::move(model)] { block(succeeded, status, model); });
}

// Ends the link to the selected peripheral. The completion normally waits for
// centralManagerDidDisconnect; with no peripheral selected it hears a failure instead.
void QuellarionBLEManager::stopConnection(DisconnectBlock completion) {
    if (!m_selectedPeripheral) {
        if (completion) {
            m_queue.post(
                [completion = std::move(completion)] { completion(false, failToDisconnect()); });
        }
        return;
    }
    // A stop still waiting for its disconnection is answered by the same one.
    if (auto earlier = std::exchange(m_disconnectRobotBlock, nullptr)) {
        // Both callers are chained into one block, the earlier first, and hear the same result.
        // Overwriting the stored block would leave the earlier caller without an answer.
        m_disconnectRobotBlock = [earlier = std::move(earlier), completion = std::move(completion)](
                                     bool ok, std::optional<StatusDictionary> status) {
            earlier(ok, status);
            if (completion) {
                completion(ok, status);
            }
        };
    } else {
        m_disconnectRobotBlock = std::move(completion);
    }
    const auto services = m_selectedPeripheral->services();
    // Turns off the notifications that peripheralDidDiscoverCharacteristics turned on, which are
    // those of the first characteristic. Before discovery has finished the lists are empty and
    // there is nothing to turn off.
    if (!services.empty() && !services.front().characteristics.empty()) {
        m_selectedPeripheral->setNotifyValue(false, services.front().uuid,
                                             services.front().characteristics.front().uuid);
    }
    if (m_requestManager) {
        m_requestManager->removeAllServices();
    }
    // The selection is kept after a disconnection, so a second stop for the same robot arrives
    // here and hears success at once instead of waiting for a report.
    if (m_selectedPeripheral->state() == platform::BlePeripheral::ConnectionState::disconnected) {
        // Nothing to cancel: no disconnection report will come.
        if (auto block = std::exchange(m_disconnectRobotBlock, nullptr)) {
            m_queue.post([block = std::move(block)] { block(true, success()); });
        }
        return;
    }
    m_centralManager->cancelPeripheralConnection(m_selectedPeripheral);
}

// Compares identifiers and not pointers, so another object for the same device still counts.
// Nothing matches while no peripheral is selected.
bool QuellarionBLEManager::isSelectedPeripheral(
    const std::shared_ptr<platform::BlePeripheral>& peripheral) const {
    return m_selectedPeripheral && peripheral &&
           m_selectedPeripheral->identifier() == peripheral->identifier();
}

void QuellarionBLEManager::centralManagerDidUpdateState(platform::BleManagerState state) {
    if (state == platform::BleManagerState::poweredOn) {
        // Only an attempt that was held back by the radio is resumed. The flag is cleared first,
        // so a repeated poweredOn report cannot start the scan a second time.
        if (m_isTryingToConnect) {
            m_bleInitializationTimer.cancel();
            m_isTryingToConnect = false;
            tryToConnect();
        }
        return;
    }
    if (state == platform::BleManagerState::poweredOff) {
        // Read before the flag is cleared. A disconnection report that should still arrive finds
        // m_isConnected false and does not tell the delegate again.
        const bool wasConnected = m_isConnected;
        m_isConnected = false;
        m_rssiTimer.cancel();
        if (wasConnected || m_selectedPeripheral) {
            reportConnectionStatus(RobotConnectionStatus::disconnect);
        }
        // Comes before the stop so that an attempt waiting for the subscription fails with the
        // reason given here.
        linkEnded("Bluetooth was turned off before the robot subscribed");
        // The link is gone with the radio: no disconnection report follows.
        stopConnection(nullptr);
        // Whoever asked for a stop is answered now. If stopConnection already found the peripheral
        // disconnected, it has taken the block itself and this finds none, so the answer still
        // goes out once.
        if (auto block = std::exchange(m_disconnectRobotBlock, nullptr)) {
            m_queue.post([block = std::move(block)] { block(true, success()); });
        }
    }
}

// Settles which robot model belongs to the peripheral found. A robot from the scanner's list is
// connected at once, with a needed motor-unit switch running beside it; a robot reached without
// the scanner gets its model from the stored selection, and a needed switch must succeed before
// the connection starts.
void QuellarionBLEManager::centralManagerDidDiscover(
    const std::shared_ptr<platform::BlePeripheral>& peripheral,
    const platform::BleAdvertisement& /*advertisement*/, int rssi) {
    if (!m_selectedBLEUUID || !peripheral || m_didFindRobot || !m_isRobotActiveBlock ||
        platform::normalizedUuid(peripheral->identifier()) != *m_selectedBLEUUID) {
        return;
    }
    // The scan allows duplicates, so the same peripheral can be reported again; this flag lets
    // only the first report through until initilizeManagers clears it.
    m_didFindRobot = true;
    m_centralManager->stopScan();
    // Copied for the server callbacks below: their replies may come when another attempt is
    // running, and the numbers then differ.
    const auto attempt = m_attempt;

    // A model kept from an earlier attempt counts only for this same peripheral.
    if (m_selectedBLEScannedModel &&
        (!m_selectedBLEScannedModel->peripheral ||
         platform::normalizedUuid(m_selectedBLEScannedModel->peripheral->identifierString()) !=
             *m_selectedBLEUUID)) {
        m_selectedBLEScannedModel = nullptr;
    }

    for (const auto& model : peripheralScannedArray) {
        if (!model || !model->peripheral ||
            platform::normalizedUuid(model->peripheral->identifierString()) != *m_selectedBLEUUID) {
            continue;
        }
        m_selectedBLEScannedModel = model;
        m_connectFromScanner = true;
        const auto details = serverDetails(*model);
        // A switch is started only when the server details hold both serials it needs. Otherwise
        // the listed model is saved as it is.
        if (checkMotorUnitSwitched(*model) && details && details->serialNumber() &&
            details->motorUnit()) {
            SDKAnalyticsManager::trackEvent(AnalyticsEventName::autoSwitchMUScanner(),
                                            AnalyticsEventAction::invoke, "scan_unit_connection");
            switchMUProccess(*details->serialNumber(), *details->motorUnit(),
                             [weak = weak_from_this(), attempt](
                                 bool ok, std::shared_ptr<BLEScannedRobotModel> switched,
                                 std::optional<StatusDictionary>) {
                                 auto self = weak.lock();
                                 if (self && self->m_attempt == attempt) {
                                     self->scannerSwitchResult(ok, std::move(switched));
                                 }
                             });
        } else {
            saveToLocalSelectedRobotModel(*model);
        }
    }
    // Also true for a model kept from an earlier attempt on this peripheral, even when the list no
    // longer holds it. The switch started above is not awaited; scannerSwitchResult applies its
    // result later.
    if (m_selectedBLEScannedModel) {
        endSearch(true, peripheral);
        return;
    }

    // Connected without the scanner: the model comes from the stored selection.
    m_connectFromScanner = false;
    // A peripheral may advertise no name. It then has no type, no model is made, and the search
    // ends below as not found.
    const auto name = peripheral->name();
    const auto nameAndType = name ? BLEScannerUtiles::getNameAndType(*name) : std::nullopt;
    if (nameAndType) {
        // The decoded serial names the motor unit.
        createBLERobotModel(nameAndType->deviceName, peripheral, rssi, *nameAndType);
    }
    if (!m_selectedBLEScannedModel) {
        // A robot the kit cannot identify is not connected.
        KIT_LOG("Robot not identified: no stored selection for its name");
        endSearch(false, nullptr);
        return;
    }
    const auto details = serverDetails(*m_selectedBLEScannedModel);
    const std::optional<std::string> motorUnit = details ? details->motorUnit() : std::nullopt;
    // The advertised name is the motor unit the stored robot is known to have, so no switch is
    // needed. With "A12345AB" on both sides the connection starts at once.
    if (m_selectedBLEScannedModel->name == motorUnit) {
        endSearch(true, peripheral);
        return;
    }
    if (details && details->serialNumber() && m_selectedBLEScannedModel->name) {
        SDKAnalyticsManager::trackEvent(AnalyticsEventName::autoSwitchMUScanner(),
                                        AnalyticsEventAction::invoke, "direct_connection");
        // The names differ, so the stored robot seems to have another motor unit. The search stays
        // open until the server has answered, and the search timer, still running, limits that
        // wait.
        switchMU(*details->serialNumber(), *m_selectedBLEScannedModel->name, true,
                 [weak = weak_from_this(), attempt, peripheral](
                     bool ok, std::shared_ptr<BLEScannedRobotModel> switched,
                     std::optional<StatusDictionary>) {
                     auto self = weak.lock();
                     if (!self || self->m_attempt != attempt) {
                         return;
                     }
                     // The new selection must be in place before endSearch() starts the
                     // connection, because the attempt later reports m_selectedBLEScannedModel to
                     // its caller.
                     self->directSwitchResult(ok, std::move(switched));
                     // The search goes on with the new selection at once.
                     self->endSearch(ok, ok ? peripheral : nullptr);
                 });
        return;
    }
    // Without a robot serial or a name the server cannot be asked to switch, so the connection
    // goes ahead with the stored model.
    endSearch(true, peripheral);
}

// Applies the result of a switch that ran beside the connection. The new model replaces the
// selected one in memory and in the stored selection, so that both name the same motor unit.
void QuellarionBLEManager::scannerSwitchResult(bool ok,
                                               std::shared_ptr<BLEScannedRobotModel> model) {
    if (ok && model) {
        m_selectedBLEScannedModel = model;
        saveToLocalSelectedRobotModel(*model);
        return;
    }
    // The connection already under way stands: it is the attempt's one outcome.
    SDKAnalyticsManager::trackEvent(AnalyticsEventName::autoSwitchMUScanner(),
                                    AnalyticsEventAction::response, "scan_unit_connection_failed");
}

// Applies the result of the switch that the connection waits for. Success without a model, when
// the server switched but the details could not be read again, keeps the selection made from the
// stored one and lets the connection go on.
void QuellarionBLEManager::directSwitchResult(bool ok,
                                              std::shared_ptr<BLEScannedRobotModel> model) {
    if (ok && model) {
        m_selectedBLEScannedModel = model;
        saveToLocalSelectedRobotModel(*model);
        return;
    }
    if (!ok) {
        SDKAnalyticsManager::trackEvent(AnalyticsEventName::autoSwitchMUScanner(),
                                        AnalyticsEventAction::response, "direct_connection_failed");
    }
}

// The link is up, but the attempt is not over: commands reach the power supply through the phone's
// own service, so success is reported only once it has subscribed there.
void QuellarionBLEManager::centralManagerDidConnect(
    const std::shared_ptr<platform::BlePeripheral>& peripheral) {
    if (!isSelectedPeripheral(peripheral)) {
        return;
    }
    // From here the subscription wait limits the attempt instead of the search timer. Left
    // running, the search timer would end a working attempt as not found.
    m_searchTimeOut.cancel();
    m_isConnected = true;
    reportConnectionStatus(RobotConnectionStatus::connect);
    m_selectedPeripheral = peripheral;
    // Set before the requests below, whose results are delivered to this delegate.
    peripheral->setDelegate(weak_from_this());
    peripheral->discoverServices(std::vector<std::string>{kServiceUuid});
    peripheral->readRSSI();
    m_rssiTimer.scheduleRepeating(kRssiInterval, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->getRSSI();
        }
    });
    awaitSubscription();
}

bool QuellarionBLEManager::powerSupplyListens() const {
    return m_requestManager && m_requestManager->isRemoteCentralSubscribedToOurCharecteristic();
}

// Opens the last stage of an attempt. Without a start block nobody waits for an outcome, so no
// timer is set.
void QuellarionBLEManager::awaitSubscription() {
    m_publishedAgain = false;
    if (!m_startConnectionBlock) {
        return;
    }
    // The subscription can arrive before the connection report. powerSupplySubscribed then found
    // no timer set and left the attempt open, so it has to be finished here.
    if (powerSupplyListens()) {
        finishAttempt(true, success(), m_selectedBLEScannedModel);
        return;
    }
    m_subscriptionWait.scheduleOnce(kSubscriptionWait, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->subscriptionWaitEnded();
        }
    });
}

// Called by the request manager's observer for the current attempt. The running timer shows that
// an attempt is waiting; a subscription at any other time only releases the waiting senders.
void QuellarionBLEManager::powerSupplySubscribed() {
    releaseListeners();
    if (m_subscriptionWait.isSet()) {
        m_subscriptionWait.cancel();
        finishAttempt(true, success(), m_selectedBLEScannedModel);
    }
}

void QuellarionBLEManager::subscriptionWaitEnded() {
    // The attempt may have ended or the link gone before the timer's callback ran; nothing may be
    // published or failed then.
    if (!m_startConnectionBlock || !m_isConnected || !m_requestManager) {
        return;
    }
    // The first expiry publishes the service again and waits once more, the second fails the
    // attempt. A power supply that stays silent is thus given two periods of kSubscriptionWait in
    // all.
    if (!m_publishedAgain) {
        // The stack may have passed the power supply over for a device that
        // subscribed first: a new registration makes it ask afresh.
        m_publishedAgain = true;
        KIT_LOG("Robot not subscribed: publishing the phone's service again");
        m_requestManager->publishAgain();
        m_subscriptionWait.scheduleOnce(kSubscriptionWait, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->subscriptionWaitEnded();
            }
        });
        return;
    }
    KIT_LOG("Robot not subscribed: the connection fails");
    // Finishing comes before the stop: the block is taken here with the reason, so the
    // disconnection that stopConnection brings about cannot report a second outcome.
    finishAttempt(false, StatusCode::failToConnectToRobot(kNotSubscribed).dictionary(), nullptr);
    m_selectedBLEScannedModel = nullptr;
    // A link the power supply does not listen on carries no command.
    stopConnection(nullptr);
}

// Shared by the power-off and disconnection paths. Waiting senders are released although the link
// is gone, and an attempt still waiting for the subscription fails with the given reason.
void QuellarionBLEManager::linkEnded(const std::string& reason) {
    releaseListeners();
    if (m_subscriptionWait.isSet()) {
        m_subscriptionWait.cancel();
        finishAttempt(false, StatusCode::failToConnectToRobot(reason).dictionary(), nullptr);
    }
}

// Runs `then` once: at once when there is no link or the power supply already listens, otherwise
// on subscription, at the end of the link or after kSubscriptionWait. Being called is therefore no
// proof that the power supply listens.
void QuellarionBLEManager::whenPowerSupplyListens(std::function<void()> then) {
    if (!then) {
        return;
    }
    if (!m_isConnected || powerSupplyListens()) {
        then();
        return;
    }
    // The key ties the delayed call to its map entry. A missing entry means releaseListeners() has
    // already handled this listener, which keeps it from running twice.
    const auto key = ++m_nextListener;
    const auto bound = m_queue.postAfter(kSubscriptionWait, [weak = weak_from_this(), key] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        const auto it = self->m_listeners.find(key);
        if (it == self->m_listeners.end()) {
            return;
        }
        // Moved out and erased before the call, because the function may itself call
        // whenPowerSupplyListens() and change the map.
        auto waiting = std::move(it->second.then);
        self->m_listeners.erase(it);
        waiting();
    });
    m_listeners.emplace(key, Listener{std::move(then), bound});
}

void QuellarionBLEManager::releaseListeners() {
    // The map is emptied first, so a listener added while these run belongs to the new map and
    // gets a wait of its own.
    auto listeners = std::exchange(m_listeners, {});
    for (auto& [key, listener] : listeners) {
        // The timed call is cancelled before the function is posted; from here on the posted copy
        // is the only one that runs.
        m_queue.cancel(listener.bound);
        m_queue.post(std::move(listener.then));
    }
}

void QuellarionBLEManager::centralManagerDidFailToConnect(
    const std::shared_ptr<platform::BlePeripheral>& peripheral,
    const std::optional<platform::BleError>& error) {
    if (!isSelectedPeripheral(peripheral)) {
        return;
    }
    m_searchTimeOut.cancel();
    // An error is optional here; without one the status carries an empty description.
    finishAttempt(false,
                  StatusCode::failToConnectToRobot(error ? error->description : "").dictionary(),
                  nullptr);
    // Forgotten so that the next attempt settles the model again instead of reusing the one from a
    // failed connection.
    m_selectedBLEScannedModel = nullptr;
}

void QuellarionBLEManager::centralManagerDidDisconnect(
    const std::shared_ptr<platform::BlePeripheral>& peripheral,
    const std::optional<platform::BleError>& error) {
    if (!isSelectedPeripheral(peripheral)) {
        return;  // another user's device (the scanner's, an earlier robot)
    }
    // The delegate hears of the disconnection only if the link was still counted as up. After a
    // power-off the flag is already false and the report has been made.
    const bool wasConnected = m_isConnected;
    m_isConnected = false;
    if (wasConnected) {
        reportConnectionStatus(RobotConnectionStatus::disconnect);
    }
    m_rssiTimer.cancel();
    m_searchTimeOut.cancel();
    // A link lost between connection and subscription ends the attempt here; otherwise its caller
    // would wait for the timer to run out.
    linkEnded("the link ended before the robot subscribed");
    auto block = std::exchange(m_disconnectRobotBlock, nullptr);
    // An error means the link did not end cleanly: whoever waits for a stop hears a failure, the
    // peripheral's connection is cancelled and the phone's service withdrawn. Without an error the
    // stop counts as successful.
    if (error) {
        if (block) {
            m_queue.post([block = std::move(block)] { block(false, failToDisconnect()); });
        }
        m_centralManager->cancelPeripheralConnection(m_selectedPeripheral);
        if (m_requestManager) {
            m_requestManager->removeAllServices();
        }
        return;
    }
    if (block) {
        m_queue.post([block = std::move(block)] { block(true, success()); });
    }
}

void QuellarionBLEManager::reportConnectionStatus(RobotConnectionStatus status) {
    if (auto delegate = dataDelegate.lock()) {
        delegate->connectionStatusChange(status);
    }
}

// ---------------------------------------------------------------------------
// The peripheral

void QuellarionBLEManager::peripheralDidDiscoverServices(
    platform::BlePeripheral& peripheral, const std::optional<platform::BleError>& /*error*/) {
    // Discovery was limited to kServiceUuid, so the first entry is the service wanted. With an
    // empty list the chain towards notifications stops here.
    const auto services = peripheral.services();
    if (!services.empty()) {
        peripheral.discoverCharacteristics(std::nullopt, services.front().uuid);
    }
}

void QuellarionBLEManager::peripheralDidDiscoverCharacteristics(
    platform::BlePeripheral& peripheral, const std::string& serviceUuid,
    const std::optional<platform::BleError>& /*error*/) {
    // Notifications are turned on for the first characteristic of the service just reported. They
    // carry the answers that peripheralDidUpdateValue collects.
    for (const auto& service : peripheral.services()) {
        if (service.uuid == serviceUuid && !service.characteristics.empty()) {
            peripheral.setNotifyValue(true, service.uuid, service.characteristics.front().uuid);
            return;
        }
    }
}

void QuellarionBLEManager::getRSSI() {
    if (m_selectedPeripheral) {
        m_selectedPeripheral->readRSSI();
    }
}

void QuellarionBLEManager::peripheralDidReadRSSI(platform::BlePeripheral& /*peripheral*/, int rssi,
                                                 const std::optional<platform::BleError>& error) {
    // A failed reading leaves m_lastRssi at its former value and is not passed to the host.
    if (error) {
        KIT_LOG("RSSI Error: " + error->description);
        return;
    }
    m_lastRssi = rssi;
    ControllerLink::current()->hostDelegate().call([&](auto& host) { host.observeBLERssi(rssi); });
}

void QuellarionBLEManager::peripheralDidUpdateValue(
    platform::BlePeripheral& /*peripheral*/, const std::string& /*characteristicUuid*/,
    const std::optional<std::vector<std::uint8_t>>& value,
    const std::optional<platform::BleError>& error) {
    if (error || !value || !m_responseManager) {
        return;
    }
    // Copies the bytes without their colons in one pass. Every byte is written at `kept`, but the
    // position moves on only for other bytes, so the next byte overwrites a colon: "ab:01" becomes
    // "ab01" and the text shrinks from 5 to 4. `kept` cannot pass the number of bytes read, so the
    // writes stay inside the string.
    std::string text(value->size(), '\0');
    std::size_t kept = 0;
    for (const auto byte : *value) {
        text[kept] = static_cast<char>(byte);
        kept += byte != ':' ? 1 : 0;
    }
    text.resize(kept);
    // Counts the notifications since the last complete answer, including those whose text was
    // dropped for a bad length or checksum.
    ++m_packetCounter;
    if (m_responseManager->receiveNotification(text) == ReceivingDataStatus::complete) {
        m_packetCounter = 0;
    }
}

// ---------------------------------------------------------------------------
// Commands and answers

void QuellarionBLEManager::sendCommand(const ApplicationCommand& appAction,
                                       std::optional<CommandArguments> args,
                                       BLEQueueManager::StatusCallback status) {
    // The request manager exists from the first connection attempt on. Before that the command is
    // not sent and `status` is not called.
    if (!m_requestManager) {
        return;
    }
    m_requestManager->sendCommand(
        appAction, std::move(args),
        [weak = weak_from_this(), status = std::move(status)](const ApplicationCommand& command,
                                                              const StatusDictionary& result) {
            // The command's own display name only: its arguments never reach a log.
            KIT_LOG("request Status: " + command.getCommandName() + " - " +
                    (result.empty() ? std::string() : result.begin()->first));
            // The caller's callback runs first and does not depend on this manager still being
            // alive; only the bookkeeping in statusStep() does.
            if (status) {
                status(command, result);
            }
            if (auto self = weak.lock()) {
                self->statusStep(command, result);
            }
        });
}

// Remembers the settings a command has just sent in the m_temp members. All but the quick modes
// are kept only when the status's first key is "1".
void QuellarionBLEManager::statusStep(const ApplicationCommand& command,
                                      const StatusDictionary& status) {
    const bool handedOver = !status.empty() && status.begin()->first == "1";
    const auto& payload = command.payload();
    switch (command.kind()) {
        case ApplicationCommand::Case::led:
            if (handedOver) {
                if (const auto* led = std::get_if<LedModel>(&payload)) {
                    m_tempLedModel = *led;
                }
            }
            return;
        case ApplicationCommand::Case::weeklySingleDay:
            if (handedOver) {
                const auto current = m_responseManager && m_responseManager->internalPwsData
                                         ? m_responseManager->internalPwsData->weeklyModel
                                         : nullptr;
                // A single day can only be merged into a known week. Without one the remembered
                // week is cleared, so that an older one is not mistaken for the one just sent.
                if (!current) {
                    m_tempWeeklyModel = nullptr;
                    return;
                }
                // Works on a copy, so the week in internalPwsData stays as last reported while the
                // copy takes in the first operation of the day sent.
                auto kept = current->copy();
                const auto* sent = std::get_if<std::shared_ptr<WeeklyModel>>(&payload);
                if (sent && *sent && (*sent)->operations && !(*sent)->operations->empty()) {
                    kept->updateOpetaion((*sent)->operations->front());
                }
                m_tempWeeklyModel = kept;
            }
            return;
        case ApplicationCommand::Case::delaySettings:
            if (handedOver) {
                if (const auto* delay = std::get_if<DelayModel>(&payload)) {
                    m_tempDelayModel = *delay;
                }
            }
            return;
        // Kept whatever the status says, unlike the cases above.
        case ApplicationCommand::Case::featureEnableDisable:
            if (const auto* model = std::get_if<QuickModeFeatureModel>(&payload)) {
                m_tempQuickModesModel = *model;
            }
            return;
        default:
            return;
    }
}

void QuellarionBLEManager::observeDataResponse(const ApplicationCommand& appCpmmand,
                                               const ResponseData& data, const StatusCode& status) {
    // Reports from m_responseManager arrive here through its weak delegate and go on to
    // dataDelegate by the routing function from TransportReports.
    routeTransportReport(appCpmmand, data, status, dataDelegate);
}

void QuellarionBLEManager::connectivityChanged() {
    const auto type = TransportChoice::current()->conectivityType();
    ControllerLink::current()->hostDelegate().call([&](auto& host) {
        // The host is told one of two words: "ble" for automatic and manually chosen Bluetooth
        // alike, "wifi" for every other type.
        host.connectivityType(
            type == ConectivityType::ble || type == ConectivityType::manualBle ? "ble" : "wifi");
    });
}

bool QuellarionBLEManager::isBLEIsOFF() const {
    // Any state but poweredOn counts as off, including those in which the radio's state is not
    // settled yet. centralManagerDidUpdateState is stricter and tears the link down on poweredOff
    // only.
    return m_centralManager->state() != platform::BleManagerState::poweredOn;
}

// ---------------------------------------------------------------------------
// Selected robot and the motor-unit switch

void QuellarionBLEManager::saveToLocalSelectedRobotModel(const BLEScannedRobotModel& scannedModel) {
    // Without server details nothing is written, and the selection stored before stays as it was.
    const auto details = serverDetails(scannedModel);
    if (!details) {
        return;
    }
    const auto json = details->encode();
    auto& defaults = platform::Runtime::current().defaults();
    defaults.setData(kSelectedServerModel, Bytes(json.begin(), json.end()));
    // The model and the identifier are stored as a pair. When no identifier is selected the old
    // one is removed, since it would belong to another robot than the model just written.
    if (m_selectedBLEUUID) {
        defaults.set(kSelectedUUID, Value(*m_selectedBLEUUID));
    } else {
        defaults.remove(kSelectedUUID);
    }
}

std::shared_ptr<RobotServerModel> QuellarionBLEManager::getSelectedModelFromLocal() {
    const auto data = platform::Runtime::current().defaults().data(kSelectedServerModel);
    if (!data) {
        return nullptr;
    }
    return RobotServerModel::decode(std::string(data->begin(), data->end()));
}

void QuellarionBLEManager::createBLERobotModel(
    const std::string& name, const std::shared_ptr<platform::BlePeripheral>& peripheral, int rssi,
    const BLEScannerUtiles::NameAndType& nameAndType) {
    // Joins what was just seen on the air (name, type, peripheral, signal) with the stored server
    // details. Without a stored selection m_selectedBLEScannedModel stays unset, and the caller
    // takes that as a robot it cannot identify.
    auto stored = getSelectedModelFromLocal();
    if (!stored) {
        return;
    }
    m_selectedBLEScannedModel = std::make_shared<BLEScannedRobotModel>(
        name, nameAndType.type, std::make_shared<BLERobotPeripheral>(peripheral), rssi,
        std::move(stored), StatusCode(StatusCode::Case::Success));
}

// True when a robot is stored, the scanned name differs from its motor unit, and the server lists
// the scanned unit as free. With "A12345AB" stored, finding a free "C12345DE" calls for a switch;
// a missing free flag counts as not free.
bool QuellarionBLEManager::checkMotorUnitSwitched(const BLEScannedRobotModel& model) const {
    const auto stored = getSelectedModelFromLocal();
    const auto details = serverDetails(model);
    if (!stored || !details) {
        return false;
    }
    if (model.name == stored->motorUnit()) {
        return false;
    }
    return details->isFree() == std::optional<std::string>("Y");
}

// Asks the server for the details of a motor unit and answers true only for the flag "Y"; failures
// and empty replies count as not free. The completion is called without a check, so it must not be
// empty.
void QuellarionBLEManager::checkMotorUnitIsFree(const std::string& serialNumber,
                                                const std::string& motorUnitSerial,
                                                std::function<void(bool)> completion) {
    auto params =
        form({{"SERNUM", motorUnitSerial}, {"PWS_Type", powerSupplyKind(motorUnitSerial)}});
    if (!params) {
        m_queue.post([completion = std::move(completion)] { completion(false); });
        return;
    }
    QuellarionApiManager::request<ValueMap>(
        std::nullopt, std::nullopt, ApiService(ApiService::Case::robotDetailsByMusn), *params,
        [weak = weak_from_this(), serialNumber,
         completion = std::move(completion)](QuellarionResponse<ValueMap> response) {
            const auto* ok = response.asSuccess();
            if (!ok || !ok->data) {
                completion(false);
                return;
            }
            const auto details = std::make_shared<RobotServerModel>(*ok->data);
            if (details->isFree() == std::optional<std::string>("Y")) {
                completion(true);
                return;
            }
            // The unit already belongs to this very robot. It is not free either, but the
            // selection stays untouched, unlike in the case below.
            if (details->serialNumber() == serialNumber) {
                completion(false);
                return;
            }
            completion(false);
            // The motor unit belongs to another robot: its details form the selection.
            auto self = weak.lock();
            // The caller has its answer by now, so the changes to the selected and the stored
            // model do not alter the result of the running check.
            if (self && self->m_selectedBLEScannedModel) {
                self->m_selectedBLEScannedModel->serverModel = details;
                self->saveToLocalSelectedRobotModel(*self->m_selectedBLEScannedModel);
            }
        });
}

// Switches the robot to the motor unit, after asking whether the unit is free when the caller
// wants that. A unit that is not free ends here, before the server changes anything.
void QuellarionBLEManager::switchMU(const std::string& robotSerial,
                                    const std::string& motorUnitSerial, bool checkIfUnitFreeNeeded,
                                    SwitchCompletion completion) {
    if (!checkIfUnitFreeNeeded) {
        switchMUProccess(robotSerial, motorUnitSerial, std::move(completion));
        return;
    }
    checkMotorUnitIsFree(
        robotSerial, motorUnitSerial,
        [weak = weak_from_this(), robotSerial, motorUnitSerial,
         completion = std::move(completion)](bool isFree) mutable {
            if (!isFree) {
                completion(false, nullptr,
                           StatusCode::switchMUFailed("The Motor unit is not free").dictionary());
                return;
            }
            if (auto self = weak.lock()) {
                self->switchMUProccess(robotSerial, motorUnitSerial, std::move(completion));
            } else {
                // The manager may be gone when the reply arrives; the caller still hears a
                // failure, so the completion is answered on every path.
                completion(
                    false, nullptr,
                    StatusCode::switchMUFailed("Switch MU in server failed - ").dictionary());
            }
        });
}

// Makes two requests in turn: the switch itself, then the details of the new motor unit. The
// completion's first argument tells only whether the server switched, so it can be true with no
// model when the second request fails.
void QuellarionBLEManager::switchMUProccess(const std::string& robotSerial,
                                            const std::string& motorUnitSerial,
                                            SwitchCompletion completion) {
    auto params = form({{"sernum", robotSerial}, {"esernum", motorUnitSerial}});
    // Both forms are built before the first request, so a serial that cannot be encoded is refused
    // while the server is still unchanged.
    auto reread =
        form({{"SERNUM", motorUnitSerial}, {"PWS_Type", powerSupplyKind(motorUnitSerial)}});
    if (!params || !reread) {
        m_queue.post([completion = std::move(completion)] {
            completion(false, nullptr,
                       StatusCode::switchMUFailed(
                           "Switch MU in server failed - " +
                           StatusCode::invalidArgsForCommand("a serial cannot be percent-encoded")
                               .description())
                           .dictionary());
        });
        return;
    }
    QuellarionApiManager::request<ValueMap>(
        std::nullopt, std::nullopt, ApiService(ApiService::Case::switchMU), *params,
        [weak = weak_from_this(), motorUnitSerial, reread = *reread,
         completion = std::move(completion)](QuellarionResponse<ValueMap> response) mutable {
            if (!response.isSuccess()) {
                // A refusal by the server is reported with its own description; other failures,
                // such as a broken connection, go out as a network status.
                if (const auto status = refusal(response)) {
                    completion(false, nullptr,
                               StatusCode::switchMUFailed("Switch MU in server failed - " +
                                                          status->description())
                                   .dictionary());
                } else {
                    completion(false, nullptr, networkFailure(response));
                }
                return;
            }
            QuellarionApiManager::request<ValueMap>(
                std::nullopt, std::nullopt, ApiService(ApiService::Case::robotDetailsByMusn),
                reread,
                [weak, motorUnitSerial,
                 completion = std::move(completion)](QuellarionResponse<ValueMap> reply) {
                    // The switch has already happened on the server, hence true together with a
                    // status that says only the details are missing.
                    const auto fetchFailed = [&] {
                        completion(true, nullptr,
                                   StatusCode::switchMUSucceedFetchRobotFail(
                                       "Fetch updated robot data failed")
                                       .dictionary());
                    };
                    if (const auto* ok = reply.asSuccess()) {
                        auto self = weak.lock();
                        if (!ok->data || !self) {
                            fetchFailed();
                            return;
                        }
                        // Looks for the scanned robot whose details name this motor unit, because
                        // the reply holds no peripheral, name or signal strength. With no such
                        // entry, as may happen when connecting without the scanner, the result is
                        // a switch without a model.
                        for (const auto& listed : self->peripheralScannedArray) {
                            const auto details = listed ? serverDetails(*listed) : nullptr;
                            if (!details || details->motorUnit() != motorUnitSerial) {
                                continue;
                            }
                            // The first matching entry decides: if it lacks a type, peripheral or
                            // signal strength, the search stops and the details count as not
                            // fetched.
                            if (!listed->type || !listed->peripheral || !listed->rssi) {
                                break;
                            }
                            // A new model is built and the listed one left unchanged; whoever
                            // receives it decides whether it becomes the selection.
                            auto model = std::make_shared<BLEScannedRobotModel>(
                                listed->name.value_or(""), *listed->type, listed->peripheral,
                                *listed->rssi, std::make_shared<RobotServerModel>(*ok->data),
                                StatusCode(StatusCode::Case::Success));
                            completion(true, std::move(model), success());
                            return;
                        }
                        fetchFailed();
                        return;
                    }
                    if (const auto status = refusal(reply)) {
                        // Even a refused second request is reported as true, since refusing the
                        // details does not undo the switch.
                        completion(true, nullptr,
                                   StatusCode::switchMUSucceedFetchRobotFail(status->description())
                                       .dictionary());
                        return;
                    }
                    completion(true, nullptr, networkFailure(reply));
                });
        });
}

}  // namespace quellarion
