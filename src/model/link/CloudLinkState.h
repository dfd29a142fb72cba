#pragma once

#include <memory>

namespace quellarion {

namespace platform {
class Runtime;
}

class WeeklyModel;

// The cloud link's own state that the model reads, one per runtime: the one
// home of the cloud link's last weekly model. The cloud link replaces it with
// the model of every weekly section it parses and with the merged copy of every
// single-day change it sends; a weekly section that arrives incomplete is
// completed from it. Main queue only.
class CloudLinkState {
  public:
    // The layer of a new runtime: no weekly model yet.
    static std::shared_ptr<CloudLinkState> makeDefault(platform::Runtime& rt);
    // The state of the runtime in force.
    static std::shared_ptr<CloudLinkState> current();

    virtual ~CloudLinkState() = default;

    // nullptr until the cloud link has stored one. Replaced whole, never
    // changed in place.
    std::shared_ptr<WeeklyModel> tempWeeklyModel() const;
    void setTempWeeklyModel(std::shared_ptr<WeeklyModel> model);

  private:
    std::shared_ptr<WeeklyModel> m_tempWeeklyModel;
};

}  // namespace quellarion
