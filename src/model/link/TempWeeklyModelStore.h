#pragma once

#include <memory>

namespace quellarion {

class WeeklyModel;

// The cloud link's last weekly model: replaced with the model of every weekly
// section it parses and with the merged copy of every single-day change it sends.
// A weekly section that arrives incomplete is completed from it. One per runtime;
// the cloud link's `tempWeeklyModel` reads and writes this slot.
class TempWeeklyModelStore {
  public:
    static std::shared_ptr<TempWeeklyModelStore> shared();

    // Absent until the cloud link has stored one.
    std::shared_ptr<WeeklyModel> tempWeeklyModel;
};

}  // namespace quellarion
