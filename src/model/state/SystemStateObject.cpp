/*
 * Holds the system state in two roles: readDictionary fills it from a received section, and
 * toObject builds an outgoing one from a command. updateModel follows a read and compares the
 * received zone name with the device's. toDict writes either form, so an outgoing request contains
 * just the field its command set.
 */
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

void SystemStateObject::readDictionary(const ValueMap& dictionary) {
    pwsState = detail::readText(dictionary, "pwsState");
    robotState = detail::readText(dictionary, "robotState");
    robotType = detail::readText(dictionary, "robotType");
    isBusy = detail::readNumber(dictionary, "isBusy");
    rTurnOnCount = detail::readNumber(dictionary, "rTurnOnCount");
    timeZone = detail::readNumber(dictionary, "timeZone");
    timeZoneName = detail::readText(dictionary, "timeZoneName");
}

void SystemStateObject::updateModel() {
    // The runtime must already provide a DeviceCalendar layer when this runs.
    const std::string deviceZone =
        platform::Runtime::current().layer<platform::DeviceCalendar>()->zoneIdentifier();
    if (timeZoneName && *timeZoneName == deviceZone) {
        needToSetTimeZoneName = false;
        return;
    }
    // The received name is overwritten, so a second call finds the names equal. With "Europe/Rome"
    // received on a device in "Asia/Tokyo", the first call sets the flag to true and the next sets
    // it to false; read the flag before calling again.
    needToSetTimeZoneName = true;
    timeZoneName = deviceZone;
}

std::shared_ptr<SystemStateObject> SystemStateObject::toObject(
    const std::optional<CommandArguments>& from) {
    if (!from) {
        return nullptr;
    }
    auto object = std::make_shared<SystemStateObject>();
    const auto* command = argumentAt<SystemStateCommandType>(from, 0);
    // A missing or mistyped command still yields an object, so callers cannot take a non-null
    // result as proof that a request was set.
    if (command == nullptr) {
        return object;
    }
    // There is no default branch: a kind added to the enum needs its own case, or the object comes
    // back with no field set.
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
    return FieldTable()
        .add("pwsState", pwsState)
        .add("robotState", robotState)
        .add("robotType", robotType)
        .add("isBusy", isBusy)
        .add("rTurnOnCount", rTurnOnCount)
        .add("timeZone", timeZone)
        .add("timeZoneName", timeZoneName)
        .add("needToSetTimeZoneName", needToSetTimeZoneName)
        .take();
}

}  // namespace quellarion
