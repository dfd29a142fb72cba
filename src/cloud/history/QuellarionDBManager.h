#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cloud/history/DynamoDBManager.h"
#include "model/holders/HistoryCycleInfoModel.h"

namespace quellarion {

// The history store the controller holds: the two queries it needs of the
// cloud history table. Completions run exactly once, on the main queue,
// never inside the caller's stack.
class QuellarionDBManager {
  public:
    using LastOperationCompletion = std::function<void(std::optional<HistoryCycleInfoModel>)>;

    // How many of the most recent items the last operation looks at.
    static constexpr std::int64_t kLastOperationLimit = 10;

    QuellarionDBManager(std::string musn,
                        std::shared_ptr<const platform::AwsServiceConfiguration> configuration);

    DynamoDBManager dynamoManager;

    // DynamoDBManager::getItemsFor with the same values, its result unchanged.
    void getHistoryItemsFor(std::int64_t turnOnCount, std::int64_t with,
                            ComparingType compareOperation,
                            DynamoDBManager::Completion completion) const;

    // Among the kLastOperationLimit most recent items up to `turnOnCount`
    // (inclusive), the first whose PickUpMode is absent or not 1, as a history
    // record; none on an error or when none of those items is such (older
    // items are not read).
    void getLastOperation(std::int64_t turnOnCount, LastOperationCompletion completion) const;
};

}  // namespace quellarion
