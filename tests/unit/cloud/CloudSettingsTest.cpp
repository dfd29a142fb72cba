// Where a cloud connection goes and what its presigned URL signs.
#include "cloud/CloudSettings.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "quellarion/QuellarionApp.h"
#include "support/ScopedRuntime.h"

namespace quellarion::detail {
namespace {

TEST(CloudSettingsTest, TheEndpointGivesTheAuthorityAndTheSignedHost) {
    testing::ScopedRuntime rt;
    struct Row {
        const char* endpoint;
        QuellarionSigningHostForm form;
        const char* authority;
        const char* signedHost;
    };
    const std::vector<Row> rows = {
        {"", QuellarionSigningHostForm::hostOnly, "", ""},
        {"https://a1-ats.iot.eu-west-1.amazonaws.com", QuellarionSigningHostForm::hostOnly,
         "a1-ats.iot.eu-west-1.amazonaws.com", "a1-ats.iot.eu-west-1.amazonaws.com"},
        {"https://a1-ats.iot.eu-west-1.amazonaws.com/mqtt", QuellarionSigningHostForm::hostWithPort,
         "a1-ats.iot.eu-west-1.amazonaws.com", "a1-ats.iot.eu-west-1.amazonaws.com:443"},
        {"wss://127.0.0.1:8883/x", QuellarionSigningHostForm::hostWithPort, "127.0.0.1:8883",
         "127.0.0.1:8883"},
        {"127.0.0.1:8883", QuellarionSigningHostForm::hostOnly, "127.0.0.1:8883", "127.0.0.1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.endpoint);
        // The functions under test read the app's settings, so each row changes a copy and stores
        // it before asking.
        auto settings = QuellarionApp::settings();
        settings.development.cloudEndpoint = row.endpoint;
        settings.signingHostForm = row.form;
        QuellarionApp::setSettings(settings);
        const std::string authority =
            CloudSettings::iotAuthorityFor(AppConfigurationEnv::development);
        EXPECT_EQ(authority, row.authority);
        // With no endpoint there is no host to sign, so the first row ends here.
        if (!authority.empty()) {
            EXPECT_EQ(CloudSettings::signedHostFor(authority), row.signedHost);
        }
    }
    // The development endpoint of the last row is still stored at this point, and notSet must not
    // fall back on it.
    EXPECT_EQ(CloudSettings::iotAuthorityFor(AppConfigurationEnv::notSet), "");
}

TEST(CloudSettingsTest, EachClientIdentifierIsANewVersion4Uuid) {
    // The fixed 4 opening the third group is the UUID version; 8, 9, A or B opening the fourth is
    // the variant. Only capital letters match.
    const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string id = CloudSettings::newClientIdentifier();
        EXPECT_TRUE(std::regex_match(id, uuid)) << id;
        seen.insert(id);
    }
    // The set drops duplicates, so a size of 50 means that no identifier came twice.
    EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace quellarion::detail
