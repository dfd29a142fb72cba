// The cloud parser's table of classes: every key the robot uses has its class
// and builds the kind of that class.
#include "cloud/CloudObjectRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "cloud/AWSDebugObject.h"
#include "cloud/CameraLedSettingsObject.h"
#include "cloud/DynamicTopicsObject.h"
#include "model/state/StateObjectKeys.h"  // every class of the model, complete
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

// The class a kind holds, as the kind names it.
const std::type_info& kindClass(const CloudStateObject& kind) {
    // The variant holds smart pointers. This gives the declared class of the pointer in the active
    // alternative, not the class of the object it points to, so the two can be compared.
    return std::visit(
        [](const auto& object) -> const std::type_info& {
            // decay_t strips the const and the reference from the visited type; without that,
            // element_type could not be named on it.
            return typeid(typename std::decay_t<decltype(object)>::element_type);
        },
        kind);
}

// Compares three things for each cloud key: the class the kind declares, the class really built,
// and the class the model's own table builds for the same key.
TEST(CloudObjectRegistryTest, EveryKeyHasItsClassAndBuildsItsOwnKind) {
    testing::ScopedRuntime runtime;
    auto registry = CloudObjectRegistry::shared();
    const AWSObjectRegistry model;
    for (const auto table : {AWSTopicTable::staticTopic, AWSTopicTable::dynamicTopic}) {
        std::vector<std::string> keys;
        for (const auto& entry : model.entries(table)) {
            keys.push_back(entry.key);
        }
        std::vector<std::string> cloudKeys;
        for (const auto& entry : registry->entries(table)) {
            SCOPED_TRACE(entry.key);
            cloudKeys.push_back(entry.key);
            EXPECT_NE(registry->find(table, entry.key), nullptr);
            // A section may arrive as a map or as a list, and an object must be built from either,
            // even when it is empty.
            for (const Value& section : {Value(ValueMap{}), Value(ValueList{})}) {
                const auto kind = registry->makeObject(table, entry.key, section);
                ASSERT_TRUE(kind);
                const auto object = baseObject(*kind);
                // This must stop the test on null, because the next line dereferences the pointer.
                ASSERT_NE(object, nullptr);
                // typeid applied to a reference to a polymorphic base reports the class of the
                // object behind it, which is what has to match the kind.
                const AWSObjectBase& built = *object;
                EXPECT_EQ(typeid(built), kindClass(*kind));
                // A class of the model is the one the model's table names.
                if (auto same = model.makeObject(table, entry.key, section)) {
                    const AWSObjectBase& expected = *same;
                    EXPECT_EQ(typeid(built), typeid(expected));
                }
            }
        }
        // The vectors are compared whole, so the cloud table must have the model's keys in the
        // same order, with none added or left out.
        EXPECT_EQ(cloudKeys, keys);
    }
    // The cloud link's own three are there from the start.
    const Value empty(ValueMap{});
    // The classes are listed as pointers because a type_info cannot be copied into the vector.
    for (const auto& [key, type] : std::vector<std::pair<std::string, const std::type_info*>>{
             {"cameraLedSettings", &typeid(CameraLedSettingsObject)},
             {"debug", &typeid(AWSDebugObject)},
             {"dynamicTopics", &typeid(DynamicTopicsObject)}}) {
        SCOPED_TRACE(key);
        const auto kind = registry->makeObject(AWSTopicTable::staticTopic, key, empty);
        ASSERT_TRUE(kind);
        EXPECT_EQ(kindClass(*kind), *type);
    }
}

// A kind is built only when the section is a map or a list and the key stands in the table asked
// for.
TEST(CloudObjectRegistryTest, OtherSectionsAndUnknownKeysGiveNoObject) {
    testing::ScopedRuntime runtime;
    auto registry = CloudObjectRegistry::shared();
    // Null, a number, a text and a boolean are refused even under a key that is otherwise
    // accepted.
    for (const Value& other : {Value(), Value(1), Value("text"), Value(true)}) {
        EXPECT_FALSE(registry->makeObject(AWSTopicTable::staticTopic, "navMode", other))
            << other.description();
    }
    const Value section(ValueMap{});
    // Lookup is exact and per table: an unknown key, a known key with another capital, and a
    // static key asked of the dynamic table all give nothing.
    EXPECT_FALSE(registry->makeObject(AWSTopicTable::staticTopic, "noSuchKey", section));
    EXPECT_FALSE(registry->makeObject(AWSTopicTable::staticTopic, "NavMode", section));
    EXPECT_FALSE(registry->makeObject(AWSTopicTable::dynamicTopic, "navMode", section));
    EXPECT_FALSE(registry->makeObject(AWSTopicTable::dynamicTopic, "joystick", section));
}

}  // namespace
}  // namespace quellarion
