/*
 * Runs the selected robot's connection, commands and feature data over Bluetooth or the cloud,
 * reading the stored transport choice at each call. Host calls pass validateConnection first, then
 * go to the Bluetooth manager or the cloud transport, and the outcome returns to the host through
 * callHost. A connection attempt keeps its completion in m_pendingConnect under a rising number,
 * so answers to an older attempt are dropped. Robot features are taken from local storage first
 * and then refreshed from the server, and the connection is reported once the first of these
 * answers. Callbacks that use the controller hold it weakly, since it can be gone when they run.
 */
#include "controller/QuellarionRobotControllerCore.h"

#include <utility>

#include "account/ApiService.h"
#include "account/LoginManagerInternal.h"
#include "account/QuellarionApiManager.h"
#include "ble/BLEResponseManager.h"
#include "ble/QuellarionBLEManager.h"
#include "controller/AcknowledgementData.h"
#include "controller/ControllerClassState.h"
#include "controller/QuellarionRobotControllerSwitching.h"
#include "foundation/Analytics.h"
#include "foundation/AppConfiguration.h"
#include "foundation/QueryEncoding.h"
#include "model/features/FeatureType.h"
#include "model/holders/HistoryDataFromRobot.h"
#include "model/holders/InternalPWSParamsData.h"
#include "model/holders/InternalRobotParamsData.h"
#include "model/holders/SystemDataFromPWS.h"
#include "model/holders/SystemDataParser.h"
#include "model/session/TransportChoice.h"
#include "platform/BleCentralManager.h"
#include "platform/Fatal.h"
#include "platform/Runtime.h"
#include "protocol/commands/AppCommandMapping.h"
#include "protocol/session/CloudTransport.h"

namespace quellarion {

namespace {

using Core = QuellarionRobotControllerCore;

constexpr const char* kLastSystemDataRecordKey = "lastSystemDataRecordKey";

StatusDictionary successDict() {
    return StatusCode(StatusCode::Case::Success).dictionary();
}

platform::MainQueue& mainQueue() {
    return platform::Runtime::current().mainQueue();
}

// The host hears the status on a later turn of the main queue, never inside
// its own call.
void reportLater(Core::StatusCallback status, StatusDictionary dict) {
    // Without a callback no task is posted. Otherwise both values move into the task, because the
    // caller's frame is gone by the time it runs.
    if (status) {
        mainQueue().post([status = std::move(status), dict = std::move(dict)] {
            Core::callHost([&] { status(dict); });
        });
    }
}

std::shared_ptr<QuellarionBLEManager> ble() {
    return QuellarionBLEManager::shared();
}

std::shared_ptr<CloudTransport> cloud() {
    return CloudTransport::current();
}

// "ble" or "wifi": what the host hears of a transport choice.
std::string hostTransportName(ConectivityType type) {
    return isBluetooth(type) ? "ble" : "wifi";
}

std::optional<ValueMap> robotDictionary(const std::shared_ptr<BLEScannedRobotModel>& model) {
    if (!model) {
        return std::nullopt;
    }
    return model->toDict();
}

std::optional<std::string> serialOf(const std::shared_ptr<BLEScannedRobotModel>& model) {
    // A model can exist without its server model, so both are tested. The empty result makes
    // fetchRobotFeatures report a missing serial number at once, without a server call.
    if (!model || !model->serverModel) {
        return std::nullopt;
    }
    return model->serverModel->serialNumber();
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation

std::shared_ptr<Core> Core::shared() {
    KIT_ASSERT_ON_MAIN_QUEUE();
    auto& rt = platform::Runtime::current();
    if (auto core = rt.existingSingleton<Core>()) {
        return core;
    }
    auto core = std::make_shared<Core>();
    // Registered before start(), so anything start() reaches that asks for the controller finds
    // this object and does not make a second one. The work in start() cannot move into the
    // constructor: weak_from_this() gives an empty reference until a shared_ptr owns the object,
    // and the observers would then never reach it.
    rt.setSingleton<Core>(core);
    core->start();
    return core;
}

std::shared_ptr<Core> Core::existing() {
    return platform::Runtime::current().existingSingleton<Core>();
}

QuellarionRobotControllerCore::QuellarionRobotControllerCore() = default;

QuellarionRobotControllerCore::~QuellarionRobotControllerCore() {
    // A connection still waiting is answered here, because weak references to the controller have
    // expired by now and a later transport answer would be dropped. The exchange empties the
    // member before the host's code runs, so the completion cannot be called twice.
    if (auto completion = std::exchange(m_pendingConnect, nullptr)) {
        callHost([&] {
            completion(false, StatusCode::generalError("Quellarion SDK is shut down").dictionary(),
                       std::nullopt);
        });
    }
}

void Core::start() {
    auto& rt = platform::Runtime::current();
    // The switch is held as a function in a member, and sendOneTimeBLECommand copies it into its
    // callbacks, so the way back to the cloud works there without touching the controller.
    m_switch = [](RobotConnectivityType type, SwitchCompletion completion) {
        QuellarionRobotControllerSwitching::switchConnectivity(
            type, [completion = std::move(completion)](bool ok, const auto& status) {
                completion(ok, status);
            });
    };
    m_reachability = rt.layer<platform::Reachability>();
    setReachability();
    // With no selected robot, or one without a serial number, the fetch below returns at once: it
    // has no completion to report to and changes no features. Otherwise locally stored features
    // are in place before the first connection.
    const auto selected = selectedRobotServerModel();
    const auto serial = selected ? selected->serialNumber() : std::nullopt;
    fetchRobotFeatures(serial, nullptr);
    // No delegate can be set yet: no change report.
    m_pwsFeatures = PWSFeatures::getFeaturesFromLocal(serial);
    m_foregroundToken = rt.layer<platform::AppLifecycle>()->addWillEnterForegroundObserver(
        [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->willEnterForeground();
            }
        });
}

void Core::setReachability() {
    if (!m_reachability) {
        return;
    }
    // The present state is read before watching begins, since the two callbacks change the flag
    // just when the monitor calls them. The first callback means the network is there, the second
    // that it is gone.
    m_isReachable = m_reachability->isReachable();
    const bool started = m_reachability->start(
        [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->m_isReachable = true;
            }
        },
        [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->m_isReachable = false;
            }
        });
    if (!started) {
        // A monitor that cannot watch would leave the kit refusing every cloud
        // call for good: without one the network counts as usable.
        m_isReachable = true;
        KIT_LOG("Network monitor could not start: the network is taken as reachable");
    }
}

// ---------------------------------------------------------------------------
// Gate, status and the status bursts

bool Core::transportIsBluetooth() {
    return isBluetooth(TransportChoice::current()->conectivityType());
}

// Returns the first reason to refuse, or nothing when the call may go ahead, so a value means
// "stop". The order is configuration, signed-in user, robot link if needed, then network. An
// unconfigured app does not get a status: the process is stopped. Over Bluetooth the network is
// never a reason to refuse.
std::optional<StatusCode> Core::validateConnection(bool needRobotConnected) {
    if (!app::didConfigureApp()) {
        platform::fatalError(kNotConfigured);
    }
    const auto user = detail::LoginManagerInternal::quellarionUser();
    if (!user || user->token.empty()) {
        return StatusCode(StatusCode::Case::userNotLoggedInToQuellarionCloud);
    }
    // Goes through shared(), so the check also makes the controller when there is none yet;
    // reachability is known to the instance and not to the class-level state.
    const bool reachable = shared()->m_isReachable;
    const bool bluetooth = transportIsBluetooth();
    if (needRobotConnected) {
        if (bluetooth) {
            const auto manager = ble();
            // A missing Bluetooth link is split in two for the host: a central manager that is
            // powered off gives BLEIsDisableOrOff, any other state gives robotNotConnected.
            if (!manager->isConnected()) {
                return StatusCode(manager->centralManager()->state() ==
                                          platform::BleManagerState::poweredOff
                                      ? StatusCode::Case::BLEIsDisableOrOff
                                      : StatusCode::Case::robotNotConnected);
            }
        } else if (cloud()->connectionStatus() != RobotConnectionStatus::connect) {
            // The network decides which reason the host hears. With the cloud link down and the
            // network there it is robotNotConnected; with both down it is NoInternetConnection.
            return StatusCode(reachable ? StatusCode::Case::robotNotConnected
                                        : StatusCode::Case::NoInternetConnection);
        }
    }
    // Reached over the cloud in two cases: no robot connection was required, as in connectToRobot,
    // or the link still counts as connected although the network has gone.
    if (!bluetooth && !reachable) {
        return StatusCode(StatusCode::Case::NoInternetConnection);
    }
    return std::nullopt;
}

RobotConnectionStatus Core::getConnectionStatus() {
    // Bluetooth knows two answers here, connect or disconnect, while the cloud transport's own
    // status is passed on as it is. The result is also written to the class-level state, so this
    // getter has a side effect.
    const auto status = transportIsBluetooth()
                            ? (ble()->isConnected() ? RobotConnectionStatus::connect
                                                    : RobotConnectionStatus::disconnect)
                            : cloud()->connectionStatus();
    ControllerClassState::current().connectionStatus = status;
    return status;
}

void Core::willEnterForeground() {
    // Before configure() there is nothing to refresh, and the gate would stop
    // the process: look quietly.
    if (!app::didConfigureApp() || !selectedRobotServerModel()) {
        return;
    }
    // A value is a refusal. It is dropped, because returning to the foreground is not a host call
    // and nobody waits for its status.
    if (validateConnection(true)) {
        return;
    }
    if (transportIsBluetooth()) {
        systemStatusBLECalls();
    } else {
        systemStatusAWSCalls();
    }
}

// Asks the power supply and robot for their state in a fixed order, starting with the time zone.
// Those commands go straight to the manager and their acknowledgements are ignored. The
// temperature request takes the normal sendCommand path, so it passes the gate again and is built
// with the current robot features.
void Core::systemStatusBLECalls() {
    const auto manager = ble();
    const auto ignore = [](const ApplicationCommand&, const StatusDictionary&) {};
    manager->sendCommand(ApplicationCommand(CommandCase::timeZone), CommandArguments{}, ignore);
    for (const auto c : {CommandCase::realTimeClock, CommandCase::getPWSSupportFeatures,
                         CommandCase::readInternalParamsPWS, CommandCase::readInternalsParams,
                         CommandCase::systemStatus07}) {
        manager->sendCommand(ApplicationCommand(c), std::nullopt, ignore);
    }
    sendCommand(AppCommand::temperature, std::nullopt, nullptr);
}

void Core::systemStatusAWSCalls() {
    cloud()->requestSystemStatus();
    sendCommand(AppCommand::temperature, std::nullopt, nullptr);
}

// ---------------------------------------------------------------------------
// Commands

void Core::sendCommand(AppCommand appAction, const std::optional<ValueList>& args,
                       StatusCallback status) {
    // The gate and the sending are separate methods so that sendOneTimeBLECommand, which has done
    // its own check, can go straight to sendToTransport when Bluetooth is already in use.
    if (const auto refusal = validateConnection(true)) {
        reportLater(std::move(status), refusal->dictionary());
        return;
    }
    sendToTransport(appAction, args, std::move(status));
}

void Core::sendToTransport(AppCommand appAction, const std::optional<ValueList>& args,
                           StatusCallback status) {
    const bool bluetooth = transportIsBluetooth();
    // The host's command and arguments are turned into a transport command together with a result.
    // Anything but Success, such as a command the mapping refuses, is tracked as a failure and
    // reported on a later turn, and nothing is sent. The features can be null here when none have
    // been loaded.
    auto [command, result] = getCommand(appAction, args, m_robotFeatures);
    if (!result.is(StatusCode::Case::Success)) {
        SDKAnalyticsManager::trackEvent(AnalyticsEventName::sendCommand(command.getCommandName()),
                                        AnalyticsEventAction::response,
                                        bluetooth ? "ble_fail" : "wifi_fail");
        reportLater(std::move(status), result.dictionary());
        return;
    }
    // The host hears the dictionary; the command stays with the transport.
    auto forwarder = [status = std::move(status)](const ApplicationCommand&,
                                                  const StatusDictionary& dict) {
        if (status) {
            callHost([&] { status(dict); });
        }
    };
    SDKAnalyticsManager::trackEvent(AnalyticsEventName::sendCommand(command.getCommandName()),
                                    AnalyticsEventAction::invoke, bluetooth ? "ble" : "wifi");
    if (bluetooth) {
        if (appAction == AppCommand::connectToWifi) {
            // A provisioned power supply may move the kit to the cloud again.
            TransportChoice::current()->setConectivityType(ConectivityType::ble);
        }
        ble()->sendCommand(command, command.getExtraArgs(), std::move(forwarder));
    } else {
        cloud()->sendCommand(command, command.getExtraArgs(), std::move(forwarder));
    }
}

// Sends one command over Bluetooth while the kit otherwise uses the cloud. The steps are nested
// callbacks: switch to Bluetooth, wait until the power supply listens, send, switch back to the
// cloud, then reply. The first check applies to the transport in use before the switch, so over
// the cloud the robot must be connected there first.
void Core::sendOneTimeBLECommand(AppCommand appAction, const std::optional<ValueList>& args,
                                 StatusCallback status) {
    if (const auto refusal = validateConnection(true)) {
        reportLater(std::move(status), refusal->dictionary());
        return;
    }
    // Built without the host's arguments, for the sake of the command name in the analytics event;
    // its result is not examined. The real arguments are translated later in sendToTransport,
    // which reports a bad one.
    const auto probe = getCommand(appAction, std::nullopt, m_robotFeatures);
    SDKAnalyticsManager::trackEvent(
        AnalyticsEventName::sendOneTimeBLECommand(probe.command.getCommandName()),
        AnalyticsEventAction::invoke);
    auto transport = TransportChoice::current();
    const auto previous = transport->conectivityType();
    // Bluetooth is already the transport, so there is nothing to switch to or back from and the
    // command goes out as an ordinary one.
    if (isBluetooth(previous)) {
        sendToTransport(appAction, args, std::move(status));
        return;
    }
    KIT_LOG("One Time BLE Command: Switch to BLE Connection");
    // setBLEConnection reads this flag to decide whether to ask for AWSconnectionStatus. For Wi-Fi
    // provisioning it is cleared before the switch begins, so the flag by itself no longer prompts
    // that request.
    if (appAction == AppCommand::connectToWifi) {
        m_needToAskForAWSStatus = false;
    }
    // The reply function is copied into several nested callbacks. The shared pointer lets every
    // copy reach the same host callback instead of each carrying its own.
    auto shared = std::make_shared<StatusCallback>(std::move(status));
    const auto reply = [shared](const StatusDictionary& dict) {
        if (*shared) {
            callHost([&] { (*shared)(dict); });
        }
    };
    const auto switcher = m_switch;
    const auto switchTo = [switcher](RobotConnectivityType type, SwitchCompletion completion) {
        if (switcher) {
            switcher(type, std::move(completion));
            return;
        }
        // Without a switch function the failure is still delivered through the completion and on a
        // later turn, so the code below handles it like any other failed switch.
        mainQueue().post([completion = std::move(completion)] {
            completion(
                false,
                StatusCode::failToSwitchConnection("transport switch not available").dictionary());
        });
    };
    switchTo(RobotConnectivityType::ble, [weak = weak_from_this(), appAction, args, previous, reply,
                                          switchTo](bool ok, std::optional<StatusDictionary> st) {
        auto self = weak.lock();
        // Ends the command before anything was sent, either because the switch failed or because
        // the controller has gone. The host hears the switch's status, empty if it gave none, and
        // the stored choice goes back to the earlier transport.
        if (!ok || !self) {
            reply(st.value_or(StatusDictionary{}));
            TransportChoice::current()->setConectivityType(previous);
            return;
        }
        TransportChoice::current()->setConectivityType(ConectivityType::ble);
        KIT_LOG("One Time BLE Command: Send Command");
        // A frame sent before the power supply listens is lost: wait for it
        // as the status burst does.
        ble()->whenPowerSupplyListens([weak, appAction, args, reply, switchTo] {
            auto self = weak.lock();
            if (!self) {
                reply(app::shutDownStatus().dictionary());
                return;
            }
            // Uses sendCommand and not sendToTransport, so the gate runs again: the Bluetooth link
            // can drop during the wait. A refusal comes back through the same callback, which
            // means the switch back to the cloud still takes place.
            self->sendCommand(
                appAction, args,
                [appAction, reply, switchTo](const std::optional<StatusDictionary>& s) {
                    KIT_LOG("One Time BLE Command: Switch to previus connectivity");
                    const StatusDictionary commandStatus = s.value_or(StatusDictionary{});
                    // Counts as provisioned when the command was connectToWifi and the first key
                    // of its status is "1". The empty test must come before begin() is
                    // dereferenced, because a missing status was replaced by an empty dictionary.
                    const bool provisioned = appAction == AppCommand::connectToWifi &&
                                             !commandStatus.empty() &&
                                             commandStatus.begin()->first == "1";
                    if (provisioned) {
                        // Has to be set before the switch below starts, since the move to the
                        // cloud is what consumes it.
                        ControllerClassState::current().tryToSwitchWiFiNetwork = true;
                    }
                    switchTo(RobotConnectivityType::wifi,
                             [reply, commandStatus, provisioned](
                                 bool back, std::optional<StatusDictionary> bs) {
                                 // After a provisioning that worked and a switch back that worked,
                                 // the host hears the command's status alone. In every other case
                                 // the status of the switch is merged in, so a command that
                                 // succeeded but left the kit off the cloud is visible to the
                                 // host.
                                 if (back && provisioned) {
                                     reply(commandStatus);
                                     return;
                                 }
                                 StatusDictionary merged;
                                 merge(merged, commandStatus);
                                 if (bs) {
                                     merge(merged, *bs);
                                 }
                                 reply(merged);
                             });
                });
        });
    });
}

// ---------------------------------------------------------------------------
// Connection

void Core::connectToRobot(const std::optional<std::string>& selectedPeripheralStringUUID,
                          ConnectCompletion completion) {
    // An empty completion is replaced by one that does nothing, because a null m_pendingConnect
    // means "no attempt waiting". Left null, the attempt would look finished, and the steps after
    // the feature fetch, such as setBLEConnection, would be skipped.
    if (!completion) {
        completion = [](bool, const std::optional<StatusDictionary>&,
                        const std::optional<ValueMap>&) {};
    }
    if (const auto refusal = validateConnection(false)) {
        mainQueue().post([completion = std::move(completion), dict = refusal->dictionary()] {
            callHost([&] { completion(false, dict, std::nullopt); });
        });
        return;
    }
    // Runs before the new number is taken. If attempt 4 is still waiting, this fails it and raises
    // the counter to 5, and the new attempt becomes 6; answers carrying 4 no longer match. With
    // nothing waiting, 4 is followed by 5.
    failPendingConnect("replaced by a newer connection attempt");
    const auto attempt = ++m_connectAttempt;
    m_pendingConnect = std::move(completion);
    if (transportIsBluetooth()) {
        const auto manager = ble();
        // Set before the process starts, so data and status reports that arrive while connecting
        // already reach this controller. The cloud branch does the same.
        manager->dataDelegate = weak_from_this();
        SDKAnalyticsManager::trackEvent(AnalyticsEventName::connectToRobot(),
                                        AnalyticsEventAction::invoke, "ble");
        manager->startConnectionProcess(
            selectedPeripheralStringUUID,
            [weak = weak_from_this(), attempt](bool success, std::optional<StatusDictionary> status,
                                               std::shared_ptr<BLEScannedRobotModel> model) {
                if (auto self = weak.lock()) {
                    self->bluetoothConnected(attempt, success, std::move(status), std::move(model));
                }
            });
        return;
    }
    const auto link = cloud();
    link->setDataDelegate(weak_from_this());
    SDKAnalyticsManager::trackEvent(AnalyticsEventName::connectToRobot(),
                                    AnalyticsEventAction::invoke, "wifi");
    notifyUserUpdate();
    // The selected robot is read again from the defaults store, replacing the one in memory,
    // because its motor unit tells the cloud transport what to connect to. With none stored, the
    // transport is started without a motor unit.
    setSelectedRobotServerModel(getSelectedModelFromLocal());
    const auto selected = selectedRobotServerModel();
    link->startConnectionProcess(
        selected ? selected->motorUnit() : std::nullopt,
        [weak = weak_from_this(), attempt](bool success, std::optional<StatusDictionary> status,
                                           std::shared_ptr<BLEScannedRobotModel> model) {
            if (auto self = weak.lock()) {
                self->cloudConnected(attempt, success, std::move(status), std::move(model));
            }
        });
}

void Core::bluetoothConnected(std::uint64_t attempt, bool success,
                              std::optional<StatusDictionary> status,
                              std::shared_ptr<BLEScannedRobotModel> model) {
    // A success is not reported here: the completion waits for the features and is called from the
    // block built below. A failure needs no features, so it goes to the host at once.
    if (success) {
        fetchRobotFeatures(serialOf(model), fetchFeaturesAfterConnectionBlock(
                                                attempt, true, std::move(status), model, true));
    } else {
        SDKAnalyticsManager::trackEvent(AnalyticsEventName::connectToRobot(),
                                        AnalyticsEventAction::response, "ble_failed");
        finishConnect(attempt, false, std::move(status), robotDictionary(model));
    }
    // With features stored locally the block above has already run inside fetchRobotFeatures, and
    // setBLEConnection in it reads this flag. Clearing it earlier would hide the earlier cloud
    // connection from it.
    m_needToAskForAWSStatus = false;
}

void Core::cloudConnected(std::uint64_t attempt, bool success,
                          std::optional<StatusDictionary> status,
                          std::shared_ptr<BLEScannedRobotModel> model) {
    if (success) {
        delegate().call([&](auto& host) {
            host.connectivityType(hostTransportName(TransportChoice::current()->conectivityType()));
        });
    } else {
        SDKAnalyticsManager::trackEvent(AnalyticsEventName::connectToRobot(),
                                        AnalyticsEventAction::response, "wifi_failed");
    }
    // Unlike the Bluetooth path, a failed connection also goes through the feature fetch. The
    // success value travels inside the block, so the host still hears false. Without a model there
    // is no serial number, and the block runs at once with the feature failure merged into the
    // status.
    fetchRobotFeatures(serialOf(model), fetchFeaturesAfterConnectionBlock(
                                            attempt, success, std::move(status), model, false));
    // Remembers that a cloud connection was tried, so that the next Bluetooth connection can ask
    // for AWSconnectionStatus.
    m_needToAskForAWSStatus = true;
}

// Builds the step between "features answered" and "host told". It can be called twice for one
// connection, first with the local features and then with the server's reply. The first call
// empties m_pendingConnect through finishConnect, and the second then stops at the test.
Core::FeaturesCompletion Core::fetchFeaturesAfterConnectionBlock(
    std::uint64_t attempt, bool isConnect, std::optional<StatusDictionary> status,
    std::shared_ptr<BLEScannedRobotModel> model, bool overBluetooth) {
    return
        [weak = weak_from_this(), attempt, isConnect, status = std::move(status),
         model = std::move(model), overBluetooth](bool, std::optional<StatusCode> featuresStatus) {
            auto self = weak.lock();
            if (!self || self->m_connectAttempt != attempt || !self->m_pendingConnect) {
                // The host heard this connection already; a later change of the
                // features reaches it through robotFeaturesDidChange.
                return;
            }
            // The host gets the feature status and the connection status in one dictionary.
            // Whether the features were fetched does not decide the outcome: isConnect does, so a
            // connection with failed features is still reported as connected.
            StatusDictionary merged;
            if (featuresStatus) {
                merge(merged, featuresStatus->dictionary());
            }
            if (status) {
                merge(merged, *status);
            }
            // The follow-up work of the transport is started before the host is told, so commands
            // the host sends from its completion come after it.
            if (overBluetooth) {
                self->setBLEConnection();
            } else {
                self->systemStatusAWSCalls();
            }
            self->finishConnect(attempt, isConnect, merged, robotDictionary(model));
        };
}

void Core::setBLEConnection() {
    ControllerClassState::current().sdkMovedFromBleToWifi = false;
    // The stored user is updated to Bluetooth, and the host hears of it when that update reports
    // true. Without a signed-in user there is nothing to update.
    if (detail::LoginManagerInternal::quellarionUser() &&
        detail::LoginManagerInternal::updateStoredUserWithNewDetails(ConectivityType::ble)) {
        notifyUserUpdate();
    }
    // Evaluated now and captured, because bluetoothConnected clears the flag when it returns,
    // which can be before the power supply listens.
    const bool askForCloudStatus = m_needToAskForAWSStatus || ble()->connectFromScanner();
    whenBluetoothLinkReady([weak = weak_from_this(), askForCloudStatus] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        self->systemStatusBLECalls();
        if (askForCloudStatus) {
            ble()->sendCommand(ApplicationCommand(CommandCase::AWSconnectionStatus), std::nullopt,
                               [](const ApplicationCommand&, const StatusDictionary&) {});
        }
    });
}

void Core::whenBluetoothLinkReady(std::function<void()> then) {
    // Just the newest waiter runs. If two connections wait as generations 1 and 2, the callback
    // holding 1 finds the member at 2 and does nothing, so the status burst is not sent twice.
    const auto generation = ++m_linkReadyGeneration;
    ble()->whenPowerSupplyListens([weak = weak_from_this(), generation, then = std::move(then)] {
        auto self = weak.lock();
        if (self && self->m_linkReadyGeneration == generation) {
            then();
        }
    });
}

void Core::finishConnect(std::uint64_t attempt, bool success,
                         std::optional<StatusDictionary> status, std::optional<ValueMap> robot) {
    // Two tests guard the host: an outdated number belongs to a replaced attempt, and an empty
    // completion means this attempt was already answered. The member is emptied before the call,
    // so host code never runs with its own attempt still listed as waiting.
    if (attempt != m_connectAttempt) {
        return;
    }
    auto completion = std::exchange(m_pendingConnect, nullptr);
    if (!completion) {
        return;
    }
    callHost([&] { completion(success, status, robot); });
}

void Core::failPendingConnect(const std::string& reason) {
    auto completion = std::exchange(m_pendingConnect, nullptr);
    if (!completion) {
        return;
    }
    ++m_connectAttempt;  // whatever still arrives for it changes nothing for the host
    // Posted and not called directly, so the new connection or the cleanup that caused this
    // finishes its own steps before the host's code runs.
    mainQueue().post([completion = std::move(completion),
                      dict = StatusCode::failToConnectToRobot(reason).dictionary()] {
        callHost([&] { completion(false, dict, std::nullopt); });
    });
}

void Core::disconnectFromRobot(DisconnectCompletion completion) {
    if (!completion) {
        completion = [](bool, const std::optional<StatusDictionary>&) {};
    }
    // A robot that is not connected is a refusal and not a success: the host hears false with the
    // reason, and no stored data is reset.
    if (const auto refusal = validateConnection(true)) {
        mainQueue().post([completion = std::move(completion), dict = refusal->dictionary()] {
            callHost([&] { completion(false, dict); });
        });
        return;
    }
    if (transportIsBluetooth()) {
        SDKAnalyticsManager::trackEvent(AnalyticsEventName::disconnectFromRobot(),
                                        AnalyticsEventAction::invoke, "ble");
        ble()->stopConnection([weak = weak_from_this(), completion = std::move(completion)](
                                  bool success, std::optional<StatusDictionary> status) mutable {
            // If the controller has gone, the host is still answered with the transport's result,
            // and the cleanup is left out because it needs the controller. The lambda is mutable
            // so that the completion can be moved on.
            if (auto self = weak.lock()) {
                self->disconnected(true, "ble_failed", std::move(completion), success,
                                   std::move(status));
            } else {
                callHost([&] { completion(success, status); });
            }
        });
        return;
    }
    SDKAnalyticsManager::trackEvent(AnalyticsEventName::disconnectFromRobot(),
                                    AnalyticsEventAction::invoke, "wifi");
    notifyUserUpdate();
    cloud()->disconnectRobot([weak = weak_from_this(), completion = std::move(completion)](
                                 bool success, std::optional<StatusDictionary> status) mutable {
        if (auto self = weak.lock()) {
            self->disconnected(false, "wifi_failed", std::move(completion), success,
                               std::move(status));
        } else {
            callHost([&] { completion(success, status); });
        }
    });
}

void Core::disconnected(bool overBluetooth, const std::string& failLabel,
                        DisconnectCompletion completion, bool success,
                        std::optional<StatusDictionary> status) {
    // The transport is asked again, since a failed disconnection does not say whether the link
    // survived. If it failed but the link is down, the data is reset although the host hears
    // false. It is kept when the call failed and the link is still up.
    const bool linkMayBeUp = overBluetooth
                                 ? ble()->isConnected()
                                 : cloud()->connectionStatus() == RobotConnectionStatus::connect;
    if (success || !linkMayBeUp) {
        resetDataAfterDisconnection();
    } else {
        // The robot may still be connected: it stays the selected robot.
        KIT_LOG("Disconnection failed: the selected robot is kept");
    }
    // Comes after the reset, so a host that queries the kit from its completion sees the state
    // after the disconnection.
    callHost([&] { completion(success, status); });
    if (!success) {
        SDKAnalyticsManager::trackEvent(AnalyticsEventName::disconnectFromRobot(),
                                        AnalyticsEventAction::response, failLabel);
    }
}

void Core::resetDataAfterDisconnection() {
    // With this flag off the whole cleanup is skipped, and the robot details, features and history
    // flag outlive the disconnection. ControllerLink lets the transports set it.
    if (!m_needToResetData) {
        return;
    }
    if (const auto& responses = ble()->responseManager()) {
        responses->resetData();
    }
    cloud()->resetData();
    ControllerClassState::current().historyDataReady = false;
    // Makes the next connection ask the server for features again, even if it finds some in local
    // storage.
    m_didFetchFeaturesInSession = false;
    removeRobotDetails();
    // Also tells the host, through robotFeaturesDidChange with an empty map and a "No Features"
    // status.
    setRobotFeatures(nullptr);
    failPendingConnect("the connection ended before it was reported");
}

// ---------------------------------------------------------------------------
// Features, robot details and the user

void Core::fetchRobotFeatures(const std::optional<std::string>& serialNumber,
                              FeaturesCompletion completion) {
    // A missing serial number is reported as a failure, and the features already held are left as
    // they are.
    if (!serialNumber) {
        if (completion) {
            completion(false, StatusCode::failToFetchRobotFeatures(
                                  "Serial number is missing robot not connected"));
        }
        return;
    }
    // Local features answer first, so a connection need not wait for the server. If some exist,
    // the completion runs here, and it runs again after the reply when a request follows. If none
    // exist, the session flag is cleared, which forces the request, and the completion waits for
    // the reply.
    setRobotFeatures(RobotFeatures::getFeaturesFromLocal(*serialNumber));
    if (!m_robotFeatures) {
        m_didFetchFeaturesInSession = false;
    } else if (completion) {
        completion(true, StatusCode(StatusCode::Case::Success));
    }
    if (m_didFetchFeaturesInSession) {
        return;
    }
    const auto user =
        app::didConfigureApp() ? detail::LoginManagerInternal::quellarionUser() : std::nullopt;
    if (!user || user->token.empty()) {
        // Before configure() or without a signed-in user the server would
        // refuse: it is asked at the next connection.
        return;
    }
    SDKAnalyticsManager::trackEvent(AnalyticsEventName::fetchRobotFeatures(),
                                    AnalyticsEventAction::invoke);
    ValueMap params;
    params.set("Sernum", *serialNumber);  // a GET value: the client encodes the query
    QuellarionApiManager::request<ValueMap>(
        std::nullopt, std::nullopt, ApiService(ApiService::Case::getFeatures), params,
        [weak = weak_from_this(), serial = *serialNumber,
         completion = std::move(completion)](QuellarionResponse<ValueMap> response) {
            // Replies arrive on the main queue.
            if (auto self = weak.lock()) {
                self->featuresReplied(serial, completion, response);
            }
        });
}

void Core::featuresReplied(const std::string& serialNumber, const FeaturesCompletion& completion,
                           const QuellarionResponse<ValueMap>& response) {
    const auto report = [&](bool fetched, StatusCode status) {
        if (completion) {
            completion(fetched, std::move(status));
        }
    };
    // A network error or a refusal leaves the session flag as it was, so a later connection can
    // ask again. A reply without usable data sets it, as a full answer does.
    if (response.asFail()) {
        report(false, StatusCode::failToFetchRobotFeatures("network error"));
        return;
    }
    if (const auto* refused = response.asFailWithObject()) {
        report(false, StatusCode::failToFetchRobotFeatures(refused->status.description()));
        return;
    }
    const auto* ok = response.asSuccess();
    if (!ok || !ok->data) {
        report(false, StatusCode::failToFetchRobotFeatures("Issue with return object from server"));
        m_didFetchFeaturesInSession = true;
        return;
    }
    auto features = std::make_shared<RobotFeatures>(*ok->data, serialNumber);
    // Features are compared by value. Equal ones are neither stored nor announced again. The
    // analytics label is worked out before setRobotFeatures, because afterwards the member is
    // never null and "downloaded" could not be told from "updated".
    if (!(m_robotFeatures && *m_robotFeatures == *features)) {
        SDKAnalyticsManager::trackEvent(AnalyticsEventName::fetchRobotFeatures(),
                                        AnalyticsEventAction::response,
                                        m_robotFeatures ? "updated" : "downloaded");
        setRobotFeatures(features);
        platform::Runtime::current().defaults().set(RobotFeatures::kDefaultsKey,
                                                    Value(features->toDict()));
    }
    // Also when the features are those held already (an earlier fetch of the
    // same session brought them): a connection waits for this report.
    report(true, StatusCode(StatusCode::Case::Success));
    m_didFetchFeaturesInSession = true;
}

void Core::setRobotFeatures(std::shared_ptr<RobotFeatures> features) {
    // The member is changed before anything else, so the new features count even without a host;
    // setDelegate passes them on when one arrives. Null is announced each time, including when it
    // was null before, while an equal set is kept quiet.
    const auto old = std::exchange(m_robotFeatures, std::move(features));
    const auto host = delegate();
    if (!host) {
        return;
    }
    if (!m_robotFeatures) {
        const auto none = StatusCode::failToFetchRobotFeatures("No Features").dictionary();
        host.call([&](auto& h) { h.robotFeaturesDidChange(ValueMap{}, none); });
        return;
    }
    if (old && *old == *m_robotFeatures) {
        return;
    }
    const auto dict = m_robotFeatures->toHostAppDict();
    host.call([&](auto& h) { h.robotFeaturesDidChange(dict, successDict()); });
}

void Core::setPwsFeatures(std::shared_ptr<PWSFeatures> features) {
    const auto old = std::exchange(m_pwsFeatures, std::move(features));
    const auto host = delegate();
    // Clearing these features is silent, unlike clearing the robot features: the host hears of a
    // set that exists and differs from the previous one.
    if (!host || !m_pwsFeatures || (old && *old == *m_pwsFeatures)) {
        return;
    }
    const auto dict = m_pwsFeatures->toHostAppDict();
    host.call([&](auto& h) { h.pwsFeaturesDidChange(dict, successDict()); });
}

void Core::setDelegate(std::weak_ptr<QuellarionRobotControllerProtocol> delegate) {
    // A new delegate is brought up to date at once: first the user, then the robot features, then
    // the power supply features. The last are sent only when robot features are held too. A null
    // or expired delegate just replaces the old one, and nothing is sent.
    m_delegate = std::move(delegate);
    notifyUserUpdate();
    const auto host = this->delegate();
    if (!host || !m_robotFeatures) {
        return;
    }
    const auto features = m_robotFeatures->toHostAppDict();
    host.call([&](auto& h) { h.robotFeaturesDidChange(features, successDict()); });
    if (m_pwsFeatures) {
        const auto pws = m_pwsFeatures->toHostAppDict();
        host.call([&](auto& h) { h.pwsFeaturesDidChange(pws, successDict()); });
    }
}

void Core::notifyUserUpdate() {
    const auto host = delegate();
    if (!host) {
        return;
    }
    if (const auto user = detail::LoginManagerInternal::quellarionUser()) {
        // The host sees the user's details, never the credentials.
        const auto dict = detail::LoginManagerInternal::withoutCredentials(user->toDict());
        host.call([&](auto& h) { h.userDetailsDidChange(dict, successDict()); });
        return;
    }
    const auto none = StatusCode(StatusCode::Case::userNotLoggedInToQuellarionCloud).dictionary();
    host.call([&](auto& h) { h.userDetailsDidChange(ValueMap{}, none); });
}

void Core::updateRobotDetailsIfNeeded() {
    const auto selected = selectedRobotServerModel();
    // Both the serial number, which the request is made with, and the motor unit are needed.
    // Without them, or without a signed-in user, the call ends quietly and the held details stay.
    if (!selected || !selected->serialNumber() || !selected->motorUnit()) {
        return;
    }
    const auto user = detail::LoginManagerInternal::quellarionUser();
    if (!user || user->token.empty()) {
        return;
    }
    const std::string serial = *selected->serialNumber();
    const auto encoded = percentEncodeQueryValue(serial);
    if (!encoded) {
        KIT_LOG("Robot details not refreshed: the serial number cannot be encoded");
        return;
    }
    SDKAnalyticsManager::setGeneralMetaData("SERNUM", Value(serial));
    ValueMap meta;
    meta.set("SERNUM", serial);
    SDKAnalyticsManager::trackEvent(AnalyticsEventName::refreshRobotDetails(),
                                    AnalyticsEventAction::invoke, std::nullopt, meta);
    ValueMap params;
    params.set("SERNUM", *encoded);
    QuellarionApiManager::request<ValueMap>(
        std::nullopt, std::nullopt, ApiService(ApiService::Case::robotDetailsBySN), params,
        [](QuellarionResponse<ValueMap> response) {
            const auto* ok = response.asSuccess();
            if (!ok || !ok->data) {
                return;
            }
            auto server = std::make_shared<RobotServerModel>(*ok->data);
            // Read when the reply arrives, so the comparison is with the robot selected now and
            // not with the one selected when the request went out. A reply with the same motor
            // unit changes nothing, whatever else in it differs.
            const auto current = selectedRobotServerModel();
            // A reply without a motor unit would lose the selected robot's one.
            if (!server->motorUnit() || server->motorUnit()->empty() ||
                (current && server->motorUnit() == current->motorUnit())) {
                return;
            }
            setSelectedRobotServerModel(server);
            // Saved under the key that getSelectedModelFromLocal reads, so the next load from the
            // store gives the new details and not the earlier ones.
            const auto json = server->encode();
            platform::Runtime::current().defaults().setData(
                QuellarionBLEManager::kSelectedServerModel,
                platform::Bytes(json.begin(), json.end()));
        });
}

std::shared_ptr<RobotServerModel> Core::getSelectedModelFromLocal() {
    auto& defaults = platform::Runtime::current().defaults();
    // Reading the model also refreshes the peripheral identifier, which becomes empty when none is
    // stored. The model itself is just returned; a caller that wants it kept passes it to
    // setSelectedRobotServerModel.
    ControllerClassState::current().selectedRobotUUID =
        defaults.string(QuellarionBLEManager::kSelectedUUID).value_or("");
    const auto data = defaults.data(QuellarionBLEManager::kSelectedServerModel);
    if (!data) {
        return nullptr;
    }
    return RobotServerModel::decode(std::string(data->begin(), data->end()));
}

void Core::removeRobotDetails() {
    auto& defaults = platform::Runtime::current().defaults();
    defaults.remove(QuellarionBLEManager::kSelectedUUID);
    defaults.remove(QuellarionBLEManager::kSelectedServerModel);
    auto& state = ControllerClassState::current();
    state.selectedRobotUUID.clear();
    state.selectedRobotServerModel = nullptr;
    // Set to true, not false: "no robot" is now the known answer, and the next read must not go
    // back to the store.
    state.selectedRobotServerModelLoaded = true;
}

std::shared_ptr<RobotServerModel> Core::selectedRobotServerModel() {
    auto& state = ControllerClassState::current();
    if (!state.selectedRobotServerModelLoaded) {
        // The flag is separate from the pointer because a null model is a valid result. It is set
        // before the load, so an empty store is read once and not at every call.
        state.selectedRobotServerModelLoaded = true;
        state.selectedRobotServerModel = getSelectedModelFromLocal();
    }
    return state.selectedRobotServerModel;
}

void Core::setSelectedRobotServerModel(std::shared_ptr<RobotServerModel> model) {
    auto& state = ControllerClassState::current();
    // Marks the value as loaded, so that a first read later does not replace it with the stored
    // model. The defaults store is not written here.
    state.selectedRobotServerModelLoaded = true;
    state.selectedRobotServerModel = std::move(model);
}

// ---------------------------------------------------------------------------
// Session registry

ValueMap Core::getRobotInternalData() {
    if (const auto refusal = validateConnection(true)) {
        ValueMap out;
        // A refusal gives a map with the status code itself as the key, whereas the answers
        // further down put their status under "status".
        out.set(refusal->code(), refusal->description());
        return out;
    }
    const bool bluetooth = transportIsBluetooth();
    SDKAnalyticsManager::trackEvent(AnalyticsEventName::fetchInternalData(),
                                    AnalyticsEventAction::invoke, bluetooth ? "ble" : "wifi");
    std::shared_ptr<InternalPWSParamsData> pws;
    std::shared_ptr<InternalRobotParamsData> robot;
    if (bluetooth) {
        if (const auto& responses = ble()->responseManager()) {
            pws = responses->internalPwsData;
            robot = responses->internalRobotData;
        }
    } else {
        const auto link = cloud();
        pws = link->internalPwsData();
        robot = link->internalRobotData();
    }
    const auto toValue = [](const StatusDictionary& dict) {
        ValueMap out;
        for (const auto& [code, description] : dict) {
            out.set(code, description);
        }
        return Value(std::move(out));
    };
    ValueMap out;
    // Both holders must exist and have been filled. If one is still empty, neither is returned,
    // and the map has just a "status" entry with internalDataNotReady.
    if (pws && robot && pws->didSet && robot->didSet) {
        out.set("RobotInternalParameters", Value(robot->toDict(m_robotFeatures)));
        out.set("PWSInternalParameters", Value(pws->toDict(m_robotFeatures)));
        out.set("status", toValue(successDict()));
        return out;
    }
    out.set("status", toValue(StatusCode(StatusCode::Case::internalDataNotReady).dictionary()));
    return out;
}

// ---------------------------------------------------------------------------
// Transport reports

void Core::connectionStatusChange(RobotConnectionStatus) {
    auto& state = ControllerClassState::current();
    RobotConnectionStatus status;
    if (transportIsBluetooth()) {
        status = ble()->isConnected() ? RobotConnectionStatus::connect
                                      : RobotConnectionStatus::disconnect;
        state.didSendOnDemandOnChange = false;
    } else {
        status = cloud()->connectionStatus();
        const bool connected = status == RobotConnectionStatus::connect;
        // The flag gives one status burst for each connected period. For connect, connect,
        // disconnect, connect over the cloud, the first and last reports send it: the second finds
        // the flag set, and the disconnect clears it. A report over Bluetooth clears it as well.
        if (!state.didSendOnDemandOnChange && connected) {
            systemStatusAWSCalls();
        }
        state.didSendOnDemandOnChange = connected;
    }
    state.connectionStatus = status;
    delegate().call([&](auto& host) { host.connectionStatus(status); });
}

void Core::systemChangeData(const ResponseData& data) {
    const auto type = TransportChoice::current()->conectivityType();
    const auto host = delegate();
    if (host) {
        // Sent for any data that arrives, before its kind is known, so the host learns the
        // transport even from data that is not a system state.
        host.call([&](auto& h) { h.connectivityType(hostTransportName(type)); });
    }
    const auto* state = std::get_if<std::shared_ptr<SystemDataFromPWS>>(&data);
    if (!state || !*state) {
        return;
    }
    if (host) {
        const auto dict = (*state)->toDict(m_robotFeatures);
        host.call([&](auto& h) { h.observeSystemState(dict); });
    }
    // When the power supply returns, its values are requested again over the cloud. This does not
    // depend on a host being set.
    if ((*state)->pwsChangeBackToConnectedFromDisconnected() && !isBluetooth(type)) {
        systemStatusAWSCalls();
    }
}

void Core::pwsFeaturesSupport(const PWSFeatureSupportList& data) {
    if (m_pwsFeatures && m_pwsFeatures->features) {
        const auto& current = *m_pwsFeatures->features;
        // Compares the features behind the pointers, not the pointers. Two null entries are equal,
        // one null entry is not equal to a real one, and lists of different length differ. An
        // unchanged list ends the call before the store is read.
        const bool same =
            std::equal(current.begin(), current.end(), data.begin(), data.end(),
                       [](const auto& a, const auto& b) { return a && b ? *a == *b : a == b; });
        if (same) {
            return;
        }
    }
    const auto selected = getSelectedModelFromLocal();
    setSelectedRobotServerModel(selected);
    // The features are kept together with a serial number, so without one the list is dropped and
    // the earlier features stay.
    if (!selected || !selected->serialNumber()) {
        return;
    }
    setPwsFeatures(std::make_shared<PWSFeatures>(data, *selected->serialNumber()));
}

void Core::observeCommandsAcknolageWithData(AppCommand appCommnad, const ResponseData& data,
                                            const StatusDictionary& status) {
    // The filter uses the robot features held at this moment; with none, the host gets the
    // acknowledgement and its status without a value.
    const auto value = detail::filterReturnDataBy(appCommnad, data, m_robotFeatures);
    delegate().call([&](auto& host) { host.observeCommandsAcknolage(appCommnad, value, status); });
}

void Core::syncBLEHistoryDataToServer(const std::shared_ptr<HistoryDataFromRobot>& data) {
    if (!data) {
        return;
    }
    // A record takes priority over the counts. It is parsed, saved over the previous last record
    // and then removed from the holder, so a further call with the same object goes on to the
    // counts below.
    if (data->systemData) {
        const auto fields = SystemDataParser().parseData(*data->systemData);
        ValueList list;
        for (const auto& field : fields) {
            list.push_back(Value(field));
        }
        platform::Runtime::current().defaults().set(kLastSystemDataRecordKey, Value(list));
        data->systemData.reset();
        return;
    }
    const auto manager = ble();
    const auto ignore = [](const ApplicationCommand&, const StatusDictionary&) {};
    const auto p = data->numberOfPendingData;
    const auto f = data->numberOfPendingDataFirstUpload;
    std::int64_t a = 0;
    if (!f || *f == 0) {
        if (!p) {
            manager->sendCommand(ApplicationCommand(CommandCase::syncDataAmount), std::nullopt,
                                 ignore);
        }
    } else {
        a = *f;
    }
    // A non-zero first-upload count wins over the other pending count. With 5 and 3 the result is
    // 5; with 0 and 3 it is 3; with both 0 it is 0 and nothing is sent. With both absent, the
    // amount is requested above and the result is again 0. The number just decides whether a
    // record is requested.
    const std::int64_t n = (!p || *p == 0) ? a : (a != 0 ? a : *p);
    if (n != 0) {
        manager->sendCommand(ApplicationCommand::getSystemData(DataBankType::BankA),
                             CommandArguments{std::int64_t{1}}, ignore);
    }
}

void Core::NotifyHistoryDataIsReady() {
    if (!m_robotFeatures || !m_robotFeatures->getFeature(FeatureType::history) ||
        transportIsBluetooth()) {
        return;
    }
    const auto robot = cloud()->internalRobotData();
    if (!robot || !robot->didUpdateTurnOnCount) {
        return;
    }
    // Consumes the update, so one change of the turn-on count is announced once. The ready flag is
    // set before the host is told, so a host that checks it from the callback finds true.
    robot->didUpdateTurnOnCount = false;
    ControllerClassState::current().historyDataReady = true;
    delegate().call([&](auto& host) { host.historyDataIsReadyToFetch(); });
}

}  // namespace quellarion
