/*
 * Reads and writes a temperature and in-water reading, and corrects its time stamp for the robot's
 * zone. updateModel applies that correction in place after a read, and the two toDict forms then
 * output whatever stamp the object holds.
 */
#include "model/state/TempAndIOWaterObject.h"

#include <cmath>

#include "model/time/RobotTimeZoneStore.h"

namespace quellarion {

std::shared_ptr<TempAndIOWaterObject> TempAndIOWaterObject::fromDictionary(
    const ValueMap& dictionary) {
    return build<TempAndIOWaterObject>(dictionary);
}

std::shared_ptr<TempAndIOWaterObject> TempAndIOWaterObject::fromArray(const ValueList& array) {
    return build<TempAndIOWaterObject>(array);
}

const FieldList<TempAndIOWaterObject>& TempAndIOWaterObject::fields() {
    static const FieldList<TempAndIOWaterObject> list{
        field<&TempAndIOWaterObject::timeStamp>("timeStamp"),
        field<&TempAndIOWaterObject::temperature>("temperature"),
        field<&TempAndIOWaterObject::inWaterStatus>("inWaterStatus"),
        field<&TempAndIOWaterObject::measuring>("measuring"),
    };
    return list;
}

void TempAndIOWaterObject::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

NumberValue TempAndIOWaterObject::shiftTimeStamp(const std::optional<NumberValue>& timeStamp) {
    if (!timeStamp) {
        return NumberValue(0);
    }
    const double stamp = timeStamp->doubleValue();
    if (!std::isfinite(stamp) || !(stamp > 0)) {
        return NumberValue(0);
    }
    const int zone = RobotTimeZoneStore::zoneOrDeviceOffset();
    // The zone counts in units of 60 stamp units, as minutes do against seconds. With a stamp of
    // 1700000000 and a zone of 120, 7200 is subtracted, giving 1699992800; a negative zone moves
    // the stamp forward.
    return NumberValue(stamp - 60.0 * zone);
}

void TempAndIOWaterObject::updateModel() {
    // Nothing records that the shift was made, so call this once per reading; a second call would
    // shift the stamp again.
    timeStamp = shiftTimeStamp(timeStamp);
}

ValueMap TempAndIOWaterObject::toDict() const {
    return fields().write(*this);
}

ValueMap TempAndIOWaterObject::toDict(bool temp, bool inWat) const {
    FieldTable table;
    // This key is "timestamp", all lower case, unlike the "timeStamp" of the section form. The
    // stamp does not depend on either flag.
    table.add("timestamp", timeStamp);
    if (temp) {
        table.add("temperature", temperature).add("measuring", measuring);
    }
    if (inWat) {
        table.add("inWaterStatus", inWaterStatus);
    }
    return table.take();
}

}  // namespace quellarion
