/*
 * Answers two requests for a robot's history, a page of records and the single last record, from a
 * database store kept between requests. A public call has its completion accepted, then moves to
 * the main queue, where a snapshot of the controller's state is taken and handed to the shared
 * instance. The feature check runs first, then the session checks, and a request that passes both
 * goes on to a store and a query. Refusals are posted as a status without data, while the store's
 * answers complete inside its callback. The store is rebuilt when the configuration or the robot
 * changes.
 */
#include "controller/QuellarionRobotControllerHistory.h"

#include <algorithm>

#include "controller/ControllerClassState.h"
#include "controller/QuellarionRobotControllerCore.h"
#include "foundation/Analytics.h"
#include "foundation/AppConfiguration.h"
#include "foundation/HostCompletion.h"
#include "model/holders/HistoryCycleInfoModel.h"
#include "model/session/SessionReader.h"
#include "model/session/TransportChoice.h"
#include "platform/Runtime.h"
#include "protocol/session/CloudHistoryConfiguration.h"

namespace quellarion {

namespace {

using Session = QuellarionRobotControllerHistory::Session;
using C = StatusCode::Case;

StatusDictionary dictionaryOf(C c) {
    return StatusCode(c).dictionary();
}

// A session without a feature set is refused in the same way as one whose set lacks the
// sub-feature.
bool allows(const Session& session, SubFeatureType subFeature) {
    return session.robotFeatures &&
           session.robotFeatures->getSubFeature(FeatureType::history, subFeature) != nullptr;
}

void post(std::function<void()> task) {
    platform::Runtime::current().mainQueue().post(std::move(task));
}

// Why a history request that needs `subFeature` may not go on: the feature
// first, then the session; none when it may.
std::optional<StatusDictionary> refusalOf(const Session& session, SubFeatureType subFeature) {
    if (!allows(session, subFeature)) {
        return dictionaryOf(C::featureNotEnableForSerialNumber);
    }
    auto [ok, refusal] = QuellarionRobotControllerHistory::validateHistoryRequest(session);
    return ok ? std::nullopt : std::move(refusal);
}

// The completion hears the refusal, without data, on a later turn of the main
// queue; it is spent.
template <class Completion>
void refuse(Completion& completion, StatusDictionary status) {
    // Both values are moved into the task because the caller has returned by the time it runs, so
    // references to them would dangle.
    post([completion = std::move(completion), status = std::move(status)] {
        completion(std::nullopt, status);
    });
}

// The public requests' first step: the host's completion, owed until it runs
// (paid at shutdown); after the kit has shut down the completion hears so at
// once and the request goes no further (false).
template <class Completion>
bool mayGoOn(Completion& completion) {
    // The completion is handed over by move, so after a false result the caller must return
    // without using it.
    auto kept = detail::acceptHostCompletion(
        std::move(completion),
        [](auto& host, const StatusDictionary& shutDown) { host(std::nullopt, shutDown); });
    if (!kept) {
        return false;
    }
    // The accepted completion replaces the host's own in the caller's variable, so what the caller
    // captures afterwards is the guarded one.
    completion = std::move(*kept);
    return true;
}

}  // namespace

std::shared_ptr<QuellarionRobotControllerHistory> QuellarionRobotControllerHistory::shared() {
    return platform::Runtime::current().singleton<QuellarionRobotControllerHistory>();
}

// Gathers what the checks and queries need into one value, so a request works from a single
// snapshot even if the controller changes while the query runs. The outcome of the connection
// check is stored rather than acted on, which leaves the order of refusals to
// validateHistoryRequest.
Session QuellarionRobotControllerHistory::currentSession() {
    const auto core = QuellarionRobotControllerCore::shared();
    Session s;
    s.robotFeatures = core->robotFeatures();
    s.connectionRefusal = QuellarionRobotControllerCore::validateConnection(true);
    s.conectivityType = TransportChoice::current()->conectivityType();
    s.historyDataReady = ControllerClassState::current().historyDataReady;
    // Without a selected robot the motor unit stays empty, which the gate later turns into
    // robotNotConnected.
    if (const auto selected = QuellarionRobotControllerCore::selectedRobotServerModel()) {
        s.motorUnit = selected->motorUnit();
    }
    s.turnOnCount =
        SessionReader::current()->getRobotInternalParams(InternalRobotDataParams::robotTurnOnCount);
    return s;
}

QuellarionRobotControllerHistory::QuellarionRobotControllerHistory(
    std::shared_ptr<CloudHistoryConfiguration> configuration)
    : m_configuration(std::move(configuration)) {}

// A configuration given at construction wins. Otherwise the current one is looked up on each call,
// so a replaced one is picked up without making a new instance.
std::shared_ptr<CloudHistoryConfiguration> QuellarionRobotControllerHistory::configurationSource()
    const {
    return m_configuration ? m_configuration : CloudHistoryConfiguration::current();
}

// The checks run in a fixed order and the first that fails names the refusal: with no connection
// refusal, a Bluetooth session whose history is not ready gets noConnectionToAWS, not
// historyDataNotReady. A pass also means that motorUnit holds a value, which both fetch methods
// rely on when they dereference it.
std::pair<bool, std::optional<StatusDictionary>>
QuellarionRobotControllerHistory::validateHistoryRequest(const Session& session) {
    if (session.connectionRefusal) {
        return {false, session.connectionRefusal->dictionary()};
    }
    if (isBluetooth(session.conectivityType)) {
        return {false, dictionaryOf(C::noConnectionToAWS)};
    }
    if (!session.historyDataReady) {
        return {false, dictionaryOf(C::historyDataNotReady)};
    }
    if (!session.motorUnit) {
        return {false, dictionaryOf(C::robotNotConnected)};
    }
    return {true, std::nullopt};
}

// Asks for the configuration on every call, because that is also how a change is learnt, and
// reuses the kept store when it still fits. Without a configuration the caller gets null and the
// kept store stays in place. The null test on the store has to precede the musn comparison, which
// dereferences it.
std::shared_ptr<QuellarionDBManager> QuellarionRobotControllerHistory::storeFor(
    const std::string& motorUnit) {
    const auto [configuration, changed] = configurationSource()->getAWSGlobalConfiguration();
    if (!configuration) {
        return nullptr;
    }
    // The store reads one robot's items: another robot (a new selection on
    // the same session) also needs a new one.
    if (changed || !m_dbManager || m_dbManager->dynamoManager.musn != motorUnit) {
        m_dbManager = std::make_shared<QuellarionDBManager>(motorUnit, configuration);
    }
    return m_dbManager;
}

void QuellarionRobotControllerHistory::fetchHistoryData(
    const Session& session, std::optional<std::int64_t> fromTurnOnCount,
    std::optional<std::int64_t> limitRecordsPerFetch, HistoryCompletion completion) {
    if (auto refusal = refusalOf(session, SubFeatureType::history_advances)) {
        refuse(completion, std::move(*refusal));
        return;
    }
    const std::string motorUnit = *session.motorUnit;
    const std::int64_t current = session.turnOnCount.value_or(0);
    SDKAnalyticsManager::trackEvent(AnalyticsEventName::fetchHistory(),
                                    AnalyticsEventAction::invoke,
                                    "from_turn_on_count_" + std::to_string(current));
    // With a current count of 40 and neither argument given, the query covers counts up to and
    // including 40 with a limit of 5. An explicit start replaces only the 40.
    const std::int64_t start = fromTurnOnCount.value_or(current);
    const std::int64_t limit = limitRecordsPerFetch.value_or(kDefaultLimit);
    const auto store = storeFor(motorUnit);
    // A missing store means there is no cloud configuration, and the host hears of it as
    // robotNotConnected.
    if (!store) {
        refuse(completion, dictionaryOf(C::robotNotConnected));
        return;
    }
    // The answer may arrive after this instance is gone. The weak reference lets the callback
    // notice that, and complete with unknownStatus, without keeping the instance alive.
    std::weak_ptr<QuellarionRobotControllerHistory> weak = weak_from_this();
    store->getHistoryItemsFor(
        start, limit, ComparingType::lessThanOrEqual,
        [weak, completion = std::move(completion)](DynamoDBResponseType result) {
            if (!weak.lock()) {
                completion(std::nullopt, dictionaryOf(C::unknownStatus));
                return;
            }
            if (const auto* error = result.asError()) {
                completion(std::nullopt,
                           StatusCode::fetchHistoryDataFail(error->description()).dictionary());
                SDKAnalyticsManager::trackEvent(AnalyticsEventName::fetchHistory(),
                                                AnalyticsEventAction::response, "fail");
                return;
            }
            // The error case has returned above, so the result is taken as a success and its
            // pointer is dereferenced without a test. The list is copied because it is sorted
            // next.
            std::vector<DynamoDBCycleInfoObject> items = *result.asSuccess();
            if (items.empty()) {
                completion(std::nullopt, dictionaryOf(C::Success));
                return;
            }
            // Puts the highest turn-on count first. An item without a count ranks as the lowest
            // possible value, so 12, none and 15 become 15, 12, none. Equal counts keep the order
            // in which the store gave them.
            std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
                return a.rTurnOnCount.value_or(INT64_MIN) > b.rTurnOnCount.value_or(INT64_MIN);
            });
            std::vector<ValueMap> records;
            // Filtering happens after the limited query, so five items of which two have a
            // PickUpMode other than 0 give three records.
            for (const auto& item : items) {
                if (item.PickUpMode == 0) {
                    records.push_back(HistoryCycleInfoModel(item.historyItem()).toDict());
                }
            }
            // When the filter leaves nothing, the host gets no list instead of an empty one, the
            // same answer as for an empty query result.
            completion(records.empty() ? std::nullopt : std::optional(std::move(records)),
                       dictionaryOf(C::Success));
        });
}

// Takes the same steps as fetchHistoryData, but under the history_basic sub-feature, and leaves
// the choice of the record to the store's getLastOperation.
void QuellarionRobotControllerHistory::fetchLastHistoryRecord(const Session& session,
                                                              LastRecordCompletion completion) {
    if (auto refusal = refusalOf(session, SubFeatureType::history_basic)) {
        refuse(completion, std::move(*refusal));
        return;
    }
    const std::int64_t current = session.turnOnCount.value_or(0);
    SDKAnalyticsManager::trackEvent(AnalyticsEventName::fetchLastHistory(current),
                                    AnalyticsEventAction::invoke);
    const auto store = storeFor(*session.motorUnit);
    if (!store) {
        refuse(completion, dictionaryOf(C::robotNotConnected));
        return;
    }
    // The count is captured because the failure event is named after it. The callback uses nothing
    // of this instance, so it needs no weak reference.
    store->getLastOperation(current, [current, completion = std::move(completion)](
                                         std::optional<HistoryCycleInfoModel> record) {
        if (record) {
            completion(record->toDict(), dictionaryOf(C::Success));
            return;
        }
        // A missing record is an error here, whereas fetchHistoryData reports an empty result as a
        // success. The callback brings no cause, so the text is fixed.
        completion(std::nullopt,
                   StatusCode::generalError("error with fetch last history data").dictionary());
        SDKAnalyticsManager::trackEvent(AnalyticsEventName::fetchLastHistory(current),
                                        AnalyticsEventAction::response, "fail");
    });
}

// The public requests: on the main queue, the host's completion guarded.

void QuellarionRobotController::fetchHistoryData(std::optional<std::int64_t> fromTurnOnCount,
                                                 std::optional<std::int64_t> limitRecordsPerFetch,
                                                 HistoryCompletion completion) {
    if (!mayGoOn(completion)) {
        return;
    }
    platform::Runtime::current().mainQueue().post(
        [fromTurnOnCount, limitRecordsPerFetch, completion = std::move(completion)] {
            // The session is read inside the posted task, so the request sees the controller as it
            // is when its turn comes, not as it was at the host's call.
            QuellarionRobotControllerHistory::shared()->fetchHistoryData(
                QuellarionRobotControllerHistory::currentSession(), fromTurnOnCount,
                limitRecordsPerFetch, [completion](const auto& records, const auto& status) {
                    QuellarionRobotControllerCore::callHost([&] { completion(records, status); });
                });
        });
}

void QuellarionRobotController::fetchLastHistoryRecord(LastHistoryCompletion completion) {
    if (!mayGoOn(completion)) {
        return;
    }
    platform::Runtime::current().mainQueue().post([completion = std::move(completion)] {
        QuellarionRobotControllerHistory::shared()->fetchLastHistoryRecord(
            QuellarionRobotControllerHistory::currentSession(),
            [completion](const auto& record, const auto& status) {
                QuellarionRobotControllerCore::callHost([&] { completion(record, status); });
            });
    });
}

}  // namespace quellarion
