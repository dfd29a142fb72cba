/*
 * Moves the controller between Bluetooth, the cloud and the automatic choice by rewriting the
 * stored transport choice and by opening or closing connections. A switch to Bluetooth connects
 * first and closes the cloud session afterwards, a switch to the cloud waits for a report through
 * the Bluetooth response manager, and the automatic type only sets the choice and may send a
 * query. The stored choice is shared by these paths and steers which transport a connect or
 * disconnect acts on, so it has to be written before those calls.
 */
#include "controller/QuellarionRobotControllerSwitching.h"

#include <memory>
#include <utility>

#include "ble/BLEResponseManager.h"
#include "ble/QuellarionBLEManager.h"
#include "controller/ControllerClassState.h"
#include "controller/QuellarionRobotControllerCore.h"
#include "foundation/Analytics.h"
#include "foundation/AppConfiguration.h"
#include "foundation/HostCompletion.h"
#include "foundation/SDKLogger.h"
#include "foundation/StatusCode.h"
#include "model/session/TransportChoice.h"
#include "platform/Runtime.h"

namespace quellarion {

namespace {

using Core = QuellarionRobotControllerCore;
using Completion = QuellarionRobotControllerSwitching::SwitchCompletion;

platform::MainQueue& mainQueue() {
    return platform::Runtime::current().mainQueue();
}

ConectivityType choice() {
    return TransportChoice::current()->conectivityType();
}

void setChoice(ConectivityType type) {
    TransportChoice::current()->setConectivityType(type);
}

// A completion that runs at most once, however many paths reach it.
class Once {
  public:
    // Copies share the one held completion, so whichever copy fires first empties it for the
    // others. The completion must not be empty, or done() would be true from the start.
    explicit Once(Completion completion)
        : m_completion(std::make_shared<Completion>(std::move(completion))) {}
    void operator()(bool success, const std::optional<StatusDictionary>& status) const {
        // The completion is taken out before it is called, so a call that comes back here while it
        // runs finds nothing left.
        if (auto completion = std::exchange(*m_completion, nullptr)) {
            completion(success, status);
        }
    }
    // Turns true as soon as the completion has been taken, which is before it has returned.
    bool done() const { return !*m_completion; }

  private:
    std::shared_ptr<Completion> m_completion;
};

// Used for outcomes known at once, so that they too arrive after the caller has returned, like
// those that wait for a connection.
void completeLater(Completion completion, bool success, std::optional<StatusDictionary> status) {
    mainQueue().post([completion = std::move(completion), success, status = std::move(status)] {
        completion(success, status);
    });
}

StatusDictionary alreadyOn(const char* transport) {
    return StatusCode::failToSwitchConnection(std::string("alredy connected to ") + transport)
        .dictionary();
}

void track(const std::string& connectivityType, const std::string& label) {
    SDKAnalyticsManager::trackEvent(AnalyticsEventName::changeConnectivity(connectivityType),
                                    AnalyticsEventAction::invoke, label);
}

}  // namespace

void QuellarionRobotControllerSwitching::switchConnectivity(RobotConnectivityType type,
                                                            SwitchCompletion completion) {
    KIT_ASSERT_ON_MAIN_QUEUE();
    // An empty completion becomes one that does nothing. switchToBluetooth depends on this: its
    // Once would otherwise count as done, the connection's report would be dropped and the cloud
    // session would stay open.
    if (!completion) {
        completion = [](bool, const std::optional<StatusDictionary>&) {};
    }
    // Read once on entry, because the branches below overwrite the choice but still have to judge
    // by the earlier value.
    const ConectivityType current = choice();
    const bool onBluetooth = isBluetooth(current);
    switch (type) {
        case RobotConnectivityType::ble:
            // Recorded before the outcome is known, so switches that fail are tracked as well.
            track(rawValue(ConectivityType::manualBle), "ble");
            if (onBluetooth) {
                // Already there: the choice is written as the plain one (a
                // choice made by hand is dropped) and the switch fails.
                setChoice(ConectivityType::ble);
                completeLater(std::move(completion), false, alreadyOn("ble"));
                return;
            }
            switchToBluetooth(std::move(completion));
            return;
        case RobotConnectivityType::wifi: {
            track(rawValue(ConectivityType::manualWifi), "wifi");
            const auto ble = QuellarionBLEManager::shared();
            // The live link is tested before the stored choice, so while Bluetooth is connected
            // the cloud status is asked for even if the choice already says wifi.
            if (ble->isConnected()) {
                auto& state = ControllerClassState::current();
                if (state.tryToSwitchWiFiNetwork) {
                    // The power supply was just given a network: its own
                    // report decides, no query is sent.
                    state.tryToSwitchWiFiNetwork = false;
                    // The flag is already cleared here, so it serves a single switch even when
                    // there is no response manager and the switch fails.
                    if (const auto& responses = ble->responseManager()) {
                        responses->setSwitchConnectivityBlock(std::move(completion));
                        return;
                    }
                    completeLater(
                        std::move(completion), false,
                        StatusCode::failToSwitchConnection("there issue with the BLE connection")
                            .dictionary());
                    return;
                }
                askForCloudStatus(std::move(completion));
                return;
            }
            // The choice says Bluetooth but no link is up, so there is nothing to send the query
            // through. The two reasons are merged into one dictionary for the host.
            if (onBluetooth) {
                StatusDictionary status =
                    StatusCode(StatusCode::Case::BLEIsDisableOrOff).dictionary();
                merge(status,
                      StatusCode::failToSwitchConnection("there issue with the BLE connection")
                          .dictionary());
                completeLater(std::move(completion), false, std::move(status));
                return;
            }
            setChoice(ConectivityType::wifi);
            completeLater(std::move(completion), false, alreadyOn("wifi"));
            return;
        }
        case RobotConnectivityType::auto_: {
            // Automatic has no stored value of its own: it is the plain ble or wifi value of the
            // transport in use.
            if (onBluetooth) {
                setChoice(ConectivityType::ble);
                // Whatever comes of the query reaches the response manager's
                // automatic move; its own status is heard by no one.
                QuellarionBLEManager::shared()->sendCommand(
                    ApplicationCommand(CommandCase::AWSconnectionStatus), std::nullopt,
                    [](const ApplicationCommand&, const StatusDictionary&) {});
            } else {
                setChoice(ConectivityType::wifi);
            }
            // Tracked after the choice is written, unlike the other two types, so the event
            // carries the plain value that was just stored.
            track(rawValue(choice()), "auto");
            // Success means that the choice is set. It does not wait for the query's answer or for
            // a later move.
            completeLater(std::move(completion), true,
                          StatusCode(StatusCode::Case::Success).dictionary());
            return;
        }
    }
}

// The query's own status is ignored. Its callback only marks the moment at which the completion
// can be handed to the response manager, which then decides the switch.
void QuellarionRobotControllerSwitching::askForCloudStatus(SwitchCompletion completion) {
    QuellarionBLEManager::shared()->sendCommand(
        ApplicationCommand(CommandCase::AWSconnectionStatus), std::nullopt,
        [completion = std::move(completion)](const ApplicationCommand&,
                                             const StatusDictionary&) mutable {
            // A stored manual mark is lifted so that the automatic move can happen.
            setChoice(ConectivityType::ble);
            const auto ble = QuellarionBLEManager::shared();
            // The link is tested again because it may have ended while the query was under way,
            // and the completion would then be left with a manager that has no connection.
            if (const auto& responses = ble->responseManager(); responses && ble->isConnected()) {
                responses->setSwitchConnectivityBlock(std::move(completion));
                return;
            }
            completeLater(std::move(completion), false,
                          StatusCode::failToSwitchConnection("there issue with the BLE connection")
                              .dictionary());
        });
}

// On success the stored choice goes from ble while connecting, to wifi while the cloud session
// closes, to manualBle at the end. A failed connection, a failed close or a timeout leaves it at
// wifi.
void QuellarionRobotControllerSwitching::switchToBluetooth(SwitchCompletion completion) {
    KIT_LOG("try to switch to ble");
    setChoice(ConectivityType::ble);
    const Once done(std::move(completion));
    // Kept apart from done, which stays open until the cloud session has closed. Without it, a
    // second connection report in that time would start a second disconnection.
    auto reported = std::make_shared<bool>(false);
    Core::shared()->connectToRobot(
        ControllerClassState::current().selectedRobotUUID,
        [done, reported](bool success, const std::optional<StatusDictionary>& status,
                         const std::optional<ValueMap>&) {
            if (std::exchange(*reported, true) || done.done()) {
                return;  // the connection's first report decides, once
            }
            if (!success) {
                std::optional<StatusDictionary> out = status;
                if (out) {
                    merge(*out,
                          StatusCode::failToConnectToRobot("switch robot connectivity type fails")
                              .dictionary());
                }
                // Takes back the ble written before connecting, since the cloud session has not
                // been closed.
                setChoice(ConectivityType::wifi);
                done(false, out);
                return;
            }
            // The disconnection below takes the cloud path.
            setChoice(ConectivityType::wifi);
            const auto failed = StatusCode::failToDisconnectFromRobot("wifi").dictionary();
            // The cloud session must say it closed within the bound.
            const auto bound =
                mainQueue().postAfter(kDisconnectBound, [done, failed] { done(false, failed); });
            inSessionDicsonnection(
                false, [done, failed, bound](bool ok, const std::optional<StatusDictionary>& s) {
                    // A report that comes after 16 seconds finds the 15 second bound already
                    // fired: cancelling changes nothing, done() is true, and the late success
                    // neither reaches the host nor sets manualBle.
                    mainQueue().cancel(bound);
                    if (done.done()) {
                        return;
                    }
                    if (!ok) {
                        done(false, failed);
                        return;
                    }
                    setChoice(ConectivityType::manualBle);
                    done(true, s);
                });
        });
}

void QuellarionRobotControllerSwitching::inSessionDicsonnection(bool needToReset,
                                                                SwitchCompletion completion) {
    KIT_ASSERT_ON_MAIN_QUEUE();
    const auto core = Core::shared();
    // The flag belongs to the shared core, so it is set for this one disconnection and put back to
    // true when the report arrives. It must be set before disconnectFromRobot is called.
    core->setNeedToResetData(needToReset);
    core->disconnectFromRobot(
        [weak = std::weak_ptr<Core>(core), completion = std::move(completion)](
            bool success, const std::optional<StatusDictionary>& status) {
            // The callback holds the core weakly, so a pending disconnection does not keep it
            // alive. The completion is still called when the core is gone.
            if (auto self = weak.lock()) {
                self->setNeedToResetData(true);
            }
            // This method can be called directly, without the empty completion being replaced as
            // in switchConnectivity, so it is tested here.
            if (completion) {
                completion(success, status);
            }
        });
}

// The public switch: on the main queue, the host's completion guarded.
void QuellarionRobotController::switchConnectivity(RobotConnectivityType type,
                                                   SwitchCompletion completion) {
    // When the completion is not kept, the handler given here reports the shutdown as a failed
    // switch and nothing is posted.
    auto kept = detail::acceptHostCompletion(
        std::move(completion),
        [](auto& host, const StatusDictionary& shutDown) { host(false, shutDown); });
    if (!kept) {
        return;
    }
    mainQueue().post([type, completion = std::move(*kept)] {
        QuellarionRobotControllerSwitching::switchConnectivity(
            type, [completion](bool success, const std::optional<StatusDictionary>& status) {
                Core::callHost([&] { completion(success, status); });
            });
    });
}

}  // namespace quellarion
