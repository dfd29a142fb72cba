#include "model/state/SystemStateObject.h"

#include "platform/DeviceCalendar.h"
#include "platform/Runtime.h"

namespace quellarion {

std::shared_ptr<SystemStateObject> SystemStateObject::fromDictionary(const ValueMap& dictionary) {
    return build<SystemStateObject>(dictionary);
}

std::shared_ptr<SystemStateObject> SystemStateObject::fromArray(const ValueList& array) {
    return build<SystemStateObject>(array);
}

const FieldList<SystemStateObject>& SystemStateObject::fields() {
    static const FieldList<SystemStateObject> list{
        field<&SystemStateObject::pwsState>("pwsState"),
        field<&SystemStateObject::robotState>("robotState"),
        field<&SystemStateObject::robotType>("robotType"),
        field<&SystemStateObject::isBusy>("isBusy"),
        field<&SystemStateObject::rTurnOnCount>("rTurnOnCount"),
        field<&SystemStateObject::timeZone>("timeZone"),
        field<&SystemStateObject::timeZoneName>("timeZoneName"),
        writtenField<&SystemStateObject::needToSetTimeZoneName>("needToSetTimeZoneName"),
    };
    return list;
}

void SystemStateObject::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

void SystemStateObject::updateModel() {
    const std::string deviceZone =
        platform::Runtime::current().layer<platform::DeviceCalendar>()->zoneIdentifier();
    if (timeZoneName && *timeZoneName == deviceZone) {
        needToSetTimeZoneName = false;
        return;
    }
    needToSetTimeZoneName = true;
    timeZoneName = deviceZone;
}

std::shared_ptr<SystemStateObject> SystemStateObject::toObject(
    const std::optional<CommandArguments>& from) {
    if (!from) {
        return nullptr;
    }
    auto object = SystemStateObject::fromDictionary(ValueMap{});
    const auto* command = argumentAt<SystemStateCommandType>(from, 0);
    if (command == nullptr) {
        return object;
    }
    switch (command->kind()) {
        case SystemStateCommandType::Kind::briskenOn:
            object->pwsState = "on";
            break;
        case SystemStateCommandType::Kind::briskenOff:
            object->pwsState = "off";
            break;
        case SystemStateCommandType::Kind::cleaningModeTurnOn:
            object->pwsState = "onCleanMode";
            break;
        case SystemStateCommandType::Kind::timeZoneName:
            object->timeZoneName = command->tzName();
            break;
    }
    return object;
}

ValueMap SystemStateObject::toDict() const {
    return fields().write(*this);
}

}  // namespace quellarion
