// The public robot controller: every call goes to the runtime's controller on
// the main queue.
#include "quellarion/QuellarionRobotController.h"

#include <utility>

#include "controller/ControllerClassState.h"
#include "controller/QuellarionRobotControllerCore.h"
#include "foundation/AppConfiguration.h"
#include "platform/Runtime.h"

namespace quellarion {

namespace {

using Core = QuellarionRobotControllerCore;

platform::MainQueue& mainQueue() {
    return platform::Runtime::current().mainQueue();
}

template <class F>
void onQueue(F&& task) {
    mainQueue().post([task = std::forward<F>(task)]() mutable { task(*Core::shared()); });
}

// After the kit has shut down every call is refused; the status hears so at once.
bool refusedAfterShutDown(const QuellarionRobotController::StatusCallback& status) {
    if (!app::isShutDown()) {
        return false;
    }
    if (status) {
        Core::callHost([&] { status(app::shutDownStatus().dictionary()); });
    }
    return true;
}

}  // namespace

QuellarionRobotController& QuellarionRobotController::shared() {
    static QuellarionRobotController instance;
    return instance;
}

void QuellarionRobotController::setDelegate(
    const std::shared_ptr<QuellarionRobotControllerProtocol>& delegate) {
    if (app::isShutDown()) {
        return;
    }
    std::weak_ptr<QuellarionRobotControllerProtocol> weak = delegate;
    onQueue([weak](Core& core) { core.setDelegate(weak); });
}

std::shared_ptr<QuellarionRobotControllerProtocol> QuellarionRobotController::delegate() const {
    if (app::isShutDown()) {
        return nullptr;
    }
    return mainQueue().sync([] { return Core::shared()->delegate().reference().lock(); });
}

void QuellarionRobotController::connectToRobot(
    const std::optional<std::string>& selectedPeripheralStringUUID, ConnectCompletion completion) {
    if (app::isShutDown()) {
        if (completion) {
            Core::callHost(
                [&] { completion(false, app::shutDownStatus().dictionary(), std::nullopt); });
        }
        return;
    }
    onQueue([selectedPeripheralStringUUID, completion = std::move(completion)](Core& core) mutable {
        core.connectToRobot(selectedPeripheralStringUUID, std::move(completion));
    });
}

void QuellarionRobotController::disconnectFromRobot(DisconnectCompletion completion) {
    if (app::isShutDown()) {
        if (completion) {
            Core::callHost([&] { completion(false, app::shutDownStatus().dictionary()); });
        }
        return;
    }
    onQueue([completion = std::move(completion)](Core& core) mutable {
        core.disconnectFromRobot(std::move(completion));
    });
}

void QuellarionRobotController::sendCommand(AppCommand appAction,
                                            const std::optional<ValueList>& args,
                                            StatusCallback status) {
    if (refusedAfterShutDown(status)) {
        return;
    }
    onQueue([appAction, args, status = std::move(status)](Core& core) mutable {
        core.sendCommand(appAction, args, std::move(status));
    });
}

void QuellarionRobotController::sendOneTimeBLECommand(AppCommand appAction,
                                                      const std::optional<ValueList>& args,
                                                      StatusCallback status) {
    if (refusedAfterShutDown(status)) {
        return;
    }
    onQueue([appAction, args, status = std::move(status)](Core& core) mutable {
        core.sendOneTimeBLECommand(appAction, args, std::move(status));
    });
}

ValueMap QuellarionRobotController::getRobotInternalData() {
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
    return mainQueue().sync([] { return ControllerClassState::current().historyDataReady; });
}

}  // namespace quellarion
