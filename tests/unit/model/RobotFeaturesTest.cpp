/*
 * Checks how a server's feature tree is read, filtered, completed, queried, cached and compared.
 * The helpers feature and tree build the input dictionaries; RobotFeatures turns them into Feature
 * objects, drops what does not suit the robot and fills in missing weekly quick modes during
 * construction. Tests then query the result or write it out in one of two forms, toDict for the
 * cache and toHostAppDict for the host app. The defaults store in m_runtime carries the cached
 * tree between writing and reading. The fake session supplies the live smart flag, which is
 * separate from the isSmart value inside the tree.
 */
#include "model/features/RobotFeatures.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/FakeSessionReader.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

using testing::FakeSessionReader;
using testing::ScopedRuntime;

// A feature dictionary as the server sends it.
ValueMap feature(std::string id, std::optional<std::string> mode = std::nullopt,
                 std::optional<ValueList> subFeatures = std::nullopt) {
    ValueMap dict{{"id", Value(id)},
                  {"description", Value("desc " + id)},
                  {"toPurchase", Value(false)},
                  {"info1", Value("i1")},
                  {"info2", Value("i2")}};
    // Optional keys are left out entirely when not given, so tests can tell a missing key from one
    // with a default or wrong value.
    if (mode) {
        dict.set("mode", Value(*mode));
    }
    if (subFeatures) {
        dict.set("subFeatures", Value(*subFeatures));
    }
    return dict;
}

ValueMap tree(std::optional<bool> smart, ValueList features) {
    ValueMap dict{{"PACKAGE_PN", Value("PN-1")}, {"features", Value(std::move(features))}};
    // Without a flag the key is missing, which is how the tests reach the "counts as not smart"
    // path.
    if (smart) {
        dict.set("isSmart", Value(*smart));
    }
    return dict;
}

std::vector<std::string> ids(const std::optional<FeatureList>& list) {
    std::vector<std::string> out;
    // An absent list and an empty one both come out as an empty vector, so tests that care about
    // the difference check has_value separately.
    if (list) {
        for (const auto& f : *list) {
            out.push_back(f->id.value_or("?"));
        }
    }
    return out;
}

class RobotFeaturesTest : public ::testing::Test {
  protected:
    ScopedRuntime m_runtime;
    std::shared_ptr<FakeSessionReader> m_session = FakeSessionReader::install();
};

TEST(FeatureTypeTest, IdsAndNamesRoundTrip) {
    EXPECT_EQ(featureTypeFromRawValue("2"), FeatureType::cleaning_mode);
    // The returned name is its own string and need not match the enumerator: cleaning_mode gives
    // "cleaning_modes". Code that derives names from the enumerators would break this.
    EXPECT_EQ(name(FeatureType::cleaning_mode), "cleaning_modes");
    EXPECT_EQ(name(FeatureType::pws_quick_modes_definition_via_the_App),
              "pws_quick_modes_definition_via_the_App");
    EXPECT_EQ(rawValue(FeatureType::in_out_water), "40");
    EXPECT_EQ(subFeatureTypeFromRawValue("-1"), SubFeatureType::cleaning_mode_ticTac);
    EXPECT_EQ(name(SubFeatureType::pws_featuress_floor_only), "pws_featuress_floor_only");
    // Sub-feature ids are not top-level ids and the other way round.
    for (const char* raw : {"21", "29", "142", "", " 2", "02"}) {
        // Ids match as exact text, not as numbers, so a leading space or zero is enough to miss.
        EXPECT_FALSE(featureTypeFromRawValue(raw)) << raw;
    }
    for (const char* raw : {"2", "14", "1", "-2"}) {
        EXPECT_FALSE(subFeatureTypeFromRawValue(raw)) << raw;
    }
    EXPECT_EQ(featureModeFromRawValue("Smart"), FeatureMode::smart);
    // Modes are case-sensitive too. An unrecognized spelling gives no mode here, and a feature
    // that carries it falls back to "both".
    EXPECT_FALSE(featureModeFromRawValue("smart"));
    EXPECT_FALSE(featureModeFromRawValue("SMART"));
}

TEST_F(RobotFeaturesTest, FieldsOfOneFeatureWithWrongTypesTakeTheirDefaults) {
    // Passing no value as the second argument makes the id a top-level one. A value of the wrong
    // type does not reject the feature; each field falls back on its own to an empty text, false
    // or the mode "both".
    Feature read(
        ValueMap{{"id", Value("12")},
                 {"description", Value(3)},
                 {"toPurchase", Value(1)},
                 {"info1", Value()},
                 {"mode", Value(7)},
                 {"values", Value(ValueList{Value(" a b\t"), Value("\tc"), Value("d\n")})}},
        std::nullopt);
    EXPECT_EQ(read.id, "12");
    EXPECT_EQ(read.description, "");
    EXPECT_EQ(read.toPurchase, false);
    EXPECT_EQ(read.info1, "");
    EXPECT_EQ(read.info2, "");
    EXPECT_EQ(read.featureMode, FeatureMode::both);
    EXPECT_EQ(read.featureType, FeatureType::history);
    EXPECT_FALSE(read.subFeatureType);
    // Spaces and tabs are trimmed at both ends, while inner spaces and a trailing newline are
    // kept.
    EXPECT_EQ(read.values, (std::vector<std::string>{"a b", "c", "d\n"}));

    struct ValuesCase {
        const char* label;
        Value values;
        std::optional<std::vector<std::string>> expected;
    };
    // The list is taken whole or not at all: one entry that is not text makes it absent, although
    // the first entry was usable.
    const std::vector<ValuesCase> cases = {
        {"empty list stays present", Value(ValueList{}), std::vector<std::string>{}},
        {"one entry not a text", Value(ValueList{Value("a"), Value(1)}), std::nullopt},
        {"not a list", Value("a"), std::nullopt},
        {"null", Value(), std::nullopt},
    };
    for (const auto& c : cases) {
        Feature f(ValueMap{{"id", Value("3")}, {"values", c.values}}, std::nullopt);
        EXPECT_EQ(f.values, c.expected) << c.label;
    }
}

TEST_F(RobotFeaturesTest, SubFeatureListsKeepOnlyKnownEntries) {
    struct Case {
        const char* label;
        Value subFeatures;
        std::optional<std::vector<std::string>> expectedIds;  // nullopt: absent list
    };
    // An unknown id drops just that entry, while an entry that is not a dictionary drops the whole
    // list. Id 3 is known, but as a top-level id, so it is dropped here. A list whose entries are
    // all unknown stays present and empty, whereas a list that arrives empty reads as absent.
    const std::vector<Case> cases = {
        {"known and unknown",
         Value(ValueList{Value(feature("31")), Value(feature("999")), Value(feature("3")),
                         Value(feature("33"))}),
         std::vector<std::string>{"31", "33"}},
        {"all unknown gives an empty list", Value(ValueList{Value(feature("x"))}),
         std::vector<std::string>{}},
        {"empty list stays absent", Value(ValueList{}), std::nullopt},
        {"an entry that is no dictionary", Value(ValueList{Value(feature("31")), Value("32")}),
         std::nullopt},
        {"not a list", Value(feature("31")), std::nullopt},
    };
    for (const auto& c : cases) {
        ValueMap dict = feature("3");
        dict.set("subFeatures", c.subFeatures);
        Feature f(dict, std::nullopt);
        // Has to hold before the lists are dereferenced below.
        ASSERT_EQ(f.subFeatures.has_value(), c.expectedIds.has_value()) << c.label;
        if (c.expectedIds) {
            EXPECT_EQ(ids(f.subFeatures), *c.expectedIds) << c.label;
            for (const auto& sub : *f.subFeatures) {
                // A sub-feature has its type in subFeatureType alone; a top-level feature uses
                // featureType instead.
                EXPECT_TRUE(sub->subFeatureType) << c.label;
                EXPECT_FALSE(sub->featureType) << c.label;
            }
        }
    }
}

TEST_F(RobotFeaturesTest, TopLevelFeaturesAreFilteredByIdAndRobotKind) {
    struct Case {
        const char* label;
        std::optional<bool> isSmart;
        std::vector<std::string> expectedIds;
    };
    // Features 1..5 carry the modes "Smart", "regular", "both", none, "SMART".
    const ValueList list = {Value(feature("1", "Smart")),     Value(feature("2", "regular")),
                            Value(feature("3", "both")),      Value(feature("4")),
                            Value(feature("5", "SMART")),     Value(feature("142")),
                            Value(ValueMap{{"id", Value(9)}})};
    // A feature stays if its mode matches the robot kind or is "both". Feature 4 has no mode and
    // feature 5 an unrecognized one, so both count as "both" and appear in each result. 142 is a
    // sub-feature id and the last id is a number, so neither gets through.
    const std::vector<Case> cases = {
        {"smart", true, {"1", "3", "4", "5"}},
        {"not smart", false, {"2", "3", "4", "5"}},
        {"smart flag missing counts as not smart", std::nullopt, {"2", "3", "4", "5"}},
    };
    for (const auto& c : cases) {
        RobotFeatures features(tree(c.isSmart, list), "SN");
        EXPECT_EQ(ids(features.features), c.expectedIds) << c.label;
        EXPECT_EQ(features.isSmart, c.isSmart.value_or(false)) << c.label;
    }
    ValueMap smartAsText = tree(std::nullopt, list);
    // The flag must be a boolean; the text "true" reads as false.
    smartAsText.set("isSmart", Value("true"));
    EXPECT_EQ(RobotFeatures(smartAsText, "SN").isSmart, false);
}

TEST_F(RobotFeaturesTest, MissingOrUnusableFeatureListLeavesFeaturesAbsent) {
    const std::vector<std::pair<const char*, ValueMap>> cases = {
        {"no key", ValueMap{{"isSmart", Value(true)}}},
        {"empty", ValueMap{{"features", Value(ValueList{})}}},
        {"not a list", ValueMap{{"features", Value(feature("1"))}}},
        {"an entry that is no dictionary",
         ValueMap{{"features", Value(ValueList{Value(feature("1")), Value(3)})}}},
    };
    for (const auto& [label, dict] : cases) {
        RobotFeatures features(dict, "SN");
        // The queries below must cope with an absent list, and toDict leaves the key out instead
        // of writing an empty list.
        EXPECT_FALSE(features.features) << label;
        EXPECT_FALSE(features.getFeature(FeatureType::welcome)) << label;
        EXPECT_FALSE(features.getCleaningModesArray()) << label;
        EXPECT_FALSE(features.toDict().contains("features")) << label;
    }
    // The counterpart: the list was usable but its one id is unknown, so the result is present and
    // empty.
    RobotFeatures allDropped(tree(true, {Value(feature("77"))}), "SN");
    ASSERT_TRUE(allDropped.features);
    EXPECT_TRUE(allDropped.features->empty());
}

TEST_F(RobotFeaturesTest, QueriesTakeTheFirstMatch) {
    // The first of two features with id 3 gets its own description and two equal sub-features. The
    // second keeps "desc 3", so the description shows which one a query returned.
    ValueMap first = feature("3", "both", ValueList{Value(feature("31")), Value(feature("31"))});
    first.set("description", Value("first"));
    RobotFeatures features(tree(true, {Value(first), Value(feature("3")), Value(feature("9"))}),
                           "SN");
    ASSERT_TRUE(features.getFeature(FeatureType::weekly));
    EXPECT_EQ(features.getFeature(FeatureType::weekly)->description, "first");
    // Sub-features with the same id are not merged.
    EXPECT_EQ(ids(features.getSubFeatures(FeatureType::weekly)),
              (std::vector<std::string>{"31", "31"}));
    EXPECT_TRUE(features.getSubFeature(FeatureType::weekly, SubFeatureType::smart_weekly));
    EXPECT_FALSE(features.getSubFeature(FeatureType::weekly, SubFeatureType::quick_weekly));
    // A feature without a sub-feature list.
    EXPECT_TRUE(features.getFeature(FeatureType::manual_drive));
    // The feature exists but has no sub-feature list, so both sub-feature queries come back empty
    // instead of failing.
    EXPECT_FALSE(features.getSubFeatures(FeatureType::manual_drive));
    EXPECT_FALSE(
        features.getSubFeature(FeatureType::manual_drive, SubFeatureType::manualDrive_smart));
    EXPECT_FALSE(features.getFeature(FeatureType::history));
}

// Holds two smart flags on purpose: robotIsSmart goes into the tree, liveSmartFlag into the
// session. Where they disagree, the expected modes show which one was followed.
struct CleaningModesCase {
    const char* label;
    bool robotIsSmart;
    std::optional<bool> liveSmartFlag;
    ValueList subFeatures;
    std::optional<std::vector<CleaningModeModel>> expected;
};

TEST_F(RobotFeaturesTest, CleaningModeListFollowsSubFeaturesAndModes) {
    using M = CleaningModeModel;
    // Modes come out in the order of the sub-features, one for each that suits the robot. On a
    // smart robot id 22 with "regular" is skipped, 23 with "Smart" is kept, and 24 without a mode
    // counts as "both". Id 142 stands for no cleaning mode, so it depends on the live flag: with
    // the flag true it gives allSurfaces although the tree says not smart, and with no live state
    // it gives regular although the tree says smart.
    const std::vector<CleaningModesCase> cases = {
        {"ids 291, 21, -1 on a smart robot",
         true,
         std::nullopt,
         {Value(feature("291", "both")), Value(feature("21", "both")),
          Value(feature("-1", "both"))},
         std::vector<M>{M::regular, M::allSurfaces, M::ticTac}},
        {"every mapped id",
         false,
         std::nullopt,
         {Value(feature("22")), Value(feature("23")), Value(feature("24")), Value(feature("25")),
          Value(feature("26")), Value(feature("27")), Value(feature("28")), Value(feature("29"))},
         std::vector<M>{M::short_, M::floorOnly, M::waterLine, M::ultraClean, M::wallOnly, M::cove,
                        M::spot, M::custom}},
        {"sub-feature modes of the other robot kind are skipped on a smart robot",
         true,
         std::nullopt,
         {Value(feature("22", "regular")), Value(feature("23", "Smart")), Value(feature("24"))},
         std::vector<M>{M::floorOnly, M::waterLine}},
        {"and on a robot that is not smart",
         false,
         std::nullopt,
         {Value(feature("22", "regular")), Value(feature("23", "Smart"))},
         std::vector<M>{M::short_}},
        {"duplicates kept",
         false,
         std::nullopt,
         {Value(feature("22")), Value(feature("22"))},
         std::vector<M>{M::short_, M::short_}},
        {"a non-mode sub-feature follows the live smart flag",
         false,
         true,
         {Value(feature("142")), Value(feature("22"))},
         std::vector<M>{M::allSurfaces, M::short_}},
        {"and reads regular without a live state",
         true,
         std::nullopt,
         {Value(feature("142"))},
         std::vector<M>{M::regular}},
    };
    for (const auto& c : cases) {
        // The session is shared by the cases in this loop. Without clearing it, the live flag set
        // by one case would still apply to the next, which expects no live state.
        m_session->systemParams.clear();
        if (c.liveSmartFlag) {
            m_session->setSmart(*c.liveSmartFlag);
        }
        RobotFeatures features(tree(c.robotIsSmart, {Value(feature("2", "both", c.subFeatures))}),
                               "SN");
        EXPECT_EQ(features.getCleaningModesArray(), c.expected) << c.label;
    }
}

TEST_F(RobotFeaturesTest, CleaningModeFeatureWithoutKnownSubFeaturesIsRemoved) {
    // Only unknown sub-feature ids: the list reads empty and the feature leaves the tree.
    RobotFeatures unknownOnly(
        tree(true,
             {Value(feature("2", "both", ValueList{Value(feature("5000"))})), Value(feature("3"))}),
        "SN");
    // The filtered list is present but empty, and that is what removes feature 2; its neighbour is
    // not affected.
    EXPECT_EQ(ids(unknownOnly.features), (std::vector<std::string>{"3"}));
    EXPECT_FALSE(unknownOnly.getCleaningModesArray());

    // An empty sub-feature list reads as absent: the feature stays, without modes.
    RobotFeatures emptyList(tree(true, {Value(feature("2", "both", ValueList{}))}), "SN");
    // Here the list is absent, not empty, so the removal rule does not apply.
    EXPECT_EQ(ids(emptyList.features), (std::vector<std::string>{"2"}));
    EXPECT_FALSE(emptyList.getCleaningModesArray());
}

struct CompletionCase {
    const char* label;
    // Sub-feature ids in the order the server sends them, which also fixes their order in the
    // result.
    std::vector<std::string> present;
    // Ids of the PWS feature's sub-features after construction, and the id of
    // the sub-feature each was copied from ("" for one the server sent).
    std::vector<std::pair<std::string, std::string>> expected;
};

TEST_F(RobotFeaturesTest, WeeklyQuickModesAreCompletedOnceEach) {
    // Copies are appended behind the server's entries, whose order stays. With 142 alone, 143 and
    // then 144 are added, both copied from 142. With 144 alone, 143 comes before 142. If none of
    // the three is present there is nothing to copy from, so 141 stays alone.
    const std::vector<CompletionCase> cases = {
        {"every day only", {"142"}, {{"142", ""}, {"143", "142"}, {"144", "142"}}},
        {"every 2nd day only", {"143"}, {{"143", ""}, {"142", "143"}, {"144", "143"}}},
        {"every 3rd day only", {"144"}, {{"144", ""}, {"143", "144"}, {"142", "144"}}},
        // A missing one is added once, from the first source present.
        {"3rd day missing", {"142", "143"}, {{"142", ""}, {"143", ""}, {"144", "142"}}},
        {"2nd day missing", {"142", "144"}, {{"142", ""}, {"144", ""}, {"143", "142"}}},
        {"every day missing", {"143", "144"}, {{"143", ""}, {"144", ""}, {"142", "143"}}},
        {"all present", {"144", "142", "143"}, {{"144", ""}, {"142", ""}, {"143", ""}}},
        {"none present", {"141"}, {{"141", ""}}},
    };
    for (const auto& c : cases) {
        ValueList subs;
        for (const auto& id : c.present) {
            ValueMap sub = feature(id, "regular");
            // The value names the id it was made for, so a copy gives away its source: an added
            // 143 holding "v142" came from 142.
            sub.set("values", Value(ValueList{Value("v" + id)}));
            // True is not the default, so a copy that failed to take this flag over would be
            // noticed.
            sub.set("toPurchase", Value(true));
            subs.emplace_back(sub);
        }
        RobotFeatures features(tree(false, {Value(feature("14", "both", subs))}), "SN");
        auto pws = features.getSubFeatures(FeatureType::pws_features);
        ASSERT_TRUE(pws) << c.label;
        // Guards the indexing below, and also catches a mode that was added twice.
        ASSERT_EQ(pws->size(), c.expected.size()) << c.label;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const auto& sub = (*pws)[i];
            const auto& [id, source] = c.expected[i];
            EXPECT_EQ(sub->id, id) << c.label << " #" << i;
            EXPECT_EQ(sub->subFeatureType, subFeatureTypeFromRawValue(id)) << c.label << " #" << i;
            // An empty source means the server sent the entry, so it must still hold its own
            // value.
            const std::string from = source.empty() ? id : source;
            EXPECT_EQ(sub->values, std::vector<std::string>{"v" + from}) << c.label << " #" << i;
            EXPECT_EQ(sub->featureMode, FeatureMode::regular) << c.label;
            EXPECT_EQ(sub->toPurchase, true) << c.label;
        }
    }
}

TEST_F(RobotFeaturesTest, CompletedSubFeatureInHostForm) {
    RobotFeatures features(
        tree(false, {Value(feature("14", "both", ValueList{Value(feature("142"))}))}), "SN");
    auto added = features.getSubFeature(FeatureType::pws_features,
                                        SubFeatureType::pws_features_weekly_every_2nd_day);
    ASSERT_TRUE(added);
    // The added entry gets its own id, description and name, while the mode comes from its source.
    // There is no configurationValues key, because the source had no values.
    EXPECT_EQ(added->toHostAppDict(),
              (ValueMap{{"id", Value("143")},
                        {"description", Value("Weekly timer - every 2nd day")},
                        {"featureName", Value("pws_features_weekly_every_2nd_day")},
                        {"featureMode", Value("both")}}));
    // Completing again finds all three and adds nothing.
    features.setQuickModesWeeklyIfNeeded();
    EXPECT_EQ(features.getSubFeatures(FeatureType::pws_features)->size(), 3u);
}

TEST_F(RobotFeaturesTest, DictionaryFormsHaveExactKeys) {
    // Set up so that the optional parts differ: this feature has a mode, an empty value list and a
    // sub-feature, the second one has none of them, and the package number is missing.
    ValueMap weekly = feature("3", "Smart", ValueList{Value(feature("31"))});
    weekly.set("values", Value(ValueList{}));
    ValueMap noPn{{"isSmart", Value(true)},
                  {"features", Value(ValueList{Value(weekly), Value(feature("9"))})}};
    RobotFeatures features(noPn, "SN-7");

    const ValueMap cache = features.toDict();
    EXPECT_EQ(cache.keys(),
              (std::vector<std::string>{"isSmart", "PACKAGE_PN", "robotSN", "features"}));
    // A missing package number is written as null, so the key is there in either case.
    EXPECT_TRUE(cache.find("PACKAGE_PN")->isNull());
    // map() gives a pointer, so [0] is the dictionary itself and not an entry of it.
    const ValueMap& weeklyCache = cache.find("features")->list()->at(0).map()[0];
    EXPECT_EQ(weeklyCache.keys(),
              (std::vector<std::string>{"id", "description", "toPurchase", "info1", "info2", "mode",
                                        "values", "subFeatures"}));
    EXPECT_EQ(*weeklyCache.find("mode"), Value("Smart"));
    // An empty value list is kept, since reading it back as absent would make the trees unequal.
    EXPECT_EQ(*weeklyCache.find("values"), Value(ValueList{}));
    const ValueMap& driveCache = cache.find("features")->list()->at(1).map()[0];
    // The mode is written although the input had none, because it was filled in as "both". Absent
    // values and sub-features are left out.
    EXPECT_EQ(driveCache.keys(), (std::vector<std::string>{"id", "description", "toPurchase",
                                                           "info1", "info2", "mode"}));

    const ValueMap host = features.toHostAppDict();
    EXPECT_EQ(host.keys(),
              (std::vector<std::string>{"isSmart", "PACKAGE_PN", "robotSN", "features"}));
    const ValueMap& weeklyHost = host.find("features")->list()->at(0).map()[0];
    // The host form renames mode to featureMode and values to configurationValues, adds the name,
    // and leaves out toPurchase, info1 and info2.
    EXPECT_EQ(weeklyHost.keys(),
              (std::vector<std::string>{"id", "description", "featureName", "featureMode",
                                        "configurationValues", "subFeatures"}));
    EXPECT_EQ(*weeklyHost.find("featureName"), Value("weekly"));
    const ValueMap& subHost = weeklyHost.find("subFeatures")->list()->at(0).map()[0];
    EXPECT_EQ(*subHost.find("featureName"), Value("smart_weekly"));
}

TEST_F(RobotFeaturesTest, CacheIsReadOnlyForItsOwnSerialNumber) {
    RobotFeatures stored(tree(false, {Value(feature("3", "regular")), Value(feature("9", "both"))}),
                         "SN-1");
    auto& defaults = m_runtime.defaults();

    // Building a tree does not store it; the cache stays empty until the test writes it below.
    EXPECT_FALSE(RobotFeatures::getFeaturesFromLocal("SN-1"));  // nothing stored

    defaults.set(RobotFeatures::kDefaultsKey, Value(stored.toDict()));
    auto read = RobotFeatures::getFeaturesFromLocal("SN-1");
    ASSERT_TRUE(read);
    EXPECT_TRUE(*read == stored);
    // The tree is not smart, so a feature with the mode "regular" passes the filter again when it
    // is read back.
    EXPECT_EQ(read->getFeature(FeatureType::weekly)->featureMode, FeatureMode::regular);
    // A read with the matching serial number leaves the entry in place.
    EXPECT_TRUE(defaults.contains(RobotFeatures::kDefaultsKey));

    struct Case {
        const char* label;
        Value cached;
    };
    ValueMap withoutSN = stored.toDict();
    withoutSN.erase("robotSN");
    ValueMap numericSN = stored.toDict();
    numericSN.set("robotSN", Value(1));
    const std::vector<Case> removed = {
        {"another robot", Value(stored.toDict())},
        {"no serial number", Value(withoutSN)},
        {"serial number not a text", Value(numericSN)},
        {"empty dictionary", Value(ValueMap{})},
    };
    for (const auto& c : removed) {
        // Written again for each case because the read that follows removes it. The first case
        // holds a complete tree, so the serial number alone decides there.
        defaults.set(RobotFeatures::kDefaultsKey, c.cached);
        EXPECT_FALSE(RobotFeatures::getFeaturesFromLocal("SN-2")) << c.label;
        EXPECT_FALSE(defaults.contains(RobotFeatures::kDefaultsKey)) << c.label;
    }
}

TEST_F(RobotFeaturesTest, CompletedTreeSurvivesTheCacheUnchanged) {
    // 144 is missing here and gets added during construction, so the stored form already has all
    // three weekly modes.
    RobotFeatures fromServer(
        tree(true,
             {Value(feature("14", "both", ValueList{Value(feature("142")), Value(feature("143"))})),
              Value(feature("2", "both", ValueList{Value(feature("21"))}))}),
        "SN");
    m_runtime.defaults().set(RobotFeatures::kDefaultsKey, Value(fromServer.toDict()));
    auto read = RobotFeatures::getFeaturesFromLocal("SN");
    ASSERT_TRUE(read);
    EXPECT_TRUE(*read == fromServer);
    // Three ids, not more: reading the completed tree back must not add a copy a second time.
    EXPECT_EQ(ids(read->getSubFeatures(FeatureType::pws_features)),
              (std::vector<std::string>{"142", "143", "144"}));
    // Names are not part of the cached form, so this shows that they come out the same again after
    // reading.
    EXPECT_EQ(read->toHostAppDict(), fromServer.toHostAppDict());
}

TEST_F(RobotFeaturesTest, EqualityComparesEveryStoredField) {
    const ValueMap base =
        tree(true, {Value(feature("3", "both", ValueList{Value(feature("31"))}))});
    RobotFeatures reference(base, "SN");
    EXPECT_TRUE(reference == RobotFeatures(base, "SN"));

    // Edits copies of the base tree and of its first feature, then builds a new object, so the
    // cases do not affect one another. The edit parameter is auto because each lambda has its own
    // type.
    auto changed = [&](auto edit) {
        ValueMap dict = base;
        ValueMap f = dict.find("features")->list()->at(0).map()[0];
        edit(dict, f);
        // The feature was copied out of the tree, so the edit has no effect until it is put back
        // here.
        dict.set("features", Value(ValueList{Value(f)}));
        return RobotFeatures(dict, "SN");
    };
    struct Case {
        const char* label;
        RobotFeatures other;
    };
    // Each case changes one thing against the reference. The mode is set to "Smart" because the
    // tree is smart: a "regular" feature would be filtered out, and the difference would then come
    // from the list instead of the mode. An empty value list differs from an absent one.
    const std::vector<Case> cases = {
        {"robot serial", RobotFeatures(base, "SN2")},
        {"package number", changed([](ValueMap& d, ValueMap&) { d.erase("PACKAGE_PN"); })},
        {"description", changed([](ValueMap&, ValueMap& f) { f.set("description", Value("x")); })},
        {"toPurchase", changed([](ValueMap&, ValueMap& f) { f.set("toPurchase", Value(true)); })},
        {"info2", changed([](ValueMap&, ValueMap& f) { f.set("info2", Value("x")); })},
        {"mode", changed([](ValueMap&, ValueMap& f) { f.set("mode", Value("Smart")); })},
        {"values present",
         changed([](ValueMap&, ValueMap& f) { f.set("values", Value(ValueList{})); })},
        {"sub-feature", changed([](ValueMap&, ValueMap& f) {
             f.set("subFeatures", Value(ValueList{Value(feature("32"))}));
         })},
        {"sub-feature list absent",
         changed([](ValueMap&, ValueMap& f) { f.erase("subFeatures"); })},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(reference == c.other) << c.label;
    }
}

TEST_F(RobotFeaturesTest, CopySharesSubFeaturesAndDerivesOnlyTheTopLevelType) {
    Feature weekly(feature("3", "Smart", ValueList{Value(feature("31"))}), std::nullopt);
    auto copied = weekly.copy();
    EXPECT_TRUE(*copied == weekly);
    EXPECT_EQ(copied->featureType, FeatureType::weekly);
    ASSERT_TRUE(copied->subFeatures);
    // Compares pointers: the copy is shallow, so a change made to a sub-feature through one of the
    // two is seen through the other.
    EXPECT_EQ(copied->subFeatures->front(), weekly.subFeatures->front());  // the same object

    // The second argument is the id of the parent feature, and its presence makes 142 read as a
    // sub-feature id.
    Feature sub(feature("142"), std::string("14"));
    ASSERT_EQ(sub.subFeatureType, SubFeatureType::pws_features_weekly_every_day);
    auto subCopy = sub.copy();
    // copy() works out the type from the id as if it were top-level. 142 is not a top-level id, so
    // the copy has neither type and its host name is empty. Code that copies a sub-feature has to
    // set subFeatureType itself afterwards.
    EXPECT_FALSE(subCopy->subFeatureType);
    EXPECT_FALSE(subCopy->featureType);
    EXPECT_EQ(*subCopy->toHostAppDict().find("featureName"), Value(""));
}

TEST_F(RobotFeaturesTest, DeeplyNestedSubFeaturesAreCutOff) {
    // One node wrapped 200 times gives 201 levels below the top feature, so the count further down
    // would reach 201 if reading had no limit.
    ValueMap node = feature("31");
    for (int i = 0; i < 200; ++i) {
        node = feature("31", std::nullopt, ValueList{Value(node)});
    }
    Feature top(feature("3", std::nullopt, ValueList{Value(node)}), std::nullopt);
    int depth = 0;
    const Feature* current = &top;
    // Follows the first child and stops at an absent list as well as at an empty one, so the count
    // does not depend on how the cut-off end is represented.
    while (current->subFeatures && !current->subFeatures->empty()) {
        current = current->subFeatures->front().get();
        ++depth;
    }
    // The top feature is not counted, so kMaxDepth is the number of levels allowed beneath it.
    EXPECT_EQ(depth, Feature::kMaxDepth);
    // Being cut off does not make the tree unusable; it can still be written out.
    EXPECT_FALSE(top.toDict().empty());
}

}  // namespace
}  // namespace quellarion
