#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cloud/history/DynamoDBResponseType.h"
#include "platform/AwsServiceConfiguration.h"
#include "platform/HttpClient.h"

namespace quellarion::detail {

// Our client of the DynamoDB JSON API, for the one call the kit makes: Query.
// Each request is a POST of JSON to the endpoint, signed with SigV4 headers
// (service "dynamodb", the configuration's region and credentials, the
// session token as x-amz-security-token) and sent through the kit's HTTP
// client. Credentials come from the configuration's provider at each request;
// a refusal of them as expired or unknown fails that request (nothing is sent
// again) and has the provider renew them before the next one. Nothing of a
// request or reply (credentials, keys, items) is logged.
//
// Completions run exactly once, on the main queue, never inside the caller's
// stack; a client may be dropped while a query runs (the query still completes).
class DynamoDBClient : public std::enable_shared_from_this<DynamoDBClient> {
  public:
    using json = nlohmann::json;
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    struct Query {
        std::string tableName;
        std::string keyConditionExpression;
        // Name (":name") to attribute value ({"S": "..."}, {"N": "12"}).
        json expressionAttributeValues = json::object();
        std::optional<long> limit;
        bool scanIndexForward = true;
        // The previous page's LastEvaluatedKey, to read the page after it.
        std::optional<json> exclusiveStartKey;
    };
    struct Page {
        std::vector<json> items;
        // Present when the table has more items after this page.
        std::optional<json> lastEvaluatedKey;
    };
    using Result = std::variant<DynamoDBError, Page>;
    using Completion = std::function<void(Result)>;

    // Error types after which the credentials are renewed before the next request.
    static bool refusesCredentials(const std::string& errorType);

    // `endpoint` is an http(s) URL ("https://host[:port][/path]"); plain HTTP
    // goes to a loopback address only (the HTTP client refuses anything else).
    DynamoDBClient(std::shared_ptr<const platform::AwsServiceConfiguration> configuration,
                   std::string endpoint, std::shared_ptr<platform::HttpClient> http,
                   WallClock now = &std::chrono::system_clock::now);

    // The endpoint of the history service for `region`: the historyEndpoint
    // setting, or the region's own endpoint when that is empty.
    static std::string endpointFor(const std::string& region);

    void query(Query query, Completion completion);

    // The JSON body of a Query request (for tests).
    static std::string requestBody(const Query& query);
    // An HTTP reply turned into a result (for tests).
    static Result readReply(const platform::HttpResult& reply);

    const platform::AwsServiceConfiguration* configuration() const { return m_configuration.get(); }

  private:
    void send(std::shared_ptr<const std::string> body, Completion completion);

    std::shared_ptr<const platform::AwsServiceConfiguration> m_configuration;
    std::string m_url;
    std::string m_host;
    std::string m_path;
    bool m_validEndpoint = false;
    std::shared_ptr<platform::HttpClient> m_http;
    WallClock m_now;
};

}  // namespace quellarion::detail
