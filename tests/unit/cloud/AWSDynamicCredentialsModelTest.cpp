/*
 * Checks how AWSDynamicCredentialsModel is filled from a map, turned into session credentials and
 * encoded back. The tests start from the complete map of full() and spoil one key at a time, so a
 * refusal can be traced to that key. The constructor is lenient and leaves a key unset when its
 * value is not text, while decode gives no model at all for such a map.
 */
#include "cloud/AWSDynamicCredentialsModel.h"

#include <gtest/gtest.h>

namespace quellarion {
namespace {

ValueMap full() {
    ValueMap d;
    d.set("Token", Value("tok"));
    d.set("TokenExpiration", Value("2099-01-01T00:00:00Z"));
    d.set("AccessKeyId", Value("AKID"));
    d.set("SecretAccessKey", Value("secret"));
    return d;
}

TEST(AWSDynamicCredentialsModelTest, DictionaryTakesTextValuesOnly) {
    ValueMap d;
    d.set("Token", Value("tok"));
    d.set("AccessKeyId", Value(std::int64_t{12}));
    const AWSDynamicCredentialsModel m(d);
    EXPECT_EQ(m.token, "tok");
    EXPECT_FALSE(m.accessKeyID);
    EXPECT_FALSE(m.secretAccessKey);
    EXPECT_FALSE(m.tokenExpiration);
    EXPECT_FALSE(m.sessionCredentials());
}

TEST(AWSDynamicCredentialsModelTest, SessionNeedsKeySecretAndToken) {
    const AWSDynamicCredentialsModel m(full());
    auto creds = m.sessionCredentials();
    ASSERT_TRUE(creds);
    EXPECT_EQ(creds->accessKeyId, "AKID");
    EXPECT_EQ(creds->secretAccessKey, "secret");
    EXPECT_EQ(creds->sessionToken, "tok");
    for (const char* missing : {"Token", "AccessKeyId", "SecretAccessKey"}) {
        ValueMap d = full();
        // Empty text counts as missing: the key is still in the map, yet no session comes out.
        d.set(missing, Value(""));
        EXPECT_FALSE(AWSDynamicCredentialsModel(d).sessionCredentials()) << missing;
    }
    ValueMap noExpiry = full();
    noExpiry.set("TokenExpiration", Value(std::int64_t{1}));
    EXPECT_TRUE(AWSDynamicCredentialsModel(noExpiry).sessionCredentials());
}

TEST(AWSDynamicCredentialsModelTest, DecodingNeedsEveryKeyAsText) {
    auto all = AWSDynamicCredentialsModel::decode(Value(full()));
    ASSERT_TRUE(all);
    EXPECT_EQ(all->encode(), full());
    ValueMap lacking = full();
    lacking.set("TokenExpiration", Value(std::int64_t{5}));
    EXPECT_FALSE(AWSDynamicCredentialsModel::decode(Value(lacking)));
    // A value that is no map is not refused like an incomplete map; it gives a model with nothing
    // set.
    auto none = AWSDynamicCredentialsModel::decode(Value("not a map"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->encode().empty());
    AWSDynamicCredentialsModel partial;
    partial.token = "t";
    ValueMap only;
    only.set("Token", Value("t"));
    EXPECT_EQ(partial.encode(), only);
}

}  // namespace
}  // namespace quellarion
