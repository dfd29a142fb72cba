/*
 * Renders a parsed answer as a nested dictionary for the host side. describe picks the keys from
 * the response's kind and passes the data of a command success to describeValue, which visits the
 * ResponseData variant and hands the alternative it holds to a matching small renderer. Several of
 * these renderers start from the holder's own toDict and add fields under further keys. They share
 * no state and build a new Value on each call, so they can be called in any order.
 */
#include "protocol/answers/ResponseDescription.h"

#include <memory>
#include <vector>

#include "foundation/JSONAble.h"
#include "foundation/Overloaded.h"
#include "foundation/SDKLogger.h"
#include "model/features/PWSFeatureSupportModel.h"
#include "model/features/QuickModeFeatureModel.h"
#include "model/holders/CleaningModeModel.h"
#include "model/holders/DelayModel.h"
#include "model/holders/HistoryDataFromRobot.h"
#include "model/holders/InternalPWSParamsData.h"
#include "model/holders/InternalRobotParamsData.h"
#include "model/holders/LedModel.h"
#include "model/holders/NextCycleInfoModel.h"
#include "model/holders/SystemDataFromPWS.h"
#include "model/holders/WeeklyModel.h"
#include "model/state/InWatModel.h"
#include "model/state/TempAndIOWaterObject.h"
#include "protocol/answers/PSState.h"
#include "protocol/answers/WifiNetworkObject.h"

namespace quellarion::detail {

namespace {

// Keys are the modes' enum names and values their minutes. An empty table gives an empty
// dictionary, not an empty Value.
Value cycleTimes(const CleaningModeCycleTimes& table) {
    ValueMap out;
    for (const auto& [mode, minutes] : table) {
        out.set(mode.getModeEnumName(), Value(minutes));
    }
    return Value(std::move(out));
}

// Both keys are set even when their field is absent, with an empty Value in its place. The larger
// holders below differ: they leave out the key of an optional part that is absent.
Value modeInfo(const CleaningModeInfoModel& info) {
    ValueMap out;
    out.set("mode", info.mode ? Value(info.mode->getModeEnumName()) : Value());
    out.set("cycleTime", info.cycleTime ? Value(*info.cycleTime) : Value());
    return Value(std::move(out));
}

// The host form of the live state with the fields it leaves out.
Value systemData(const SystemDataFromPWS& data) {
    ValueMap out = data.toDict();
    out.set("filterState", Value(data.filterState.toDict()));
    out.set("isSmart", Value(data.isSmart));
    // A missing key means there is no table at all, while an empty table still shows as an empty
    // dictionary.
    if (data.cleaningModes) {
        out.set("cleaningModes", cycleTimes(*data.cleaningModes));
    }
    return Value(std::move(out));
}

// Starts from the holder's own dictionary and adds only the nested models that are present, so a
// reader must expect any of the three keys to be missing.
Value pwsParams(const InternalPWSParamsData& data) {
    ValueMap out = data.toDict();
    if (data.quickModesModel) {
        out.set("quickModesModel", toValue(*data.quickModesModel));
    }
    if (data.weeklyModel) {
        // The shared pointer itself is passed, as describeValue does for its weekly alternative;
        // the two models beside it are dereferenced first.
        out.set("weeklyModel", toValue(data.weeklyModel));
    }
    if (data.delayModel) {
        out.set("delayModel", toValue(*data.delayModel));
    }
    return Value(std::move(out));
}

Value robotParams(const InternalRobotParamsData& data) {
    ValueMap out = data.toDict();
    if (data.ledModel) {
        out.set("ledModel", toValue(*data.ledModel));
    }
    return Value(std::move(out));
}

Value psState(PSState state) {
    switch (state) {
        case PSState::off:
            return Value("PSState.off");
        case PSState::on:
            return Value("PSState.on");
        case PSState::hold:
            return Value("PSState.hold");
        case PSState::programming:
            return Value("PSState.programming");
        case PSState::bist:
            return Value("PSState.bist");
    }
    // Reached only when state holds a number outside the cases above. The switch has no default,
    // so a compiler that warns about unhandled enumerators can point out a newly added state.
    return Value();
}

// A holder shared by reference; nothing for a null one.
template <class T, class F>
Value holder(const std::shared_ptr<T>& pointer, F&& form) {
    // form runs only on an existing object, so the renderers can take a plain reference and need
    // no null check of their own.
    return pointer ? form(*pointer) : Value();
}

// The visitor needs an arm for each alternative of ResponseData. A new alternative without one
// does not compile, unless it converts implicitly to the type of an existing arm, which would then
// render it.
Value describeValue(const ResponseData& value) {
    return std::visit(
        Overloaded{
            [](std::monostate) { return Value(); },
            [](const std::string& text) { return Value(text); },
            [](bool flag) { return Value(flag); },
            [](std::int64_t number) { return Value(number); },
            [](PSState state) { return psState(state); },
            [](const std::vector<WifiNetworkObject>& list) { return toValue(list); },
            [](const LedModel& led) { return toValue(led); },
            [](const DelayModel& delay) { return toValue(delay); },
            [](const QuickModeFeatureModel& quick) { return toValue(quick); },
            [](const CleaningModeInfoModel& info) { return modeInfo(info); },
            [](const CleaningModeCycleTimes& table) { return cycleTimes(table); },
            [](const NextCycleInfoModel& next) { return Value(next.toDict()); },
            [](const PWSFeatureSupportList& list) {
                ValueList out;
                for (const auto& item : list) {
                    // A null entry becomes an empty Value instead of being skipped, so the list
                    // keeps its length and the positions of its items.
                    out.push_back(item ? Value(item->toDict()) : Value());
                }
                return Value(std::move(out));
            },
            [](const std::shared_ptr<WeeklyModel>& weekly) { return toValue(weekly); },
            [](const std::shared_ptr<SystemDataFromPWS>& data) { return holder(data, systemData); },
            [](const std::shared_ptr<InternalPWSParamsData>& data) {
                return holder(data, pwsParams);
            },
            [](const std::shared_ptr<InternalRobotParamsData>& data) {
                return holder(data, robotParams);
            },
            [](const std::shared_ptr<TempAndIOWaterObject>& reading) {
                return holder(reading,
                              [](const TempAndIOWaterObject& r) { return Value(r.toDict()); });
            },
            [](const std::shared_ptr<HistoryDataFromRobot>& history) {
                return holder(history,
                              [](const HistoryDataFromRobot& h) { return Value(h.toDict()); });
            },
            [](const ValueList& list) { return Value(list); },
            [](const std::shared_ptr<InWatModel>& inWat) {
                return holder(inWat, [](const InWatModel& w) { return Value(w.toDict()); });
            },
        },
        value);
}

}  // namespace

// Relies on the kind agreeing with the optional fields: an error must carry its Errors, a success
// its profile, and a command success its command too. They are dereferenced unchecked, and doing
// that to an empty optional is undefined behaviour.
Value describe(const Response& response) {
    ValueMap out;
    switch (response.kind()) {
        case Response::Kind::error: {
            const Errors& error = *response.error();
            out.set("error", Value(error.name()));
            // The provisioning failure is looked at first, then the status. An error with neither
            // payload gets no "detail" key, so its name is all that is shown.
            if (const auto wifi = error.wifiError()) {
                out.set("detail", Value(caseName(*wifi)));
            } else if (const auto& status = error.status()) {
                out.set("detail", Value(status->description()));
            }
            break;
        }
        case Response::Kind::successText:
            out.set("success", Value(ProfileAPI::rawValue(*response.profile())));
            out.set("text", Value(response.text()));
            break;
        case Response::Kind::success:
            out.set("success", Value(ProfileAPI::rawValue(*response.profile())));
            out.set("command", Value(caseName(response.command()->kind())));
            out.set("value", describeValue(response.value()));
            break;
    }
    return Value(std::move(out));
}

}  // namespace quellarion::detail
