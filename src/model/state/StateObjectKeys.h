/*
 * Builds the table that links a topic and a key to a way of creating the matching object. The
 * caller chooses the Maker type, and each row asks it for Maker::of<Class>(), so one list can
 * serve registries that hold different kinds of factory. The function is a template and therefore
 * stays in the header, which also includes the class of every filled row. A caller gets its own
 * vector by value and may change it without affecting others.
 */
#pragma once

#include <vector>

#include "model/state/AWSObjectBase.h"
#include "model/state/CleaningModeObject.h"
#include "model/state/CleaningModesObject.h"
#include "model/state/ConnectionStatusObject.h"
#include "model/state/CoordinatesObject.h"
#include "model/state/CycleTimeObject.h"
#include "model/state/DelaySettingsObject.h"
#include "model/state/FBIObject.h"
#include "model/state/FWVersionObject.h"
#include "model/state/FeatureEnObject.h"
#include "model/state/InWatModel.h"
#include "model/state/LaserObject.h"
#include "model/state/LedObject.h"
#include "model/state/LocationFileStateObject.h"
#include "model/state/MapStateObject.h"
#include "model/state/NavModeObject.h"
#include "model/state/NextCycleInfoObject.h"
#include "model/state/OnlineLocationEnabledObject.h"
#include "model/state/PWSErrorObject.h"
#include "model/state/RobotErrorObject.h"
#include "model/state/SystemData.h"
#include "model/state/SystemStateObject.h"
#include "model/state/TempAndIOWaterObject.h"
#include "model/state/UTCObject.h"
#include "model/state/WeeklySettingsObject.h"
#include "model/state/WifiObject.h"

namespace quellarion {

// The one shadow-key table: every key the robot uses, in the cloud link's
// order, with the class it builds, each as a `Maker` (Maker::of<Class>()) so
// that every registry, whatever it builds an object as, is filled from here.
// An empty maker is a key whose class lives in the cloud link.
template <class Maker>
std::vector<StateObjectKeyRow<Maker>> stateObjectKeyRows() {
    using T = AWSTopicTable;
    // Maker must offer a static member template of<Class>() and accept {} as its empty state; the
    // word "template" is needed because Maker is a dependent type. Rows with {} still list their
    // key, so a registry must test for an empty maker before using it: "debug" is known here but
    // has nothing to build it. To add a section, include its header and insert a row at its place
    // in the order, with the right topic.
    return {
        {T::staticTopic, "systemState", Maker::template of<SystemStateObject>()},
        {T::staticTopic, "isConnected", Maker::template of<ConnectionStatusObject>()},
        {T::staticTopic, "filterBagIndication", Maker::template of<FBIObject>()},
        {T::staticTopic, "nextCycleInfo", Maker::template of<NextCycleInfoObject>()},
        {T::staticTopic, "robotError", Maker::template of<RobotErrorObject>()},
        {T::staticTopic, "pwsError", Maker::template of<PWSErrorObject>()},
        {T::staticTopic, "navMode", Maker::template of<NavModeObject>()},
        {T::staticTopic, "cycleInfo", Maker::template of<CycleTimeObject>()},
        {T::staticTopic, "cleaningMode", Maker::template of<CleaningModeObject>()},
        {T::staticTopic, "cleaningModes", Maker::template of<CleaningModesObject>()},
        {T::staticTopic, "laser", Maker::template of<LaserObject>()},
        {T::staticTopic, "led", Maker::template of<LedObject>()},
        {T::staticTopic, "cameraLedSettings", {}},
        {T::staticTopic, "weeklySettings", Maker::template of<WeeklySettingsObject>()},
        {T::staticTopic, "delay", Maker::template of<DelaySettingsObject>()},
        {T::staticTopic, "versions", Maker::template of<FWVersionObject>()},
        {T::staticTopic, "featureEn", Maker::template of<FeatureEnObject>()},
        {T::staticTopic, "mapState", Maker::template of<MapStateObject>()},
        {T::staticTopic, "locFileState", Maker::template of<LocationFileStateObject>()},
        {T::staticTopic, "locationEnable", Maker::template of<OnlineLocationEnabledObject>()},
        {T::staticTopic, "wifi", Maker::template of<WifiObject>()},
        {T::staticTopic, "dynamicTopics", {}},
        {T::staticTopic, "UTC", Maker::template of<UTCObject>()},
        {T::staticTopic, "inwat", Maker::template of<InWatModel>()},
        {T::staticTopic, "debug", {}},
        // The dynamic-topic descriptions that carry an incoming object.
        {T::dynamicTopic, "allCoordinates", Maker::template of<CoordinatesObject>()},
        {T::dynamicTopic, "systemData", Maker::template of<SystemData>()},
        {T::dynamicTopic, "temperature", Maker::template of<TempAndIOWaterObject>()},
    };
}

}  // namespace quellarion
