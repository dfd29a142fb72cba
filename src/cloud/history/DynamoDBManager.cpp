/*
 * Builds the history query for one serial, hands it to the DynamoDB client and turns the reply
 * into kept items or an error. The client is made once, in the constructor, and only when there is
 * a configuration; each query checks for it first. Failures found before sending take the same
 * completion as the service's own errors, so a caller handles one kind of result.
 */
#include "cloud/history/DynamoDBManager.h"

#include <utility>

#include "cloud/history/DynamoDBClient.h"
#include "platform/HttpClient.h"
#include "platform/Runtime.h"

namespace quellarion {

namespace {

using json = nlohmann::json;

}  // namespace

DynamoDBManager::DynamoDBManager(
    std::string musn_, std::shared_ptr<const platform::AwsServiceConfiguration> configuration)
    : musn(std::move(musn_)) {
    if (configuration) {
        auto& rt = platform::Runtime::current();
        dynamoDB = std::make_shared<detail::DynamoDBClient>(
            configuration, detail::DynamoDBClient::endpointFor(configuration->region),
            rt.layer<platform::HttpClient>());
    }
}

std::string DynamoDBManager::keyConditionExpression(ComparingType compareOperation) const {
    return k_primaryKey + " = " + k_valueAttribute + " AND " + k_rTurnOnCount + " " +
           text(compareOperation) + " " + k_rTurnOnCountVal;
}

void DynamoDBManager::getItemsFor(std::int64_t rTurnOnCount, ComparingType compareOperation,
                                  std::int64_t with, Completion completion) const {
    // Holds `completion` by reference and moves it away when called, so it may run once at most
    // and each use must be followed by a return. Posting to the main queue keeps the completion
    // out of the caller's stack.
    auto fail = [&completion](std::string message) {
        platform::Runtime::current().mainQueue().post(
            [completion = std::move(completion), message = std::move(message)] {
                completion(DynamoDBResponseType::error(DynamoDBError{{}, message, {}}));
            });
    };
    if (!dynamoDB) {
        fail("no history client (the cloud session has no configuration)");
        return;
    }
    if (with < 1) {
        fail("the number of history records asked for must be at least 1");
        return;
    }
    detail::DynamoDBClient::Query query;
    query.tableName = DynamoDBCycleInfoObject::dynamoDBTableName();
    query.keyConditionExpression = keyConditionExpression(compareOperation);
    // DynamoDB takes numbers as text under "N": a count of 12 gives {":val": {"S": serial},
    // ":rTurnOnCountVal": {"N": "12"}}.
    query.expressionAttributeValues =
        json{{k_valueAttribute, json{{"S", musn}}},
             {k_rTurnOnCountVal, json{{"N", std::to_string(rTurnOnCount)}}}};
    query.limit = static_cast<long>(with);
    // Reads the range key downwards, so the limit cuts off the oldest matches and not the newest.
    query.scanIndexForward = false;
    // The first page only: its LastEvaluatedKey is not followed.
    dynamoDB->query(std::move(query), [completion = std::move(completion)](
                                          detail::DynamoDBClient::Result result) {
        if (auto* error = std::get_if<DynamoDBError>(&result)) {
            completion(DynamoDBResponseType::error(std::move(*error)));
            return;
        }
        std::vector<DynamoDBCycleInfoObject> kept;
        for (const auto& attributes : std::get<detail::DynamoDBClient::Page>(result).items) {
            auto item = DynamoDBCycleInfoObject::fromAttributes(attributes);
            // The limit was applied by the service before this test: of 10 items read, 3 without
            // SystemData leave 7, and no more are fetched to replace them.
            if (item && item->SystemData) {
                kept.push_back(std::move(*item));
            }
        }
        completion(DynamoDBResponseType::success(std::move(kept)));
    });
}

}  // namespace quellarion
