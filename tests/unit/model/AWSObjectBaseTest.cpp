/*
 * Tests the path from a document section to a model object and back to a dictionary. Readers take
 * a key from a section and give nothing when the kind is wrong; field lists apply such readers to
 * an object's members and write them out again; the registry picks a maker by table and key and
 * builds the object from a map or a list. Tests that use the registry first create a scoped
 * runtime, because the registry and its makers belong to the current runtime. A small probe class
 * records which path built it and how often it was updated.
 */
#include "model/state/AWSObjectBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

// ---------------------------------------------------------------- number fields

struct NumberCase {
    const char* name;
    Value value;
    // False for kinds that are neither numbers nor booleans; the columns after it are then not
    // compared.
    bool present;
    // The value as a 64-bit integer when nothing is lost: 3.0 gives 3, while 2.5 gives none.
    std::optional<std::int64_t> exact;
    // The fraction is cut toward zero, so -2.5 gives -2 and not -3. NaN, infinities and numbers
    // outside the 64-bit range give none.
    std::optional<std::int64_t> truncated;
    // True for whatever is not zero, NaN included.
    bool flag;
    std::string text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NumberCase. Failures then show the case name instead of a dump of the struct.
void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.name;
}

class NumberFieldTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberFieldTest, ReadsOnlyNumbersAndBooleans) {
    const NumberCase& c = GetParam();
    ValueMap section{{"n", c.value}};
    auto number = detail::readNumber(section, "n");
    // This has to stop the test on a mismatch, because the checks further down use the number
    // without asking again.
    ASSERT_EQ(number.has_value(), c.present);
    if (!number) {
        EXPECT_FALSE(detail::readInteger(section, "n"));
        return;
    }
    // A boolean stays a boolean here even though it also reads as the integer 1 or 0.
    EXPECT_EQ(number->value().kind(), c.value.kind()) << "kept as the document gave it";
    // The descriptions are compared because NaN is not equal to itself, and the NaN row has to
    // pass too.
    EXPECT_EQ(number->value().description(), c.value.description());
    EXPECT_EQ(number->exactInteger(), c.exact);
    EXPECT_EQ(detail::readInteger(section, "n"), c.exact);
    EXPECT_EQ(number->truncatedInteger(), c.truncated);
    EXPECT_EQ(number->boolValue(), c.flag);
    EXPECT_EQ(number->text(), c.text);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The row "twoTo63" is one more than the largest 64-bit integer, so both integer columns are
// empty, while "int64Max" still fits. The row names become parts of the test names, so they must
// be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, NumberFieldTest,
    ::testing::Values(
        NumberCase{"integer", Value(85), true, 85, 85, true, "85"},
        NumberCase{"zero", Value(0), true, 0, 0, false, "0"},
        NumberCase{"negative", Value(-7), true, -7, -7, true, "-7"},
        NumberCase{"wholeDouble", Value(3.0), true, 3, 3, true, "3"},
        NumberCase{"fraction", Value(2.5), true, std::nullopt, 2, true, "2.5"},
        NumberCase{"negativeFraction", Value(-2.5), true, std::nullopt, -2, true, "-2.5"},
        NumberCase{"true", Value(true), true, 1, 1, true, "1"},
        NumberCase{"false", Value(false), true, 0, 0, false, "0"},
        NumberCase{"byte", Value(std::uint8_t{200}), true, 200, 200, true, "200"},
        NumberCase{"float", Value(1.5f), true, std::nullopt, 1, true, "1.5"},
        NumberCase{"huge", Value(1e300), true, std::nullopt, std::nullopt, true, "1e+300"},
        NumberCase{"twoTo63", Value(9223372036854775808.0), true, std::nullopt, std::nullopt, true,
                   "9223372036854775808"},
        NumberCase{"nan", Value(kNaN), true, std::nullopt, std::nullopt, true, "nan"},
        NumberCase{"infinity", Value(-kInf), true, std::nullopt, std::nullopt, true, "-inf"},
        NumberCase{"int64Max", Value(std::numeric_limits<std::int64_t>::max()), true,
                   std::numeric_limits<std::int64_t>::max(),
                   std::numeric_limits<std::int64_t>::max(), true, "9223372036854775807"},
        NumberCase{"digitInQuotes", Value("5"), false, {}, {}, false, ""},
        NumberCase{"null", Value(), false, {}, {}, false, ""},
        NumberCase{"list", Value(ValueList{Value(1)}), false, {}, {}, false, ""},
        NumberCase{"map", Value(ValueMap{{"n", Value(1)}}), false, {}, {}, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SectionReaderTest, MissingKeyIsAbsentForEveryReader) {
    // The section is not empty, so a reader that took whatever entry it found would fail.
    ValueMap section{{"other", Value(1)}};
    EXPECT_FALSE(detail::readNumber(section, "n"));
    EXPECT_FALSE(detail::readInteger(section, "n"));
    EXPECT_FALSE(detail::readText(section, "n"));
    EXPECT_FALSE(detail::readBoolean(section, "n"));
    // Collections come back as pointers, with null for absent; the readers above return optionals.
    EXPECT_EQ(detail::readDictionary(section, "n"), nullptr);
    EXPECT_EQ(detail::readList(section, "n"), nullptr);
}

TEST(SectionReaderTest, EachReaderTakesOnlyItsOwnKind) {
    ValueMap section{{"text", Value("abc")},
                     {"number", Value(4)},
                     {"object", Value(ValueMap{{"a", Value(1)}})},
                     {"list", Value(ValueList{Value(1)})},
                     {"null", Value()}};
    EXPECT_EQ(detail::readText(section, "text"), "abc");
    EXPECT_FALSE(detail::readText(section, "number"));
    // A key present with a null value reads the same as a missing key.
    EXPECT_FALSE(detail::readText(section, "null"));
    EXPECT_NE(detail::readDictionary(section, "object"), nullptr);
    EXPECT_EQ(detail::readDictionary(section, "list"), nullptr);
    EXPECT_EQ(detail::readDictionary(section, "text"), nullptr);
    EXPECT_NE(detail::readList(section, "list"), nullptr);
    EXPECT_EQ(detail::readList(section, "object"), nullptr);
}

struct BooleanCase {
    Value value;
    // No value means that the input is not a flag at all, which differs from false.
    std::optional<bool> expected;
};

TEST(SectionReaderTest, FlagIsABooleanOrTheNumbersZeroAndOne) {
    // This is stricter than the truth value of a number: 2 is true there but no flag here. The
    // kind of number does not matter, so 1.0 counts as 1.
    const std::vector<BooleanCase> cases = {
        {Value(true), true},         {Value(false), false},      {Value(1), true},
        {Value(0), false},           {Value(1.0), true},         {Value(2), std::nullopt},
        {Value(-1), std::nullopt},   {Value(0.5), std::nullopt}, {Value("true"), std::nullopt},
        {Value(kNaN), std::nullopt},
    };
    for (const auto& c : cases) {
        ValueMap section{{"f", c.value}};
        EXPECT_EQ(detail::readBoolean(section, "f"), c.expected) << c.value.description();
    }
}

TEST(SectionReaderTest, ArgumentIsTheElementWhenTheListIsLongEnough) {
    std::optional<ValueList> none;
    std::optional<ValueList> two = ValueList{Value(1), Value("x")};
    // No list at all and an empty list are handled alike: no argument, and no failure.
    EXPECT_EQ(detail::argument(none, 0), nullptr);
    EXPECT_EQ(detail::argument(ValueList{}, 0), nullptr);
    ASSERT_NE(detail::argument(two, 1), nullptr);
    EXPECT_EQ(*detail::argument(two, 1), Value("x"));
    // Indexes start at zero, so an index equal to the size is already past the end.
    EXPECT_EQ(detail::argument(two, 2), nullptr);
}

// ---------------------------------------------------------------- field lists

// One list drives reading and writing: optional fields take what the reader
// gives, plain fields keep their default when the section has no value, and a
// field the object works out itself is written but never taken from a section.
struct SampleObject {
    std::optional<NumberValue> level;
    // Not optional, so there is no way to store "absent"; a failed read leaves the 30 in place.
    NumberValue minutes{std::int64_t{30}};
    std::optional<std::string> name;
    bool derived = false;

    static const FieldList<SampleObject>& fields() {
        // Built once, on the first call, and shared by all objects of the type. The order here is
        // the order of the keys in the written dictionary.
        static const FieldList<SampleObject> list{
            field<&SampleObject::level>("level"),
            field<&SampleObject::minutes>("minutes"),
            field<&SampleObject::name>("name"),
            writtenField<&SampleObject::derived>("derived"),
        };
        return list;
    }
};

TEST(FieldListTest, OneListReadsAndWritesEveryField) {
    SampleObject object;
    // Set beforehand to show that reading clears an optional field whose key is missing, rather
    // than skipping it.
    object.name = "stale";
    // Each entry tests one rule: "level" is a good number, "minutes" has the wrong kind, "name" is
    // missing, and "derived" offers a value that must be ignored.
    SampleObject::fields().read(
        object, ValueMap{{"level", Value(3)}, {"minutes", Value("45")}, {"derived", Value(true)}});
    ASSERT_TRUE(object.level);
    EXPECT_EQ(object.level->exactInteger(), 3);
    EXPECT_EQ(object.minutes.exactInteger(), 30) << "a text is no number: the default stays";
    EXPECT_FALSE(object.name) << "an optional field takes the reader's absent";
    EXPECT_FALSE(object.derived) << "a written-only field is never read";

    const ValueMap dict = SampleObject::fields().write(object);
    // The absent name leaves no key behind, not even one with a null value, while a false boolean
    // is still written.
    EXPECT_EQ(dict.keys(), (std::vector<std::string>{"level", "minutes", "derived"}));
    EXPECT_EQ(dict,
              (ValueMap{{"level", Value(3)}, {"minutes", Value(30)}, {"derived", Value(false)}}));
}

// ---------------------------------------------------------------- base and registry

TEST(AWSObjectBaseTest, BaseBuildsAnEmptyObjectFromAnySection) {
    // The base reads nothing from the section, so the entry "a" must not turn up in the output.
    auto fromDict = AWSObjectBase::fromDictionary(ValueMap{{"a", Value(1)}});
    auto fromList = AWSObjectBase::fromArray(ValueList{Value(1)});
    ASSERT_TRUE(fromDict && fromList);
    fromDict->updateModel();
    EXPECT_TRUE(fromDict->toDict().empty());
    EXPECT_TRUE(fromList->toDict().empty());
}

TEST(AWSObjectRegistryTest, ListsTheShadowKeysInTheCloudLinksOrder) {
    testing::ScopedRuntime runtime;
    std::vector<std::string> keys;
    for (const auto& entry : AWSObjectRegistry::shared()->entries(AWSTopicTable::staticTopic)) {
        keys.push_back(entry.key);
    }
    const std::vector<std::string> expected = {"systemState",
                                               "isConnected",
                                               "filterBagIndication",
                                               "nextCycleInfo",
                                               "robotError",
                                               "pwsError",
                                               "navMode",
                                               "cycleInfo",
                                               "cleaningMode",
                                               "cleaningModes",
                                               "laser",
                                               "led",
                                               "cameraLedSettings",
                                               "weeklySettings",
                                               "delay",
                                               "versions",
                                               "featureEn",
                                               "mapState",
                                               "locFileState",
                                               "locationEnable",
                                               "wifi",
                                               "dynamicTopics",
                                               "UTC",
                                               "inwat",
                                               "debug"};
    // Whole lists are compared, so an added, dropped or moved key fails, not only a wrong name.
    EXPECT_EQ(keys, expected);

    keys.clear();
    for (const auto& entry : AWSObjectRegistry::shared()->entries(AWSTopicTable::dynamicTopic)) {
        keys.push_back(entry.key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"allCoordinates", "systemData", "temperature"}));
}

// A class of a higher layer, registered the way the cloud link registers its own.
class ProbeObject : public AWSObjectBase {
  public:
    // These two static functions hide those of the base, so the object built is a ProbeObject and
    // its own read overrides receive the section.
    static std::shared_ptr<ProbeObject> fromDictionary(const ValueMap& d) {
        return build<ProbeObject>(d);
    }
    static std::shared_ptr<ProbeObject> fromArray(const ValueList& a) {
        return build<ProbeObject>(a);
    }
    // Counts the calls, so that a missing update and a repeated one both show.
    void updateModel() override { ++updates; }
    ValueMap toDict() const override {
        return FieldTable().add("value", value).add("fromList", fromList).take();
    }
    std::optional<NumberValue> value;
    // Set by the list path alone, which tells the two ways of building apart.
    bool fromList = false;
    int updates = 0;

  protected:
    void readDictionary(const ValueMap& d) override { value = detail::readNumber(d, "value"); }
    void readArray(const ValueList&) override { fromList = true; }
};

TEST(AWSObjectRegistryTest, BuildsByValueKindAndUpdatesOnce) {
    testing::ScopedRuntime runtime;
    auto registry = AWSObjectRegistry::shared();
    // The key is already listed in the static table; setting a maker attaches a class to it and
    // adds no key.
    ASSERT_TRUE(
        registry->setMaker(AWSTopicTable::staticTopic, "debug", AWSObjectMaker::of<ProbeObject>()));

    auto fromDict = std::dynamic_pointer_cast<ProbeObject>(registry->makeObject(
        AWSTopicTable::staticTopic, "debug", Value(ValueMap{{"value", Value(7)}})));
    // The cast gives null for an object of another class as well, so this checks both that
    // something was built and that it is the probe.
    ASSERT_TRUE(fromDict);
    EXPECT_EQ(fromDict->updates, 1);
    EXPECT_EQ(fromDict->toDict(), (ValueMap{{"value", Value(7)}, {"fromList", Value(false)}}));

    auto fromList = std::dynamic_pointer_cast<ProbeObject>(
        registry->makeObject(AWSTopicTable::staticTopic, "debug", Value(ValueList{Value(7)})));
    ASSERT_TRUE(fromList);
    EXPECT_TRUE(fromList->fromList);
    // The 7 inside the list must not end up in the field that the dictionary path fills.
    EXPECT_FALSE(fromList->value);
    EXPECT_EQ(fromList->updates, 1);

    // Only maps and lists describe an object. A null, a number, a text or a boolean gives none,
    // even though a maker is set.
    for (const Value& other : {Value(), Value(1), Value("text"), Value(true)}) {
        EXPECT_EQ(registry->makeObject(AWSTopicTable::staticTopic, "debug", other), nullptr)
            << other.description();
    }
}

TEST(AWSObjectRegistryTest, UnknownKeysAndOtherTablesGiveNoObject) {
    testing::ScopedRuntime runtime;
    auto registry = AWSObjectRegistry::shared();
    // A key that the table does not list is refused, not added.
    EXPECT_FALSE(registry->setMaker(AWSTopicTable::staticTopic, "noSuchKey",
                                    AWSObjectMaker::of<ProbeObject>()));
    // With a maker in place for "debug", the failures below can come only from the key or the
    // table, not from a maker that was never set.
    ASSERT_TRUE(
        registry->setMaker(AWSTopicTable::staticTopic, "debug", AWSObjectMaker::of<ProbeObject>()));
    // An empty map is still a map, so the kind of the section is not what stops the object from
    // being built.
    const Value section(ValueMap{});
    EXPECT_EQ(registry->makeObject(AWSTopicTable::staticTopic, "noSuchKey", section), nullptr);
    // Keys are compared with their case.
    EXPECT_EQ(registry->makeObject(AWSTopicTable::staticTopic, "Debug", section), nullptr);
    EXPECT_EQ(registry->makeObject(AWSTopicTable::dynamicTopic, "debug", section), nullptr);
}

TEST(AWSObjectRegistryTest, EachRuntimeHasItsOwnRegistry) {
    {
        // The inner block ends this runtime before the next one starts, and the maker set here
        // must end with it.
        testing::ScopedRuntime runtime;
        ASSERT_TRUE(AWSObjectRegistry::shared()->setMaker(AWSTopicTable::staticTopic, "debug",
                                                          AWSObjectMaker::of<ProbeObject>()));
    }
    testing::ScopedRuntime fresh;
    // The key itself is listed in a new runtime too; a null result means that no maker is attached
    // to it.
    EXPECT_EQ(AWSObjectRegistry::shared()->find(AWSTopicTable::staticTopic, "debug"), nullptr);
}

}  // namespace
}  // namespace quellarion
