/*
 * Builds the state object for one outgoing command in two passes over its case: the first switch
 * takes the commands that need no arguments, the second those that read the argument list, with a
 * check for an empty list between them. getObject() runs createObj() and then picks the topic from
 * both the command's case and whether an object came back. Null is the answer for a command that
 * gets no document, while some builders return an object with a field left unset when the argument
 * does not fit.
 */
#include "cloud/AWSCommandCreator.h"

#include "cloud/CameraLedSettingsObject.h"
#include "model/state/CleaningModeObject.h"
#include "model/state/CycleTimeObject.h"
#include "model/state/DelaySettingsObject.h"
#include "model/state/FBIObject.h"
#include "model/state/FeatureEnObject.h"
#include "model/state/InWatModel.h"
#include "model/state/JoystickObject.h"
#include "model/state/LaserObject.h"
#include "model/state/LedObject.h"
#include "model/state/QuitRCObject.h"
#include "model/state/SystemData.h"
#include "model/state/SystemStateObject.h"
#include "model/state/TempAndIOWaterObject.h"
#include "model/state/WeeklySettingsObject.h"

namespace quellarion {

namespace {

// Copies the first argument out as an optional, absent when argumentAt() finds no T there. The
// callers pass the result straight to a toObject(), so that function decides what an absent model
// gives.
template <class T>
std::optional<T> first(const std::optional<CommandArguments>& args) {
    if (const T* value = argumentAt<T>(args, 0)) {
        return *value;
    }
    return std::nullopt;
}

// SystemStateObject takes its input as an argument list, so the command type is wrapped as the
// only element of one.
std::shared_ptr<SystemStateObject> systemState(SystemStateCommandType type) {
    return SystemStateObject::toObject(CommandArguments{std::move(type)});
}

bool isDynamic(ApplicationCommand::Case c) {
    using C = ApplicationCommand::Case;
    return c == C::joystick || c == C::quitRCMode || c == C::temperature ||
           c == C::uploadSystemData;
}

}  // namespace

std::pair<AwsDocumentParams, TopicType> AWSCommandCreator::getObject(
    const ApplicationCommand& by, const std::optional<CommandArguments>& from) {
    AwsDocumentParams object = createObj(by, from);
    // The object has to exist before the topic is chosen. A joystick command with an empty list
    // gives null and therefore staticTopic, although isDynamic() holds for it.
    const TopicType type =
        object && isDynamic(by.kind()) ? TopicType::dynamicTopic : TopicType::staticTopic;
    // The object is moved only here, after the test above has read it.
    return {std::move(object), type};
}

AwsDocumentParams AWSCommandCreator::createObj(const ApplicationCommand& of,
                                               const std::optional<CommandArguments>& from) {
    using C = ApplicationCommand::Case;
    // Objects made without reading the arguments.
    switch (of.kind()) {
        // Starting from an empty dictionary leaves rcMode as the one field given a value here;
        // arguments passed along with the command are ignored.
        case C::quitRCMode: {
            auto object = QuitRCObject::fromDictionary({});
            object->rcMode = "exit";
            return object;
        }
        case C::shutdownBrisken:
            return systemState(SystemStateCommandType::briskenOff());
        case C::startUpBrisken:
            return systemState(SystemStateCommandType::briskenOn());
        case C::powerOnCleanMode:
            return systemState(SystemStateCommandType::cleaningModeTurnOn());
        case C::resetFilterIndication: {
            auto object = FBIObject::fromDictionary({});
            object->resetFBI = true;
            return object;
        }
        // No field is filled in: the object made from an empty dictionary is the whole request,
        // and being non-null it sends the command to the dynamic topic.
        case C::temperature:
            return TempAndIOWaterObject::fromDictionary({});
        default:
            break;
    }
    // The cases below rely on a list with at least one element. A command that works without
    // arguments belongs in the switch above, since here an absent or empty list ends in null.
    if (!from || from->empty()) {
        return nullptr;
    }
    switch (of.kind()) {
        case C::joystick:
            return JoystickObject::toObject(from);
        case C::led:
            return LedObject::toObject(first<LedModel>(from));
        // argumentAt() gives a pointer to the shared pointer held in the list, so the result
        // shares the caller's InWatModel instead of copying it. A null shared pointer in the list
        // comes out as null too.
        case C::setInWatParams: {
            const auto* model = argumentAt<std::shared_ptr<InWatModel>>(from, 0);
            return model ? *model : nullptr;
        }
        // The object is returned even when the first argument is not a float; cycleTime is then
        // left as the empty dictionary made it, so a non-null result does not prove that a time
        // was set.
        case C::cycleTime: {
            auto object = CycleTimeObject::fromDictionary({});
            if (const float* time = argumentAt<float>(from, 0)) {
                object->cycleTime = NumberValue::from(Value(*time));
            }
            return object;
        }
        // As with cycleTime, a missing model or a model without a mode still gives an object, only
        // without the mode text.
        case C::navigateMethodCleanMode: {
            auto object = CleaningModeObject::fromDictionary({});
            const auto* info = argumentAt<CleaningModeInfoModel>(from, 0);
            if (info && info->mode) {
                object->mode = info->mode->getAWSString();
            }
            return object;
        }
        case C::weeklyTimerSettings: {
            const auto* weekly = argumentAt<std::shared_ptr<WeeklyModel>>(from, 0);
            return weekly ? WeeklySettingsObject::toObject(*weekly) : nullptr;
        }
        // Reads the same WeeklyModel argument as weeklyTimerSettings, but builds the document
        // through toRepeatObject().
        case C::isRepeatMode: {
            const auto* weekly = argumentAt<std::shared_ptr<WeeklyModel>>(from, 0);
            return weekly ? WeeklySettingsObject::toRepeatObject(*weekly) : nullptr;
        }
        case C::delaySettings:
            return DelaySettingsObject::toObject(first<DelayModel>(from));
        case C::featureEnableDisable:
            return FeatureEnObject::toObject(first<QuickModeFeatureModel>(from));
        case C::laser:
            return LaserObject::toObject(first<LaserModel>(from));
        case C::uploadSystemData:
            return SystemData::toObject(from);
        case C::timeZoneName: {
            const auto* name = argumentAt<std::string>(from, 0);
            return name ? systemState(SystemStateCommandType::timeZoneName(*name)) : nullptr;
        }
        // Unlike cycleTime, a first argument that is not a std::int64_t gives null here, before an
        // object is made.
        case C::cameraLedSettings: {
            const auto* intensity = argumentAt<std::int64_t>(from, 0);
            if (!intensity) {
                return nullptr;
            }
            auto object = CameraLedSettingsObject::fromDictionary({});
            object->ledIntensity = NumberValue(*intensity);
            return object;
        }
        default:
            return nullptr;
    }
}

}  // namespace quellarion
