#pragma once

#include <optional>
#include <string_view>

#include "model/state/AWSObjectBase.h"

namespace quellarion {

// Which kind of document a cloud text is: a device-shadow reply (staticTopic)
// or a message of the robot's dynamic topic (dynamicTopic). The same type
// picks the topic of an outgoing document.
using TopicType = AWSTopicTable;

// The vocabulary of the cloud documents: the shadow keys the parser reads and
// the descriptions a dynamic-topic message may carry, compared exactly
// (case-sensitive). The class of each key is in the runtime's
// CloudObjectRegistry.
class AwsAPI {
  public:
    enum class StaticTopics {
        systemState,
        robotConnectionToCloud,
        fbi,
        nextCycleInfo,
        robotError,
        pwsError,
        navigationMode,
        cycleTime,
        cleaningMode,
        cleaningModes,
        laser,
        led,
        cameraLedSettings,
        weeklySettings,
        delaySettings,
        fwVersion,
        feature,
        mapState,
        locationFileState,
        locationEnabeld,
        wifi,
        dynamicTopics,
        utc,
        inwat,
        debug,
    };
    enum class DynamicTopics {
        singleCoordinates,
        allCoordinates,
        joystick,
        rcMode,
        systemData,
        temperature,
        siri,
    };

    AwsAPI() = delete;

    static std::string_view rawValue(StaticTopics topic);
    static std::string_view rawValue(DynamicTopics topic);
    static std::optional<StaticTopics> staticTopicFromRawValue(std::string_view raw);
    static std::optional<DynamicTopics> dynamicTopicFromRawValue(std::string_view raw);
};

}  // namespace quellarion
