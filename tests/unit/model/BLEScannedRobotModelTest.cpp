#include "model/holders/BLEScannedRobotModel.h"

#include <gtest/gtest.h>

namespace quellarion {
namespace {

class FixedDetails final : public RobotDetailsRecord {
  public:
    std::optional<std::string> serialNumber() const override { return "SN-9"; }
    ValueMap toDict() const override {
        // The null entry shows that a key without a value survives when this map is nested in the
        // model's dictionary.
        return ValueMap{{"serialNumber", Value("SN-9")}, {"motorUnit", Value()}};
    }
};

class FixedPeripheral final : public RobotPeripheral {
  public:
    std::string identifierString() const override { return "0A1B2C3D-0000-1111-2222-333344445555"; }
};

TEST(BLEScannedRobotModelTest, DictionaryFormOfEachKindOfResult) {
    auto details = std::make_shared<FixedDetails>();
    const ValueMap success{{"1", Value("StatusCode: 1 - Success")}};
    struct Case {
        const char* label;
        BLEScannedRobotModel model;
        ValueMap expected;
    };
    // Missing parts take different forms. Details not yet there give an empty map, while a robot
    // without a peripheral gets null for both its signal strength and its identifier. A measured
    // strength of 0 stays the number 0.
    const std::vector<Case> cases = {
        {"scan result with details",
         BLEScannedRobotModel("Robot A", RobotType::newBLEPWS, std::make_shared<FixedPeripheral>(),
                              -61, details, StatusCode(StatusCode::Case::Success)),
         {{"name", Value("Robot A")},
          {"rssi", Value(-61)},
          {"robotDetails", Value(details->toDict())},
          {"peripheralStringUUID", Value("0A1B2C3D-0000-1111-2222-333344445555")},
          {"status", Value(success)}}},
        {"scan result before the server answered",
         BLEScannedRobotModel("Robot B", RobotType::PWS, std::make_shared<FixedPeripheral>(), 0,
                              nullptr, StatusCode(StatusCode::Case::Success)),
         {{"name", Value("Robot B")},
          {"rssi", Value(0)},
          {"robotDetails", Value(ValueMap{})},
          {"peripheralStringUUID", Value("0A1B2C3D-0000-1111-2222-333344445555")},
          {"status", Value(success)}}},
        {"robot without a peripheral",
         BLEScannedRobotModel("", details, StatusCode(StatusCode::Case::Success)),
         {{"name", Value("")},
          {"rssi", Value()},
          {"robotDetails", Value(details->toDict())},
          {"peripheralStringUUID", Value()},
          {"status", Value(success)}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.model.toDict(), c.expected) << c.label;
    }
}

TEST(BLEScannedRobotModelTest, ServerDetailsCanArriveLater) {
    // The null peripheral is allowed here even though a signal strength is given.
    BLEScannedRobotModel model("Robot", RobotType::Corvex, nullptr, -40, nullptr,
                               StatusCode::failToConnectToRobot("gone"));
    EXPECT_EQ(model.description(), "Robot");
    EXPECT_EQ(*model.toDict().find("robotDetails"), Value(ValueMap{}));
    model.serverModel = std::make_shared<FixedDetails>();
    // The dictionary is made anew on each call, so it picks up the details set just before.
    EXPECT_EQ(*model.toDict().find("robotDetails"), Value(FixedDetails().toDict()));
    // The map is copied because the dictionary is a temporary that is gone after this statement; a
    // reference into it would dangle.
    const ValueMap status = *model.toDict().find("status")->map();
    ASSERT_EQ(status.size(), 1u);
    // The key is the status code as text, and "1" is success, so a failed connection must carry
    // another.
    EXPECT_NE(status.begin()->first, "1");
}

}  // namespace
}  // namespace quellarion
