/*
 * Sorts a parsed answer by its status first and by the type of its data second, then passes it to
 * the host's delegate or to the controller. A failure goes to the host alone, whatever data came
 * with it. The host is reached through the controller link, the controller through the weak
 * reference given by the caller.
 */
#include "protocol/session/TransportReports.h"

#include "foundation/Overloaded.h"
#include "protocol/commands/AppCommandMapping.h"
#include "protocol/session/ControllerLink.h"
#include "protocol/session/QuellarionDataProtocol.h"
#include "quellarion/QuellarionRobotControllerProtocol.h"

namespace quellarion {

void routeTransportReport(const ApplicationCommand& appCpmmand, const ResponseData& data,
                          const StatusCode& status,
                          const std::weak_ptr<QuellarionDataProtocol>& dataDelegate) {
    const auto link = ControllerLink::current();
    const auto host = link->hostDelegate();
    const AppCommand command = convertAppCommand(appCpmmand);
    if (!status.is(StatusCode::Case::Success)) {
        const auto failure = status.dictionary();
        host.call([&](auto& h) { h.observeCommandsAcknolage(command, std::nullopt, failure); });
        return;
    }
    // Locked once for the whole report: the strong reference keeps the controller alive even if a
    // host call below releases the last other one.
    const auto controller = dataDelegate.lock();
    // Shared by both kinds of internal parameters. The flag is read after the host call: while it
    // is false the controller is notified too, and once that has set it, the next such answer goes
    // to the host alone.
    const auto internalDataArrived = [&] {
        host.call([](auto& h) { h.robotInternalDataIsReady(); });
        if (controller && !link->historyDataReady()) {
            controller->NotifyHistoryDataIsReady();
        }
    };
    // Built once: most answers report it.
    static const StatusDictionary success = StatusCode(StatusCode::Case::Success).dictionary();
    // At an equal match, overload resolution prefers a lambda with a named type to the generic
    // one. A new alternative added to ResponseData would therefore land in the generic branch
    // without a compile error.
    std::visit(Overloaded{
                   [&](std::monostate) {
                       host.call([&](auto& h) {
                           h.observeCommandsAcknolage(command, std::nullopt, success);
                       });
                   },
                   [&](const std::shared_ptr<SystemDataFromPWS>&) {
                       if (controller) {
                           controller->systemChangeData(data);
                       }
                   },
                   [&](const std::shared_ptr<HistoryDataFromRobot>& history) {
                       if (controller) {
                           controller->syncBLEHistoryDataToServer(history);
                       }
                   },
                   [&](const std::shared_ptr<InternalPWSParamsData>&) { internalDataArrived(); },
                   [&](const std::shared_ptr<InternalRobotParamsData>&) { internalDataArrived(); },
                   [&](const PWSFeatureSupportList& list) {
                       if (controller) {
                           controller->pwsFeaturesSupport(list);
                       }
                   },
                   [&](const auto&) {
                       if (controller) {
                           controller->observeCommandsAcknolageWithData(command, data, success);
                       }
                   },
               },
               data);
}

}  // namespace quellarion
