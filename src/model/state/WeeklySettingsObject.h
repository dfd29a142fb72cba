#pragma once

#include <array>
#include <memory>
#include <optional>

#include "model/holders/WeeklyModel.h"
#include "model/state/AWSObjectBase.h"
#include "model/state/WeekDayObject.h"

namespace quellarion {

// The weekly timer ("weeklySettings"), received and sent. An incoming section
// may carry only some of its members; the object then completes itself from
// the cloud link's last weekly model (CloudLinkState).
class WeeklySettingsObject : public AWSObjectBase {
  public:
    // Day numbers of the section: Sunday 0 ... Saturday 6.
    using DayModel = int;

    WeeklySettingsObject() = default;

    // Reads the section, then completes it from the cloud link's last model.
    static std::shared_ptr<WeeklySettingsObject> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<WeeklySettingsObject> fromArray(const ValueList& array);
    // The outgoing section of a weekly command: the model's first slot under
    // its day, and the frequency. Nothing without a model.
    static std::shared_ptr<WeeklySettingsObject> toObject(const std::shared_ptr<WeeklyModel>& from);
    // The outgoing section of the repeat-mode command: the repeat flag only.
    static std::shared_ptr<WeeklySettingsObject> toRepeatObject(
        const std::shared_ptr<WeeklyModel>& from);

    // weeklyData: seven slots, one per day, in the device calendar's week order.
    void updateModel() override;
    ValueMap toDict() const override;

    std::optional<NumberValue> isInRepeatMode;
    std::optional<NumberValue> triggeredBy;
    std::shared_ptr<WeekDayObject> sunday;
    std::shared_ptr<WeekDayObject> monday;
    std::shared_ptr<WeekDayObject> tuesday;
    std::shared_ptr<WeekDayObject> wednesday;
    std::shared_ptr<WeekDayObject> thursday;
    std::shared_ptr<WeekDayObject> friday;
    std::shared_ptr<WeekDayObject> saturday;
    std::shared_ptr<WeeklyModel> weeklyData;

    // The list position of a day in a weekly model on a device whose calendar
    // week starts on firstWeekday (1 Sunday ... 7 Saturday): Sunday first on a
    // Sunday-first device, else Monday first with Sunday last.
    static std::size_t position(DayModel day, int firstWeekday);

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    // The seven day fields, Sunday first.
    std::array<std::shared_ptr<WeekDayObject>*, 7> days();
    std::array<const std::shared_ptr<WeekDayObject>*, 7> days() const;

    void setWeeklyDays(const ValueMap& dictionary);
    static std::shared_ptr<WeeklySettingsObject> createWeeklyObject(const WeeklyModel& model);
    void copyUnUpdatedSection(const WeeklySettingsObject& object);
    static WeeklyModel::Operations createDefaultDaysArray();
    void updateDataFor(DayModel day, const WeekDayObject& from);
};

}  // namespace quellarion
