#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "model/holders/CleaningModeModel.h"
#include "model/holders/DelayModel.h"
#include "model/holders/WeeklyModel.h"
#include "protocol/commands/AppCommandResult.h"
#include "quellarion/Value.h"

namespace quellarion {

class RobotFeatures;
class RobotDate;

// Checks the host's maps of the four timer commands, fills what the host left
// out from what the power supply last reported (its next cycle and its weekly
// timer, read through the session reader) and builds the timer models. Times
// are robot-local: "now" is a RobotDate made from the device calendar's clock
// in the robot's zone.
class TimerCommandValidator {
  public:
    static AppCommandResult getDelayCommand(const std::optional<ValueList>& args,
                                            RobotFeatures& robotFeatures);
    static AppCommandResult getWeeklyCommand(const std::optional<ValueList>& args);
    static AppCommandResult getSingleDayCommand(const std::optional<ValueList>& args,
                                                RobotFeatures& robotFeatures);
    static AppCommandResult getRepeatModeCommand(const std::optional<ValueList>& args);

    // One slot starting delayTime minutes from now; triggeredBy 1, 2, 3 for 60, 120, 180.
    static DelayModel createDelayModel(std::int64_t delayTime, CleaningModeModel mode,
                                       bool isEnabled);

    struct WeeklyResult {
        std::shared_ptr<WeeklyModel> model;
        std::optional<std::string> errorMessage;
    };
    // Seven slots, Sunday to Saturday, at h:m (or a minute from now); the days
    // from today on every frequency-th day are enabled as enabledWeekly says.
    static WeeklyResult createWeeklyModel(std::int64_t frequency, bool enabledWeekly,
                                          std::optional<std::int64_t> h,
                                          std::optional<std::int64_t> m, CleaningModeModel mode,
                                          bool repeatMode);

    struct SingleDayResult {
        std::shared_ptr<WeeklyModel> model;
        std::optional<StatusCode> status;
    };
    static SingleDayResult createSingleDayWeeklyModel(RobotFeatures& robotFeatures,
                                                      const ValueMap& day, bool repeatMode);

    // The time of a slot from the host's optional hours and minutes, against the
    // robot's clock now. A time equal to the current hour and minute, or no
    // complete time, means a minute from now; that minute carries into the hour
    // and, after 23:59, into the next day (dayShift 1).
    struct SlotTime {
        int dayShift = 0;
        std::int64_t hours = 0;
        std::int64_t minutes = 0;
    };
    static SlotTime slotTime(std::optional<std::int64_t> hours, std::optional<std::int64_t> minutes,
                             const RobotDate& now);
};

}  // namespace quellarion
