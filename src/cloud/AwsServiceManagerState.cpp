// The cloud service manager's side of the parser: what each parsed state object
// changes in the cloud set of state holders, the held commands and the reports.
#include <chrono>

#include "cloud/AWSDebugObject.h"
#include "cloud/AwsServiceManager.h"
#include "cloud/CameraLedSettingsObject.h"
#include "cloud/DynamicTopicsObject.h"
#include "foundation/Overloaded.h"
#include "model/holders/HistoryDataFromRobot.h"
#include "model/holders/InternalPWSParamsData.h"
#include "model/holders/InternalRobotParamsData.h"
#include "model/holders/SystemDataFromPWS.h"
#include "model/link/CloudLinkState.h"
#include "model/state/CleaningModeObject.h"
#include "model/state/CleaningModesObject.h"
#include "model/state/ConnectionStatusObject.h"
#include "model/state/CoordinatesObject.h"
#include "model/state/CycleTimeObject.h"
#include "model/state/DelaySettingsObject.h"
#include "model/state/FBIObject.h"
#include "model/state/FWVersionObject.h"
#include "model/state/FeatureEnObject.h"
#include "model/state/InWatModel.h"
#include "model/state/LaserObject.h"
#include "model/state/LedObject.h"
#include "model/state/LocationFileStateObject.h"
#include "model/state/MapStateObject.h"
#include "model/state/NavModeObject.h"
#include "model/state/NextCycleInfoObject.h"
#include "model/state/OnlineLocationEnabledObject.h"
#include "model/state/PWSErrorObject.h"
#include "model/state/PWSVersion.h"
#include "model/state/RobotErrorObject.h"
#include "model/state/RobotVersion.h"
#include "model/state/SystemData.h"
#include "model/state/SystemStateObject.h"
#include "model/state/TempAndIOWaterObject.h"
#include "model/state/UTCObject.h"
#include "model/state/WeeklySettingsObject.h"
#include "model/state/WifiObject.h"
#include "model/time/RobotDate.h"
#include "model/time/RobotTimeZoneStore.h"
#include "platform/DeviceCalendar.h"
#include "platform/Runtime.h"
#include "protocol/session/ControllerLink.h"
#include "protocol/session/ResponseManagerProtocol.h"

namespace quellarion {

namespace {

// Exactly 1 counts as true; an absent number, 0 or 2 all count as false, so a flag the document
// leaves out reads as off.
bool isNumberOne(const std::optional<NumberValue>& n) {
    return n && n->doubleValue() == 1.0;
}

// The day number of an instant in the host device's own zone.
std::int64_t deviceDay(platform::DeviceCalendar& calendar, Instant at) {
    // The zone offset is added before dividing, so the day number changes at local midnight rather
    // than at midnight UTC.
    const auto local = at.time_since_epoch() + calendar.zoneOffset(at);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(local).count();
    // Integer division rounds toward zero, so seconds before 1970 are shifted first to round down:
    // -1 gives (-1 - 86399) / 86400 = -1, while plain division would give 0 and merge that day
    // with the next.
    return seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
}

}  // namespace

// Dispatches on the kind of object held in the variant. For most kinds a missing member resets the
// holder to a default value, while cycle times, versions and debug values leave the holder as it
// was when their member is missing.
void AwsServiceManager::parseObject(const CloudStateObject& obj) {
    // A null pointer of whichever kind is dropped here, which lets the handlers below dereference
    // their object without a check of their own.
    if (std::visit([](const auto& object) { return object == nullptr; }, obj)) {
        return;
    }
    // Each kind has its own entry, so a new kind does not compile until it is handled here.
    std::visit(
        Overloaded{
            [this](const std::shared_ptr<SystemStateObject>& s) { applySystemState(*s); },
            [this](const std::shared_ptr<ConnectionStatusObject>& c) {
                const bool connected = isNumberOne(c->connected);
                isPWSConnected = connected;
                // The connection state reaches systemData as a text code, so the string overload
                // of updateWithObject() has to be chosen; the same overload takes the busy codes
                // in applySystemState().
                systemData->updateWithObject(std::string(connected ? "DF" : "NDF"));
            },
            [this](const std::shared_ptr<FBIObject>& f) {
                systemData->updateWithObject(
                    f->currentFilterState.value_or(FilterState::notExists()));
            },
            [this](const std::shared_ptr<NextCycleInfoObject>& n) {
                systemData->updateWithObject(n->nextCycleInfoModel.value_or(NextCycleInfoModel()));
            },
            [this](const std::shared_ptr<CleaningModeObject>& m) {
                systemData->updateWithObject(
                    m->currentCleaningMode.value_or(CleaningModeInfoModel()));
            },
            [this](const std::shared_ptr<NavModeObject>& nav) {
                systemData->isSmart = isNumberOne(nav->isSmart);
            },
            [this](const std::shared_ptr<CycleTimeObject>& cycle) {
                // The two parts are independent: an object with only one of them updates that one
                // and keeps the other as last received.
                if (cycle->cleaningModeInfoModel) {
                    systemData->updateWithObject(*cycle->cleaningModeInfoModel);
                }
                if (cycle->currentCycleInfoModel) {
                    systemData->updateWithObject(*cycle->currentCycleInfoModel);
                }
            },
            [this](const std::shared_ptr<CleaningModesObject>& modes) {
                systemData->updateWithObject(modes->toModel());
            },
            [this](const std::shared_ptr<LedObject>& led) {
                internalRobotData->ledModel = led->currentLedMode.value_or(LedModel());
            },
            [this](const std::shared_ptr<WeeklySettingsObject>& weekly) {
                internalPwsData->weeklyModel = weekly->weeklyData;
                // This second reference is the one checkWeeklyDataChangeInRepetMode() reads and
                // replaces when passed tasks move on; internalPwsData->weeklyModel is not touched
                // there.
                CloudLinkState::current()->setTempWeeklyModel(weekly->weeklyData);
            },
            [this](const std::shared_ptr<DelaySettingsObject>& delay) {
                internalPwsData->delayModel = delay->delayModel.value_or(DelayModel());
            },
            [this](const std::shared_ptr<FWVersionObject>& versions) {
                // The two versions are stored as a pair. If either one is missing, neither
                // changes, so the holders don't end up mixing a new version with an older partner.
                if (versions->pwsVersion && versions->pwsVersion->pwsSwVersion &&
                    versions->robotVersion && versions->robotVersion->muSwVersion) {
                    internalRobotData->robotSWVersion = *versions->robotVersion->muSwVersion;
                    internalPwsData->pwsSWVersion = *versions->pwsVersion->pwsSwVersion;
                }
            },
            [this](const std::shared_ptr<FeatureEnObject>& feature) {
                internalPwsData->createModel(feature->bits);
            },
            [this](const std::shared_ptr<WifiObject>& wifi) {
                internalPwsData->robotCurrentWifiNetwork = wifi->netName;
            },
            [this](const std::shared_ptr<DynamicTopicsObject>& topics) {
                subscribeToDynamicTopic(topics->dynamicTopicPath);
            },
            [this](const std::shared_ptr<AWSDebugObject>& debug) {
                if (debug->WIFI_RSSI) {
                    // A number that yields no integer is ignored, and the last signal strength
                    // stays; the system time below follows the same rule.
                    if (auto rssi = debug->WIFI_RSSI->truncatedInteger()) {
                        systemData->updateWithObject(*rssi);
                    }
                }
                if (debug->systemTime) {
                    if (auto time = debug->systemTime->truncatedInteger()) {
                        internalPwsData->systemTime = *time;
                    }
                }
            },
            [this](const std::shared_ptr<TempAndIOWaterObject>& temperature) {
                // The reading is only passed on, not stored in the holders here, so it is lost
                // when the delegate no longer exists.
                if (auto delegate = responseDelegate.lock()) {
                    delegate->observeDataResponse(ApplicationCommand::Case::temperature,
                                                  temperature,
                                                  StatusCode(StatusCode::Case::Success));
                }
            },
            [this](const std::shared_ptr<InWatModel>& inWat) { applyInWat(inWat); },
            // Errors, laser, camera light, map and location states, UTC,
            // coordinates and system data change nothing here.
            [](const std::shared_ptr<RobotErrorObject>&) {},
            [](const std::shared_ptr<PWSErrorObject>&) {},
            [](const std::shared_ptr<LaserObject>&) {},
            [](const std::shared_ptr<CameraLedSettingsObject>&) {},
            [](const std::shared_ptr<MapStateObject>&) {},
            [](const std::shared_ptr<LocationFileStateObject>&) {},
            [](const std::shared_ptr<OnlineLocationEnabledObject>&) {},
            [](const std::shared_ptr<UTCObject>&) {},
            [](const std::shared_ptr<CoordinatesObject>&) {},
            [](const std::shared_ptr<SystemData>&) {},
        },
        obj);
}

void AwsServiceManager::applySystemState(const SystemStateObject& s) {
    updateTimeZoneNameIfNeeded(s);
    // One state is enough to enter the branch, and the one that is missing or has an unrecognised
    // raw value becomes unknown. An object with only pwsState therefore also sets the robot state
    // to unknown.
    const bool hasState = s.pwsState || s.robotState;
    if (hasState) {
        const RobotState robot =
            s.robotState ? robotStateFromRawValue(*s.robotState).value_or(RobotState::unknown)
                         : RobotState::unknown;
        systemData->updateWithObject(robot);
        const PwsState pws = s.pwsState
                                 ? pwsStateFromRawValue(*s.pwsState).value_or(PwsState::unknown)
                                 : PwsState::unknown;
        // Must come before the new state is handed to systemData: the check takes
        // systemData->pwsState as the previous state and would otherwise miss the change from
        // holdWeekly to on.
        checkWeeklyDataChangeInRepetMode(pws);
        systemData->updateWithObject(pws);
        // Next to a state, a missing isBusy means not busy; in an object without states, a missing
        // isBusy leaves the busy code alone.
        const bool busy = s.isBusy && s.isBusy->boolValue();
        systemData->updateWithObject(std::string(busy ? "isBusy" : "NisBusy"));
    } else if (s.isBusy) {
        // An object with only some members still carries them.
        systemData->updateWithObject(std::string(s.isBusy->boolValue() ? "isBusy" : "NisBusy"));
    }
    if (s.rTurnOnCount) {
        // The count only moves upwards here. With 5 stored, a received 5 or 4 does nothing, while
        // 6 is stored and raises the flag, so a repeated document does not announce the same start
        // twice.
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

// Queues the time zone name as a held command when the robot asks for it after the link has moved
// from Bluetooth to Wi-Fi.
void AwsServiceManager::updateTimeZoneNameIfNeeded(const SystemStateObject& sysState) {
    if (!sysState.timeZoneName || !sysState.needToSetTimeZoneName.value_or(false)) {
        return;
    }
    auto link = ControllerLink::current();
    if (!link->sdkMovedFromBleToWifi()) {
        return;
    }
    // Cleared before queueing, so the move yields one entry even if the robot repeats its request.
    // The earlier return for a missing name leaves the flag set, and a later object can still use
    // it.
    link->setSdkMovedFromBleToWifi(false);
    // The time comes from the queue's clock because expirePendingCommands() judges entries by how
    // long they have been held.
    PendingAppCommands entry{ApplicationCommand::Case::timeZoneName,
                             CommandArguments{*sysState.timeZoneName}, nullptr, nullptr,
                             m_queue.clock().now()};
    pendingCommands.push_back(std::move(entry));
}

// When a repeating weekly plan goes from holdWeekly to on, gives today's enabled tasks whose time
// has passed a new date for the same day, hour and minute. Without a weekly model, repeat mode or
// operations it does nothing.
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
    // Today is computed with the same function as each task's day below, so both sides of the
    // comparison use the device's zone.
    const std::int64_t today = deviceDay(*calendar, calendar->now());
    // The model is replaced whole, never changed in place.
    auto updated = current->copy();
    bool changed = false;
    const auto& operations = *updated->operations;
    for (std::size_t i = 0; i < operations.size(); ++i) {
        const auto op = operations[i];
        // Disabled tasks, tasks without a date and tasks dated on another day are passed over
        // without ending the loop.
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
        // An hour or minute outside its range becomes 0 before the date is built, so 24 is passed
        // on as hour 0 and 60 as minute 0.
        const int hh = (*h >= 0 && *h <= 23) ? *h : 0;
        const int mm = (*m >= 0 && *m <= 59) ? *m : 0;
        auto next = RobotDate::make(*d, hh, mm);
        if (!next || !next->value()) {
            continue;
        }
        // A task due in the current minute counts as passed: at 10:30, tasks for 09:45 and 10:30
        // are moved, while one for 10:31 is not.
        if (*h < *H || (*h == *H && *m <= *M)) {
            // The entry is replaced by a new task with the same mode and enabled flag, which
            // leaves the old task object unchanged for others that hold it.
            updated->updateOperation(
                i, std::make_shared<TaskOperation>(op->cleaningMode, RobotDate::make(next->value()),
                                                   op->isEnabled));
            changed = true;
            continue;
        }
        // The first of today's tasks still to come ends the search; entries after it are not
        // examined, so the order of the list matters.
        break;
    }
    // Without a moved task the copy is discarded and the shared model remains the same object.
    if (changed) {
        state->setTempWeeklyModel(updated);
    }
}

// Records whether the robot needs its prehold set, queues that command if a temperature request
// depends on it, and passes the received model to the delegate in either case.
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
        // Queued only while a temperature command waits and no setInWatParams is held yet, so
        // repeated reports add no duplicate. It goes to the front to stand ahead of that
        // temperature command.
        if (std::any_of(pendingCommands.begin(), pendingCommands.end(), isTemperature) &&
            std::none_of(pendingCommands.begin(), pendingCommands.end(), isPrehold)) {
            auto m = InWatModel::make();
            pendingCommands.push_front(PendingAppCommands{ApplicationCommand::setInWatParams(m),
                                                          CommandArguments{m}, nullptr, nullptr,
                                                          m_queue.clock().now()});
        }
    }
    if (auto delegate = responseDelegate.lock()) {
        // The command carries a fresh model and serves to name the kind of answer; the received
        // values travel in w.
        delegate->observeDataResponse(ApplicationCommand::setInWatParams(InWatModel::make()), w,
                                      StatusCode(StatusCode::Case::Success));
    }
}

}  // namespace quellarion
