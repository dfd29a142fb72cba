// The manual-drive requests of the dynamic topic, with good and bad argument lists.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "model/enums/JoystickDirection.h"
#include "model/enums/SpeedLevel.h"
#include "model/state/JoystickObject.h"
#include "model/state/QuitRCObject.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

// Keeps a runtime in place for the whole of each test.
class JoystickObjectTest : public ::testing::Test {
  protected:
    testing::ScopedRuntime m_runtime;
};

// The builder needs a JoystickDirection followed by a SpeedLevel and returns null for the other
// lists tried. It goes by type as well as value: a plain 50 is refused although SpeedLevel::mid is
// written as 50. Directions go out as text, speeds as numbers from 0 to 100 in steps of 25.
TEST_F(JoystickObjectTest, JoystickBuilderChecksItsArguments) {
    // An unset dict means that the arguments must be refused. args is optional too, so that a
    // missing list and an empty one can be tried separately.
    struct Row {
        const char* name;
        std::optional<CommandArguments> args;
        std::optional<ValueMap> dict;
    };
    const std::vector<Row> rows = {
        {"left mid", CommandArguments{JoystickDirection::left, SpeedLevel::mid},
         ValueMap{{"direction", Value("left")}, {"speed", Value(50)}}},
        {"stop zero", CommandArguments{JoystickDirection::stop, SpeedLevel::zero},
         ValueMap{{"direction", Value("stop")}, {"speed", Value(0)}}},
        {"forward superFast", CommandArguments{JoystickDirection::forward, SpeedLevel::superFast},
         ValueMap{{"direction", Value("forward")}, {"speed", Value(100)}}},
        {"backward fast", CommandArguments{JoystickDirection::backward, SpeedLevel::fast},
         ValueMap{{"direction", Value("backward")}, {"speed", Value(75)}}},
        {"right slow", CommandArguments{JoystickDirection::right, SpeedLevel::slow},
         ValueMap{{"direction", Value("right")}, {"speed", Value(25)}}},
        {"plain integer speed", CommandArguments{JoystickDirection::left, 50}, std::nullopt},
        {"direction as text", CommandArguments{std::string("left"), SpeedLevel::mid}, std::nullopt},
        {"swapped", CommandArguments{SpeedLevel::mid, JoystickDirection::left}, std::nullopt},
        {"direction only", CommandArguments{JoystickDirection::left}, std::nullopt},
        {"empty list", CommandArguments{}, std::nullopt},
        {"no list", std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto object = JoystickObject::toObject(row.args);
        // Ends the test when the outcome is not the expected one, so row.dict is known to hold a
        // value where it is dereferenced below.
        ASSERT_EQ(object != nullptr, row.dict.has_value());
        if (object) {
            EXPECT_EQ(Value(object->toDict()), Value(*row.dict));
        }
    }
}

// An unset rcMode is left out of the dictionary instead of being written as an empty value.
TEST_F(JoystickObjectTest, QuitRequestCarriesOnlyItsMode) {
    QuitRCObject quit;
    EXPECT_TRUE(quit.toDict().empty());
    quit.rcMode = "exit";
    EXPECT_EQ(Value(quit.toDict()), Value(ValueMap{{"rcMode", Value("exit")}}));
}

}  // namespace
}  // namespace quellarion
