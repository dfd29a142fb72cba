// The cloud manager's command side: routing, the weekly-timer preparation, held
// commands, and the answers parsed from the cloud documents.
#include <algorithm>

#include "cloud/AwsServiceManager.h"
#include "cloud/CloudSettings.h"
#include "cloud/QuellarionAWSManager.h"
#include "foundation/StatusCode.h"
#include "model/holders/InternalPWSParamsData.h"
#include "model/holders/WeeklyModel.h"
#include "model/link/CloudLinkState.h"
#include "model/state/InWatModel.h"
#include "model/time/RobotDate.h"
#include "platform/Runtime.h"
#include "protocol/commands/AppCommandMapping.h"
#include "protocol/session/QuellarionDataProtocol.h"
#include "protocol/session/TransportReports.h"

namespace quellarion {

namespace {

using C = ApplicationCommand::Case;

// Turns a publish result into the one-entry dictionary a status block receives. The switch has no
// default, so a new enumerator can draw a compiler warning; emptyDocument leaves the switch and
// takes the invalid-arguments dictionary at the end.
StatusDictionary dictionaryFor(AWSPublishCommandStatus status) {
    switch (status) {
        case AWSPublishCommandStatus::published:
            return StatusCode(StatusCode::Case::Success).dictionary();
        case AWSPublishCommandStatus::publishRefused:
            return {{"-101", "StatusCode: -101 - command via aws failed"}};
        case AWSPublishCommandStatus::noDataManager:
            return StatusCode(StatusCode::Case::cantConnectToAWS).dictionary();
        case AWSPublishCommandStatus::noMotorUnit:
            return StatusCode(StatusCode::Case::unknownStatus).dictionary();
        case AWSPublishCommandStatus::emptyDocument:
            break;
    }
    return StatusCode::invalidArgsForCommand("").dictionary();
}

// Compares the command type alone, so a queued prehold counts whatever InWatModel it carries.
bool isPrehold(const PendingAppCommands& e) {
    return ApplicationCommand::sameType(e.appCommand, C::setInWatParams);
}

}  // namespace

// The block may be empty: the prehold that sendCommand() queues by itself has none, and its result
// then goes nowhere.
void QuellarionAWSManager::returnAck(const ApplicationCommand& appAction,
                                     AWSPublishCommandStatus awsCommandStatus,
                                     const CommandStatus& status) {
    if (status) {
        status(appAction, dictionaryFor(awsCommandStatus));
    }
}

// Sends `command` but acknowledges `reportAs`, so a caller gets back the command it asked for even
// when another one travels. The callback captures no manager, since returnAck() is static; the
// result can therefore be reported after the manager is gone.
void QuellarionAWSManager::publish(const ApplicationCommand& command,
                                   const std::optional<CommandArguments>& args,
                                   const ApplicationCommand& reportAs, CommandStatus status) {
    awsServiceManager->publish(
        PublishCommandSource::shadowSource, command, args,
        [reportAs, status = std::move(status)](AWSPublishCommandStatus result) {
            returnAck(reportAs, result, status);
        });
}

void QuellarionAWSManager::sendCommand(const ApplicationCommand& appAction,
                                       std::optional<CommandArguments> args, CommandStatus status) {
    KIT_ASSERT_ON_MAIN_QUEUE();
    auto& session = *awsServiceManager;
    switch (appAction.kind()) {
        case C::weeklyTimerSettings:
            publishAwsCommands(appAction, args, status);
            return;
        case C::weeklySingleDay: {
            const auto& model = std::get<std::shared_ptr<WeeklyModel>>(appAction.payload());
            std::shared_ptr<WeeklyModel> t;
            // The expected timer is built on a copy, which leaves the cached weekly model as the
            // robot last reported it. `first` stays null when the command brings no operation.
            if (const auto& cached = session.internalPwsData->weeklyModel) {
                t = cached->copy();
                std::shared_ptr<TaskOperation> first;
                if (model && model->operations && !model->operations->empty()) {
                    first = model->operations->front();
                }
                t->updateOpetaion(first);
            }
            // Stored before publishing, so the expectation is in place by the time an answer can
            // arrive. Without a cached model `t` is null and replaces any earlier expectation.
            CloudLinkState::current()->setTempWeeklyModel(t);
            // The single day travels as weeklyTimerSettings, while the status block still hears
            // weeklySingleDay.
            publish(ApplicationCommand::weeklyTimerSettings(model), args, appAction,
                    std::move(status));
            return;
        }
        case C::temperature:
            // A temperature goes straight out when the dynamic topic is known and no prehold is
            // due; otherwise it is held until successful answers release it.
            if (session.dynamicTopicNotEmpty() && !session.preholdNeedToBeSet) {
                publish(appAction, args, appAction, std::move(status));
                return;
            }
            // The search keeps a second temperature request from adding another prehold. With [A]
            // waiting, the queue becomes [prehold, A, temperature]: the prehold has no dependency,
            // so the next successful answer publishes it, and the temperature follows behind A.
            // queue() below also arms the expiry for both new entries.
            if (session.preholdNeedToBeSet &&
                std::none_of(session.pendingCommands.begin(), session.pendingCommands.end(),
                             isPrehold)) {
                // The prehold goes out before the temperature request it must precede.
                auto m = InWatModel::make();
                session.pendingCommands.push_front(
                    PendingAppCommands{ApplicationCommand::setInWatParams(m), CommandArguments{m},
                                       nullptr, nullptr, m_queue.clock().now()});
            }
            // The dependency is asked again at release time, not now. It holds the service weakly
            // because the entry lives in that service's own queue; a shared pointer would form a
            // cycle that keeps the service alive.
            queue(PendingAppCommands{appAction, args, std::move(status),
                                     [weak = std::weak_ptr<AwsServiceManager>(awsServiceManager)] {
                                         auto s = weak.lock();
                                         return s && s->dynamicTopicNotEmpty();
                                     },
                                     m_queue.clock().now()});
            return;
        default:
            publish(appAction, args, appAction, std::move(status));
            return;
    }
}

void QuellarionAWSManager::queue(PendingAppCommands entry) {
    awsServiceManager->pendingCommands.push_back(std::move(entry));
    armPendingExpiry();
}

// One timer serves the whole queue, so nothing happens while it is set or when nothing waits. The
// callback comes back here after each sweep, which ends the sweeps once the queue is empty.
void QuellarionAWSManager::armPendingExpiry() {
    if (m_pendingExpiry.isSet() || awsServiceManager->pendingCommands.empty()) {
        return;
    }
    const auto bound = detail::CloudSettings::current().pendingCommandTimeout;
    // Sweeping at a quarter of the bound limits how late an overdue entry is noticed: a bound of 8
    // s gives a sweep every 2 s. The captured bound keeps the delay and the age limit consistent.
    m_pendingExpiry.scheduleOnce(bound / 4, [weak = weak_from_this(), bound] {
        if (auto self = weak.lock()) {
            self->awsServiceManager->expirePendingCommands(bound);
            self->armPendingExpiry();
        }
    });
}

// Reduces a weekly timer to today's operation before publishing it. A missing model, an unknown
// weekday or no operation for today ends in the invalid-arguments status instead.
void QuellarionAWSManager::publishAwsCommands(const ApplicationCommand& commandType,
                                              const std::optional<CommandArguments>& args,
                                              const CommandStatus& status) {
    const auto* given = argumentAt<std::shared_ptr<WeeklyModel>>(args, 0);
    auto invalid = [&] {
        if (status) {
            // Posted so that the block does not run inside sendCommand(); it captures copies
            // because `status` and `commandType` are references that may be gone by then.
            m_queue.post([status, commandType] {
                status(commandType, dictionaryFor(AWSPublishCommandStatus::emptyDocument));
            });
        }
    };
    if (!given || !*given) {
        invalid();
        return;
    }
    // Changes below go to the copy, so the caller's model keeps its full list of operations and
    // its trigger.
    auto c = (*given)->copy();
    const bool anyEnabled =
        c->operations &&
        std::any_of(c->operations->begin(), c->operations->end(),
                    [](const auto& op) { return op && op->isEnabled.value_or(false); });
    // Without an enabled operation the given trigger is discarded, and the next step turns 0 into
    // 4. A trigger of 2 thus becomes 4 when every day is disabled, but stays 2 when one day is
    // enabled. This must run before the list is cut to today, since it looks at all days.
    if (!c->operations || c->operations->empty() || !anyEnabled) {
        c->triggeredBy = 0;
    }
    if (c->triggeredBy == 0) {
        c->triggeredBy = 4;
    }
    const auto today = RobotDate::make()->weekday();
    std::shared_ptr<TaskOperation> op;
    if (today && c->operations) {
        for (const auto& candidate : *c->operations) {
            // The first match wins if a day occurs twice, and a disabled operation is accepted
            // too. If today is 3, the operation with dayIndex 3 is the one sent.
            if (candidate && candidate->dayIndex && *candidate->dayIndex == *today) {
                op = candidate;
                break;
            }
        }
    }
    if (!op) {
        invalid();
        return;
    }
    c->operations = WeeklyModel::Operations{op};
    publish(commandType, CommandArguments{c}, commandType, status);
}

void QuellarionAWSManager::executePendingActionifNeeded(const ApplicationCommand&) {
    auto& pending = awsServiceManager->pendingCommands;
    if (pending.empty()) {
        return;
    }
    // Taken off the queue before anything else runs, so code reached from the dependency or from
    // publish() sees a queue without this entry.
    PendingAppCommands e = std::move(pending.front());
    pending.pop_front();
    // A blocked entry moves to the back with its original queue time, and the call ends without
    // trying the next one. From [blocked, B], one successful answer gives [B, blocked] and the
    // following one publishes B.
    if (e.dependency && !e.dependency()) {
        pending.push_back(std::move(e));
        return;
    }
    publish(e.appCommand, e.args, e.appCommand, std::move(e.commandBlock));
}

void QuellarionAWSManager::observeDataResponse(const ApplicationCommand& appCpmmand,
                                               const ResponseData& data, const StatusCode& status) {
    // The report is routed before a held command is released, so handling of this answer starts
    // ahead of the next publish.
    routeTransportReport(appCpmmand, data, status, dataDelegate);
    // Each successful answer lets one held command go; a failure does not.
    if (status.is(StatusCode::Case::Success)) {
        executePendingActionifNeeded(appCpmmand);
    }
}

}  // namespace quellarion
