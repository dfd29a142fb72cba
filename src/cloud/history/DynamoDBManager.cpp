#include "cloud/history/DynamoDBManager.h"

#include <utility>

#include "cloud/history/DynamoDBClient.h"
#include "platform/HttpClient.h"
#include "platform/Runtime.h"

namespace quellarion {

namespace {

using json = nlohmann::json;

struct PagedQuery {
    std::shared_ptr<detail::DynamoDBClient> client;
    detail::DynamoDBClient::Query query;
    std::size_t limit = 0;
    DynamoDBManager::ItemFilter keep;
    DynamoDBManager::Completion completion;
    std::vector<DynamoDBCycleInfoObject> kept;
    int pages = 0;
};

void readPage(std::shared_ptr<PagedQuery> q) {
    q->client->query(q->query, [q](detail::DynamoDBClient::Result result) {
        if (auto* error = std::get_if<DynamoDBError>(&result)) {
            q->completion(DynamoDBResponseType::error(std::move(*error)));
            return;
        }
        auto& page = std::get<detail::DynamoDBClient::Page>(result);
        ++q->pages;
        for (const auto& attributes : page.items) {
            auto item = DynamoDBCycleInfoObject::fromAttributes(attributes);
            if (!item || !item->SystemData || (q->keep && !q->keep(*item))) {
                continue;
            }
            q->kept.push_back(std::move(*item));
            if (q->kept.size() == q->limit) {
                break;
            }
        }
        if (q->kept.size() < q->limit && page.lastEvaluatedKey &&
            q->pages < DynamoDBManager::kMaxPages) {
            q->query.exclusiveStartKey = std::move(page.lastEvaluatedKey);
            readPage(q);
            return;
        }
        q->completion(DynamoDBResponseType::success(std::move(q->kept)));
    });
}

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
                                  std::int64_t with, Completion completion, ItemFilter keep,
                                  std::int64_t wanted) const {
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
    auto q = std::make_shared<PagedQuery>();
    q->client = dynamoDB;
    q->query.tableName = DynamoDBCycleInfoObject::dynamoDBTableName();
    q->query.keyConditionExpression = keyConditionExpression(compareOperation);
    q->query.expressionAttributeValues =
        json{{k_valueAttribute, json{{"S", musn}}},
             {k_rTurnOnCountVal, json{{"N", std::to_string(rTurnOnCount)}}}};
    q->query.limit = static_cast<long>(with);
    q->query.scanIndexForward = false;
    q->limit = static_cast<std::size_t>(wanted > 0 ? wanted : with);
    q->keep = std::move(keep);
    q->completion = std::move(completion);
    readPage(std::move(q));
}

}  // namespace quellarion
