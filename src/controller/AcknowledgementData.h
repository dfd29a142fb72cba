#pragma once

#include <memory>
#include <optional>

#include "model/features/RobotFeatures.h"
#include "protocol/answers/ResponseData.h"
#include "quellarion/AppCommand.h"
#include "quellarion/Value.h"

namespace quellarion::detail {

// The data of an acknowledgement as the host sees it (its host form, below):
// none without features; a temperature reading only with the parts that the
// robot's temperature and in-water features allow (none with neither); the
// in-water settings only with one of those features.
std::optional<Value> filterReturnDataBy(AppCommand appCommand, const ResponseData& data,
                                        const std::shared_ptr<RobotFeatures>& robotFeatures);

// The host form of acknowledgement data: an object with a dictionary gives
// its dictionary, a list its elements' forms, a plain value itself; nothing
// for no data.
std::optional<Value> hostValue(const ResponseData& data);

}  // namespace quellarion::detail
