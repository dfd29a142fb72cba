/*
 * Writes the running cycle for the host, with plain numbers in place of absent values.
 */
#include "model/holders/CurrentCycleInfoModel.h"

namespace quellarion {

namespace {

Value seconds(const std::optional<Instant>& instant) {
    return instant ? Value(secondsSince1970(*instant)) : Value(0);
}

}  // namespace

ValueMap CurrentCycleInfoModel::toDict() const {
    ValueMap dict;
    // An absent length becomes -1, which keeps it apart from a stored length of 0.
    dict.set("cycleTime", Value(cycleTime.value_or(-1)));
    dict.set("cycleStartTime", seconds(cycleStartTime));
    dict.set("cycleStartTimeUTC", seconds(cycleStartTimeUTC));
    return dict;
}

}  // namespace quellarion
