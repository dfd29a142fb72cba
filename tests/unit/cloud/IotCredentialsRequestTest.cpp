/*
 * Runs a table of replies through IotCredentialsRequest::handleReply and checks what its callback
 * receives. Each row pairs a reply with the failure it must produce, or with none when a
 * credentials record is due. The lambda copies both arguments into locals of the loop body, and
 * the assertions read them right after the call, so the callback has to run before handleReply
 * returns.
 */
#include "cloud/IotCredentialsRequest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/StatusCode.h"

namespace quellarion::detail {
namespace {

using Response = QuellarionResponse<ValueMap>;
using F = AWSConnectionStatusFailureType;

ValueMap credentials() {
    ValueMap d;
    d.set("Token", Value("tok"));
    d.set("AccessKeyId", Value("AKID"));
    d.set("SecretAccessKey", Value("secret"));
    return d;
}

TEST(IotCredentialsRequestTest, EachReplyGivesOneRecordOrOneFailure) {
    ValueMap lacking = credentials();
    lacking.erase("SecretAccessKey");
    // Both codes go in by two routes, attached to a reply with failWithObject and wrapped as a
    // server error. The route must not matter: -20 gives the token error either way, -4 the
    // general server error.
    const StatusCode notRelated = StatusCode::getStatus("-20");
    const StatusCode other = StatusCode::getStatus("-4");
    struct Row {
        const char* name;
        Response reply;
        std::optional<F> failure;  // absent: a record
    };
    // The -4 row carries complete credentials and must still fail, so data in a failed reply is
    // not taken for a record.
    const std::vector<Row> rows = {
        {"success with data", Response::success(credentials()), std::nullopt},
        {"success without data", Response::success(std::nullopt), F::quellarionServerError},
        {"a record lacking a field", Response::success(lacking), F::quellarionServerError},
        {"-20 with object", Response::failWithObject(notRelated, std::nullopt),
         F::quellarionAwsTokenError},
        {"other with object", Response::failWithObject(other, credentials()),
         F::quellarionServerError},
        {"-20 from server", Response::fail(NetworkingErrors::statusCodeFromServer(notRelated, "x")),
         F::quellarionAwsTokenError},
        {"other from server", Response::fail(NetworkingErrors::statusCodeFromServer(other, "x")),
         F::quellarionServerError},
        {"request error", Response::fail(NetworkingErrors::requestError("timed out")),
         F::quellarionServerError},
        {"no Internet", Response::fail(NetworkingErrors::noInternet()), F::quellarionServerError},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int calls = 0;
        std::shared_ptr<AWSDynamicCredentialsModel> record;
        std::optional<AWSConnectionStatus> status;
        IotCredentialsRequest::handleReply(row.reply, [&](auto r, auto s) {
            ++calls;
            record = r;
            status = s;
        });
        EXPECT_EQ(calls, 1);
        // Compares presence, not content: both absent or both present makes the two booleans equal
        // and fails the row.
        EXPECT_NE(static_cast<bool>(record), static_cast<bool>(status)) << "exactly one of the two";
        if (row.failure) {
            ASSERT_TRUE(status);
            EXPECT_TRUE(status->isFailure(*row.failure));
        } else {
            ASSERT_TRUE(record);
            EXPECT_EQ(record->accessKeyID, "AKID");
            EXPECT_EQ(record->token, "tok");
        }
    }
}

}  // namespace
}  // namespace quellarion::detail
