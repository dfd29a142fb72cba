/*
 * Checks how a PWS feature list is switched on and off, cached and read back. A test builds a list
 * with fromAnswerValue and wraps it in PWSFeatures with a serial number, and that constructor
 * writes the dictionary form into the defaults store under kDefaultsKey. getFeaturesFromLocal then
 * reads the store for a given serial number. The store hangs off the fixture's m_runtime and is
 * the state these steps share, so the order of writing and reading matters within a test.
 */
#include "model/features/PWSFeatures.h"

#include <gtest/gtest.h>

#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

using testing::ScopedRuntime;

class PWSFeaturesTest : public ::testing::Test {
  protected:
    ScopedRuntime m_runtime;
};

// What a feature answer's value turns the default list into: bit i sets entry i.
PWSFeatureSupportList fromAnswerValue(unsigned value) {
    // The entries are pointers, so the writes below change the objects themselves. That is
    // harmless only because each call to the default list hands out new entries.
    auto list = PWSFeatureSupportModel::getDefaultPWSFeaturesSupport();
    for (std::size_t i = 0; i < list.size(); ++i) {
        list[i]->isEnable = ((value >> i) & 1u) != 0;
    }
    return list;
}

TEST_F(PWSFeaturesTest, DefaultListIsInBitOrderAndFreshEachCall) {
    auto first = PWSFeatureSupportModel::getDefaultPWSFeaturesSupport();
    // Stops the test here on a wrong size, because the loop indexes five entries.
    ASSERT_EQ(first.size(), 5u);
    const PwsFeatureSupportType order[] = {
        PwsFeatureSupportType::networkSensing, PwsFeatureSupportType::inWat,
        PwsFeatureSupportType::cellular, PwsFeatureSupportType::OTA, PwsFeatureSupportType::PSC};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(first[i]->type, order[i]);
        EXPECT_FALSE(first[i]->isEnable);
    }
    // If two calls shared their entries, this write would show up in the list fetched on the next
    // line.
    first[0]->isEnable = true;
    EXPECT_FALSE(PWSFeatureSupportModel::getDefaultPWSFeaturesSupport()[0]->isEnable);

    auto five = fromAnswerValue(5);
    std::vector<bool> enabled;
    for (const auto& entry : five) {
        enabled.push_back(entry->isEnable);
    }
    // 5 is binary 00101, read from the lowest bit: entries 0 and 2 are on, the rest off.
    EXPECT_EQ(enabled, (std::vector<bool>{true, false, true, false, false}));
}

TEST_F(PWSFeaturesTest, EntriesReadFromTheCacheForm) {
    struct Case {
        const char* label;
        ValueMap dict;
        PwsFeatureSupportType type;
        bool isEnable;
    };
    // The two fields are read independently: an unknown type does not switch off isEnable. Type
    // names match case-sensitively, and the number 1 does not count as true.
    const std::vector<Case> cases = {
        {"known",
         {{"type", Value("OTA")}, {"isEnable", Value(true)}},
         PwsFeatureSupportType::OTA,
         true},
        {"unknown name, enabled",
         {{"type", Value("laser")}, {"isEnable", Value(true)}},
         PwsFeatureSupportType::unknown,
         true},
        {"other capitals", {{"type", Value("ota")}}, PwsFeatureSupportType::unknown, false},
        {"no isEnable", {{"type", Value("PSC")}}, PwsFeatureSupportType::PSC, false},
        {"isEnable as a number",
         {{"type", Value("PSC")}, {"isEnable", Value(1)}},
         PwsFeatureSupportType::PSC,
         false},
        {"type not a text",
         {{"type", Value(2)}, {"isEnable", Value(true)}},
         PwsFeatureSupportType::unknown,
         true},
    };
    for (const auto& c : cases) {
        PWSFeatureSupportModel model(c.dict);
        EXPECT_EQ(model.type, c.type) << c.label;
        EXPECT_EQ(model.isEnable, c.isEnable) << c.label;
    }
}

TEST_F(PWSFeaturesTest, BuildingFromAListWritesTheCache) {
    // No separate save call follows; building from a list stores the result as a side effect.
    PWSFeatures features(fromAnswerValue(5), "SN-1");
    const auto stored = m_runtime.defaults().map(PWSFeatures::kDefaultsKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, features.toDict());
    EXPECT_EQ(stored->keys(), (std::vector<std::string>{"robotSN", "features"}));
    EXPECT_EQ(stored->find("features")->list()->at(0),
              Value(ValueMap{{"type", Value("networkSensing")}, {"isEnable", Value(true)}}));
    EXPECT_EQ(features.toHostAppDict(), features.toDict());

    auto read = PWSFeatures::getFeaturesFromLocal(std::string("SN-1"));
    ASSERT_TRUE(read);
    EXPECT_TRUE(*read == features);
    // Reading does not rewrite the cache with something else.
    EXPECT_EQ(*m_runtime.defaults().map(PWSFeatures::kDefaultsKey), features.toDict());
}

TEST_F(PWSFeaturesTest, EmptyListIsCachedWithoutFeatures) {
    PWSFeatures empty(PWSFeatureSupportList{}, "SN-1");
    // With no entries the "features" key is left out, so reading back gives an absent list instead
    // of an empty one.
    EXPECT_EQ(m_runtime.defaults().map(PWSFeatures::kDefaultsKey),
              (ValueMap{{"robotSN", Value("SN-1")}}));
    auto read = PWSFeatures::getFeaturesFromLocal(std::string("SN-1"));
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->features);
    EXPECT_FALSE(*read == empty);  // an empty list is not an absent one
}

TEST_F(PWSFeaturesTest, CacheOfAnotherRobotIsRemoved) {
    PWSFeatures stored(fromAnswerValue(1), "SN-1");
    auto& defaults = m_runtime.defaults();

    // Without a serial number nothing is returned, but the stored entry stays. This has to run
    // before the loop, whose reads remove the entry.
    EXPECT_FALSE(PWSFeatures::getFeaturesFromLocal(std::nullopt));
    EXPECT_TRUE(defaults.contains(PWSFeatures::kDefaultsKey));

    ValueMap numericSN = stored.toDict();
    numericSN.set("robotSN", Value(7));
    struct Case {
        const char* label;
        Value cached;
    };
    const std::vector<Case> cases = {
        {"another robot", Value(stored.toDict())},
        {"serial number not a text", Value(numericSN)},
        {"empty dictionary", Value(ValueMap{})},
    };
    for (const auto& c : cases) {
        // Stored again for each case, since the read in the previous round removed it.
        defaults.set(PWSFeatures::kDefaultsKey, c.cached);
        EXPECT_FALSE(PWSFeatures::getFeaturesFromLocal(std::string("SN-2"))) << c.label;
        EXPECT_FALSE(defaults.contains(PWSFeatures::kDefaultsKey)) << c.label;
    }
    EXPECT_FALSE(PWSFeatures::getFeaturesFromLocal(std::string("SN-2")));  // nothing stored
}

TEST_F(PWSFeaturesTest, CacheFormWithUnusableFeatureListReadsAbsent) {
    // One entry that is not a dictionary discards the whole list, including the usable entry
    // before it.
    const std::vector<std::pair<const char*, Value>> cases = {
        {"not a list", Value("x")},
        {"an entry that is no dictionary", Value(ValueList{Value(ValueMap{}), Value(1)})},
        {"empty", Value(ValueList{})},
    };
    for (const auto& [label, list] : cases) {
        PWSFeatures read(ValueMap{{"robotSN", Value("SN")}, {"features", list}}, "SN");
        EXPECT_FALSE(read.features) << label;
    }
    // Empty dictionaries still count as entries; both stay, with the type unknown.
    PWSFeatures keepsAll(
        ValueMap{{"features", Value(ValueList{Value(ValueMap{}), Value(ValueMap{})})}}, "SN");
    ASSERT_TRUE(keepsAll.features);
    EXPECT_EQ(keepsAll.features->size(), 2u);
    EXPECT_EQ(keepsAll.features->at(0)->type, PwsFeatureSupportType::unknown);
}

TEST_F(PWSFeaturesTest, EqualityGoesByEntriesAndSerial) {
    PWSFeatures a(fromAnswerValue(3), "SN");
    // The two lists come from separate calls and hold different objects, so equality must compare
    // contents, not pointers.
    EXPECT_TRUE(a == PWSFeatures(fromAnswerValue(3), "SN"));
    EXPECT_FALSE(a == PWSFeatures(fromAnswerValue(2), "SN"));
    EXPECT_FALSE(a == PWSFeatures(fromAnswerValue(3), "SN2"));
    // Bit 4 of 3 is zero, so the dropped entry was a disabled one; the lists differ in length
    // alone.
    auto shorter = fromAnswerValue(3);
    shorter.pop_back();
    EXPECT_FALSE(a == PWSFeatures(shorter, "SN"));
}

}  // namespace
}  // namespace quellarion
