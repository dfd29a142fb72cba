#include "cloud/AwsCommandsToPwsProfileFactory.h"

#include "model/state/DelaySettingsObject.h"
#include "model/state/FeatureEnObject.h"
#include "model/state/InWatModel.h"
#include "model/state/SystemStateObject.h"
#include "model/state/WeeklySettingsObject.h"

namespace quellarion {

namespace {

template <class T>
const T* as(const AwsDocumentParams& params) {
    return dynamic_cast<const T*>(params.get());
}

template <class T>
std::string shadow(const AwsDocumentParams& params, const char* key, bool reported = false) {
    const T* object = as<T>(params);
    return object ? detail::cloud::shadowDocument(key, *object, reported) : std::string();
}

}  // namespace

std::string AwsCommandsToPwsProfileFactory::createStringJson(const ApplicationCommand& appCommand,
                                                             std::uint8_t, TopicType,
                                                             const AwsDocumentParams& params,
                                                             const CloudRequestContext&) const {
    using C = ApplicationCommand::Case;
    switch (appCommand.kind()) {
        case C::setInWatParams:
            return shadow<InWatModel>(params, "inwat");
        case C::weeklyTimerSettings:
            return shadow<WeeklySettingsObject>(params, "weeklySettings");
        case C::isRepeatMode: {
            const auto* weekly = as<WeeklySettingsObject>(params);
            if (!weekly) {
                return {};
            }
            ValueMap object = weekly->toDict();
            object.erase("triggeredBy");
            return detail::cloud::shadowDocument("weeklySettings", std::move(object));
        }
        case C::delaySettings:
            return shadow<DelaySettingsObject>(params, "delay");
        case C::featureEnableDisable:
            return shadow<FeatureEnObject>(params, "featureEn");
        case C::shutdownBrisken:
        case C::startUpBrisken:
        case C::powerOnCleanMode:
            return shadow<SystemStateObject>(params, "systemState");
        case C::timeZoneName:
            return shadow<SystemStateObject>(params, "systemState", true);
        case C::systemStatus07:
            // The status burst asks for the whole state with an empty update.
            return detail::cloud::emptyShadowDocument();
        default:
            return {};
    }
}

}  // namespace quellarion
