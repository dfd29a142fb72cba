/*
 * Maps each handled command to a section name and a state class, and lets the shared shadow
 * helpers do the class check and the JSON. An object that is null or of another class gives empty
 * text, as does an unlisted command. The topic type and the request context play no part in the
 * result.
 */
#include "cloud/AwsCommandsToPwsProfileFactory.h"

#include "model/state/DelaySettingsObject.h"
#include "model/state/FeatureEnObject.h"
#include "model/state/InWatModel.h"
#include "model/state/SystemStateObject.h"
#include "model/state/WeeklySettingsObject.h"

namespace quellarion {

using detail::cloud::paramsAs;
using detail::cloud::shadowOf;

std::string AwsCommandsToPwsProfileFactory::createStringJson(const ApplicationCommand& appCommand,
                                                             std::uint8_t, TopicType,
                                                             const AwsDocumentParams& params,
                                                             const CloudRequestContext&) const {
    using C = ApplicationCommand::Case;
    switch (appCommand.kind()) {
        case C::setInWatParams:
            return shadowOf<InWatModel>(params, "inwat");
        case C::weeklyTimerSettings:
            return shadowOf<WeeklySettingsObject>(params, "weeklySettings");
        case C::isRepeatMode: {
            // The plain helper is not enough here because a member has to be removed first, so the
            // class check is made by hand before the object is dereferenced.
            const auto* weekly = paramsAs<WeeklySettingsObject>(params);
            if (!weekly) {
                return {};
            }
            ValueMap object = weekly->toDict();
            // Erased from this map alone; the settings object keeps its value, and the
            // weeklyTimerSettings row above still sends the member.
            object.erase("triggeredBy");
            return detail::cloud::shadowDocument("weeklySettings", std::move(object));
        }
        case C::delaySettings:
            return shadowOf<DelaySettingsObject>(params, "delay");
        case C::featureEnableDisable:
            return shadowOf<FeatureEnObject>(params, "featureEn");
        case C::shutdownBrisken:
        case C::startUpBrisken:
        case C::powerOnCleanMode:
            return shadowOf<SystemStateObject>(params, "systemState");
        // Same class and section as the three commands above, but the last argument moves the
        // section from "desired" to "reported".
        case C::timeZoneName:
            return shadowOf<SystemStateObject>(params, "systemState", true);
        case C::systemStatus07:
            // The status burst asks for the whole state with an empty update.
            return detail::cloud::emptyShadowDocument();
        default:
            return {};
    }
}

}  // namespace quellarion
