/*
 * Converts the typed data of a robot's response into the generic Value given to the host, or into
 * nothing. filterReturnDataBy comes first: it checks the robot's features for the commands that
 * depend on them and passes the rest to hostValue, which converts by the type held and knows
 * nothing of commands or features. An empty optional means there is no data to hand over, which
 * differs from a Value that is itself empty.
 */
#include "controller/AcknowledgementData.h"

#include "foundation/JSONAble.h"
#include "foundation/Overloaded.h"
#include "model/features/FeatureType.h"
#include "model/holders/HistoryDataFromRobot.h"
#include "model/holders/InternalPWSParamsData.h"
#include "model/holders/InternalRobotParamsData.h"
#include "model/holders/SystemDataFromPWS.h"
#include "model/holders/WeeklyModel.h"
#include "model/state/InWatModel.h"
#include "model/state/TempAndIOWaterObject.h"

namespace quellarion::detail {

namespace {

bool has(const RobotFeatures& features, FeatureType type) {
    // Only the presence of the feature counts; its contents are not looked at.
    return features.getFeature(type) != nullptr;
}

// Shared by the pointer alternatives of ResponseData, so a null pointer gives no data and is never
// dereferenced.
template <class T>
std::optional<Value> dictOf(const std::shared_ptr<T>& object) {
    if (!object) {
        return std::nullopt;
    }
    return Value(object->toDict());
}

}  // namespace

std::optional<Value> filterReturnDataBy(AppCommand appCommand, const ResponseData& data,
                                        const std::shared_ptr<RobotFeatures>& robotFeatures) {
    // Without a feature set nothing is returned for any command, even one that needs no feature.
    if (!robotFeatures || std::holds_alternative<std::monostate>(data)) {
        return std::nullopt;
    }
    const bool temp = has(*robotFeatures, FeatureType::temperature);
    const bool inWat = has(*robotFeatures, FeatureType::in_out_water);
    switch (appCommand) {
        case AppCommand::temperature: {
            const auto* reading = std::get_if<std::shared_ptr<TempAndIOWaterObject>>(&data);
            // Data of another type, a null reading and a robot with neither feature all end the
            // same way. The pointer from get_if must be tested before the shared pointer it leads
            // to.
            if (!reading || !*reading || (!temp && !inWat)) {
                return std::nullopt;
            }
            // Both flags go along, so the reading can build its dictionary for the features this
            // robot has. hostValue would call toDict without them.
            return Value((*reading)->toDict(temp, inWat));
        }
        case AppCommand::setInWaterFeature:
            // Groups as (temp || inWat) ? ... : ..., so either feature is enough.
            return temp || inWat ? hostValue(data) : std::nullopt;
        default:
            return hostValue(data);
    }
}

std::optional<Value> hostValue(const ResponseData& data) {
    // The held type picks the handler, and a ResponseData alternative that no handler accepts
    // stops the build. A new alternative therefore needs its own handler here.
    return std::visit(
        Overloaded{
            [](std::monostate) -> std::optional<Value> { return std::nullopt; },
            [](const std::string& text) -> std::optional<Value> { return Value(text); },
            [](bool flag) -> std::optional<Value> { return Value(flag); },
            [](std::int64_t number) -> std::optional<Value> { return Value(number); },
            [](PSState state) -> std::optional<Value> {
                // Widened to 64 bits so that a state reaches the host as the same kind of number
                // as the plain integer above.
                return Value(static_cast<std::int64_t>(rawValue(state)));
            },
            [](const std::vector<WifiNetworkObject>& list) -> std::optional<Value> {
                return toValue(list);
            },
            [](const LedModel& led) -> std::optional<Value> { return Value(led.toDict()); },
            [](const DelayModel& delay) -> std::optional<Value> { return Value(delay.toDict()); },
            [](const QuickModeFeatureModel& quick) -> std::optional<Value> {
                return Value(quick.toDict());
            },
            [](const CleaningModeInfoModel& info) -> std::optional<Value> {
                ValueMap out;
                // Both keys are set whatever the model holds; a missing mode or time becomes an
                // empty Value, so the host can count on finding the keys.
                out.set("mode", info.mode ? Value(info.mode->getModeEnumName()) : Value());
                out.set("cycleTime", info.cycleTime ? Value(*info.cycleTime) : Value());
                return Value(std::move(out));
            },
            [](const CleaningModeCycleTimes& table) -> std::optional<Value> {
                ValueMap out;
                for (const auto& [mode, minutes] : table) {
                    // Keyed by the mode's name and not its raw value, the same naming as "mode" in
                    // the handler above.
                    out.set(mode.getModeEnumName(), Value(minutes));
                }
                return Value(std::move(out));
            },
            [](const NextCycleInfoModel& next) -> std::optional<Value> {
                return Value(next.toDict());
            },
            [](const PWSFeatureSupportList& list) -> std::optional<Value> {
                ValueList out;
                for (const auto& item : list) {
                    // A null entry becomes an empty Value instead of being skipped, so positions
                    // are kept: a list of A, null, B gives three values with B still third.
                    out.push_back(item ? Value(item->toDict()) : Value());
                }
                return Value(std::move(out));
            },
            [](const std::shared_ptr<WeeklyModel>& weekly) { return dictOf(weekly); },
            [](const std::shared_ptr<SystemDataFromPWS>& state) { return dictOf(state); },
            [](const std::shared_ptr<InternalPWSParamsData>& pws) { return dictOf(pws); },
            [](const std::shared_ptr<InternalRobotParamsData>& robot) { return dictOf(robot); },
            [](const std::shared_ptr<TempAndIOWaterObject>& reading) { return dictOf(reading); },
            [](const std::shared_ptr<HistoryDataFromRobot>& history) { return dictOf(history); },
            [](const ValueList& list) -> std::optional<Value> { return Value(list); },
            [](const std::shared_ptr<InWatModel>& inWat) { return dictOf(inWat); },
        },
        data);
}

}  // namespace quellarion::detail
