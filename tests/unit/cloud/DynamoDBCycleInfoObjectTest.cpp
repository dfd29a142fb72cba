// The history item's attribute-value mapping, the query's key condition and
// request body, and how a reply of the history service is read.
#include "cloud/history/DynamoDBCycleInfoObject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "cloud/history/DynamoDBClient.h"
#include "cloud/history/DynamoDBManager.h"
#include "foundation/vocabulary/JsonValue.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

using json = nlohmann::json;
using detail::DynamoDBClient;

// Each attribute comes wrapped in its type: S for text, N for a number written as text, L for a
// list. The empty text inside the list must survive as an entry, and a PickUpMode of 0 must read
// as 0, not as absent.
TEST(DynamoDBCycleInfoObjectTest, MapsEveryAttributeOfAFullItem) {
    const json item = json::parse(R"({
        "musn": {"S": "MU-1"}, "rTurnOnCount": {"N": "42"},
        "LastModifiedTimeStamp": {"S": "lm"}, "PickUpMode": {"N": "0"},
        "RobotSerial": {"S": "RS-9"}, "SystemData": {"L": [{"S": "a"}, {"S": ""}, {"S": "c"}]},
        "SystemDataTimeStamp": {"S": "2024-03-05T07:08:09.250+0100"},
        "mapURL": {"S": "https://maps/1"}, "coordsURL": {"S": "https://coords/1"}})");
    const auto o = DynamoDBCycleInfoObject::fromAttributes(item);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->musn, "MU-1");
    EXPECT_EQ(o->rTurnOnCount, 42);
    EXPECT_EQ(o->LastModifiedTimeStamp, "lm");
    EXPECT_EQ(o->PickUpMode, 0);
    EXPECT_EQ(o->RobotSerial, "RS-9");
    EXPECT_EQ(o->SystemData, (std::vector<std::string>{"a", "", "c"}));
    EXPECT_EQ(o->mapURL, "https://maps/1");
    EXPECT_EQ(o->coordsURL, "https://coords/1");
    using namespace std::chrono;
    // The stamp 07:08:09.250 carries the offset +0100, so the instant is one hour earlier in UTC,
    // 06:08:09.250. The offset is written without a colon here; the time-stamp test below has one
    // with a colon.
    const auto expected =
        sys_days{year{2024} / 3 / 5} + hours{6} + minutes{8} + seconds{9} + milliseconds{250};
    EXPECT_EQ(o->timeStamp(), expected);
    // The history item must carry over the count, the data and both addresses unchanged.
    const CycleHistoryItem h = o->historyItem();
    EXPECT_EQ(h.rTurnOnCount, 42);
    EXPECT_EQ(h.SystemData, o->SystemData);
    EXPECT_EQ(h.mapURL, o->mapURL);
    EXPECT_EQ(h.coordsURL, o->coordsURL);
}

// An attribute that does not fit is dropped by itself, while the item is still built. A number
// must be a plain integer that fits the field: "4.5", "1e0", an empty text, a lone minus and a
// value with twenty digits all read as absent.
TEST(DynamoDBCycleInfoObjectTest, AttributesOfTheWrongShapeReadAsAbsent) {
    struct Case {
        const char* name;
        const char* attributes;
    };
    // One wrong entry spoils the whole list: text "a" followed by a number gives no SystemData,
    // rather than a shortened list that would shift the positions of the entries.
    const Case cases[] = {
        {"number as text", R"({"rTurnOnCount": {"S": "42"}, "PickUpMode": {"S": "1"}})"},
        {"fraction", R"({"rTurnOnCount": {"N": "4.5"}, "PickUpMode": {"N": "1e0"}})"},
        {"out of range", R"({"rTurnOnCount": {"N": "99999999999999999999"}})"},
        {"empty and signed garbage", R"({"rTurnOnCount": {"N": ""}, "PickUpMode": {"N": "-"}})"},
        {"raw JSON values", R"({"musn": "MU", "rTurnOnCount": 4, "SystemData": ["a"]})"},
        {"list with a number", R"({"SystemData": {"L": [{"S": "a"}, {"N": "1"}]}})"},
        {"list that is no list", R"({"SystemData": {"L": {"S": "a"}}})"},
        {"text that is a number", R"({"musn": {"S": 7}, "mapURL": {"N": "1"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto o = DynamoDBCycleInfoObject::fromAttributes(json::parse(c.attributes));
        ASSERT_TRUE(o);
        // The same checks serve every row. Fields that a row does not mention are absent as well,
        // so they pass without special treatment.
        EXPECT_FALSE(o->musn);
        EXPECT_FALSE(o->rTurnOnCount);
        EXPECT_FALSE(o->PickUpMode);
        EXPECT_FALSE(o->SystemData);
        EXPECT_FALSE(o->mapURL);
    }
    // Only a JSON object can be an item, so an array and a bare string give no object at all.
    EXPECT_FALSE(DynamoDBCycleInfoObject::fromAttributes(json::array()));
    EXPECT_FALSE(DynamoDBCycleInfoObject::fromAttributes(json("item")));
    // A negative count and a text set read as they are.
    const auto o = DynamoDBCycleInfoObject::fromAttributes(
        json::parse(R"({"rTurnOnCount": {"N": "-3"}, "SystemData": {"SS": ["x", "y"]}})"));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->rTurnOnCount, -3);
    EXPECT_EQ(o->SystemData, (std::vector<std::string>{"x", "y"}));
}

// The form is strict: date, T, time, three digits of fraction, then Z or an offset. A stamp
// without a fraction, one with a space for the T, and 30 February give no time at all rather than
// a near guess.
TEST(DynamoDBCycleInfoObjectTest, TimeStampReadsOnlyItsOwnForm) {
    using namespace std::chrono;
    const auto instant =
        sys_days{year{2023} / 12 / 31} + hours{23} + minutes{59} + seconds{58} + milliseconds{7};
    struct Case {
        std::optional<std::string> text;
        std::optional<system_clock::time_point> expected;
    };
    // The first two rows name one instant: 01:59:58.007 on 1 January at +02:00 is 23:59:58.007 UTC
    // on 31 December, so applying the offset has to change the day, the month and the year.
    const Case cases[] = {
        {"2023-12-31T23:59:58.007Z", instant},
        {"2024-01-01T01:59:58.007+02:00", instant},
        {"2023-12-31T23:59:58Z", std::nullopt},
        {"2023-12-31 23:59:58.007Z", std::nullopt},
        {"2023-02-30T10:00:00.000Z", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The last row has no text, so the trace needs a substitute to print.
        SCOPED_TRACE(c.text.value_or("(absent)"));
        DynamoDBCycleInfoObject o;
        o.SystemDataTimeStamp = c.text;
        EXPECT_EQ(o.timeStamp(), c.expected);
    }
}

// The serial is made to look like part of an expression. Since the three expected texts hold only
// placeholders, any piece of it that slipped into the expression would fail the comparison.
TEST(DynamoDBCycleInfoObjectTest, KeyConditionIsBuiltFromConstantsOnly) {
    testing::ScopedRuntime rt;
    // The serial goes as a value; no text of it reaches the expression.
    const DynamoDBManager manager("MU' OR rTurnOnCount > :x", nullptr);
    const struct {
        ComparingType type;
        const char* expression;
    } cases[] = {
        {ComparingType::lessThanOrEqual, "musn = :val AND rTurnOnCount <= :rTurnOnCountVal"},
        {ComparingType::equal, "musn = :val AND rTurnOnCount = :rTurnOnCountVal"},
        {ComparingType::lessThan, "musn = :val AND rTurnOnCount < :rTurnOnCountVal"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(manager.keyConditionExpression(c.type), c.expression);
    }
    // The manager was given no client, and building the expression does not need one.
    EXPECT_FALSE(manager.dynamoDB);
}

// The body is parsed back and compared as JSON, so the quote inside a"b also proves that values
// are escaped when the body is written.
TEST(DynamoDBCycleInfoObjectTest, RequestBodyCarriesTheQueryAsJson) {
    DynamoDBClient::Query q;
    q.tableName = "history";
    q.keyConditionExpression = "musn = :val";
    // In this brace form a list of pairs that each start with a string becomes a JSON object, so
    // this is {":val": {"S": ...}} and not an array.
    q.expressionAttributeValues = json{{":val", {{"S", "a\"b"}}}};
    q.limit = 5;
    q.scanIndexForward = false;
    const json body = json::parse(DynamoDBClient::requestBody(q));
    EXPECT_EQ(body, json::parse(R"({"TableName": "history", "KeyConditionExpression":
        "musn = :val", "ExpressionAttributeValues": {":val": {"S": "a\"b"}}, "Limit": 5,
        "ScanIndexForward": false})"));
    // An unset limit must leave the key out of the body altogether, not send it as null or zero.
    // The start key, absent before, now has to appear.
    q.limit.reset();
    q.exclusiveStartKey = json{{"musn", {{"S", "m"}}}};
    const json next = json::parse(DynamoDBClient::requestBody(q));
    EXPECT_FALSE(next.contains("Limit"));
    EXPECT_EQ(next["ExclusiveStartKey"], *q.exclusiveStartKey);
}

// A reply turns into one of two things, a page or an error. The blocks at the top cover pages; the
// table below covers the errors.
TEST(DynamoDBCycleInfoObjectTest, RepliesBecomePagesOrErrors) {
    // Builds a result by hand: a status and a body for an answered request, or just a transport
    // text for one that got no answer.
    auto reply = [](std::optional<long> status, std::optional<std::string> body,
                    std::optional<std::string> transport = std::nullopt) {
        platform::HttpResult r;
        r.httpStatus = status;
        r.data = std::move(body);
        r.transportError = std::move(transport);
        return DynamoDBClient::readReply(r);
    };
    {
        const auto r = reply(200, R"({"Items": [{"a": {"S": "1"}}], "LastEvaluatedKey":
            {"musn": {"S": "m"}}, "Count": 1})");
        const auto* page = std::get_if<DynamoDBClient::Page>(&r);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->items.size(), 1u);
        // The key present here tells the caller that more pages follow; its value goes into the
        // next query as ExclusiveStartKey.
        ASSERT_TRUE(page->lastEvaluatedKey);
    }
    {
        // Nesting up to the kit's JSON bound is read: reply, list, item and
        // the innermost value are four levels, each list value two more.
        std::string value = R"({"S": "x"})";
        // Each turn adds a map and a list around the value. With a bound of 10, for example, three
        // turns add six levels to the four, which reaches it exactly. The integer division rounds
        // down, so the bound is never passed.
        for (int i = 0; i < (kMaxJsonDepth - 4) / 2; ++i) {
            value = R"({"L": [)" + value + "]}";
        }
        const auto r = reply(200, R"({"Items": [{"a": )" + value + "}]}");
        const auto* page = std::get_if<DynamoDBClient::Page>(&r);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->items.size(), 1u);
    }
    {
        // A reply without items is an empty, final page.
        const auto r = reply(200, R"({"Count": 0})");
        const auto* page = std::get_if<DynamoDBClient::Page>(&r);
        ASSERT_TRUE(page);
        EXPECT_TRUE(page->items.empty());
        EXPECT_FALSE(page->lastEvaluatedKey);
    }
    // Status, body and transport are optional, because a request that got no answer has neither of
    // the first two. An empty type means that the service named no error.
    struct Case {
        const char* name;
        std::optional<long> status;
        std::optional<std::string> body;
        std::optional<std::string> transport;
        std::string type;
        std::string messagePart;
    };
    // Nesting far deeper than any reply (a crash once, in the copies).
    const auto nested = [](const std::string& open, const std::string& inner,
                           const std::string& close, int levels) {
        std::string text;
        // The opening text is repeated, then the inner text, then the closing text, so nested("[",
        // "", "]", 2) gives "[[]]".
        for (int i = 0; i < levels; ++i) {
            text += open;
        }
        text += inner;
        for (int i = 0; i < levels; ++i) {
            text += close;
        }
        return text;
    };
    // The type is the part after the # in "__type", and the message is read under either spelling
    // of its key. A body that is no help, such as an empty or overly nested one, leaves just the
    // HTTP status to report. For a refused signature the service's text is replaced, because it
    // can repeat signed headers, the session token among them.
    const Case cases[] = {
        {"items nesting 20,000 deep",
         200,
         R"({"Items": [)" + nested("[", "", "]", 20000) + "]}",
         {},
         "",
         "could not be read"},
        {"a last evaluated key nesting 20,000 deep",
         200,
         R"({"Items": [], "LastEvaluatedKey": )" + nested(R"({"M": )", "{}", "}", 20000) + "}",
         {},
         "",
         "could not be read"},
        {"an error nesting 20,000 deep",
         400,
         nested("[", "", "]", 20000),
         {},
         "",
         "HTTP status 400"},
        {"not JSON", 200, "<html>", {}, "", "could not be read"},
        {"JSON that is no object", 200, "[1]", {}, "", "could not be read"},
        {"service error",
         400,
         R"({"__type": "com.amazonaws.dynamodb.v20120810#ResourceNotFoundException",
             "message": "Requested resource not found"})",
         {},
         "ResourceNotFoundException",
         "Requested resource not found"},
        {"capitalised message key",
         400,
         R"({"__type": "x#ExpiredTokenException", "Message": "expired"})",
         {},
         "ExpiredTokenException",
         "expired"},
        {"signature refused, its text dropped",
         403,
         R"({"__type": "x#InvalidSignatureException", "message":
             "The Canonical String for this request should have been x-amz-security-token:SECRET"})",
         {},
         "InvalidSignatureException",
         "signature was refused"},
        {"bare status", 500, "", {}, "", "HTTP status 500"},
        {"no reply", {}, {}, "Couldn't connect to server", "", "could not be reached"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = reply(c.status, c.body, c.transport);
        const auto* error = std::get_if<DynamoDBError>(&r);
        // This must hold before the lines below use the pointer, which is null when the reply was
        // read as a page.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->type, c.type);
        EXPECT_NE(error->description().find(c.messagePart), std::string::npos)
            << error->description();
        // Only the signature row contains this word, but the check runs on every row at no cost.
        EXPECT_EQ(error->description().find("SECRET"), std::string::npos);
    }
}

}  // namespace
}  // namespace quellarion
