// The objects that travel only inside other sections, and the plain objects
// that outgoing documents start from.

#include <gtest/gtest.h>

#include <functional>

#include "model/state/CleaningModeObject.h"
#include "model/state/ConnectionStatusObject.h"
#include "model/state/DelaySettingsObject.h"
#include "model/state/FBIObject.h"
#include "model/state/InWatModel.h"
#include "model/state/LaserEnable.h"
#include "model/state/LaserObject.h"
#include "model/state/LedObject.h"
#include "model/state/LocationFileStateObject.h"
#include "model/state/MapStateObject.h"
#include "model/state/OnlineLocationEnabledObject.h"
#include "model/state/Time.h"
#include "model/state/UTCObject.h"
#include "model/state/WeekDayObject.h"
#include "model/state/WeeklySettingsObject.h"
#include "model/state/WeeklyTimer.h"
#include "model/state/WifiObject.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

// The decoder is held behind a common signature so that one table can cover several types. full
// gives each member a type that its decoder accepts.
struct NestedCase {
    const char* name;
    std::function<std::shared_ptr<AWSObjectBase>(const ValueMap&)> fromDictionary;
    ValueMap full;
};

// Adapts T::fromDictionary to that signature. The lambda's declared return type converts the
// pointer to T into one to AWSObjectBase, so T has to derive from it.
template <class T>
std::function<std::shared_ptr<AWSObjectBase>(const ValueMap&)> maker() {
    return [](const ValueMap& d) -> std::shared_ptr<AWSObjectBase> { return T::fromDictionary(d); };
}

// First a complete section with one unknown member must come back without that member. Then each
// member in turn is given a wrong type and must vanish from the output.
TEST(NestedStateObjectTest, NestedObjectsReadTheirOwnMembersOnly) {
    const std::vector<NestedCase> cases = {
        {"Time", maker<Time>(), {{"hours", Value(8)}, {"minutes", Value(30)}}},
        {"LaserEnable",
         maker<LaserEnable>(),
         {{"laser1", Value(true)}, {"laser2", Value(0)}, {"broadway", Value(1.0)}}},
        {"WeeklyTimer", maker<WeeklyTimer>(), {{"frequency", Value(2)}, {"status", Value("on")}}},
        {"WeekDayObject",
         maker<WeekDayObject>(),
         {{"isEnabled", Value(1)},
          {"time", Value(ValueMap{{"hours", Value(8)}, {"minutes", Value(30)}})},
          {"cleaningMode", Value(ValueMap{{"mode", Value("spot")}})}}},
    };
    for (const auto& c : cases) {
        ValueMap withExtra = c.full;
        withExtra.set("unrelated", Value(1));
        EXPECT_EQ(c.fromDictionary(withExtra)->toDict(), c.full) << c.name;
        for (const auto& [member, good] : c.full) {
            ValueMap broken = c.full;
            // Chooses a value of the wrong type: text and object members get the number 7, the
            // others get the text "7". A number would not do for a switch, since LaserEnable
            // accepts 0 and 1.0.
            broken.set(member, good.isText() || good.isMap() ? Value(7) : Value("7"));
            // A member that cannot be read is left out on writing, not replaced by a default.
            EXPECT_EQ(c.fromDictionary(broken)->toDict().find(member), nullptr)
                << c.name << "." << member;
        }
    }
}

// Objects decoded from an empty dictionary must write nothing, so that an outgoing document
// carries only what was set on purpose. FBIObject is the exception in this table: it writes
// resetFBI as false.
TEST(NestedStateObjectTest, PlainObjectsWriteOnlyTheirAlwaysPresentFields) {
    // Declared before the table because the decoders already run while the table is being filled.
    testing::ScopedRuntime runtime;
    const std::vector<std::pair<const char*, ValueMap>> cases = {
        {"FBIObject", FBIObject::fromDictionary(ValueMap{})->toDict()},
        {"WifiObject", WifiObject::fromDictionary(ValueMap{})->toDict()},
        {"MapStateObject", MapStateObject::fromDictionary(ValueMap{})->toDict()},
        {"LocationFileStateObject", LocationFileStateObject::fromDictionary(ValueMap{})->toDict()},
        {"OnlineLocationEnabledObject",
         OnlineLocationEnabledObject::fromDictionary(ValueMap{})->toDict()},
        {"LaserObject", LaserObject::fromDictionary(ValueMap{})->toDict()},
        {"LaserEnable", LaserEnable::fromDictionary(ValueMap{})->toDict()},
        {"LedObject", LedObject::fromDictionary(ValueMap{})->toDict()},
        {"WeeklySettingsObject", WeeklySettingsObject::fromDictionary(ValueMap{})->toDict()},
        {"WeekDayObject", WeekDayObject::fromDictionary(ValueMap{})->toDict()},
        {"Time", Time::fromDictionary(ValueMap{})->toDict()},
        {"WeeklyTimer", WeeklyTimer::fromDictionary(ValueMap{})->toDict()},
        {"DelaySettingsObject", DelaySettingsObject::fromDictionary(ValueMap{})->toDict()},
        {"UTCObject", UTCObject::fromDictionary(ValueMap{})->toDict()},
    };
    for (const auto& [name, dict] : cases) {
        // The name is a C string, so it is wrapped in std::string to compare the text and not the
        // pointers.
        if (std::string(name) == "FBIObject") {
            EXPECT_EQ(dict, (ValueMap{{"resetFBI", Value(false)}}));
        } else {
            EXPECT_TRUE(dict.empty()) << name << ": " << Value(dict).description();
        }
    }
}

// Pins the exact text: two-space indentation, one member per line and no trailing newline. The
// model's mode "2" must come out as a bare 2, without quotes.
TEST(NestedStateObjectTest, OutgoingSectionsAreValidJsonText) {
    auto led = LedObject::toObject(LedModel("2", 30, true));
    EXPECT_EQ(Value(led->toDict()).json(),
              "{\n  \"ledEnable\": true,\n  \"ledIntensity\": 30,\n  \"ledMode\": 2\n}");
    // An empty section is written as a bare pair of braces with no line break inside.
    EXPECT_EQ(Value(LaserObject::fromDictionary(ValueMap{})->toDict()).json(), "{}");
}

}  // namespace
}  // namespace quellarion
