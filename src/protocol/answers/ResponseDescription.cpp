#include "protocol/answers/ResponseDescription.h"

#include <memory>
#include <vector>

#include "foundation/JSONAble.h"
#include "foundation/SDKLogger.h"
#include "model/enums/PwsState.h"
#include "model/features/PWSFeatureSupportModel.h"
#include "model/features/QuickModeFeatureModel.h"
#include "model/holders/CleaningModeModel.h"
#include "model/holders/DelayModel.h"
#include "model/holders/InternalPWSParamsData.h"
#include "model/holders/InternalRobotParamsData.h"
#include "model/holders/LedModel.h"
#include "model/holders/NextCycleInfoModel.h"
#include "model/holders/SystemDataFromPWS.h"
#include "model/holders/WeeklyModel.h"
#include "model/state/TempAndIOWaterObject.h"
#include "protocol/answers/PSState.h"
#include "protocol/answers/WifiNetworkObject.h"

namespace quellarion::detail {

namespace {

template <class T>
const T* as(const std::any& value) {
    return std::any_cast<T>(&value);
}

Value cycleTimes(const CleaningModeCycleTimes& table) {
    ValueMap out;
    for (const auto& [mode, minutes] : table) {
        out.set(mode.getModeEnumName(), Value(minutes));
    }
    return Value(std::move(out));
}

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
    if (data.cleaningModes) {
        out.set("cleaningModes", cycleTimes(*data.cleaningModes));
    }
    return Value(std::move(out));
}

Value pwsParams(const InternalPWSParamsData& data) {
    ValueMap out = data.toDict();
    if (data.quickModesModel) {
        out.set("quickModesModel", toValue(*data.quickModesModel));
    }
    if (data.weeklyModel) {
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

Value describeValue(const std::any& value) {
    if (!value.has_value()) {
        return Value();
    }
    if (const auto* t = as<std::string>(value)) {
        return Value(*t);
    }
    if (const auto* b = as<bool>(value)) {
        return Value(*b);
    }
    if (const auto* i = as<std::int64_t>(value)) {
        return Value(*i);
    }
    if (const auto* i = as<int>(value)) {
        return Value(*i);
    }
    if (const auto* list = as<std::vector<WifiNetworkObject>>(value)) {
        return toValue(*list);
    }
    if (const auto* led = as<LedModel>(value)) {
        return toValue(*led);
    }
    if (const auto* weekly = as<std::shared_ptr<WeeklyModel>>(value)) {
        return toValue(*weekly);
    }
    if (const auto* delay = as<DelayModel>(value)) {
        return toValue(*delay);
    }
    if (const auto* quick = as<QuickModeFeatureModel>(value)) {
        return toValue(*quick);
    }
    if (const auto* data = as<std::shared_ptr<SystemDataFromPWS>>(value); data && *data) {
        return systemData(**data);
    }
    if (const auto* data = as<std::shared_ptr<InternalPWSParamsData>>(value); data && *data) {
        return pwsParams(**data);
    }
    if (const auto* data = as<std::shared_ptr<InternalRobotParamsData>>(value); data && *data) {
        return robotParams(**data);
    }
    if (const auto* reading = as<std::shared_ptr<TempAndIOWaterObject>>(value);
        reading && *reading) {
        return Value((*reading)->toDict());
    }
    if (const auto* next = as<NextCycleInfoModel>(value)) {
        return Value(next->toDict());
    }
    if (const auto* info = as<CleaningModeInfoModel>(value)) {
        return modeInfo(*info);
    }
    if (const auto* table = as<CleaningModeCycleTimes>(value)) {
        return cycleTimes(*table);
    }
    if (const auto* list = as<PWSFeatureSupportList>(value)) {
        ValueList out;
        for (const auto& item : *list) {
            out.push_back(item ? Value(item->toDict()) : Value());
        }
        return Value(std::move(out));
    }
    if (const auto* state = as<PwsState>(value)) {
        return Value(rawValue(*state));
    }
    if (const auto* state = as<PSState>(value)) {
        switch (*state) {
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
    }
    return Value("<" + std::string(value.type().name()) + ">");
}

}  // namespace

Value describe(const Response& response) {
    ValueMap out;
    switch (response.kind()) {
        case Response::Kind::error: {
            const Errors& error = *response.error();
            out.set("error", Value(error.name()));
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
