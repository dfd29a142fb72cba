#include "cloud/AwsCommandsToRobotProfileFactory.h"

#include "cloud/CameraLedSettingsObject.h"
#include "model/state/CleaningModeObject.h"
#include "model/state/CycleTimeObject.h"
#include "model/state/FBIObject.h"
#include "model/state/JoystickObject.h"
#include "model/state/LaserObject.h"
#include "model/state/LedObject.h"
#include "model/state/QuitRCObject.h"
#include "model/state/TempAndIOWaterObject.h"

namespace quellarion {

namespace {

template <class T>
const T* as(const AwsDocumentParams& params) {
    return dynamic_cast<const T*>(params.get());
}

template <class T>
std::string shadow(const AwsDocumentParams& params, const char* key) {
    const T* object = as<T>(params);
    return object ? detail::cloud::shadowDocument(key, *object) : std::string();
}

template <class T>
std::string request(const AwsDocumentParams& params, const char* description,
                    const CloudRequestContext& context) {
    const T* object = as<T>(params);
    return object ? detail::cloud::requestMessage(description, *object, context) : std::string();
}

}  // namespace

std::string AwsCommandsToRobotProfileFactory::createStringJson(
    const ApplicationCommand& appCommand, std::uint8_t, TopicType, const AwsDocumentParams& params,
    const CloudRequestContext& context) const {
    using C = ApplicationCommand::Case;
    switch (appCommand.kind()) {
        case C::led:
            return shadow<LedObject>(params, "led");
        case C::cycleTime:
            return shadow<CycleTimeObject>(params, "cycleInfo");
        case C::navigateMethodCleanMode:
            return shadow<CleaningModeObject>(params, "cleaningMode");
        case C::resetFilterIndication:
            return shadow<FBIObject>(params, "filterBagIndication");
        case C::laser:
            return shadow<LaserObject>(params, "laser");
        case C::cameraLedSettings:
            return shadow<CameraLedSettingsObject>(params, "cameraLedSettings");
        case C::joystick:
            return request<JoystickObject>(params, "joystick", context);
        case C::quitRCMode:
            return request<QuitRCObject>(params, "joystick", context);
        case C::temperature:
            return request<TempAndIOWaterObject>(params, "temperature", context);
        default:
            // No document for this command: it is reported as not sent rather
            // than published as an empty update that the robot ignores.
            return {};
    }
}

}  // namespace quellarion
