#include "cloud/history/QuellarionDBManager.h"

#include <utility>

namespace quellarion {

QuellarionDBManager::QuellarionDBManager(
    std::string musn, std::shared_ptr<const platform::AwsServiceConfiguration> configuration)
    : dynamoManager(std::move(musn), std::move(configuration)) {}

void QuellarionDBManager::getHistoryItemsFor(std::int64_t turnOnCount, std::int64_t with,
                                             ComparingType compareOperation,
                                             DynamoDBManager::Completion completion,
                                             DynamoDBManager::ItemFilter keep) const {
    dynamoManager.getItemsFor(turnOnCount, compareOperation, with, std::move(completion),
                              std::move(keep));
}

void QuellarionDBManager::getLastOperation(std::int64_t turnOnCount,
                                           LastOperationCompletion completion) const {
    dynamoManager.getItemsFor(
        turnOnCount, ComparingType::lessThanOrEqual, kLastOperationLimit,
        [completion = std::move(completion)](DynamoDBResponseType result) {
            const auto* items = result.asSuccess();
            if (!items || items->empty()) {
                completion(std::nullopt);
                return;
            }
            completion(HistoryCycleInfoModel(items->front().historyItem()));
        },
        [](const DynamoDBCycleInfoObject& item) { return item.PickUpMode != 1; }, 1);
}

}  // namespace quellarion
