/*
 * Finds robots over Bluetooth and by QR code, working on the main queue. A discovered device
 * passes the name filters; the two new power-supply types are listed at once, while other robots
 * are listed when the server's answer about them arrives. list() is the one place where the result
 * array grows, and it passes the array to the manager link and the host's delegate. The QR path
 * asks the server about a serial, then looks for that robot's motor unit among those already
 * listed. start() must run before any scan call, since it sets m_central.
 */
#include "ble/QuellarionBLEScannerCore.h"

#include <exception>
#include <utility>

#include "account/AccountControllerLink.h"
#include "account/ApiService.h"
#include "account/QuellarionApiManager.h"
#include "account/RobotServerModel.h"
#include "ble/BLERobotPeripheral.h"
#include "foundation/Analytics.h"
#include "foundation/QueryEncoding.h"
#include "foundation/SDKLogger.h"
#include "foundation/StatusCode.h"
#include "model/session/TransportChoice.h"
#include "platform/BleBackend.h"
#include "platform/BleService.h"
#include "platform/Runtime.h"

namespace quellarion {

namespace {

platform::MainQueue& mainQueue() {
    return platform::Runtime::current().mainQueue();
}

StatusDictionary dictOf(StatusCode::Case c) {
    return StatusCode(c).dictionary();
}

// Analytics takes a ValueMap, so a status dictionary is copied over entry by entry.
ValueMap metaOf(const StatusDictionary& dict) {
    ValueMap out;
    for (const auto& [key, value] : dict) {
        out.set(key, value);
    }
    return out;
}

void track(const AnalyticsEventName& event, AnalyticsEventAction action, const char* label,
           std::optional<ValueMap> meta = std::nullopt) {
    SDKAnalyticsManager::trackEvent(event, action, label, std::move(meta));
}

// One form value, percent-encoded: advertised names and QR texts are outside
// input and must not add fields of their own to the body.
std::optional<ValueMap> formOf(const std::vector<std::pair<std::string, std::string>>& values) {
    ValueMap out;
    for (const auto& [key, value] : values) {
        auto encoded = percentEncodeQueryValue(value);
        if (!encoded) {
            // One value that cannot be encoded drops the whole form, so callers send a complete
            // body or none.
            return std::nullopt;
        }
        out.set(key, *encoded);
    }
    return out;
}

}  // namespace

// The timers are tied to the queue of the runtime current at this moment, so a core can only be
// made while there is one.
QuellarionBLEScanner::Core::Core()
    : m_scanningTimer(mainQueue()), m_readyTimer(mainQueue()), m_lastPeripheralTimer(mainQueue()) {}

QuellarionBLEScanner::Core::~Core() {
    if (m_central) {
        // Removed by raw pointer, because shared_from_this() no longer works inside a destructor.
        // m_central is null when start() never ran.
        m_central->events().removeDelegate(this);
    }
    // Requests the server has not answered yet end here. Their callbacks hold the core weakly, so
    // a later answer finds no core and cannot complete them a second time.
    auto pending = std::move(m_pendingQr);
    for (auto& entry : pending) {
        auto& completion = entry.second;
        callHost([&completion] {
            completion(std::nullopt, StatusCode::generalError("Scanner was released").dictionary());
        });
    }
}

// Kept apart from the constructor because listen() calls shared_from_this(), which works only once
// a shared_ptr owns the core.
void QuellarionBLEScanner::Core::start(std::weak_ptr<BLEScanDataDelegate> delegate) {
    m_central = platform::Runtime::current().layer<platform::BleBackend>()->centralManager();
    BLEScannerManagerLink::current()->setScanDataDelegate(std::move(delegate));
    listen();
    // A radio that is already on may have no state change left to report, so the host gets its
    // Success from here, after kReadyDelay. In the other states the Success comes from
    // centralManagerDidUpdateState().
    if (m_central->state() == platform::BleManagerState::poweredOn) {
        std::weak_ptr<Core> weak = weak_from_this();
        m_readyTimer.scheduleOnce(kReadyDelay, [weak] {
            if (auto self = weak.lock()) {
                self->reportStatus(dictOf(StatusCode::Case::Success));
            }
        });
    }
}

// May be called repeatedly: m_listening keeps the core from registering twice, while the taken
// handler is set again on each call. startScanning() needs this because stopScanning() and
// centralTaken() both end the registration.
void QuellarionBLEScanner::Core::listen() {
    if (!m_listening) {
        m_central->events().addDelegate(shared_from_this());
        m_listening = true;
    }
    std::weak_ptr<Core> weak = weak_from_this();
    BLEScannerManagerLink::current()->setCentralTakenHandler([weak] {
        if (auto self = weak.lock()) {
            self->centralTaken();
        }
    });
}

void QuellarionBLEScanner::Core::stopListening() {
    m_central->events().removeDelegate(this);
    m_listening = false;
}

// Clearing m_scanning first matters for later calls: stopScanning() then leaves the connection's
// scan running, and discoveries are ignored until startScanning() is called again.
void QuellarionBLEScanner::Core::centralTaken() {
    // The attempt's own scan replaced this one: leave it running.
    m_scanning = false;
    m_scanningTimer.cancel();
    stopListening();
}

void QuellarionBLEScanner::Core::startScanning() {
    auto link = AccountControllerLink::current();
    // Robots are looked up on the server, so without a network the scan is not started. The
    // earlier results stay, as they are cleared only further down.
    if (!link->isReachable()) {
        reportStatus(dictOf(StatusCode::Case::NoInternetConnection));
        return;
    }
    TransportChoice::current()->setConectivityType(ConectivityType::ble);
    track(AnalyticsEventName::scanForRobots(), AnalyticsEventAction::invoke, "start_ble_scanning");
    listen();
    // Both go together: a name left in m_bleNames would be skipped by the new scan although its
    // robot is no longer listed.
    m_peripheralArray.clear();
    m_bleNames.clear();
    const auto state = m_central->state();
    if (state == platform::BleManagerState::poweredOn) {
        // No service filter is passed; centralManagerDidDiscover() picks out the robots by name.
        m_central->scanForPeripherals(std::nullopt, platform::BleCentralManager::ScanOptions{true});
        m_scanning = true;
        startTimer();
    } else {
        // The core goes on listening, so the host hears Success once the radio comes on, but the
        // scan does not start by itself: the host has to call startScanning() again. The status
        // carries the state's number as text.
        reportStatus(
            StatusCode::bleisNotReady(std::to_string(platform::stateNumber(state))).dictionary());
    }
}

// Limits the wait for a first robot, not the length of the scan: list() cancels the timer, and
// from then on the scan runs until stopScanning() or centralTaken().
void QuellarionBLEScanner::Core::startTimer() {
    // One handle: scheduling replaces (and so invalidates) the timer set before.
    std::weak_ptr<Core> weak = weak_from_this();
    m_scanningTimer.scheduleOnce(kScanTime, [weak] {
        if (auto self = weak.lock()) {
            self->noDeviceFound();
        }
    });
}

void QuellarionBLEScanner::Core::noDeviceFound() {
    // list() cancels the timer, so robots can be present here only if the timer was started again
    // afterwards, as tryToFetchLastConnectedPeripherl() does. The status then speaks of no new
    // robots instead of none.
    if (!m_peripheralArray.empty()) {
        reportStatus(dictOf(StatusCode::Case::noNewCompatibleRobotsFound));
        track(AnalyticsEventName::scanForRobots(), AnalyticsEventAction::invoke,
              "no_new_compatible_device_found");
    } else {
        reportStatus(dictOf(StatusCode::Case::noCompatibleRobotsFound));
        track(AnalyticsEventName::scanForRobots(), AnalyticsEventAction::invoke,
              "no_compatible_device_found");
    }
    stopScanning();
}

// Works without a running scan too, and then only ends the listening and the timer. The listed
// robots are kept, which qrAnswered() relies on when it searches them after this call.
void QuellarionBLEScanner::Core::stopScanning() {
    track(AnalyticsEventName::scanForRobots(), AnalyticsEventAction::invoke, "stop_ble_scanning");
    if (m_scanning) {
        // Only this scanner's own scan: a connection's search is left alone.
        m_central->stopScan();
        m_scanning = false;
    }
    stopListening();
    m_scanningTimer.cancel();
}

// Callers check isListed() first; nothing here removes duplicates. The delegate gets the whole
// list each time: when a second robot is added, newDevicesFound receives two entries, not one.
void QuellarionBLEScanner::Core::list(ModelPtr model) {
    m_peripheralArray.push_back(std::move(model));
    m_scanningTimer.cancel();
    // Stored before the delegate is called, so a host that reacts by connecting finds the new
    // robot in the manager's array.
    BLEScannerManagerLink::current()->setPeripheralScannedArray(m_peripheralArray);
    std::vector<ValueMap> dicts;
    dicts.reserve(m_peripheralArray.size());
    for (const auto& m : m_peripheralArray) {
        dicts.push_back(m->toDict());
    }
    BLEScannerManagerLink::current()->scanDataDelegate().call(
        [&](auto& delegate) { delegate.newDevicesFound(dicts); });
}

// Compares the full name exactly, and so also catches a robot listed through the last-connected
// path, which does not enter its name in m_bleNames.
bool QuellarionBLEScanner::Core::isListed(const std::string& name) const {
    for (const auto& m : m_peripheralArray) {
        if (m->name == name) {
            return true;
        }
    }
    return false;
}

void QuellarionBLEScanner::Core::reportStatus(const StatusDictionary& status) {
    BLEScannerManagerLink::current()->scanDataDelegate().call(
        [&](auto& delegate) { delegate.BLEStatus(status); });
}

// Only reports. A radio that goes off does not clear m_scanning or the results, and one that comes
// on does not resume a scan.
void QuellarionBLEScanner::Core::centralManagerDidUpdateState(platform::BleManagerState state) {
    if (state == platform::BleManagerState::poweredOn) {
        KIT_LOG("central.state is poweredOn");
        reportStatus(dictOf(StatusCode::Case::Success));
        return;
    }
    const std::string text = "central.state is ." + platform::stateName(state);
    KIT_LOG(text);
    reportStatus(StatusCode::generalError(text).dictionary());
}

void QuellarionBLEScanner::Core::centralManagerDidDiscover(
    const std::shared_ptr<platform::BlePeripheral>& peripheral,
    const platform::BleAdvertisement& advertisement, int rssi) {
    if (!m_scanning || !peripheral) {
        return;  // another user's scan (a connection's search)
    }
    // The advertised name goes first; the peripheral's own name serves only when the advertisement
    // has none.
    std::optional<std::string> name = advertisement.localName;
    if (!name) {
        name = peripheral->name();
    }
    if (!name) {
        return;
    }
    // A device advertises many times, and this lets each name through once per scan, so the server
    // is asked once. A name whose request fails is therefore not tried again until startScanning()
    // clears the set.
    if (!m_bleNames.insert(*name).second) {
        return;
    }
    auto nameAndType = BLEScannerUtiles::getNameAndType(*name);
    if (!nameAndType) {
        KIT_LOG("BLE device: " + *name);
        return;
    }
    // These two types are listed without a server request: the model has no server details (null),
    // and its status tells the host which of the two it is.
    if (nameAndType->type == RobotType::newIOTPWS || nameAndType->type == RobotType::newBLEPWS) {
        if (isListed(*name)) {
            return;
        }
        const auto status = nameAndType->type == RobotType::newIOTPWS
                                ? StatusCode(StatusCode::Case::newIOTPWS)
                                : StatusCode(StatusCode::Case::newBLEPWS);
        list(std::make_shared<BLEScannedRobotModel>(
            *name, nameAndType->type, std::make_shared<BLERobotPeripheral>(peripheral), rssi,
            nullptr, status));
        return;
    }
    if (!isListed(*name)) {
        getRobotDetailsByMU(*name, peripheral, rssi, *nameAndType);
    }
}

// Lists the robot only from the server's answer, so nothing is visible to the caller on return. An
// answer that comes after stopScanning() still lists its robot.
void QuellarionBLEScanner::Core::getRobotDetailsByMU(
    const std::string& name, const std::shared_ptr<platform::BlePeripheral>& peripheral,
    std::int64_t rssi, const BLEScannerUtiles::NameAndType& nameAndType) {
    auto params = formOf({{"SERNUM", nameAndType.deviceName},
                          {"PWS_Type", std::string(rawValue(nameAndType.powerSupplyType))}});
    if (!params) {
        KIT_LOG("BLE device name cannot be sent: " + name);
        return;
    }
    std::weak_ptr<Core> weak = weak_from_this();
    // Copied out because nameAndType is a reference that may be gone when the answer arrives.
    const auto deviceName = nameAndType.deviceName;
    const auto type = nameAndType.type;
    QuellarionApiManager::request<ValueMap>(
        std::nullopt, std::nullopt, ApiService(ApiService::Case::robotDetailsByMusn), *params,
        [weak, name, peripheral, rssi, deviceName, type](QuellarionResponse<ValueMap> response) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            if (const auto* ok = response.asSuccess()) {
                if (!ok->data) {
                    return;
                }
                auto details = std::make_shared<RobotServerModel>(*ok->data);
                KIT_LOG(Value(details->toDict()));
                // A success without a motor unit gives no robot. The list is checked again because
                // the scan and the last-connected path may both have asked about the same name,
                // and the second answer must not add it twice.
                if (details->motorUnit().value_or("").empty() || self->isListed(name)) {
                    return;
                }
                self->list(std::make_shared<BLEScannedRobotModel>(
                    name, type, std::make_shared<BLERobotPeripheral>(peripheral), rssi, details,
                    StatusCode(StatusCode::Case::Success)));
            } else if (const auto* refused = response.asFailWithObject()) {
                // A refusal that carries data still lists the robot, with the server's refusal as
                // its status, so the host can show it and say why. Without data it is dropped.
                if (!refused->data || self->isListed(name)) {
                    return;
                }
                ValueMap data = *refused->data;
                auto details = std::make_shared<RobotServerModel>(data);
                // The host still needs a serial, so the one decoded from the device name fills the
                // gap. The details are rebuilt from the changed map, since the model was made
                // before the entry was set.
                if (details->serialNumber().value_or("").empty()) {
                    data.set(RobotServerModel::rawValue(RobotServerModel::Keys::serialNumber),
                             deviceName);
                    details = std::make_shared<RobotServerModel>(data);
                }
                self->list(std::make_shared<BLEScannedRobotModel>(
                    name, type, std::make_shared<BLERobotPeripheral>(peripheral), rssi, details,
                    refused->status));
            } else if (const auto* failed = response.asFail()) {
                // A plain failure is only logged; the host hears nothing about this device.
                KIT_LOG(Value(failed->error.toDict()));
            }
        });
}

// Completes at once when the network or the code is no good; otherwise the completion waits in
// m_pendingQr for the answer or for the core's end.
void QuellarionBLEScanner::Core::fetchRobotViaQrCode(const std::string& qrCode,
                                                     QrCodeCompletion completion) {
    if (!AccountControllerLink::current()->isReachable()) {
        callHost([&] { completion(std::nullopt, dictOf(StatusCode::Case::NoInternetConnection)); });
        return;
    }
    track(AnalyticsEventName::scanQRcode(), AnalyticsEventAction::invoke, "start_scan_qr_process");
    auto serial = BLEScannerUtiles::getSNFrom(qrCode);
    std::optional<ValueMap> params;
    if (serial) {
        params = formOf({{"SERNUM", *serial}});
    }
    // Reached both when the text holds no serial and when the serial cannot be encoded; the host
    // gets qrCodeNotValid for either.
    if (!params) {
        const auto invalid = dictOf(StatusCode::Case::qrCodeNotValid);
        callHost([&] { completion(std::nullopt, invalid); });
        track(AnalyticsEventName::scanQRcode(), AnalyticsEventAction::response, "fail",
              metaOf(invalid));
        return;
    }
    // The callback carries only the id, and the completion stays with the core, so ~Core can still
    // answer it. Ids count up, so several requests can be open at once without mixing their
    // answers.
    const auto id = m_nextQr++;
    m_pendingQr.emplace(id, std::move(completion));
    std::weak_ptr<Core> weak = weak_from_this();
    QuellarionApiManager::request<ValueMap>(std::nullopt, std::nullopt,
                                            ApiService(ApiService::Case::robotDetailsBySN), *params,
                                            [weak, id](QuellarionResponse<ValueMap> response) {
                                                if (auto self = weak.lock()) {
                                                    self->qrAnswered(id, response);
                                                }
                                            });
}

// Taking the completion also removes it, so whoever gets it is the only one able to call it. An
// unknown id gives an empty function.
QuellarionBLEScanner::QrCodeCompletion QuellarionBLEScanner::Core::takeQr(std::uint64_t id) {
    auto it = m_pendingQr.find(id);
    if (it == m_pendingQr.end()) {
        return nullptr;
    }
    auto completion = std::move(it->second);
    m_pendingQr.erase(it);
    return completion;
}

void QuellarionBLEScanner::Core::qrAnswered(std::uint64_t id,
                                            const QuellarionResponse<ValueMap>& response) {
    auto completion = takeQr(id);
    if (!completion) {
        return;
    }
    auto fail = [&](const StatusDictionary& status, const ValueMap& meta) {
        callHost([&] { completion(std::nullopt, status); });
        track(AnalyticsEventName::scanQRcode(), AnalyticsEventAction::response, "fail", meta);
    };
    // Both kinds of failure must be handled before the success, because asSuccess() is used below
    // without a null check.
    if (const auto* failed = response.asFail()) {
        KIT_LOG(Value(failed->error.toDict()));
        fail(failed->error.statusDictionary(), failed->error.toDict());
        return;
    }
    if (const auto* refused = response.asFailWithObject()) {
        const auto status = refused->status.dictionary();
        fail(status, metaOf(status));
        return;
    }
    const auto* ok = response.asSuccess();
    if (!ok->data) {
        const auto status = dictOf(StatusCode::Case::unknownStatus);
        fail(status, metaOf(status));
        return;
    }
    const RobotServerModel details(*ok->data);
    // Stopped before the search, and also when the robot is then not found; a host that wants to
    // go on looking must start a new scan.
    stopScanning();
    for (const auto& model : m_peripheralArray) {
        // Only robots already listed count. If the server names motor unit "M1" and the list holds
        // "M1" and "M2", the first is returned. Details without a motor unit match nothing, and
        // the answer is robotNotFoundByBLE.
        if (model->name == details.motorUnit()) {
            const auto dict = model->toDict();
            callHost([&] { completion(dict, dictOf(StatusCode::Case::Success)); });
            track(AnalyticsEventName::scanQRcode(), AnalyticsEventAction::response, "success",
                  dict);
            return;
        }
    }
    const auto notFound = dictOf(StatusCode::Case::robotNotFoundByBLE);
    fail(notFound, metaOf(notFound));
}

void QuellarionBLEScanner::Core::tryToFetchLastConnectedPeripherl(
    const std::optional<std::string>& uuid) {
    // A missing or malformed identifier is dropped silently, before it reaches the central.
    if (!uuid || !platform::isUuidText(*uuid)) {
        return;
    }
    std::weak_ptr<Core> weak = weak_from_this();
    const std::string identifier = *uuid;
    // One timer serves all calls, so a second call within the delay replaces the first and only
    // the later identifier is looked up.
    m_lastPeripheralTimer.scheduleOnce(kLastPeripheralDelay, [weak, identifier] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // Started before the lookup, so when nothing comes of it the host still hears a no-robots
        // status after kScanTime, even if no scan is running.
        self->startTimer();
        auto found = self->m_central->retrievePeripherals({identifier});
        if (found.empty()) {
            return;
        }
        const auto& peripheral = found.front();
        const auto name = peripheral->name();
        if (!name) {
            return;
        }
        auto nameAndType = BLEScannerUtiles::getNameAndType(*name);
        if (!nameAndType) {
            return;
        }
        // There is no advertisement here and so no measured signal strength; the model gets a
        // fixed 1. From here the robot takes the same server path as a scanned one.
        self->getRobotDetailsByMU(*name, peripheral, 1, *nameAndType);
        KIT_LOG("last connected peripheral: " + peripheral->identifier());
    });
}

}  // namespace quellarion
