// The cloud service manager's side of the parser: what each parsed state object
// changes in the cloud set of state holders, the held commands and the reports.
#include <chrono>

#include "cloud/AWSDebugObject.h"
#include "cloud/AwsServiceManager.h"
#include "cloud/CameraLedSettingsObject.h"
#include "cloud/DynamicTopicsObject.h"
#include "model/link/CloudLinkState.h"
#include "model/state/CleaningModeObject.h"
#include "model/state/CleaningModesObject.h"
#include "model/state/ConnectionStatusObject.h"
#include "model/state/CycleTimeObject.h"
#include "model/state/DelaySettingsObject.h"
#include "model/state/FBIObject.h"
#include "model/state/FWVersionObject.h"
#include "model/state/FeatureEnObject.h"
#include "model/state/InWatModel.h"
#include "model/state/LedObject.h"
#include "model/state/NavModeObject.h"
#include "model/state/NextCycleInfoObject.h"
#include "model/state/PWSVersion.h"
#include "model/state/RobotVersion.h"
#include "model/state/SystemStateObject.h"
#include "model/state/TempAndIOWaterObject.h"
#include "model/state/WeeklySettingsObject.h"
#include "model/state/WifiObject.h"
#include "model/time/RobotDate.h"
#include "model/time/RobotTimeZoneStore.h"
#include "platform/DeviceCalendar.h"
#include "platform/Runtime.h"
#include "protocol/session/ControllerLink.h"

namespace quellarion {

namespace {

bool isNumberOne(const std::optional<NumberValue>& n) {
    return n && n->doubleValue() == 1.0;
}

// The day number of an instant in the host device's own zone.
std::int64_t deviceDay(platform::DeviceCalendar& calendar, Instant at) {
    const auto local = at.time_since_epoch() + calendar.zoneOffset(at);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(local).count();
    return seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
}

}  // namespace

void AwsServiceManager::parseObject(const std::shared_ptr<AWSObjectBase>& obj) {
    if (!obj) {
        return;
    }
    AWSObjectBase* o = obj.get();
    if (auto* s = dynamic_cast<SystemStateObject*>(o)) {
        applySystemState(*s);
    } else if (auto* c = dynamic_cast<ConnectionStatusObject*>(o)) {
        const bool connected = isNumberOne(c->connected);
        isPWSConnected = connected;
        systemData->updateWithObject(std::string(connected ? "DF" : "NDF"));
    } else if (auto* f = dynamic_cast<FBIObject*>(o)) {
        systemData->updateWithObject(f->currentFilterState.value_or(FilterState::notExists()));
    } else if (auto* n = dynamic_cast<NextCycleInfoObject*>(o)) {
        systemData->updateWithObject(n->nextCycleInfoModel.value_or(NextCycleInfoModel()));
    } else if (auto* m = dynamic_cast<CleaningModeObject*>(o)) {
        systemData->updateWithObject(m->currentCleaningMode.value_or(CleaningModeInfoModel()));
    } else if (auto* nav = dynamic_cast<NavModeObject*>(o)) {
        systemData->isSmart = isNumberOne(nav->isSmart);
    } else if (auto* cycle = dynamic_cast<CycleTimeObject*>(o)) {
        if (cycle->cleaningModeInfoModel) {
            systemData->updateWithObject(*cycle->cleaningModeInfoModel);
        }
        if (cycle->currentCycleInfoModel) {
            systemData->updateWithObject(*cycle->currentCycleInfoModel);
        }
    } else if (auto* modes = dynamic_cast<CleaningModesObject*>(o)) {
        systemData->updateWithObject(modes->toModel());
    } else if (auto* led = dynamic_cast<LedObject*>(o)) {
        internalRobotData->ledModel = led->currentLedMode.value_or(LedModel());
    } else if (auto* weekly = dynamic_cast<WeeklySettingsObject*>(o)) {
        internalPwsData->weeklyModel = weekly->weeklyData;
        CloudLinkState::current()->setTempWeeklyModel(weekly->weeklyData);
    } else if (auto* delay = dynamic_cast<DelaySettingsObject*>(o)) {
        internalPwsData->delayModel = delay->delayModel.value_or(DelayModel());
    } else if (auto* versions = dynamic_cast<FWVersionObject*>(o)) {
        if (versions->pwsVersion && versions->pwsVersion->pwsSwVersion && versions->robotVersion &&
            versions->robotVersion->muSwVersion) {
            internalRobotData->robotSWVersion = *versions->robotVersion->muSwVersion;
            internalPwsData->pwsSWVersion = *versions->pwsVersion->pwsSwVersion;
        }
    } else if (auto* feature = dynamic_cast<FeatureEnObject*>(o)) {
        internalPwsData->createModel(feature->bits);
    } else if (auto* wifi = dynamic_cast<WifiObject*>(o)) {
        internalPwsData->robotCurrentWifiNetwork = wifi->netName;
    } else if (auto* topics = dynamic_cast<DynamicTopicsObject*>(o)) {
        subscribeToDynamicTopic(topics->dynamicTopicPath);
    } else if (auto* debug = dynamic_cast<AWSDebugObject*>(o)) {
        if (debug->WIFI_RSSI) {
            if (auto rssi = debug->WIFI_RSSI->truncatedInteger()) {
                systemData->updateWithObject(*rssi);
            }
        }
        if (debug->systemTime) {
            if (auto time = debug->systemTime->truncatedInteger()) {
                internalPwsData->systemTime = *time;
            }
        }
    } else if (std::dynamic_pointer_cast<TempAndIOWaterObject>(obj)) {
        if (auto delegate = responseDelegate.lock()) {
            delegate->observeDataResponse(ApplicationCommand::Case::temperature,
                                          std::static_pointer_cast<TempAndIOWaterObject>(obj),
                                          StatusCode(StatusCode::Case::Success));
        }
    } else if (auto inWat = std::dynamic_pointer_cast<InWatModel>(obj)) {
        applyInWat(inWat);
    }
    // Errors, laser, camera light, map and location states, UTC, joystick,
    // coordinates and system data change nothing here.
}

void AwsServiceManager::applySystemState(const SystemStateObject& s) {
    updateTimeZoneNameIfNeeded(s);
    const bool hasState = s.pwsState || s.robotState;
    if (hasState) {
        const RobotState robot =
            s.robotState ? robotStateFromRawValue(*s.robotState).value_or(RobotState::unknown)
                         : RobotState::unknown;
        systemData->updateWithObject(robot);
        const PwsState pws = s.pwsState
                                 ? pwsStateFromRawValue(*s.pwsState).value_or(PwsState::unknown)
                                 : PwsState::unknown;
        checkWeeklyDataChangeInRepetMode(pws);
        systemData->updateWithObject(pws);
        const bool busy = s.isBusy && s.isBusy->boolValue();
        systemData->updateWithObject(std::string(busy ? "isBusy" : "NisBusy"));
    } else if (s.isBusy) {
        // An object with only some members still carries them.
        systemData->updateWithObject(std::string(s.isBusy->boolValue() ? "isBusy" : "NisBusy"));
    }
    if (s.rTurnOnCount) {
        if (auto n = s.rTurnOnCount->truncatedInteger();
            n && *n > internalRobotData->robotTurnOnCount) {
            internalRobotData->robotTurnOnCount = *n;
            internalRobotData->didUpdateTurnOnCount = true;
        }
    }
    if (s.timeZone) {
        if (auto zone = s.timeZone->truncatedInteger(); zone && RobotTimeZoneStore::isZone(*zone)) {
            internalPwsData->robotTimeZone = static_cast<int>(*zone);
            RobotTimeZoneStore::store(*zone);
        }
    }
    // Without a zone the stored one stays: an object that omits it says nothing
    // about the zone.
}

void AwsServiceManager::updateTimeZoneNameIfNeeded(const SystemStateObject& sysState) {
    if (!sysState.timeZoneName || !sysState.needToSetTimeZoneName.value_or(false)) {
        return;
    }
    auto link = ControllerLink::current();
    if (!link->sdkMovedFromBleToWifi()) {
        return;
    }
    link->setSdkMovedFromBleToWifi(false);
    PendingAppCommands entry{ApplicationCommand::Case::timeZoneName,
                             CommandArguments{*sysState.timeZoneName}, nullptr, nullptr,
                             m_queue.clock().now()};
    pendingCommands.push_back(std::move(entry));
}

void AwsServiceManager::checkWeeklyDataChangeInRepetMode(PwsState newPwsState) {
    auto state = CloudLinkState::current();
    auto current = state->tempWeeklyModel();
    if (!current || !current->isInRepeatMode.value_or(false) || !current->operations) {
        return;
    }
    if (systemData->pwsState != PwsState::holdWeekly || newPwsState != PwsState::on) {
        return;
    }
    auto now = RobotDate::make();
    const auto H = now->hour();
    const auto M = now->minute();
    if (!H || !M) {
        return;
    }
    auto calendar = platform::Runtime::current().layer<platform::DeviceCalendar>();
    const std::int64_t today = deviceDay(*calendar, calendar->now());
    // The model is replaced whole, never changed in place.
    auto updated = current->copy();
    bool changed = false;
    const auto& operations = *updated->operations;
    for (std::size_t i = 0; i < operations.size(); ++i) {
        const auto op = operations[i];
        if (!op || !op->isEnabled.value_or(false) || !op->date || !op->date->value() ||
            deviceDay(*calendar, *op->date->value()) != today) {
            continue;
        }
        const auto d = op->day();
        const auto h = op->hours();
        const auto m = op->minutes();
        if (!d || !h || !m || !op->cleaningMode) {
            continue;
        }
        const int hh = (*h >= 0 && *h <= 23) ? *h : 0;
        const int mm = (*m >= 0 && *m <= 59) ? *m : 0;
        auto next = RobotDate::make(*d, hh, mm);
        if (!next || !next->value()) {
            continue;
        }
        if (*h < *H || (*h == *H && *m <= *M)) {
            updated->updateOperation(
                i, std::make_shared<TaskOperation>(op->cleaningMode, RobotDate::make(next->value()),
                                                   op->isEnabled));
            changed = true;
            continue;
        }
        break;
    }
    if (changed) {
        state->setTempWeeklyModel(updated);
    }
}

void AwsServiceManager::applyInWat(const std::shared_ptr<InWatModel>& w) {
    preholdNeedToBeSet = w->needToSetPrehold;
    if (preholdNeedToBeSet) {
        const auto isTemperature = [](const PendingAppCommands& e) {
            return ApplicationCommand::sameType(e.appCommand,
                                                ApplicationCommand::Case::temperature);
        };
        const auto isPrehold = [](const PendingAppCommands& e) {
            return ApplicationCommand::sameType(e.appCommand,
                                                ApplicationCommand::Case::setInWatParams);
        };
        if (std::any_of(pendingCommands.begin(), pendingCommands.end(), isTemperature) &&
            std::none_of(pendingCommands.begin(), pendingCommands.end(), isPrehold)) {
            auto m = InWatModel::make();
            pendingCommands.push_front(PendingAppCommands{ApplicationCommand::setInWatParams(m),
                                                          CommandArguments{m}, nullptr, nullptr,
                                                          m_queue.clock().now()});
        }
    }
    if (auto delegate = responseDelegate.lock()) {
        delegate->observeDataResponse(ApplicationCommand::setInWatParams(InWatModel::make()), w,
                                      StatusCode(StatusCode::Case::Success));
    }
}

}  // namespace quellarion
