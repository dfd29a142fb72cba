#pragma once

namespace quellarion {

// Where a publish goes: shadowSource on the shadow or the dynamic topic (every
// caller); mainTopicSource on "Quellarion/<motor unit>/main".
enum class PublishCommandSource { shadowSource = 0, mainTopicSource = 1 };

// The one result of a cloud publish.
enum class AWSPublishCommandStatus {
    published = 0,  // the broker took the text
    // The client refused it (not connected, the broker did not take it), or
    // a dynamic-topic document while no dynamic topic is known.
    publishRefused = 1,
    noDataManager = 2,  // no MQTT client; nothing was built
    noMotorUnit = 3,    // the main topic without a motor-unit serial
    emptyDocument = 4,  // no document could be built (no builder row, bad arguments, no robot)
};

}  // namespace quellarion
