/*
 * Checks the value types that carry a server's answer or an error to the host, with no runtime
 * involved. Errors have to render as a dictionary with one text entry, replies are read key by key
 * according to type, and a response holds one case at a time. Connection states are converted to
 * their raw text and back.
 */
#include "foundation/QuellarionResponse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quellarion/RobotConnection.h"

namespace quellarion {
namespace {

// One error with the single entry it should render to: code is the key and text the value.
struct ErrorCase {
    std::string name;
    NetworkingErrors error;
    std::string code;
    std::string text;
};

TEST(NetworkingErrorsTest, RendersOneTextEntry) {
    // A server status is joined from its code, its description with any payload, and the message,
    // so "day" and "M" give "StatusCode: -90 - Invalid Args for command - day - M". An empty
    // message still leaves the last separator in place. A request error keeps absent text ("nil")
    // apart from empty text ("Optional()").
    const std::vector<ErrorCase> cases = {
        {"request without error", NetworkingErrors::requestError(), "-1000", "nil"},
        {"request with error", NetworkingErrors::requestError("Couldn't connect to server"),
         "-1000", "Optional(Couldn't connect to server)"},
        {"request with empty error text", NetworkingErrors::requestError(""), "-1000",
         "Optional()"},
        {"server status",
         NetworkingErrors::statusCodeFromServer(StatusCode(StatusCode::Case::featuresNotFound),
                                                "no such robot"),
         "-17", "StatusCode: -17 - features not found - no such robot"},
        {"server status with payload",
         NetworkingErrors::statusCodeFromServer(StatusCode::invalidArgsForCommand("day"), "M"),
         "-90", "StatusCode: -90 - Invalid Args for command - day - M"},
        {"server status, empty message",
         NetworkingErrors::statusCodeFromServer(StatusCode(StatusCode::Case::Success), ""), "1",
         "StatusCode: 1 - Success - "},
        {"no internet", NetworkingErrors::noInternet(), "-100", "no Internet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ValueMap dict = c.error.toDict();
        ASSERT_EQ(dict.size(), 1u);
        const Value* value = dict.find(c.code);
        // Stops the test here when the code is missing, since the lines below dereference the
        // pointer.
        ASSERT_NE(value, nullptr);
        // Always text, never a value-less entry (nil is the word).
        ASSERT_TRUE(value->isText());
        EXPECT_EQ(*value->text(), c.text);
        EXPECT_EQ(c.error.statusDictionary(), (StatusDictionary{{c.code, c.text}}));
    }
}

// A value of the wrong type is dropped without failing the reply, so callers have to check each
// field for presence.
TEST(QuellarionServerResponseTest, TakesEachKeyOnlyWhenOfItsType) {
    const ValueMap data{{"serial", "A1"}};
    const ValueMap reply{{"Alert", "hello"}, {"Data", Value(data)}, {"Status", "1"}};
    const QuellarionServerResponse<ValueMap> full(reply);
    EXPECT_EQ(full.alert, "hello");
    EXPECT_EQ(full.status, "1");
    ASSERT_TRUE(full.data.has_value());
    EXPECT_EQ(*full.data, data);

    const ValueMap wrongTypes{{"Alert", 3}, {"Data", ValueList{}}, {"Status", 1}};
    const QuellarionServerResponse<ValueMap> odd(wrongTypes);
    EXPECT_FALSE(odd.alert.has_value());
    EXPECT_FALSE(odd.data.has_value());
    EXPECT_FALSE(odd.status.has_value());

    // The same reply read for a list does take Data: the template argument decides which type
    // fits, and an empty list still counts as present.
    const QuellarionServerResponse<ValueList> list(wrongTypes);
    EXPECT_TRUE(list.data.has_value());

    // Explicit nulls end up like absent keys, and so does a reply with no dictionary at all.
    const ValueMap nulls{{"Alert", Value()}, {"Data", Value()}, {"Status", Value()}};
    const QuellarionServerResponse<ValueMap> empty(nulls);
    // Tests whether the optionals are set, not what they hold.
    EXPECT_FALSE(empty.alert || empty.data || empty.status);

    const QuellarionServerResponse<ValueMap> none(std::nullopt);
    EXPECT_FALSE(none.alert || none.data || none.status);
}

TEST(QuellarionResponseTest, HoldsExactlyOneCase) {
    const auto ok = QuellarionResponse<ValueMap>::success(ValueMap{{"a", 1}});
    ASSERT_NE(ok.asSuccess(), nullptr);
    EXPECT_TRUE(ok.isSuccess());
    EXPECT_EQ(ok.asFail(), nullptr);
    EXPECT_EQ(ok.asFailWithObject(), nullptr);
    EXPECT_TRUE(ok.asSuccess()->data.has_value());

    // A refusal without an object is still this case and not a plain fail, so its status code
    // stays readable.
    const auto refused = QuellarionResponse<ValueMap>::failWithObject(
        StatusCode(StatusCode::Case::EmailAlreadyExists), std::nullopt);
    ASSERT_NE(refused.asFailWithObject(), nullptr);
    EXPECT_FALSE(refused.isSuccess());
    EXPECT_EQ(refused.asFailWithObject()->status.code(), "-7");

    const auto failed = QuellarionResponse<ValueMap>::fail(NetworkingErrors::noInternet());
    ASSERT_NE(failed.asFail(), nullptr);
    EXPECT_EQ(failed.asFail()->error.statusDictionary().count("-100"), 1u);
}

TEST(RobotConnectionStatusTest, RawValuesRoundTripExactly) {
    const std::vector<std::pair<RobotConnectionStatus, std::string>> cases = {
        {RobotConnectionStatus::connect, "connect"},
        {RobotConnectionStatus::disconnect, "disconnect"},
        {RobotConnectionStatus::unknown, "unknown"},
        {RobotConnectionStatus::cloudConnecting, "cloudConnecting"},
        {RobotConnectionStatus::connectionError, "connectionError"},
    };
    for (const auto& [status, raw] : cases) {
        EXPECT_EQ(rawValue(status), raw);
        EXPECT_EQ(robotConnectionStatusFromRawValue(raw), status) << raw;
    }
}

// Matching is exact in case, blanks and length. Unrecognised text gives no value rather than the
// unknown status, which has a raw text of its own.
TEST(RobotConnectionStatusTest, OtherTextsGiveNoStatus) {
    for (const char* raw :
         {"Connect", "CONNECT", "connect ", " connect", "", "cloudconnecting", "connected"}) {
        EXPECT_FALSE(robotConnectionStatusFromRawValue(raw).has_value()) << "[" << raw << "]";
    }
}

}  // namespace
}  // namespace quellarion
