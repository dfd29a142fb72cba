/*
 * Maps the diagnostics object to and from a dictionary through one field list, which both
 * readDictionary() and toDict() use.
 */
#include "cloud/AWSDebugObject.h"

namespace quellarion {

std::shared_ptr<AWSDebugObject> AWSDebugObject::fromDictionary(const ValueMap& dictionary) {
    return build<AWSDebugObject>(dictionary);
}

std::shared_ptr<AWSDebugObject> AWSDebugObject::fromArray(const ValueList& array) {
    return build<AWSDebugObject>(array);
}

const FieldList<AWSDebugObject>& AWSDebugObject::fields() {
    // Built on the first call and shared by all instances afterwards. A member missing from this
    // list is neither read nor written, so a new one needs a row here as well as its declaration.
    static const FieldList<AWSDebugObject> list{
        field<&AWSDebugObject::systemTime>("systemTime"),
        field<&AWSDebugObject::dynamicFlg>("dynamicFlg"),
        field<&AWSDebugObject::weeklyNextOp>("weeklyNextOp"),
        field<&AWSDebugObject::automationMode>("automationMode"),
        field<&AWSDebugObject::WIFI_RSSI>("WIFI_RSSI"),
        field<&AWSDebugObject::dataUploadNumber>("dataUploadNumber"),
        field<&AWSDebugObject::updateTime>("updateTime"),
    };
    return list;
}

void AWSDebugObject::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

ValueMap AWSDebugObject::toDict() const {
    return fields().write(*this);
}

}  // namespace quellarion
