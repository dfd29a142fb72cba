/*
 * Runs DynamoDB queries over plain HTTP. A query is turned into JSON once, then send() checks the
 * endpoint and the provider, waits for credentials, signs the request and posts it; readReply()
 * turns the answer into a Page or a DynamoDBError. The callbacks hold a shared pointer to the
 * client, so it has to be owned by a shared_ptr and lives until the reply is handled. A reply that
 * refuses the credentials invalidates them for the next request.
 */
#include "cloud/history/DynamoDBClient.h"

#include <utility>

#include "foundation/vocabulary/JsonValue.h"
#include "platform/AwsSigV4.h"
#include "platform/Runtime.h"
#include "quellarion/QuellarionApp.h"
#include "quellarion/QuellarionSettings.h"

namespace quellarion::detail {

namespace {

constexpr const char* kService = "dynamodb";
constexpr const char* kContentType = "application/x-amz-json-1.0";
constexpr const char* kQueryTarget = "DynamoDB_20120810.Query";
constexpr std::size_t kMaxMessage = 300;

// Error types whose message can carry what was signed (header values, the
// session token among them): only the type is passed on.
bool messageMayHoldSignedText(const std::string& type) {
    return type == "InvalidSignatureException" || type == "SignatureDoesNotMatch" ||
           type == "IncompleteSignatureException";
}

// "com.amazonaws.dynamodb.v20120810#ResourceNotFoundException" -> the part after '#'.
std::string shortType(const std::string& type) {
    const auto hash = type.rfind('#');
    return hash == std::string::npos ? type : type.substr(hash + 1);
}

// The type stays empty, so refusesCredentials() does not match an error made here and the
// credentials are kept.
DynamoDBError failure(std::string message, std::optional<long> httpStatus = std::nullopt) {
    return DynamoDBError{std::string(), std::move(message), httpStatus};
}

// Used for failures found before any credentials are asked for: the completion is queued on the
// main queue instead of being called from within query().
void post(std::function<void()> task) {
    platform::Runtime::current().mainQueue().post(std::move(task));
}

}  // namespace

// Compares bare type names, so the type must have gone through shortType() first, as readReply()
// does.
bool DynamoDBClient::refusesCredentials(const std::string& errorType) {
    return errorType == "ExpiredTokenException" || errorType == "UnrecognizedClientException";
}

DynamoDBClient::DynamoDBClient(
    std::shared_ptr<const platform::AwsServiceConfiguration> configuration, std::string endpoint,
    std::shared_ptr<platform::HttpClient> http, WallClock now)
    : m_configuration(std::move(configuration)),
      m_url(std::move(endpoint)),
      m_http(std::move(http)),
      m_now(std::move(now)) {
    // scheme "://" authority [path]; the authority is the signed Host header.
    const auto scheme = m_url.find("://");
    if (scheme != std::string::npos) {
        const auto start = scheme + 3;
        const auto slash = m_url.find('/', start);
        m_host =
            m_url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        m_path = slash == std::string::npos ? "/" : m_url.substr(slash);
        const std::string s = m_url.substr(0, scheme);
        // A path with a query or fragment is refused, because the whole of m_path is signed as the
        // path.
        m_validEndpoint = (s == "https" || s == "http") && !m_host.empty() &&
                          m_path.find_first_of("?#") == std::string::npos;
    }
    // Without a path, "/" is what gets signed, so the URL that is sent gets the same slash.
    if (m_validEndpoint && m_url.find('/', scheme + 3) == std::string::npos) {
        m_url += "/";
    }
}

std::string DynamoDBClient::endpointFor(const std::string& region) {
    const std::string configured = QuellarionApp::settings().historyEndpoint;
    // A configured endpoint wins, and the region then plays no part in the URL.
    if (!configured.empty()) {
        return configured;
    }
    return "https://dynamodb." + region + ".amazonaws.com";
}

std::string DynamoDBClient::requestBody(const Query& query) {
    json body = json::object();
    body["TableName"] = query.tableName;
    body["KeyConditionExpression"] = query.keyConditionExpression;
    body["ExpressionAttributeValues"] = query.expressionAttributeValues;
    if (query.limit) {
        body["Limit"] = *query.limit;
    }
    body["ScanIndexForward"] = query.scanIndexForward;
    // Carries the lastEvaluatedKey of an earlier page to continue after it; left out, the query
    // starts at the beginning.
    if (query.exclusiveStartKey) {
        body["ExclusiveStartKey"] = *query.exclusiveStartKey;
    }
    return body.dump();
}

DynamoDBClient::Result DynamoDBClient::readReply(const platform::HttpResult& reply) {
    // Also guards the dereference of httpStatus below.
    if (reply.transportError || !reply.httpStatus) {
        return failure("the history service could not be reached (" +
                       reply.transportError.value_or("no reply") + ")");
    }
    const long status = *reply.httpStatus;
    // A reply nesting deeper than any the service sends is not read at all:
    // the copies below (and the callers' walks) recurse once per level.
    const std::string text = reply.data.value_or("");
    // With exceptions off, malformed text parses to a discarded value, the same as text nested too
    // deeply; is_object() is false for both, so one check covers them.
    const json body = jsonNestedWithin(text, kMaxJsonDepth) ? json::parse(text, nullptr, false)
                                                            : json(json::value_t::discarded);
    if (status == 200) {
        if (!body.is_object()) {
            return failure("the history service's reply could not be read", status);
        }
        Page page;
        // A reply without items is an empty page.
        if (const auto items = body.find("Items"); items != body.end() && items->is_array()) {
            page.items.assign(items->begin(), items->end());
        }
        // A missing or empty key leaves lastEvaluatedKey unset, which marks the last page.
        if (const auto key = body.find("LastEvaluatedKey");
            key != body.end() && key->is_object() && !key->empty()) {
            page.lastEvaluatedKey = *key;
        }
        return page;
    }
    // The body may be unreadable here: type and message then stay empty and the status alone
    // describes the failure.
    DynamoDBError error;
    error.httpStatus = status;
    if (body.is_object()) {
        if (const auto type = body.find("__type"); type != body.end() && type->is_string()) {
            error.type = shortType(type->get<std::string>());
        }
        // Either spelling is accepted; the first one holding a string wins.
        for (const char* key : {"message", "Message"}) {
            if (const auto m = body.find(key); m != body.end() && m->is_string()) {
                error.message = m->get<std::string>();
                break;
            }
        }
    }
    if (messageMayHoldSignedText(error.type)) {
        error.message = "the request's signature was refused";
    }
    // A message of 450 bytes keeps its first 300.
    if (error.message.size() > kMaxMessage) {
        error.message.resize(kMaxMessage);
    }
    if (error.message.empty()) {
        error.message = "the history service answered with HTTP status " + std::to_string(status);
    }
    return error;
}

void DynamoDBClient::query(Query query, Completion completion) {
    // The text is built once and shared as const, so the bytes that are signed are the bytes that
    // are sent.
    send(std::make_shared<const std::string>(requestBody(query)), std::move(completion));
}

void DynamoDBClient::send(std::shared_ptr<const std::string> body, Completion completion) {
    if (!m_validEndpoint) {
        post([completion = std::move(completion)] {
            completion(failure("the history service's endpoint is not a valid URL"));
        });
        return;
    }
    if (!m_configuration || !m_configuration->credentialsProvider) {
        post([completion = std::move(completion)] {
            completion(failure("no credentials for the history service"));
        });
        return;
    }
    auto self = shared_from_this();
    m_configuration->credentialsProvider->credentials(
        [self, body, completion = std::move(completion)](
            std::optional<platform::AwsCredentials> credentials, std::string error) mutable {
            if (!credentials) {
                completion(failure("no credentials for the history service: " + error));
                return;
            }
            platform::AwsSigV4::Request toSign;
            toSign.method = "POST";
            toSign.host = self->m_host;
            toSign.path = self->m_path;
            toSign.headers = {{"content-type", kContentType}, {"x-amz-target", kQueryTarget}};
            toSign.payload = *body;
            // The time is read after the credentials have arrived, so a slow renewal does not age
            // the signature.
            const auto signedHeaders = platform::AwsSigV4(kService, self->m_configuration->region)
                                           .signHeaders(toSign, *credentials, self->m_now());

            platform::HttpRequest request;
            request.method = "POST";
            request.url = self->m_url;
            // The signature covers these headers, so they go out exactly as signed, followed by
            // those the signing produced.
            request.headers = toSign.headers;
            request.headers.insert(request.headers.end(), signedHeaders.headers.begin(),
                                   signedHeaders.headers.end());
            request.body = *body;
            self->m_http->send(std::move(request), [self, completion = std::move(completion)](
                                                       platform::HttpResult reply) mutable {
                Result result = readReply(reply);
                // Points into result, so it is used before result is moved. Invalidating comes
                // before the completion, so a query started from there already asks for new
                // credentials.
                const auto* error = std::get_if<DynamoDBError>(&result);
                if (error && refusesCredentials(error->type)) {
                    // Nothing is sent again; the next request renews them first.
                    self->m_configuration->credentialsProvider->invalidate();
                }
                completion(std::move(result));
            });
        });
}

}  // namespace quellarion::detail
