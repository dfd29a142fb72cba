// The public robot controller: every call goes to the runtime's controller on
// the main queue.
#include "quellarion/QuellarionRobotController.h"

#include <optional>
#include <utility>

#include "controller/ControllerClassState.h"
#include "controller/QuellarionRobotControllerCore.h"
#include "foundation/AppConfiguration.h"
#include "foundation/HostCompletion.h"
#include "platform/Runtime.h"

namespace quellarion {

namespace {

using Core = QuellarionRobotControllerCore;

platform::MainQueue& mainQueue() {
    return platform::Runtime::current().mainQueue();
}

template <class F>
void onQueue(F&& task) {
    // Core::shared() is evaluated inside the task, so the controller is created and used on the
    // main queue whatever thread the host called from. The lambda is mutable because the tasks
    // move their captured completions out when they run.
    mainQueue().post([task = std::forward<F>(task)]() mutable { task(*Core::shared()); });
}

// The host's status callback, owed until it runs (paid at shutdown); none
// when the kit has shut down (it heard so at once).
std::optional<QuellarionRobotController::StatusCallback> keep(
    QuellarionRobotController::StatusCallback status) {
    return detail::acceptHostCompletion(
        std::move(status), [](auto& host, const StatusDictionary& shutDown) { host(shutDown); });
}

}  // namespace

// A function-local static is initialised once even when several threads make the first call
// together. The object is a plain front; the state is in the runtime's controller.
QuellarionRobotController& QuellarionRobotController::shared() {
    static QuellarionRobotController instance;
    return instance;
}

void QuellarionRobotController::setDelegate(
    const std::shared_ptr<QuellarionRobotControllerProtocol>& delegate) {
    if (app::isShutDown()) {
        return;
    }
    // The task carries a weak reference, so waiting in the queue does not prolong the host
    // object's life. If the host releases it before the task runs, the controller receives an
    // expired delegate.
    std::weak_ptr<QuellarionRobotControllerProtocol> weak = delegate;
    onQueue([weak](Core& core) { core.setDelegate(weak); });
}

std::shared_ptr<QuellarionRobotControllerProtocol> QuellarionRobotController::delegate() const {
    if (app::isShutDown()) {
        return nullptr;
    }
    // Blocks until the main queue has answered. The lock happens there, and the caller gets a
    // strong reference, or null when the delegate has been released.
    return mainQueue().sync([] { return Core::shared()->delegate().reference().lock(); });
}

void QuellarionRobotController::connectToRobot(
    const std::optional<std::string>& selectedPeripheralStringUUID, ConnectCompletion completion) {
    // After shutdown the host is answered with false, the shutdown status and no robot; the empty
    // result then ends the call before anything is posted.
    auto kept = detail::acceptHostCompletion(
        std::move(completion),
        [](auto& host, const StatusDictionary& shutDown) { host(false, shutDown, std::nullopt); });
    if (!kept) {
        return;
    }
    onQueue([selectedPeripheralStringUUID, completion = std::move(*kept)](Core& core) mutable {
        core.connectToRobot(selectedPeripheralStringUUID, std::move(completion));
    });
}

void QuellarionRobotController::disconnectFromRobot(DisconnectCompletion completion) {
    auto kept = detail::acceptHostCompletion(
        std::move(completion),
        [](auto& host, const StatusDictionary& shutDown) { host(false, shutDown); });
    if (!kept) {
        return;
    }
    onQueue([completion = std::move(*kept)](Core& core) mutable {
        core.disconnectFromRobot(std::move(completion));
    });
}

void QuellarionRobotController::sendCommand(AppCommand appAction,
                                            const std::optional<ValueList>& args,
                                            StatusCallback status) {
    auto kept = keep(std::move(status));
    if (!kept) {
        return;
    }
    // The arguments are copied into the task because it runs after this call has returned, when
    // the host's list may no longer exist.
    onQueue([appAction, args, status = std::move(*kept)](Core& core) mutable {
        core.sendCommand(appAction, args, std::move(status));
    });
}

void QuellarionRobotController::sendOneTimeBLECommand(AppCommand appAction,
                                                      const std::optional<ValueList>& args,
                                                      StatusCallback status) {
    auto kept = keep(std::move(status));
    if (!kept) {
        return;
    }
    onQueue([appAction, args, status = std::move(*kept)](Core& core) mutable {
        core.sendOneTimeBLECommand(appAction, args, std::move(status));
    });
}

ValueMap QuellarionRobotController::getRobotInternalData() {
    // After shutdown the map holds one entry, the status code mapped to its description. That is
    // the same form the controller returns when its connection check refuses the call.
    if (app::isShutDown()) {
        ValueMap out;
        const auto status = app::shutDownStatus();
        out.set(status.code(), status.description());
        return out;
    }
    return mainQueue().sync([] { return Core::shared()->getRobotInternalData(); });
}

RobotConnectionStatus QuellarionRobotController::getConnectionStatus() {
    if (app::isShutDown()) {
        return RobotConnectionStatus::unknown;
    }
    return mainQueue().sync([] { return Core::shared()->getConnectionStatus(); });
}

bool QuellarionRobotController::historyDataReady() {
    if (app::isShutDown()) {
        return false;
    }
    // Reads the class-level flag directly, so asking for it does not create the controller, unlike
    // getConnectionStatus above.
    return mainQueue().sync([] { return ControllerClassState::current().historyDataReady; });
}

}  // namespace quellarion
