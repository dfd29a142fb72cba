/*
 * Hands the host's calls over to the main queue, where Core does the scanning work; the posted
 * scan tasks hold the core only weakly. The constructor posts start() first, so scan calls made
 * later find a started core. A scanner made after shutdown has no core: its scan calls do nothing,
 * and a QR request is answered with the shutdown status. switchMU() stands apart: it uses no core
 * and goes through the shared links, so a switch can finish after the scanner is destroyed.
 */
#include "quellarion/QuellarionBLEScanner.h"

#include <exception>
#include <utility>

#include "account/AccountControllerLink.h"
#include "ble/BLEScannerManagerLink.h"
#include "ble/QuellarionBLEScannerCore.h"
#include "foundation/Analytics.h"
#include "foundation/AppConfiguration.h"
#include "foundation/HostCompletion.h"
#include "foundation/SDKLogger.h"
#include "foundation/StatusCode.h"
#include "model/session/TransportChoice.h"
#include "platform/MainQueue.h"
#include "platform/Runtime.h"

namespace quellarion {

namespace {

// The runtime is looked up on each call and not kept, so a scanner that outlives it holds no stale
// reference to its queue.
platform::MainQueue& mainQueue() {
    return platform::Runtime::current().mainQueue();
}

}  // namespace

QuellarionBLEScanner::QuellarionBLEScanner(const std::shared_ptr<BLEScanDataDelegate>& delegate) {
    if (app::isShutDown()) {
        return;  // nothing runs the queue: a scanner without a core does nothing
    }
    // Made here and not in the task, so that calls right after construction already have a core to
    // post to.
    m_core = std::make_shared<Core>();
    // Held weakly, so a start still waiting in the queue does not keep the host's delegate alive.
    std::weak_ptr<BLEScanDataDelegate> weakDelegate = delegate;
    platform::postWeak(mainQueue(), m_core,
                       [weakDelegate](Core& core) { core.start(weakDelegate); });
}

QuellarionBLEScanner::~QuellarionBLEScanner() {
    // After shutdown the core is released with this object, on the calling thread, since a posted
    // task would not run.
    if (!m_core || app::isShutDown()) {
        return;
    }
    // The core ends on the main queue, after the work queued for it.
    mainQueue().post([core = std::move(m_core)]() mutable { core.reset(); });
}

void QuellarionBLEScanner::startScanning() {
    if (m_core && !app::isShutDown()) {
        platform::postWeak(mainQueue(), m_core, [](Core& core) { core.startScanning(); });
    }
}

void QuellarionBLEScanner::stopScanning() {
    if (m_core && !app::isShutDown()) {
        platform::postWeak(mainQueue(), m_core, [](Core& core) { core.stopScanning(); });
    }
}

void QuellarionBLEScanner::fetchRobotViaQrCode(const std::string& qrCode,
                                               QrCodeCompletion completion) {
    // The lambda fits the shutdown status to this completion's signature; an empty result leaves
    // nothing to carry on with.
    auto kept = detail::acceptHostCompletion(
        std::move(completion),
        [](auto& host, const StatusDictionary& shutDown) { host(std::nullopt, shutDown); });
    if (!kept) {
        return;
    }
    if (!m_core) {
        // Made after shutdown: a scanner without a core does nothing.
        Core::callHost([&] { (*kept)(std::nullopt, app::shutDownStatus().dictionary()); });
        return;
    }
    // The core owns the completion once the task runs; a task that never runs
    // (the scanner went first) still completes it once.
    auto shared = std::make_shared<QrCodeCompletion>(std::move(*kept));
    std::weak_ptr<Core> weak = m_core;
    // The captures of this lambda are const, so the completion sits behind a shared_ptr: *shared
    // can still be moved from.
    mainQueue().post([weak, qrCode, shared] {
        if (auto core = weak.lock()) {
            core->fetchRobotViaQrCode(qrCode, std::move(*shared));
        } else {
            Core::callHost([&] {
                (*shared)(std::nullopt,
                          StatusCode::generalError("Scanner was released").dictionary());
            });
        }
    });
}

void QuellarionBLEScanner::tryToFetchLastConnectedPeripherl(
    const std::optional<std::string>& lastPeripheralStringUUID) {
    if (m_core && !app::isShutDown()) {
        // The identifier is copied into the task, because the caller's reference may be gone when
        // it runs.
        platform::postWeak(mainQueue(), m_core, [lastPeripheralStringUUID](Core& core) {
            core.tryToFetchLastConnectedPeripherl(lastPeripheralStringUUID);
        });
    }
}

void QuellarionBLEScanner::switchMU(const std::string& robotSerial,
                                    const std::string& motorUnitSerial,
                                    SwitchMUCompletion completion) {
    auto kept = detail::acceptHostCompletion(
        std::move(completion),
        [](auto& host, const StatusDictionary& shutDown) { host(false, std::nullopt, shutDown); });
    if (!kept) {
        return;
    }
    // Captures nothing of the scanner, so unlike a QR request it is not ended by the scanner's
    // release.
    mainQueue().post([robotSerial, motorUnitSerial, completion = std::move(*kept)] {
        auto link = AccountControllerLink::current();
        TransportChoice::current()->setConectivityType(ConectivityType::ble);
        if (!link->isReachable()) {
            Core::callHost([&] {
                completion(false, std::nullopt,
                           StatusCode(StatusCode::Case::NoInternetConnection).dictionary());
            });
            return;
        }
        SDKAnalyticsManager::trackEvent(AnalyticsEventName::switchMUScanner(),
                                        AnalyticsEventAction::invoke, "start");
        // The answer may come after this task is gone, so the inner callback takes its own copy of
        // the completion.
        BLEScannerManagerLink::current()->switchMUProccess(
            robotSerial, motorUnitSerial,
            [completion](bool success, std::shared_ptr<BLEScannedRobotModel> model,
                         std::optional<StatusDictionary> status) {
                // Stays empty when no model comes back, which the host must expect on a failure.
                std::optional<ValueMap> robot;
                if (model) {
                    robot = model->toDict();
                }
                Core::callHost([&] { completion(success, robot, status); });
                if (!success) {
                    SDKAnalyticsManager::trackEvent(AnalyticsEventName::switchMUScanner(),
                                                    AnalyticsEventAction::invoke, "fail");
                }
            });
    });
}

}  // namespace quellarion
