#include "model/state/PWSVersion.h"

namespace quellarion {

std::shared_ptr<PWSVersion> PWSVersion::fromDictionary(const ValueMap& dictionary) {
    return build<PWSVersion>(dictionary);
}

std::shared_ptr<PWSVersion> PWSVersion::fromArray(const ValueList& array) {
    return build<PWSVersion>(array);
}

void PWSVersion::readDictionary(const ValueMap& dictionary) {
    pwsHwVersion = detail::readNumber(dictionary, "pwsHwVersion");
    pwsSwVersion = detail::readText(dictionary, "pwsSwVersion");
}

ValueMap PWSVersion::toDict() const {
    return FieldTable().add("pwsHwVersion", pwsHwVersion).add("pwsSwVersion", pwsSwVersion).take();
}

}  // namespace quellarion
