/*
 * Checks the user record through its life: built from a server reply, encoded and decoded, split
 * between two stores, and sent to the server when the robot changes. A save puts the record with
 * blank credentials in the defaults and the credentials in a secure item, and a load joins the two
 * again. Several tests damage or refuse one half and expect no user, or a user without a token,
 * but not a mixed one. The upsert tests change the link's selected robot, then follow the request,
 * its reply and the pending mark that has it sent again.
 */
#include "account/QuellarionUser.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "AccountTestSupport.h"
#include "account/LoginManagerInternal.h"
#include "account/QuellarionApiManager.h"
#include "platform/PropertyList.h"
#include "support/CraftedPlists.h"

namespace quellarion {
namespace {

using testing::AccountTest;

// Uses the reply's key spellings, which differ from those of encode() (refreshToken, mobToken) and
// toDict() (robotSN). The four credentials have distinct texts, so a search through raw bytes can
// say which one it found.
ValueMap signInData() {
    return ValueMap{{"Email", "ann@example.com"},
                    {"FirstName", "Ann"},
                    {"LastName", "Lee"},
                    {"Newsletter", true},
                    {"Sernum", "RSN-1"},
                    {"MyRobotName", "Model X"},
                    {"Language", "en"},
                    {"phone", "555"},
                    {"terms", true},
                    {"id", "user-7"},
                    {"SecurityStamp", "stamp"},
                    {"isReg", true},
                    {"isCurrLowerThenX", false},
                    {"GeoLocation", "IL"},
                    {"mob_token", "mob-secret"},
                    {"token", "access-secret"},
                    {"refresh_token", "refresh-secret"},
                    {"AppKey", "app"},
                    {"accessKey", "partner-secret"}};
}

// Building a user from a reply does not fail: a value of the wrong type counts as missing and is
// not converted. The token 12 becomes "" rather than "12", and isReg given as the text "true"
// stays false.
TEST(QuellarionUserTest, ReplyValuesOfTheWrongTypeTakeTheDefaults) {
    QuellarionUser none(std::nullopt);
    EXPECT_EQ(none, QuellarionUser());
    EXPECT_FALSE(none.accessKey.has_value());

    QuellarionUser full(signInData());
    EXPECT_EQ(full.email, "ann@example.com");
    // This field and the next two are filled from reply keys with other names: MyRobotName,
    // SecurityStamp and GeoLocation.
    EXPECT_EQ(full.robotName, "Model X");
    EXPECT_EQ(full.securityStemp, "stamp");
    EXPECT_EQ(full.location, "IL");
    EXPECT_TRUE(full.newsLetter);
    EXPECT_EQ(full.accessKey, "partner-secret");

    QuellarionUser wrong(ValueMap{{"accessKey", 5}, {"isReg", "true"}, {"token", 12}});
    EXPECT_FALSE(wrong.accessKey.has_value());
    EXPECT_FALSE(wrong.isReg);
    EXPECT_EQ(wrong.token, "");
}

// An absent access key is left out, not written as null: 13 entries with it and 12 without.
TEST(QuellarionUserTest, HostDictionaryLeavesOutAnAbsentAccessKey) {
    QuellarionUser user(signInData());
    ValueMap dict = user.toDict();
    EXPECT_EQ(dict.size(), 13u);
    EXPECT_EQ(*dict.find("robotSN"), Value("RSN-1"));
    EXPECT_EQ(*dict.find("refresh_token"), Value("refresh-secret"));
    EXPECT_EQ(*dict.find("isReg"), Value(true));
    user.accessKey.reset();
    EXPECT_EQ(user.toDict().size(), 12u);
    EXPECT_FALSE(user.toDict().contains("accessKey"));
}

// Decoding is stricter than reading a reply: a missing or mistyped field refuses the whole record
// instead of taking a default. The access key may be missing, but if it is there it must be text,
// and unknown keys are ignored.
TEST(QuellarionUserTest, DecodingNeedsEveryFieldButTheAccessKey) {
    const ValueMap coded = QuellarionUser(signInData()).encode();
    ASSERT_TRUE(QuellarionUser::decode(Value(coded)));

    struct Row {
        const char* name;
        std::function<void(ValueMap&)> change;
        bool decodes;
    };
    const std::vector<Row> rows = {
        {"no accessKey", [](ValueMap& m) { m.erase("accessKey"); }, true},
        {"no appKey", [](ValueMap& m) { m.erase("appKey"); }, false},
        {"no token", [](ValueMap& m) { m.erase("token"); }, false},
        {"terms as text", [](ValueMap& m) { m.set("terms", "true"); }, false},
        {"email as a number", [](ValueMap& m) { m.set("email", 1); }, false},
        {"accessKey as a number", [](ValueMap& m) { m.set("accessKey", 1); }, false},
        {"extra key", [](ValueMap& m) { m.set("extra", "x"); }, true},
    };
    for (const auto& row : rows) {
        // Each row changes a fresh copy of the good record, so just one difference is tested at a
        // time.
        ValueMap changed = coded;
        row.change(changed);
        auto user = QuellarionUser::decode(Value(changed));
        EXPECT_EQ(user.has_value(), row.decodes) << row.name;
    }
    EXPECT_FALSE(QuellarionUser::decode(Value("not a dictionary")));
}

class UserStoreTest : public AccountTest {};

// Looks at both halves after one save. The defaults are checked as parsed values and as raw bytes,
// since a credential under an unexpected key would escape the first check.
TEST_F(UserStoreTest, DefaultsCopyCarriesNoCredentialAndTheSecureItemCarriesThem) {
    QuellarionUser user(signInData());
    ASSERT_TRUE(userstore::save(user));

    auto bytes = rt.defaults().data(userstore::kUserKey);
    ASSERT_TRUE(bytes);
    ASSERT_GE(bytes->size(), 8u);
    // "bplist00" is the header of a binary property list. The size is asserted above because
    // building this string reads eight bytes.
    EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 8), "bplist00");
    auto stored = platform::readPropertyList(*bytes);
    ASSERT_TRUE(stored && stored->map());
    const ValueMap& record = *stored->map();
    // Credentials are blanked rather than removed, because decode() refuses a record that lacks
    // these keys. The access key is optional there, so it can be dropped altogether.
    EXPECT_EQ(*record.find("token"), Value(""));
    EXPECT_EQ(*record.find("refreshToken"), Value(""));
    EXPECT_EQ(*record.find("mobToken"), Value(""));
    EXPECT_FALSE(record.contains("accessKey"));
    EXPECT_EQ(*record.find("email"), Value("ann@example.com"));
    EXPECT_EQ(*record.find("newsLetter"), Value(true));
    // No credential text anywhere in the defaults bytes.
    const std::string raw(bytes->begin(), bytes->end());
    for (const char* secret : {"access-secret", "refresh-secret", "mob-secret", "partner-secret"}) {
        EXPECT_EQ(raw.find(secret), std::string::npos) << secret;
    }
    ASSERT_TRUE(secure->item(userstore::kUserKey));

    // The comparison includes the credentials, so it holds just when load() has put both halves
    // back together.
    EXPECT_EQ(userstore::load(), user);
}

// Here encode() output with its credentials goes straight into the defaults and the secure store
// stays empty, so load() has to take the credentials from the record itself.
TEST_F(UserStoreTest, OlderRecordWithCredentialsInTheDefaultsIsReadWithThemAndMovedOnSave) {
    QuellarionUser user(signInData());
    auto legacy = platform::writeBinaryPropertyList(Value(user.encode()));
    ASSERT_TRUE(legacy);
    rt.defaults().setData(userstore::kUserKey, *legacy);

    auto loaded = userstore::load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, user);

    // After this save the defaults token is "" and yet load() returns the same user, so the
    // credentials now come from the secure item.
    ASSERT_TRUE(userstore::save(*loaded));
    auto record = platform::readPropertyList(*rt.defaults().data(userstore::kUserKey));
    EXPECT_EQ(*record->map()->find("token"), Value(""));
    EXPECT_EQ(userstore::load(), user);
}

// load() gives no user for each of these, whether the record is absent, of the wrong type, not a
// property list, incomplete or built to be costly to parse. Reading must not delete what it cannot
// use.
TEST_F(UserStoreTest, UnreadableRecordsAreNoUserAndStayWhereTheyAre) {
    struct Row {
        const char* name;
        std::function<void()> store;
    };
    QuellarionUser user(signInData());
    ValueMap withoutAppKey = user.encode();
    withoutAppKey.erase("appKey");
    const std::vector<Row> rows = {
        {"nothing stored", [] {}},
        {"not data", [this] { rt.defaults().set(userstore::kUserKey, Value("text")); }},
        {"not a property list",
         [this] {
             rt.defaults().setData(userstore::kUserKey, platform::Bytes{'x', 'y'});
         }},
        {"no appKey",
         [&, this] {
             rt.defaults().setData(userstore::kUserKey,
                                   *platform::writeBinaryPropertyList(Value(withoutAppKey)));
         }},
        // Planted records that would exhaust libplist's memory or stack at every start.
        {"shared references 30 levels deep",
         [this] { rt.defaults().setData(userstore::kUserKey, testing::sharedReferencePlist(30)); }},
        {"binary chain 100,000 deep",
         [this] {
             rt.defaults().setData(userstore::kUserKey, testing::binaryChainPlist(100'000));
         }},
    };
    for (const auto& row : rows) {
        // Clears the previous row's record first, so that "nothing stored" means that and no row
        // is judged on another's bytes.
        rt.defaults().remove(userstore::kUserKey);
        row.store();
        EXPECT_FALSE(userstore::load()) << row.name;
        EXPECT_EQ(detail::LoginManagerInternal::unArchiveUser(), std::nullopt) << row.name;
    }
    // The last row's record was stored after the last remove(), so finding it here shows that the
    // two reads left it alone.
    EXPECT_TRUE(rt.defaults().contains(userstore::kUserKey));
}

// The user is asked for again and again while the kit runs, so a refused record must not add a log
// line at each read: three reads, one line.
TEST_F(UserStoreTest, RefusedRecordIsNoUserAndIsLoggedOnceWhateverTheReads) {
    rt.defaults().setData(userstore::kUserKey, testing::sharedReferencePlist(30));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(detail::LoginManagerInternal::quellarionUser());
    }
    std::size_t lines = 0;
    for (const auto& line : rt.systemLog().lines()) {
        // The comparison adds 1 for a matching line and 0 for any other.
        lines += line.text.find("stored user record") != std::string::npos;
    }
    EXPECT_EQ(lines, 1u);
}

// A record the defaults store refused is reported, and the credentials just
// written are not left to pair with the older record at the next start.
TEST_F(UserStoreTest, RefusedDefaultsWriteIsReportedAndLeavesNoHalfRecord) {
    // A real database file is needed here, because the test breaks the store from outside through
    // a second connection to the same path.
    const std::string path = dir.file("defaults.sqlite");
    std::shared_ptr<platform::DefaultsStore> store = platform::SqliteDefaultsStore::open(path);
    ASSERT_TRUE(store);
    rt.runtime().setLayer<platform::DefaultsStore>(store);
    QuellarionUser first(signInData());
    // Leaves a complete older record with its credentials. The failed save below has to deal with
    // both.
    ASSERT_TRUE(userstore::save(first));

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // The table gone under the store: every write fails at once.
    ASSERT_EQ(sqlite3_exec(other, "DROP TABLE defaults;", nullptr, nullptr, nullptr), SQLITE_OK);
    QuellarionUser second = first;
    second.email = "bob@example.com";
    second.token = "bob-token";
    EXPECT_FALSE(userstore::save(second));
    sqlite3_close(other);

    // The secure item is gone altogether, so neither the second user's token nor the first's can
    // be joined to whatever the defaults still hold.
    EXPECT_FALSE(secure->item(userstore::kUserKey));
    auto loaded = userstore::load();
    // Two outcomes are accepted: no user at all, or an older user without a token. Either way
    // nobody counts as signed in.
    EXPECT_TRUE(!loaded || loaded->token.empty());
}

// A failed secure write does not make save() fail, unlike a failed defaults write. The record is
// kept without its token, so after a load the user is known by e-mail but has to sign in again.
TEST_F(UserStoreTest, RefusedSecureWriteKeepsCredentialsOutOfTheDefaults) {
    QuellarionUser user(signInData());
    ASSERT_TRUE(userstore::save(user));
    secure->failWrites = true;
    QuellarionUser next = user;
    next.token = "new-access";
    ASSERT_TRUE(userstore::save(next));
    // The older item is gone rather than paired with the new record.
    EXPECT_FALSE(secure->item(userstore::kUserKey));
    auto loaded = userstore::load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->token, "");
    EXPECT_EQ(loaded->email, user.email);
}

// A secure item left behind could be joined to the next user's record, so both halves have to go.
TEST_F(UserStoreTest, RemoveForgetsBothParts) {
    ASSERT_TRUE(userstore::save(QuellarionUser(signInData())));
    userstore::remove();
    EXPECT_FALSE(rt.defaults().contains(userstore::kUserKey));
    EXPECT_FALSE(secure->item(userstore::kUserKey));
}

class UpsertTest : public AccountTest {
  public:
    // Also called by hand from the table test, once for each row, to put the stored robot back to
    // RSN-1 and Model X.
    void SetUp() override {
        QuellarionUser user(signInData());
        user.sernum = "RSN-1";
        user.robotName = "Model X";
        detail::LoginManagerInternal::setQuellarionUser(user);
        // With the session's refresh marked as already tried, the tests can count upsert requests
        // alone.
        QuellarionApiManager::setDidTryRefreshTokenInSession(true);
    }
    // Sets the robot that the link reports as selected. SERNUM is compared with the user's sernum
    // and PARTDES with the user's robotName.
    void select(const std::string& serial, const std::string& name) {
        link->selected =
            std::make_shared<RobotServerModel>(ValueMap{{"SERNUM", serial}, {"PARTDES", name}});
    }
    // Dereferences without a check, so a user must be set when it is called.
    static QuellarionUser stored() { return *detail::LoginManagerInternal::quellarionUser(); }
};

TEST_F(UpsertTest, UnchangedRobotSendsNothing) {
    select("RSN-1", "Model X");
    EXPECT_FALSE(
        detail::LoginManagerInternal::updateStoredUserWithNewDetails(ConectivityType::ble));
    rt.drain();
    EXPECT_EQ(http->count(), 0u);
}

// The result tells whether the stored robot changed, not whether the server took the change. The
// request carries the robot and the user's details as form fields, and the credentials as headers.
TEST_F(UpsertTest, ChangedRobotIsStoredAndSentWithTheRecordsCredentials) {
    struct Row {
        const char* name;
        ConectivityType type;
        std::function<void(UpsertTest&)> selectRobot;
        std::string serial;
        std::string robotName;
    };
    // A changed name is enough to send, even with the same serial. Both Bluetooth types take the
    // selected robot, while the cloud type blanks the fields: its row selects RSN-3 but stores and
    // sends "". Having no selected robot has the same result.
    const std::vector<Row> rows = {
        {"new name only", ConectivityType::ble, [](UpsertTest& t) { t.select("RSN-1", "Model Y"); },
         "RSN-1", "Model Y"},
        {"manual Bluetooth", ConectivityType::manualBle,
         [](UpsertTest& t) { t.select("RSN-2", "Model Z"); }, "RSN-2", "Model Z"},
        {"no selected robot", ConectivityType::ble,
         [](UpsertTest& t) { t.link->selected = nullptr; }, "", ""},
        {"cloud", ConectivityType::wifi, [](UpsertTest& t) { t.select("RSN-3", "Model W"); }, "",
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        row.selectRobot(*this);
        const std::size_t index = http->count();
        EXPECT_TRUE(detail::LoginManagerInternal::updateStoredUserWithNewDetails(row.type));
        EXPECT_EQ(stored().sernum, row.serial);
        EXPECT_EQ(stored().robotName, row.robotName);
        // No drain() comes before this check: the upsert is sent inside the call, whereas the
        // host's account calls send theirs from the queue.
        ASSERT_EQ(http->count(), index + 1);
        auto request = http->request(index);
        EXPECT_EQ(request.url, std::string(kBase) + "/users/upsertUsers");
        EXPECT_EQ(testing::formFields(request.body),
                  (std::map<std::string, std::string>{{"MyRobotName", row.robotName},
                                                      {"sernum", row.serial},
                                                      {"email", "ann@example.com"},
                                                      {"firstName", "Ann"},
                                                      {"lastName", "Lee"},
                                                      {"Language", "en"}}));
        auto headers = testing::headerMap(request);
        EXPECT_EQ(headers["token"], "access-secret");
        EXPECT_EQ(headers["accessKey"], "partner-secret");
        // Accepting the request leaves no upsert pending that could add another request to the
        // next row.
        http->answer(index, 200, R"({"Status":"1"})");
        rt.drain();
    }
}

// Follows one change through three attempts: refused by the server, lost in transport, then
// accepted. The request count goes 1, 2, 3 and then stays at 3.
TEST_F(UpsertTest, RefusedUpsertIsKeptAndSentAgainOnTheNextConnection) {
    select("RSN-9", "Model Q");
    ASSERT_TRUE(detail::LoginManagerInternal::updateStoredUserWithNewDetails(ConectivityType::ble));
    http->answer(0, 200, R"({"Status":"-5"})");
    link->events.clear();
    rt.drain();
    // Saved with the new robot all the same, and the controller told.
    EXPECT_EQ(link->events, (std::vector<std::string>{"notifyUserUpdate"}));
    // Read through load() and not from memory, so the new serial has reached the store despite the
    // refusal.
    EXPECT_EQ(userstore::load()->sernum, "RSN-9");
    EXPECT_TRUE(userstore::isUpsertPending());

    // Next connection, same robot: the change is sent again.
    EXPECT_FALSE(
        detail::LoginManagerInternal::updateStoredUserWithNewDetails(ConectivityType::ble));
    // The call returned false because the robot is the same as the stored one, and still a request
    // went out. Once an upsert is owed, sending no longer depends on a change.
    ASSERT_EQ(http->count(), 2u);
    EXPECT_EQ(testing::formFields(http->request(1).body)["sernum"], "RSN-9");
    http->answer(1, platform::HttpResult{std::nullopt, std::nullopt, "Could not connect"});
    rt.drain();
    // A transport failure keeps the mark just as a refusal does; of the three replies here, Status
    // "1" is the one that clears it.
    EXPECT_TRUE(userstore::isUpsertPending());

    EXPECT_FALSE(
        detail::LoginManagerInternal::updateStoredUserWithNewDetails(ConectivityType::ble));
    ASSERT_EQ(http->count(), 3u);
    http->answer(2, 200, R"({"Status":"1"})");
    rt.drain();
    EXPECT_FALSE(userstore::isUpsertPending());

    // Accepted: nothing more to send.
    EXPECT_FALSE(
        detail::LoginManagerInternal::updateStoredUserWithNewDetails(ConectivityType::ble));
    EXPECT_EQ(http->count(), 3u);
}

// An HTTP 500 with an empty body leaves the upsert pending too. The mark belongs to the user who
// signs out, and if it were kept, the next connection would send an upsert for whoever signed in
// after that.
TEST_F(UpsertTest, SignOutDropsAnUpsertStillOwed) {
    select("RSN-9", "Model Q");
    ASSERT_TRUE(detail::LoginManagerInternal::updateStoredUserWithNewDetails(ConectivityType::ble));
    http->answer(0, 500, "");
    rt.drain();
    ASSERT_TRUE(userstore::isUpsertPending());
    detail::LoginManagerInternal::logout();
    EXPECT_FALSE(userstore::isUpsertPending());
}

}  // namespace
}  // namespace quellarion
