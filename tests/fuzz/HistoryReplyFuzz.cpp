// Replies of the cleaning-history service go through the kit's own Query
// client: the reply's reading, the renewal of refused credentials with the
// query sent once more, each item's attribute mapping and the next page's
// request built from the reply's last evaluated key. Any status and body must
// end in exactly one completion, never a crash (a reply may nest as deep as
// it likes).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "FuzzHttp.h"
#include "cloud/history/DynamoDBClient.h"
#include "cloud/history/DynamoDBCycleInfoObject.h"
#include "platform/AwsServiceConfiguration.h"
#include "support/ScopedRuntime.h"

using namespace quellarion;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first byte picks the status: 200, 400 (the service's errors), 500,
    // 403, or no reply; the rest is the body.
    static const long statuses[] = {200, 400, 500, 403};
    const std::uint8_t selector = data[0];
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    const platform::HttpResult first =
        selector % 5 == 4 ? platform::HttpResult{std::nullopt, std::nullopt, "no answer"}
                          : platform::HttpResult{body, statuses[selector % 5], std::nullopt};

    testing::ScopedRuntime rt;
    auto http = std::make_shared<testing::ScriptedHttp>();
    auto configuration = std::make_shared<platform::AwsServiceConfiguration>();
    configuration->region = "eu-west-1";
    configuration->credentialsProvider = std::make_shared<platform::StaticCredentialsProvider>(
        platform::AwsCredentials{"AKIDFUZZ", "fuzz-secret", "fuzz-token"});
    auto client = std::make_shared<detail::DynamoDBClient>(
        configuration, "https://dynamodb.eu-west-1.amazonaws.com", http,
        [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); });

    detail::DynamoDBClient::Query query;
    query.tableName = "quellarion_iot_history";
    query.keyConditionExpression = "musn = :val AND rTurnOnCount <= :rTurnOnCountVal";
    query.expressionAttributeValues = {{":val", {{"S", "MU1"}}},
                                       {":rTurnOnCountVal", {{"N", "12"}}}};
    query.limit = 10;
    query.scanIndexForward = false;
    int completions = 0;
    client->query(query, [&completions, query](detail::DynamoDBClient::Result result) mutable {
        ++completions;
        auto* page = std::get_if<detail::DynamoDBClient::Page>(&result);
        if (!page) {
            return;
        }
        for (const auto& item : page->items) {
            if (const auto cycle = DynamoDBCycleInfoObject::fromAttributes(item)) {
                (void)cycle->timeStamp();
                (void)cycle->historyItem();
            }
        }
        if (page->lastEvaluatedKey) {
            query.exclusiveStartKey = std::move(page->lastEvaluatedKey);
            (void)detail::DynamoDBClient::requestBody(query);
        }
    });
    client.reset();  // a query outlives its client
    testing::answerRequests(rt, *http, first, platform::HttpResult{body, 200, std::nullopt});
    if (completions != 1 || !http->pending.empty()) {
        __builtin_trap();
    }
    return 0;
}
