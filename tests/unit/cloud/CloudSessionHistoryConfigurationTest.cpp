// The history reader's view of the cloud session: one signing configuration
// per session configuration, with the session's region and credentials, and
// expired credentials renewed (here refused: nobody is signed in).
#include "cloud/history/CloudSessionHistoryConfiguration.h"

#include <gtest/gtest.h>

#include <memory>

#include "cloud/AwsServiceConfiguration.h"
#include "cloud/AwsServiceManager.h"
#include "cloud/QuellarionAWSManager.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

// All three credential parts derive from the key, so "AKID1" gives "secret-AKID1" and
// "token-AKID1", and a check can tell which session a value came from.
std::shared_ptr<AwsServiceConfiguration> session(const std::string& key,
                                                 const std::string& expiry) {
    auto c = std::make_shared<AwsServiceConfiguration>();
    c->region = "eu-west-1";
    c->credentials = {key, "secret-" + key, "token-" + key};
    c->tokenExpiration = expiry;
    return c;
}

// The calls are counted so that the test can require exactly one answer, whether it brings
// credentials or an error.
struct Heard {
    int calls = 0;
    std::optional<platform::AwsCredentials> credentials;
    std::string error;
};

Heard credentialsOf(testing::ScopedRuntime& rt, const CloudHistoryConfiguration::Configuration& c) {
    Heard heard;
    // The callback writes into the local variable by reference, so it has to run before this
    // function returns; the drain below sees to that.
    c->credentialsProvider->credentials([&](auto credentials, std::string error) {
        ++heard.calls;
        heard.credentials = std::move(credentials);
        heard.error = std::move(error);
    });
    rt.drain();
    return heard;
}

TEST(CloudSessionHistoryConfigurationTest, FollowsTheCloudSessionsConfiguration) {
    testing::ScopedRuntime rt;
    detail::CloudSessionHistoryConfiguration view;
    // The view takes no session as an argument. It reads the shared manager's, so the test steers
    // it by replacing globalConfiguration there.
    auto& sessionManager = *QuellarionAWSManager::shared()->awsServiceManager;
    // With no session configuration the result is null, and the flag does not report a change.
    EXPECT_EQ(view.getAWSGlobalConfiguration(),
              (std::pair<CloudHistoryConfiguration::Configuration, bool>{nullptr, false}));

    // An expiry far in the future lets the credentials be handed out as they are, with no renewal.
    sessionManager.globalConfiguration = session("AKID1", "2099-01-01T00:00:00Z");
    const auto [first, changed] = view.getAWSGlobalConfiguration();
    ASSERT_TRUE(first);
    EXPECT_TRUE(changed);
    EXPECT_EQ(first->region, "eu-west-1");
    const Heard heard = credentialsOf(rt, first);
    EXPECT_EQ(heard.calls, 1);
    ASSERT_TRUE(heard.credentials);
    EXPECT_EQ(heard.credentials->accessKeyId, "AKID1");
    EXPECT_EQ(heard.credentials->sessionToken, "token-AKID1");
    // While the session configuration stays the same, the same object comes back and the flag
    // turns false, so a caller can keep what it built from it.
    EXPECT_EQ(view.getAWSGlobalConfiguration().first, first);
    EXPECT_FALSE(view.getAWSGlobalConfiguration().second);

    // Renewed session credentials: a new configuration. Expired ones are
    // renewed before use; without a signed-in user that is refused.
    sessionManager.globalConfiguration = session("AKID2", "2001-01-01T00:00:00Z");
    const auto [second, changedAgain] = view.getAWSGlobalConfiguration();
    EXPECT_TRUE(changedAgain);
    EXPECT_NE(second, first);
    const Heard expired = credentialsOf(rt, second);
    EXPECT_EQ(expired.calls, 1);
    EXPECT_FALSE(expired.credentials);
    EXPECT_NE(expired.error.find("could not be renewed"), std::string::npos);

    // Once the session configuration is gone the view must not go on handing out the last one it
    // made.
    sessionManager.globalConfiguration.reset();
    EXPECT_FALSE(view.getAWSGlobalConfiguration().first);
}

}  // namespace
}  // namespace quellarion
