/*
 * Maps each handled command to a state class and to one of two message shapes. Settings become
 * shadow updates, which need nothing but the object, while joystick, quit and temperature commands
 * become request messages that also need the robot's motor unit and serial number from the
 * context. A wrong or absent object, or missing names for a request, gives empty text.
 */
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

using detail::cloud::requestOf;
using detail::cloud::shadowOf;

std::string AwsCommandsToRobotProfileFactory::createStringJson(
    const ApplicationCommand& appCommand, std::uint8_t, TopicType, const AwsDocumentParams& params,
    const CloudRequestContext& context) const {
    using C = ApplicationCommand::Case;
    switch (appCommand.kind()) {
        case C::led:
            return shadowOf<LedObject>(params, "led");
        case C::cycleTime:
            return shadowOf<CycleTimeObject>(params, "cycleInfo");
        case C::navigateMethodCleanMode:
            return shadowOf<CleaningModeObject>(params, "cleaningMode");
        case C::resetFilterIndication:
            return shadowOf<FBIObject>(params, "filterBagIndication");
        case C::laser:
            return shadowOf<LaserObject>(params, "laser");
        case C::cameraLedSettings:
            return shadowOf<CameraLedSettingsObject>(params, "cameraLedSettings");
        // From here on the rows build requests, so the same object gives no text when the context
        // lacks the motor unit or the serial number.
        case C::joystick:
            return requestOf<JoystickObject>(params, "joystick", context);
        // Shares the description "joystick" with the row above; the content taken from the
        // object's own class is what tells the two messages apart.
        case C::quitRCMode:
            return requestOf<QuitRCObject>(params, "joystick", context);
        case C::temperature:
            return requestOf<TempAndIOWaterObject>(params, "temperature", context);
        default:
            // No document for this command: it is reported as not sent rather
            // than published as an empty update that the robot ignores.
            return {};
    }
}

}  // namespace quellarion
