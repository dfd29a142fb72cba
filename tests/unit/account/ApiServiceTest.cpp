/*
 * Compares the URL, method and headers of ApiService cases with a table, then shows that headers
 * are worked out from the stored user at each call and not when the service is built. The
 * fixture's tests run on a configured kit, where URLs start with kBase; the last test has a bare
 * runtime. Nothing here walks the enum, so a new case is checked only once it has a row.
 */
#include "account/ApiService.h"

#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "account/LoginManagerInternal.h"

namespace quellarion {
namespace {

using testing::AccountTest;
using C = ApiService::Case;
using Headers = ApiService::Headers;

class ApiServiceTest : public AccountTest {};

TEST_F(ApiServiceTest, EveryEndpointHasItsPathMethodAndHeaderSet) {
    // The headers a row expects: the base pair alone, the pair plus the stored user's token and
    // access key, or the pair plus the case's own token.
    enum Set { base, user, upsert };
    struct Row {
        C kind;
        const char* path;
        const char* method;
        Set headers;
    };
    // Paths are compared letter for letter, including their mixed case and the final slash that
    // some have and others lack.
    const std::vector<Row> rows = {
        {C::upsertUser, "/users/upsertUsers", "POST", upsert},
        {C::login, "/users/Login/", "POST", base},
        {C::register_, "/users/register/", "POST", base},
        {C::connectWithOrvelan, "/Users/ConnectWithOrvelan/", "POST", base},
        {C::connectWithSocial, "/users/ConnectWithSocial", "POST", base},
        {C::connectWithApple, "/users/ConnectWithAppleID", "POST", base},
        {C::robotDetailsByMusn, "/SerialNumbers/getRobotDetailsByMUSN/", "POST", user},
        {C::robotDetailsBySN, "/SerialNumbers/getRobotDetailsByRobotSN/", "POST", user},
        {C::getTranslation, "/Translations/getTranslationByAppIDAndCode", "POST", base},
        {C::refreshToken, "/Users/refresh", "POST", base},
        {C::getIotToken, "/IOT/getToken_DecryptSN", "POST", user},
        {C::switchMU, "/SerialNumbers/SwitchMUWithDistSERNUM", "POST", user},
        {C::getLanguages, "/Translations/getLanguages", "GET", base},
        {C::getFeatures, "/Features/getSernFeatures", "GET", user},
        {C::forgotPassword, "/users/ForgotPassword/", "POST", base},
        {C::isEmailExists, "/users/isEmailExists/", "POST", base},
    };
    // Stored for all rows, so the base rows also prove that a signed-in user's credentials stay
    // out of those endpoints.
    QuellarionUser stored;
    stored.token = "user-token";
    stored.accessKey = "user-access";
    detail::LoginManagerInternal::setQuellarionUser(stored);
    const Headers baseSet{{"Content-Type", "application/x-www-form-urlencoded"},
                          {"AppKey", "app-key-1"}};
    for (const auto& row : rows) {
        // upsertUser carries its own credentials and so comes from its factory. Without an access
        // key the header is left out, not sent empty.
        ApiService service = row.kind == C::upsertUser
                                 ? ApiService::upsertUser("case-token", std::nullopt)
                                 : ApiService(row.kind);
        SCOPED_TRACE(service.name());
        EXPECT_EQ(service.url(), std::string(kBase) + row.path);
        EXPECT_EQ(service.defaultMethod(), row.method);
        Headers expected = baseSet;
        if (row.headers == user) {
            expected["token"] = "user-token";
            expected["accessKey"] = "user-access";
        } else if (row.headers == upsert) {
            // The case's own credentials, not the stored user's.
            expected["token"] = "case-token";
        }
        // Whole maps are compared, so an unexpected extra header fails as well as a lacking one.
        EXPECT_EQ(service.headers(), expected);
    }
}

TEST_F(ApiServiceTest, UserHeadersFollowTheStoredUser) {
    // Built before any user exists and kept for the checks below, so the later changes cannot come
    // from a new object.
    ApiService details(C::robotDetailsBySN);
    EXPECT_TRUE(details.headers().empty());  // no user: no header at all

    // A user with default fields still gives a token header, with an empty value, but no accessKey
    // header.
    QuellarionUser stored;
    detail::LoginManagerInternal::setQuellarionUser(stored);
    EXPECT_EQ(details.headers(), (Headers{{"Content-Type", "application/x-www-form-urlencoded"},
                                          {"AppKey", "app-key-1"},
                                          {"token", ""}}));
    // Built afresh at each call: a renewed token shows at once.
    stored.token = "renewed";
    detail::LoginManagerInternal::setQuellarionUser(stored);
    EXPECT_EQ(details.headers().at("token"), "renewed");

    EXPECT_EQ(ApiService::upsertUser("t", "a").headers().at("accessKey"), "a");
}

// A plain TEST, because the fixture's constructor would configure the kit.
TEST(ApiServiceUnconfiguredTest, UrlIsThePathAloneBeforeConfiguration) {
    testing::ScopedRuntime rt;
    EXPECT_EQ(ApiService(C::login).url(), "/users/Login/");
}

}  // namespace
}  // namespace quellarion
