/*
 * Connects the lower layers to the robot controller through five small adapters that
 * installControllerLayers registers in the runtime. Reads of session data pick the holders of the
 * transport chosen at that moment, so an answer follows a switch between Bluetooth and the cloud
 * without any cached pointer. Calls that need the controller go through Core::shared(), which
 * makes it on first use, while those that merely tell or look up the host use Core::existing() and
 * do nothing when there is no controller. Flags such as historyDataReady live in
 * ControllerClassState, so reading or writing them needs no controller.
 */
#include "controller/ControllerLayers.h"

#include "account/AccountControllerLink.h"
#include "ble/BLEResponseManager.h"
#include "ble/QuellarionBLEManager.h"
#include "controller/ControllerClassState.h"
#include "controller/QuellarionRobotControllerCore.h"
#include "controller/QuellarionRobotControllerSwitching.h"
#include "model/holders/InternalPWSParamsData.h"
#include "model/holders/InternalRobotParamsData.h"
#include "model/holders/SystemDataFromPWS.h"
#include "model/session/SessionReader.h"
#include "model/session/TransportChoice.h"
#include "platform/Runtime.h"
#include "protocol/session/CloudTransport.h"
#include "protocol/session/ControllerLink.h"
#include "protocol/session/SessionWriter.h"

namespace quellarion {

namespace {

using Core = QuellarionRobotControllerCore;

bool onBluetooth() {
    return isBluetooth(TransportChoice::current()->conectivityType());
}

// The state holders of the transport the stored choice selects; null for the
// Bluetooth set before the first connection attempt made it.
std::shared_ptr<SystemDataFromPWS> selectedSystemData() {
    if (!onBluetooth()) {
        return CloudTransport::current()->systemData();
    }
    // The manager's response holder is bound by reference and tested first, because both the
    // holder and the data inside it can be null; callers get one null to check for either case.
    const auto& responses = QuellarionBLEManager::shared()->responseManager();
    return responses ? responses->systemData : nullptr;
}

std::shared_ptr<InternalPWSParamsData> selectedPwsData() {
    if (!onBluetooth()) {
        return CloudTransport::current()->internalPwsData();
    }
    const auto& responses = QuellarionBLEManager::shared()->responseManager();
    return responses ? responses->internalPwsData : nullptr;
}

std::shared_ptr<InternalRobotParamsData> selectedRobotData() {
    if (!onBluetooth()) {
        return CloudTransport::current()->internalRobotData();
    }
    const auto& responses = QuellarionBLEManager::shared()->responseManager();
    return responses ? responses->internalRobotData : nullptr;
}

class ControllerSessionReader final : public SessionReader {
  public:
    // A missing holder gives a default-constructed SystemParamValue, so a reader asking before the
    // first Bluetooth attempt gets an empty value and not a crash.
    SystemParamValue getSystemParams(SystemDataParams type) const override {
        const auto data = selectedSystemData();
        return data ? data->getParamsByType(type) : SystemParamValue{};
    }
    InternalParamValue getInternalParams(InternalDataParams type) const override {
        const auto pws = selectedPwsData();
        if (!pws) {
            return {};
        }
        // The weekly model goes into the value as the pointer that is held, while the quick modes
        // model is dereferenced first. Both are tested beforehand, and an absent model gives the
        // same empty value as an absent holder or a kind not listed here.
        switch (type) {
            case InternalDataParams::weeklyModel:
                return pws->weeklyModel ? InternalParamValue(pws->weeklyModel)
                                        : InternalParamValue{};
            case InternalDataParams::quickModesModel:
                return pws->quickModesModel ? InternalParamValue(*pws->quickModesModel)
                                            : InternalParamValue{};
        }
        return {};
    }
    // The requested kind is not looked at: the answer is the robot's turn-on count, or nothing
    // while no holder exists. A count of 0 therefore differs from "not known".
    std::optional<std::int64_t> getRobotInternalParams(InternalRobotDataParams) const override {
        const auto robot = selectedRobotData();
        return robot ? std::optional<std::int64_t>(robot->robotTurnOnCount) : std::nullopt;
    }
    std::optional<int> getTimeZone() const override {
        const auto pws = selectedPwsData();
        return pws ? std::optional<int>(pws->robotTimeZone) : std::nullopt;
    }
};

class ControllerSessionWriter final : public SessionWriter {
  public:
    void setCantConnectTOAWS(bool value) override {
        ControllerClassState::current().cantConnectTOAWS = value;
    }
};

class ControllerTransportChoice final : public StoredTransportChoice {
  public:
    // Stores the choice before telling the host, so a host that asks back sees the new transport.
    // Core::existing() is used on purpose: changing the choice must not create the controller, and
    // without one there is no delegate to tell.
    void setConectivityType(ConectivityType type) override {
        StoredTransportChoice::setConectivityType(type);
        if (const auto core = Core::existing()) {
            core->delegate().call(
                [&](auto& host) { host.connectivityType(isBluetooth(type) ? "ble" : "wifi"); });
        }
    }
};

class ControllerLinkForTransports final : public ControllerLink {
  public:
    void connectToRobot(const std::optional<std::string>& uuid,
                        ConnectCompletion completion) override {
        // The wrapper accepts an empty completion from the transport. Without the test inside,
        // calling an empty std::function would throw std::bad_function_call when the connection
        // ends.
        Core::shared()->connectToRobot(uuid, [completion = std::move(completion)](
                                                 bool ok, const std::optional<StatusDictionary>& s,
                                                 const std::optional<ValueMap>& robot) {
            if (completion) {
                completion(ok, s, robot);
            }
        });
    }
    void inSessionDicsonnection(bool needToReset, SwitchCompletion completion) override {
        QuellarionRobotControllerSwitching::inSessionDicsonnection(
            needToReset, [completion = std::move(completion)](
                             bool ok, const std::optional<StatusDictionary>& status) {
                if (completion) {
                    completion(ok, status);
                }
            });
    }
    bool needToResetData() const override { return Core::shared()->needToResetData(); }
    void setNeedToResetData(bool value) override { Core::shared()->setNeedToResetData(value); }
    bool sdkMovedFromBleToWifi() const override {
        return ControllerClassState::current().sdkMovedFromBleToWifi;
    }
    void setSdkMovedFromBleToWifi(bool value) override {
        ControllerClassState::current().sdkMovedFromBleToWifi = value;
    }
    bool historyDataReady() const override {
        return ControllerClassState::current().historyDataReady;
    }
    void setHistoryDataReady(bool value) override {
        ControllerClassState::current().historyDataReady = value;
    }
    // Looking up the delegate does not create the controller. Before it exists the caller gets an
    // empty GuardedHost, the same type as usual, so no separate null case is needed.
    detail::GuardedHost<QuellarionRobotControllerProtocol> hostDelegate() const override {
        const auto core = Core::existing();
        return core ? core->delegate() : detail::GuardedHost<QuellarionRobotControllerProtocol>{};
    }
};

class ControllerAccountLink final : public AccountControllerLink {
  public:
    bool isReachable() override { return Core::shared()->isReachable(); }
    void notifyUserUpdate() override { Core::shared()->notifyUserUpdate(); }
    // This and the two model getters below are class-level calls, so unlike isReachable and
    // notifyUserUpdate they leave the controller uncreated.
    void removeRobotDetails() override { Core::removeRobotDetails(); }
    void setConectivityType(ConectivityType type) override {
        TransportChoice::current()->setConectivityType(type);
    }
    std::shared_ptr<RobotServerModel> selectedBLEScannedServerModel() override {
        const auto& model = QuellarionBLEManager::shared()->selectedBLEScannedModel();
        // The cast yields null when the scanned model's server model is absent or is of a type
        // other than RobotServerModel, so one null covers all cases, including no scanned model.
        return model ? std::dynamic_pointer_cast<RobotServerModel>(model->serverModel) : nullptr;
    }
    std::shared_ptr<RobotServerModel> selectedRobotServerModel() override {
        return Core::selectedRobotServerModel();
    }
    std::shared_ptr<RobotServerModel> getSelectedModelFromLocal() override {
        return Core::getSelectedModelFromLocal();
    }
};

}  // namespace

// Each adapter is registered under its interface type, which is the key the other layers look it
// up by. The template argument must stay the interface: registering under the concrete class would
// leave those lookups without this adapter.
void installControllerLayers(platform::Runtime& rt) {
    rt.setLayer<SessionReader>(std::make_shared<ControllerSessionReader>());
    rt.setLayer<SessionWriter>(std::make_shared<ControllerSessionWriter>());
    rt.setLayer<TransportChoice>(std::make_shared<ControllerTransportChoice>());
    rt.setLayer<ControllerLink>(std::make_shared<ControllerLinkForTransports>());
    rt.setLayer<AccountControllerLink>(std::make_shared<ControllerAccountLink>());
}

}  // namespace quellarion
