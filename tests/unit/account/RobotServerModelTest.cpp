/*
 * Checks RobotServerModel through its three conversions: built from a server reply, encoded to
 * JSON text and decoded back, and turned into the host's dictionary. The two ways in treat a value
 * of the wrong type differently: construction from a ValueMap puts the default in its place, while
 * decode() leaves the field absent. A missing key gives the default in decode(), and text that
 * cannot be parsed gives a null pointer. The last test passes the model on as the robot details of
 * a scan result.
 */
#include "account/RobotServerModel.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/holders/BLEScannedRobotModel.h"

namespace quellarion {
namespace {

using json = nlohmann::json;

// Each text value is different, so a getter that reads the wrong key returns a visibly wrong text.
// MediumImg and SmallImg are filled in although the tests expect those fields to be absent; a
// reply without them would prove nothing.
ValueMap fullReply() {
    return ValueMap{{"SERN", 42},
                    {"SERNUM", "RSN-1"},
                    {"eSERNUM", "MU-1"},
                    {"DestributorSERNUM", "D-1"},
                    {"PARTNAME", "P-1"},
                    {"PARTDES", "Model X"},
                    {"AppName", "App"},
                    {"googlePlay", "gp"},
                    {"AppStore", "as"},
                    {"RegDate", "2024-01-02"},
                    {"Originalmg", "http://img/o"},
                    {"MediumImg", "http://img/m"},
                    {"SmallImg", "http://img/s"},
                    {"AppKey", "ak"},
                    {"IsRegistered", true},
                    {"WarrantyRangeValid", true},
                    {"MyRobotName", "Pooly"},
                    {"isFree", "0"},
                    {"isReg", "1"},
                    {"wr_RemindMeLater", "no"}};
}

TEST(RobotServerModelTest, ReplyFieldsOfTheWrongTypeTakeTheDefaultAndPicturesAreNotRead) {
    RobotServerModel full(fullReply());
    EXPECT_EQ(full.internalId(), 42);
    EXPECT_EQ(full.motorUnit(), "MU-1");
    EXPECT_EQ(full.isRegistered(), true);
    EXPECT_EQ(full.wr_RemindMeLater(), "no");
    EXPECT_FALSE(full.mediumUrlImage().has_value());
    EXPECT_FALSE(full.smallUrlImage().has_value());
    EXPECT_FALSE(full.errorCode().has_value());

    // Every value of the wrong kind: a number as text, text as Boolean, null.
    ValueMap wrong{{"SERN", "12"}, {"SERNUM", 5}, {"IsRegistered", "true"}, {"PARTDES", Value()}};
    RobotServerModel model(wrong);
    // The text "12" is not parsed into the number 12, nor is the number 5 below turned into "5": a
    // mismatch is replaced by the default, never converted.
    EXPECT_EQ(model.internalId(), 0);
    EXPECT_EQ(model.serialNumber(), "");
    EXPECT_EQ(model.isRegistered(), false);
    // robotName() reads PARTDES, not MyRobotName, so the null entry above is what produces this
    // empty text.
    EXPECT_EQ(model.robotName(), "");
    // The 18 read fields are present even when missing from the reply.
    RobotServerModel empty{ValueMap{}};
    EXPECT_EQ(empty.appStore(), "");
    EXPECT_EQ(empty.warrantyRangeValid(), false);
    EXPECT_FALSE(empty.mediumUrlImage().has_value());
}

TEST(RobotServerModelTest, StoredFormHasEveryKeyAndNullForAbsentFields) {
    RobotServerModel model(fullReply());
    // With exceptions switched off, malformed text gives a discarded value, which the is_object()
    // check then reports as an ordinary test failure.
    json stored = json::parse(model.encode(), nullptr, false);
    ASSERT_TRUE(stored.is_object());
    // The size check rules out extra keys, which the loop below could not notice.
    EXPECT_EQ(stored.size(), RobotServerModel::kKeyCount);
    for (auto key : RobotServerModel::allKeys()) {
        EXPECT_TRUE(stored.contains(RobotServerModel::rawValue(key)))
            << RobotServerModel::rawValue(key);
    }
    // On a non-const json object, operator[] inserts a null for a missing key, so this check would
    // pass for an absent key too. The contains() loop above is what proves that the key was
    // written.
    EXPECT_TRUE(stored["MediumImg"].is_null());
    EXPECT_TRUE(stored["SERN"].is_number_integer());
    EXPECT_TRUE(stored["IsRegistered"].is_boolean());

    // Decoding reads null as the default, so the pictures come back empty.
    auto back = RobotServerModel::decode(model.encode());
    ASSERT_TRUE(back);
    // The round trip is not exact here: an absent picture is stored as null and comes back as an
    // empty text.
    EXPECT_EQ(back->mediumUrlImage(), "");
    EXPECT_EQ(back->smallUrlImage(), "");
    // Everything else comes back as it was.
    EXPECT_EQ(back->toDict(), model.toDict());
    // The dictionaries above are equal even though the pictures went from absent to empty, so
    // toDict() does not reveal every difference. Single getters are therefore compared as well.
    EXPECT_EQ(back->internalId(), 42);
    EXPECT_EQ(back->registrationDate(), "2024-01-02");
    EXPECT_EQ(back->warrantyRangeValid(), true);
    EXPECT_EQ(back->isFree(), "0");
}

TEST(RobotServerModelTest, DecodingTakesEachKeyOnItsOwn) {
    struct Row {
        const char* name;
        std::string json;
        std::function<void(const RobotServerModel&)> check;
    };
    const std::vector<Row> rows = {
        {"serial of the wrong type is absent, the rest read",
         R"({"SERNUM":123,"eSERNUM":"MU","SERN":7,"IsRegistered":true})",
         [](const RobotServerModel& m) {
             EXPECT_FALSE(m.serialNumber().has_value());
             EXPECT_EQ(m.motorUnit(), "MU");
             EXPECT_EQ(m.internalId(), 7);
             EXPECT_EQ(m.isRegistered(), true);
             EXPECT_EQ(m.appName(), "");  // missing: the default
         }},
        {"a Boolean as text is absent", R"({"WarrantyRangeValid":"yes"})",
         [](const RobotServerModel& m) { EXPECT_FALSE(m.warrantyRangeValid().has_value()); }},
        {"a fractional record number is absent", R"({"SERN":1.5})",
         [](const RobotServerModel& m) { EXPECT_FALSE(m.internalId().has_value()); }},
        {"not an object: every default", R"([1,2])",
         [](const RobotServerModel& m) {
             // An array is valid JSON, so decode() still returns a model; compare the null pointer
             // for unparsable text below.
             EXPECT_EQ(m.internalId(), 0);
             EXPECT_EQ(m.motorUnit(), "");
             EXPECT_EQ(m.isRegistered(), false);
         }},
        {"unknown keys are ignored", R"({"Other":"x","PARTDES":"Model"})",
         [](const RobotServerModel& m) { EXPECT_EQ(m.robotName(), "Model"); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto model = RobotServerModel::decode(row.json);
        // Leaves the test on a null result, before the dereference in the next line.
        ASSERT_TRUE(model);
        row.check(*model);
    }
    EXPECT_EQ(RobotServerModel::decode("{not json"), nullptr);
    EXPECT_EQ(RobotServerModel::decode(""), nullptr);
}

TEST(RobotServerModelTest, HostDictionaryHasSixTextsAndOptionalEntriesOnlyWhenPresent) {
    RobotServerModel blank;
    ValueMap dict = blank.toDict();
    // The six texts are written as empty even when nothing was set, while entries such as
    // isRegistered are left out.
    EXPECT_EQ(dict, (ValueMap{{"motorUnitSn", ""},
                              {"robotSn", ""},
                              {"destributorRobotSN", ""},
                              {"robotDescription", ""},
                              {"originalUrlImage", ""},
                              {"myRobotName", ""}}));

    ValueMap full = RobotServerModel(fullReply()).toDict();
    // Six fixed texts plus four optional entries that this reply fills. The names change on the
    // way: eSERNUM becomes motorUnitSn and PARTDES becomes robotDescription.
    EXPECT_EQ(full.size(), 10u);
    EXPECT_EQ(*full.find("motorUnitSn"), Value("MU-1"));
    EXPECT_EQ(*full.find("robotDescription"), Value("Model X"));
    EXPECT_EQ(*full.find("isRegistered"), Value(true));
    EXPECT_EQ(*full.find("isReg"), Value("1"));
}

}  // namespace
}  // namespace quellarion

namespace quellarion {
namespace {

// The model is shared through its RobotDetailsRecord base, and the nested entry must equal the
// model's own toDict(), so the scan result adds or drops nothing.
TEST(RobotServerModelTest, ServesAsTheScanResultsRobotDetails) {
    auto model = std::make_shared<RobotServerModel>(fullReply());
    std::shared_ptr<RobotDetailsRecord> details = model;
    EXPECT_EQ(details->serialNumber(), "RSN-1");
    BLEScannedRobotModel scanned("Robot", model, StatusCode(StatusCode::Case::Success));
    ValueMap dict = scanned.toDict();
    ASSERT_TRUE(dict.find("robotDetails"));
    EXPECT_EQ(*dict.find("robotDetails"), Value(model->toDict()));
}

}  // namespace
}  // namespace quellarion
