#pragma once

#include <memory>
#include <variant>

namespace quellarion {

class AWSObjectBase;
class AWSDebugObject;
class CameraLedSettingsObject;
class CleaningModeObject;
class CleaningModesObject;
class ConnectionStatusObject;
class CoordinatesObject;
class CycleTimeObject;
class DelaySettingsObject;
class DynamicTopicsObject;
class FBIObject;
class FWVersionObject;
class FeatureEnObject;
class InWatModel;
class LaserObject;
class LedObject;
class LocationFileStateObject;
class MapStateObject;
class NavModeObject;
class NextCycleInfoObject;
class OnlineLocationEnabledObject;
class PWSErrorObject;
class RobotErrorObject;
class SystemData;
class SystemStateObject;
class TempAndIOWaterObject;
class UTCObject;
class WeeklySettingsObject;
class WifiObject;

// A state object that a cloud document carries, as its own kind: one per class
// of the shadow-key table (the shadow keys, then the dynamic-topic
// descriptions), so that whoever applies the objects routes them with a
// std::visit the compiler checks. The parser never hands over an empty pointer.
using CloudStateObject =
    std::variant<std::shared_ptr<SystemStateObject>, std::shared_ptr<ConnectionStatusObject>,
                 std::shared_ptr<FBIObject>, std::shared_ptr<NextCycleInfoObject>,
                 std::shared_ptr<RobotErrorObject>, std::shared_ptr<PWSErrorObject>,
                 std::shared_ptr<NavModeObject>, std::shared_ptr<CycleTimeObject>,
                 std::shared_ptr<CleaningModeObject>, std::shared_ptr<CleaningModesObject>,
                 std::shared_ptr<LaserObject>, std::shared_ptr<LedObject>,
                 std::shared_ptr<CameraLedSettingsObject>, std::shared_ptr<WeeklySettingsObject>,
                 std::shared_ptr<DelaySettingsObject>, std::shared_ptr<FWVersionObject>,
                 std::shared_ptr<FeatureEnObject>, std::shared_ptr<MapStateObject>,
                 std::shared_ptr<LocationFileStateObject>,
                 std::shared_ptr<OnlineLocationEnabledObject>, std::shared_ptr<WifiObject>,
                 std::shared_ptr<DynamicTopicsObject>, std::shared_ptr<UTCObject>,
                 std::shared_ptr<InWatModel>, std::shared_ptr<AWSDebugObject>,
                 std::shared_ptr<CoordinatesObject>, std::shared_ptr<SystemData>,
                 std::shared_ptr<TempAndIOWaterObject>>;

// The object as its base, for what every state object offers (its dictionary).
std::shared_ptr<AWSObjectBase> baseObject(const CloudStateObject& object);

}  // namespace quellarion
