#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cloud/history/QuellarionDBManager.h"
#include "foundation/StatusCode.h"
#include "model/enums/ConectivityType.h"
#include "model/features/RobotFeatures.h"
#include "quellarion/QuellarionRobotController.h"
#include "quellarion/StatusDictionary.h"
#include "quellarion/Value.h"

namespace quellarion {

class CloudHistoryConfiguration;

// The controller's cleaning-history requests: a page of finished cycles,
// newest first, and the most recent cycle that was not a pickup. Both read the
// cloud history table, only over the cloud transport, once the cloud has said
// that history is ready and only when the robot's features allow it.
//
// Main queue only. Each completion runs exactly once, on the main queue, never
// inside the caller's stack; refusals complete without reading the table.
//
// What a page holds: one query of the table reads the number of records asked
// for (5 by default), newest first, from the start count downwards
// (inclusive); pickups and cycles without system data are then left out. So a
// page may hold fewer records than asked for, or none ("1" with no list),
// although older cycles exist; nothing is read again to fill it.
class QuellarionRobotControllerHistory
    : public std::enable_shared_from_this<QuellarionRobotControllerHistory> {
  public:
    // (records, status): each record a HistoryCycleInfoModel::toDict().
    using HistoryCompletion = QuellarionRobotController::HistoryCompletion;
    using LastRecordCompletion = QuellarionRobotController::LastHistoryCompletion;

    static constexpr std::int64_t kDefaultLimit = 5;

    // What the requests read of the controller at the call.
    struct Session {
        std::shared_ptr<RobotFeatures> robotFeatures;
        // validateConnection(needRobotConnected: true): none when it passes.
        std::optional<StatusCode> connectionRefusal;
        ConectivityType conectivityType = ConectivityType::ble;
        bool historyDataReady = false;
        // The selected robot's motor unit (none without a selected robot).
        std::optional<std::string> motorUnit;
        // The robot's current turn-on count as the session reader gives it
        // (getRobotInternalParams); none counts as 0.
        std::optional<std::int64_t> turnOnCount;
    };

    // The runtime's history requests (the controller's), made on first use.
    static std::shared_ptr<QuellarionRobotControllerHistory> shared();
    // What the runtime's controller holds now (main queue).
    static Session currentSession();

    // The cloud session's configuration comes from `configuration` (default:
    // the runtime's layer at each request).
    explicit QuellarionRobotControllerHistory(
        std::shared_ptr<CloudHistoryConfiguration> configuration = nullptr);

    // The gate: (true, none) when a history request may go on, else (false,
    // the refusal).
    static std::pair<bool, std::optional<StatusDictionary>> validateHistoryRequest(
        const Session& session);

    void fetchHistoryData(const Session& session, std::optional<std::int64_t> fromTurnOnCount,
                          std::optional<std::int64_t> limitRecordsPerFetch,
                          HistoryCompletion completion);
    void fetchLastHistoryRecord(const Session& session, LastRecordCompletion completion);

    // Absent until the first request reaches the table; replaced when the
    // cloud session's configuration changes.
    const std::shared_ptr<QuellarionDBManager>& dbManager() const { return m_dbManager; }

  private:
    std::shared_ptr<CloudHistoryConfiguration> configurationSource() const;
    // The history store for the session's configuration; none without one.
    std::shared_ptr<QuellarionDBManager> storeFor(const std::string& motorUnit);

    std::shared_ptr<CloudHistoryConfiguration> m_configuration;
    std::shared_ptr<QuellarionDBManager> m_dbManager;
};

}  // namespace quellarion
