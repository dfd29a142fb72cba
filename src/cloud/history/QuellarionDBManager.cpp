/*
 * Puts the controller's two history questions to one DynamoDBManager: a query passed straight
 * through, and a search for the last operation. The search relies on the manager's order, highest
 * turn-on count first, and reduces its result to one record or none.
 */
#include "cloud/history/QuellarionDBManager.h"

#include <algorithm>
#include <utility>

namespace quellarion {

QuellarionDBManager::QuellarionDBManager(
    std::string musn, std::shared_ptr<const platform::AwsServiceConfiguration> configuration)
    : dynamoManager(std::move(musn), std::move(configuration)) {}

void QuellarionDBManager::getHistoryItemsFor(std::int64_t turnOnCount, std::int64_t with,
                                             ComparingType compareOperation,
                                             DynamoDBManager::Completion completion) const {
    // The limit and the comparison change places between the two signatures.
    dynamoManager.getItemsFor(turnOnCount, compareOperation, with, std::move(completion));
}

void QuellarionDBManager::getLastOperation(std::int64_t turnOnCount,
                                           LastOperationCompletion completion) const {
    dynamoManager.getItemsFor(turnOnCount, ComparingType::lessThanOrEqual, kLastOperationLimit,
                              [completion = std::move(completion)](DynamoDBResponseType result) {
                                  const auto* items = result.asSuccess();
                                  if (!items) {
                                      completion(std::nullopt);
                                      return;
                                  }
                                  // The first match is the most recent one. An absent PickUpMode
                                  // differs from 1 and so passes: with counts 12 (mode 1), 11
                                  // (absent) and 10 (mode 0), item 11 is chosen.
                                  const auto eligible = std::find_if(
                                      items->begin(), items->end(),
                                      [](const auto& item) { return item.PickUpMode != 1; });
                                  if (eligible == items->end()) {
                                      // Looks the same to the caller as a failed query, since both
                                      // give an empty optional.
                                      completion(std::nullopt);
                                      return;
                                  }
                                  completion(HistoryCycleInfoModel(eligible->historyItem()));
                              });
}

}  // namespace quellarion
